#pragma once
/// The preview watcher: once the project's development server answers, its page opens in
/// the browser.

#include "platform/platform.h"

#include <chrono>
#include <string>
#include <string_view>

namespace baulotse {

/// Where the project's development server is expected, and the page opened for it.
inline constexpr std::string_view previewAddress = "127.0.0.1:5173";
inline constexpr std::string_view previewPage = "http://127.0.0.1:5173/";

/// How long and how often the watcher tries.
struct PreviewTiming {
    std::chrono::milliseconds limit = std::chrono::seconds(180); ///< no try starts after it
    std::chrono::milliseconds attempt = std::chrono::seconds(1); ///< one connection try
    std::chrono::milliseconds pause = std::chrono::seconds(2);   ///< between two tries
};

/// True when a TCP connection to `address` ("IPv4:port" or "[IPv6]:port") opens within
/// `timeout`; the connection is closed again at once. An unreadable address never connects.
bool tryConnect(std::string_view address, std::chrono::milliseconds timeout);

/// Tries to connect to `address` until `timing.limit` has passed, pausing between tries.
/// On the first connection `page` is handed to `platform.openURL` (a failure is logged as
/// "opening preview failed: %v") and the watcher stops; when the time is up it logs
/// "preview did not start within three minutes". Returns when it has done either.
void openWhenReady(const Platform& platform, std::string_view address, std::string_view page,
                   const PreviewTiming& timing = {});

/// Runs `openWhenReady` on a background thread of its own that outlives the caller: it is
/// not tied to any request, and several may run at once. `platform` must live for the whole
/// process (the program's one platform does).
void startPreviewWatcher(const Platform& platform, std::string address, std::string page,
                         const PreviewTiming& timing = {});

} // namespace baulotse
