#pragma once
/// The HTTPS client used for the template server: libcurl on Linux, WinHTTP on Windows, each
/// with the system's TLS and certificate store. Plain http is spoken too (whether it is
/// allowed for the template server is `newApp`'s decision).
///
/// Redirects are never followed (a 3xx is the answer itself); every request ends at once
/// when its context ends, and at the latest when the client's total time limit passes.

#include "base/context.h"
#include "base/error.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace baulotse {

/// Which answers have their body read.
enum class ReadBody {
    always,   ///< read the body of every answer
    onlyOn200 ///< read the body only when the status is 200; other answers come back empty
};

struct HttpRequest {
    std::string url;                                          ///< absolute http(s) address
    std::vector<std::pair<std::string, std::string>> headers; ///< extra request headers
    /// Read at most limit + 1 body bytes, so that the caller can tell an answer that is too
    /// long; none: no limit.
    std::optional<std::size_t> limit;
    ReadBody readBody = ReadBody::always;
    /// When set, sees every piece of the body that is kept, in order, as it arrives: a
    /// caller can digest the body during the transfer instead of in a second pass.
    std::function<void(std::string_view)> onBodyPiece = {};
};

struct HttpResponse {
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers; ///< of the final answer
    std::string body;                                         ///< at most limit + 1 bytes
    /// The value of the first header named `name` (letter case ignored); empty if none.
    [[nodiscard]] std::string header(std::string_view name) const;
};

class HttpClient {
public:
    virtual ~HttpClient() = default;
    /// Sends a GET and reads the answer within the limits. Any status is a response; errors
    /// are transport failures (connection, name resolution, TLS, reading), the end of `ctx`
    /// (its own "context canceled" / "context deadline exceeded" text) and the client's time
    /// limit ("timed out after N s"), each behind "GET <url>: ".
    virtual Result<HttpResponse> get(const Context& ctx, const HttpRequest& request) const = 0;
};

/// The OS's client with a total time limit per request (connect, send, read everything).
/// Safe to use from several threads at once.
std::unique_ptr<HttpClient> newHttpClient(std::chrono::seconds totalLimit);

// ---- shared by the implementations --------------------------------------------------------

namespace http_detail {

/// Parses one raw response header line ("Name: value", line end optional) into name and
/// value with the value's surrounding blanks removed; nothing for a status line or a line
/// without a colon.
std::optional<std::pair<std::string, std::string>> parseHeaderLine(std::string_view line);

/// The error for a request that failed: "GET <url>: <reason>".
Error requestError(std::string_view url, std::string_view reason);

/// Why a request whose own context (`request`, derived from `caller` with the client's time
/// limit) ended: the caller's reason when the caller's context ended, else the time limit.
Error endedError(std::string_view url, const Context& caller, std::chrono::seconds totalLimit);

} // namespace http_detail

} // namespace baulotse
