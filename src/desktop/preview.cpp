/*
 * Watches for the local development server by repeatedly opening a TCP connection to a numeric
 * address, and hands the preview page to the platform's browser opener once one succeeds.
 * `parseEndpoint` reads the address text, `tryConnect` makes one time-limited attempt on a private
 * I/O context, `openWhenReady` repeats attempts until its deadline, and `startPreviewWatcher` runs
 * that loop on a detached thread.
 */
#include "desktop/preview.h"

#include "base/log.h"

#include <boost/asio.hpp>
#include <exception>
#include <optional>
#include <thread>

namespace baulotse {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

std::optional<tcp::endpoint> parseEndpoint(std::string_view address) {
    std::size_t colon = address.rfind(':');
    if (colon == std::string_view::npos || colon + 1 == address.size()) {
        return std::nullopt;
    }
    std::string_view host = address.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    unsigned port = 0;
    for (char c : address.substr(colon + 1)) {
        // Testing before each multiplication keeps the value small: once it passes 65535 the next
        // digit is refused, and the check below refuses a final step beyond it.
        if (c < '0' || c > '9' || port > 65535) {
            return std::nullopt;
        }
        port = port * 10 + static_cast<unsigned>(c - '0');
    }
    boost::system::error_code ec;
    asio::ip::address ip = asio::ip::make_address(std::string(host), ec);
    if (ec || port == 0 || port > 65535) {
        return std::nullopt;
    }
    return tcp::endpoint(ip, static_cast<unsigned short>(port));
}

} // namespace

bool tryConnect(std::string_view address, std::chrono::milliseconds timeout) {
    std::optional<tcp::endpoint> endpoint = parseEndpoint(address);
    if (!endpoint) {
        return false;
    }
    // The context outlives the socket, so a try that is still pending when time is up is
    // cancelled by the socket's closing and its handler dropped with the context.
    asio::io_context io;
    bool connected = false;
    {
        tcp::socket socket(io);
        socket.async_connect(
            *endpoint, [&connected](const boost::system::error_code& ec) { connected = !ec; });
        // Returns when the handler has run or the timeout has passed; on timeout `connected` stays
        // false.
        io.run_for(timeout);
        boost::system::error_code ignored;
        socket.close(ignored);
    }
    return connected;
}

void openWhenReady(const Platform& platform, std::string_view address, std::string_view page,
                   const PreviewTiming& timing) {
    const auto deadline = std::chrono::steady_clock::now() + timing.limit;
    // The deadline is checked only before each attempt, so an attempt that starts just before it
    // still runs its full timeout.
    while (std::chrono::steady_clock::now() < deadline) {
        if (tryConnect(address, timing.attempt)) {
            if (Status opened = platform.openURL(std::string(page)); !opened) {
                logLine("opening preview failed: " + opened.error().message());
            }
            return;
        }
        std::this_thread::sleep_for(timing.pause);
    }
    logLine("preview did not start within three minutes");
}

void startPreviewWatcher(const Platform& platform, std::string address, std::string page,
                         const PreviewTiming& timing) {
    try {
        // The strings are moved into the lambda, so the thread owns them; `platform` is captured
        // by reference, which is why it must outlive the thread.
        std::thread([&platform, address = std::move(address), page = std::move(page), timing] {
            openWhenReady(platform, address, page, timing);
        }).detach();
    } catch (const std::exception& e) {
        // No thread: the preview simply does not open by itself.
        logLine(std::string("starting the preview watcher failed: ") + e.what());
    }
}

} // namespace baulotse
