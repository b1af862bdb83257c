// The search path, finding programs on it and the display check of the POSIX layer.

#include "base/text.h"
#include "platform/os.h"
#include "platform/platform_posix.h"

#include <cstring>
#include <filesystem>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

namespace baulotse::posix {

namespace {

// Reports whether a stream connection to a local socket succeeds. When abstract is set, the name
// goes after a leading zero byte in sun_path (the Linux abstract namespace), and the address
// length excludes an ending null.
bool connectUnix(const std::string& path, bool abstract) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const size_t offset = abstract ? 1 : 0;
    // Rejects empty names, and names that do not fit sun_path together with the abstract prefix
    // byte or the room for the ending null.
    if (path.empty() || path.size() + offset >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path + offset, path.data(), path.size());
    // The length counts the ending null only for a file-system socket; an abstract name is exactly
    // the bytes given.
    socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset +
                                              path.size() + (abstract ? 0 : 1));
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    // Only the outcome of connect is kept; the socket is closed right after the test.
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0;
    ::close(fd);
    return ok;
}

// Tries each address that getaddrinfo returns for the host and port until one accepts. The sockets
// are non-blocking, so a connect still in progress is waited for at most one second per address.
bool connectTcp(const std::string& host, unsigned port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) {
        return false;
    }
    bool ok = false;
    for (addrinfo* ai = found; ai != nullptr && !ok; ai = ai->ai_next) {
        int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                          ai->ai_protocol);
        if (fd < 0) {
            continue;
        }
        if (::connect(fd, ai->ai_addr, ai->ai_addrlen) == 0) {
            ok = true;
        } else if (errno == EINPROGRESS) {
            // A display behind a dead host must not hold up the caller for long.
            pollfd waiter{fd, POLLOUT, 0};
            int error = 0;
            socklen_t size = sizeof error;
            // A writable socket alone does not mean success: SO_ERROR holds the outcome of the
            // pending connect, and a refused connection shows up there.
            ok = ::poll(&waiter, 1, 1000) == 1 &&
                 ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
        }
        ::close(fd);
    }
    ::freeaddrinfo(found);
    return ok;
}

// A WAYLAND_DISPLAY of /run/x/wayland-0 is used as it stands, while wayland-0 with
// XDG_RUNTIME_DIR=/run/user/5 becomes /run/user/5/wayland-0.
bool waylandAvailable() {
    std::optional<std::string> name = os::getEnv("WAYLAND_DISPLAY");
    if (!name || name->empty()) {
        return false;
    }
    if (name->front() == '/') {
        return connectUnix(*name, false);
    }
    std::optional<std::string> runtime = os::getEnv("XDG_RUNTIME_DIR");
    return runtime && !runtime->empty() && connectUnix(*runtime + "/" + *name, false);
}

bool x11Available() {
    std::optional<std::string> display = os::getEnv("DISPLAY");
    if (!display || display->empty()) {
        return false;
    }
    // The last colon splits the host from the display number, so a host that contains colons keeps
    // them.
    size_t colon = display->rfind(':');
    if (colon == std::string::npos) {
        return false;
    }
    std::string host = display->substr(0, colon);
    std::string rest = display->substr(colon + 1);
    // A screen suffix after a dot is dropped: host:10.2 gives number 10.
    std::string number = rest.substr(0, rest.find('.'));
    // Only one to five decimal digits pass, so the stoul call below cannot throw.
    if (number.empty() || number.size() > 5 ||
        number.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    // An empty host or "unix" means the local socket, which is tried as a file and then under the
    // same name in the abstract namespace.
    if (host.empty() || host == "unix") {
        std::string socket = "/tmp/.X11-unix/X" + number;
        return connectUnix(socket, false) || connectUnix(socket, true);
    }
    // DISPLAY=server:2, for example, connects to TCP port 6002.
    return connectTcp(host, 6000 + static_cast<unsigned>(std::stoul(number)));
}

// The text before the first "=", or the whole entry when it has none.
std::string_view envName(std::string_view entry) {
    return entry.substr(0, entry.find('='));
}

} // namespace

// The loop runs while pos is at most the size, so a trailing colon yields one last empty entry,
// which is dropped like every relative entry.
std::string searchPathFrom(std::string_view pathVariable) {
    std::string out;
    std::unordered_set<std::string> seen;
    size_t pos = 0;
    while (pos <= pathVariable.size()) {
        size_t end = pathVariable.find(':', pos);
        if (end == std::string_view::npos) {
            end = pathVariable.size();
        }
        std::string_view entry = pathVariable.substr(pos, end - pos);
        pos = end + 1;
        if (entry.empty() || entry.front() != '/') {
            continue;
        }
        // Duplicates are compared in normal form: /usr/bin/, /usr//bin and /usr/bin count as one,
        // and the form met first is the one written out.
        std::string normal = std::filesystem::path(entry).lexically_normal().string();
        // The size check keeps the root "/" itself.
        while (normal.size() > 1 && normal.back() == '/') {
            normal.pop_back();
        }
        if (!seen.insert(normal).second) {
            continue;
        }
        if (!out.empty()) {
            out += ':';
        }
        out += entry;
    }
    return out;
}

// Walks the search path the same way searchPathFrom does, skipping empty and relative folders; an
// empty name or one holding a NUL is refused as well.
std::optional<std::string> findExecutable(std::string_view searchPath, const std::string& name) {
    if (name.empty() || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    size_t pos = 0;
    while (pos <= searchPath.size()) {
        size_t end = searchPath.find(':', pos);
        if (end == std::string_view::npos) {
            end = searchPath.size();
        }
        std::string folder(searchPath.substr(pos, end - pos));
        pos = end + 1;
        if (folder.empty() || folder.front() != '/') {
            continue;
        }
        // Avoids a doubled slash when the folder entry already ends in one.
        std::string candidate = folder + (folder.back() == '/' ? "" : "/") + name;
        // stat follows links, so a link to an executable regular file counts; access tests execute
        // permission for the real user.
        struct stat info {};
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return std::nullopt;
}

bool displayAvailable() {
    return waylandAvailable() || x11Available();
}

// For the entries PATH=a, HOME=h, PATH=b, the result is PATH=b, HOME=h.
std::vector<std::string> mergeEnvironment(const std::vector<std::string>& entries) {
    std::vector<std::string> out;
    std::unordered_map<std::string, size_t> position;
    for (const std::string& entry : entries) {
        std::string name(envName(entry));
        // emplace keeps the index where a name first appeared; a repeated name overwrites that
        // slot, so the order follows first appearance.
        auto [at, inserted] = position.emplace(name, out.size());
        if (inserted) {
            out.push_back(entry);
        } else {
            out[at->second] = entry;
        }
    }
    return out;
}

} // namespace baulotse::posix
