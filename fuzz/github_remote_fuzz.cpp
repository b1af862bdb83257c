// The GitHub remote recognition on arbitrary remote addresses. A recognised remote must name
// an owner and a repository, and its clone address (web address and ".git") must name the
// same repository again.
#include "publish/changes.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace baulotse;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view remote(reinterpret_cast<const char*>(data), size);
    std::optional<GitHubRepo> repo = parseGitHubRemote(remote);
    if (!repo) {
        return 0;
    }
    if (repo->owner.empty() || repo->name.empty() || repo->name == "." || repo->name == "..") {
        __builtin_trap();
    }
    std::optional<GitHubRepo> again = parseGitHubRemote(repo->webURL() + ".git");
    if (!again || again->owner != repo->owner || again->name != repo->name) {
        __builtin_trap();
    }
    return 0;
}
