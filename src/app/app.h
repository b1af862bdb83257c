#pragma once
/// The application record: one per process, built by `newApp` at start-up, never freed.
/// Every API request and background task reaches it through a reference.
///
/// Operations "on the App" that belong to other modules are free functions taking `App&`
/// as their first parameter, declared in their own module's header (for example
/// `run(app, ctx, folder, tool, arguments)` in commands/runner.h).

#include "app/answer_ahead.h"
#include "app/progress.h"
#include "base/context.h"
#include "base/error.h"
#include "platform/http_client.h"
#include "platform/platform.h"
#include "projects/registry.h"
#include "server/records.h"

#include <array>
#include <atomic>
#include <boost/url/url.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace baulotse {

namespace release {
struct Manifest;
}

struct App {
    std::string version;                      ///< "1.0.0"
    boost::urls::url baseURL;                 ///< template server base address
    std::array<std::uint8_t, 32> publicKey{}; ///< verifies the signed manifest
    std::string defaultDomain;                ///< the operator's domain when no manifest says
    std::unique_ptr<HttpClient> client;       ///< template server requests
    ProjectRegistry registry;                 ///< "projects.json" in the configuration folder
    const Platform* platform = nullptr;       ///< the desktop operations
    std::string configDir;                    ///< the configuration folder
    std::string home;                         ///< the user's home folder
    std::string token;                        ///< 64 lower-case hexadecimal digits
    std::string addr;                         ///< "127.0.0.1:<port>", set once before serving
    /// The running program file, which an update replaces; empty where the program does not
    /// update itself (the Linux builds).
    std::string programFile;
    /// Ends the program after an update has started its successor; set once before serving.
    std::function<void()> quit;

    std::mutex busy;                    ///< held by one exclusive API action; only try-locked
    ActionProgress progress;            ///< what that action does now; has its own lock
    std::atomic<std::int64_t> lastSeen; ///< Unix seconds of the last authorised API call

    std::mutex cacheMu; ///< guards `cached` and `cachedAt`
    std::shared_ptr<const release::Manifest> cached;
    std::chrono::steady_clock::time_point cachedAt;
    /// The tool check that fetching the page starts for the page's first request. Last, so
    /// that its work, which reads the members above, ends before they go.
    AnswerAhead<toolsReport> toolsAhead{std::chrono::seconds(3)};
};

/// Start-up options of `newApp`.
struct AppOptions {
    std::string configDir;
    std::string home;
    std::string baseURL;   ///< text of the template server base address
    std::string publicKey; ///< base64 text of the operator's public key
    std::string defaultDomain;
    const Platform* platform = nullptr;
    std::string programFile = {}; ///< see `App::programFile`
    enum class Scheme { httpsOnly, allowHttp } scheme = Scheme::httpsOnly;
};

/// Builds the application record, checking the options in this order: base address
/// ("invalid template server URL"), scheme ("template server must use HTTPS"), public key
/// ("invalid public key"), completeness ("incomplete application options"), random token.
Result<std::unique_ptr<App>> newApp(const AppOptions& options);

/// The page address "http://" + addr + "/?token=" + token.
std::string startURL(const App& app);

/// The suggested parent folder for new projects: the home folder joined with "Projekte".
std::string defaultParent(const App& app);

/// Returns once no authorised API request has come for longer than `limit`, checking every
/// `period` (15 seconds in the program).
void watchdog(const App& app, std::chrono::seconds limit,
              std::chrono::milliseconds period = std::chrono::seconds(15));

/// The current time as Unix seconds.
std::int64_t unixNow();

} // namespace baulotse
