// The parts of the HTTP client that do not depend on the OS.
#include "platform/http_client.h"

#include "base/text.h"

namespace baulotse {

std::string HttpResponse::header(std::string_view name) const {
    const std::string wanted = asciiLower(name);
    for (const auto& [key, value] : headers) {
        if (asciiLower(key) == wanted) {
            return value;
        }
    }
    return {};
}

namespace http_detail {

std::optional<std::pair<std::string, std::string>> parseHeaderLine(std::string_view line) {
    line = trimSpace(line);
    const auto colon = line.find(':');
    // A status line ("HTTP/1.1 200 OK") has no colon before its first blank.
    if (colon == std::string_view::npos || colon == 0 ||
        line.substr(0, colon).find_first_of(" \t") != std::string_view::npos) {
        return std::nullopt;
    }
    return std::pair{std::string(line.substr(0, colon)),
                     std::string(trimSpace(line.substr(colon + 1)))};
}

Error requestError(std::string_view url, std::string_view reason) {
    std::string message = "GET ";
    message += url;
    message += ": ";
    message += reason;
    return Error::technical(std::move(message));
}

Error endedError(std::string_view url, const Context& caller, std::chrono::seconds totalLimit) {
    if (auto why = caller.err()) {
        return requestError(url, why->message());
    }
    return requestError(url, "timed out after " + std::to_string(totalLimit.count()) + " s");
}

} // namespace http_detail

} // namespace baulotse
