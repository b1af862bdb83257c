#include "desktop/allowed_url.h"

#include "base/text.h"
#include "commands/install.h"
#include "commands/invocations.h"
#include "template/template_client.h"

#include <algorithm>
#include <boost/url/parse.hpp>
#include <vector>

namespace baulotse {

namespace {

/// The GitHub web host and the hosts of the download pages the installation opens.
const std::vector<std::string>& fixedHosts() {
    static const std::vector<std::string> hosts = [] {
        std::vector<std::string> out{std::string(invocations::githubHost)};
        for (std::string_view tool : {"git", "node", "vscode", "gh"}) {
            std::optional<InstallEntry> entry = installEntry(tool);
            if (!entry) {
                continue;
            }
            auto page = boost::urls::parse_uri(entry->page);
            if (page) {
                out.push_back(asciiLower(page->encoded_host()));
            }
        }
        return out;
    }();
    return hosts;
}

} // namespace

bool allowedURL(std::string_view address, std::string_view domain) {
    auto parsed = boost::urls::parse_uri(address);
    if (!parsed) {
        return false;
    }
    const boost::urls::url_view& url = *parsed;
    if (asciiLower(url.scheme()) != "https") {
        return false;
    }
    // "https://@host" carries an empty user information part, which counts as well.
    if (url.has_userinfo()) {
        return false;
    }
    // A bare ":" after the host names no port.
    if (url.has_port() && !url.port().empty()) {
        return false;
    }
    // The host as written: a percent-escaped name would be read differently by the
    // browser than by this comparison, so it matches nothing.
    std::string host = asciiLower(url.encoded_host());
    if (host.empty()) {
        return false;
    }
    for (const std::string& fixed : fixedHosts()) {
        if (host == fixed) {
            return true;
        }
    }
    std::string operatorDomain = asciiLower(domain);
    if (operatorDomain.empty()) {
        return false;
    }
    return host == operatorDomain || host.ends_with("." + operatorDomain);
}

bool allowedURL(App& app, std::string_view address) {
    return allowedURL(address, domain(app));
}

bool isRunURL(std::string_view address, std::string_view runPrefix) {
    if (!address.starts_with(runPrefix)) {
        return false;
    }
    std::string_view number = address.substr(runPrefix.size());
    return !number.empty() &&
           std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace baulotse
