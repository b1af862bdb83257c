#pragma once
/// The HTTPS client used for the template server: libcurl on Linux, WinHTTP on Windows.
/// Redirects are never followed (a 3xx is the answer itself); every request ends when its
/// context ends or its total time limit passes.

#include "base/context.h"
#include "base/error.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace baulotse {

struct HttpRequest {
    std::string url;                                          ///< absolute http(s) address
    std::vector<std::pair<std::string, std::string>> headers; ///< extra request headers
    std::size_t limit = 0; ///< read at most limit + 1 body bytes (0: no limit)
};

struct HttpResponse {
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body; ///< at most limit + 1 bytes
    /// The value of the first header named `name` (letter case ignored); empty if none.
    [[nodiscard]] std::string header(std::string_view name) const;
};

class HttpClient {
public:
    virtual ~HttpClient() = default;
    /// Sends a GET and reads the answer within the limits.
    virtual Result<HttpResponse> get(const Context& ctx, const HttpRequest& request) const = 0;
};

/// The OS's client with a total time limit per request (connect, send, read everything).
std::unique_ptr<HttpClient> newHttpClient(std::chrono::seconds totalLimit);

} // namespace baulotse
