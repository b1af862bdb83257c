// Whether a display server is there to show windows on the POSIX desktop.

#include "platform/os.h"
#include "platform/platform_posix.h"

#include <cstring>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace baulotse::posix {

namespace {

// Tries one connection to the local socket at `path`; `abstract` puts the name in the abstract
// namespace, where the address begins with a zero byte and its length counts no terminator. An
// empty path, or one too long to fit beside that zero byte or a terminator, fails at once.
// Example: "/tmp/.X11-unix/X0" (17 bytes), not abstract, gives length = offset of sun_path + 17 +
// 1, and the zeroed address already holds that terminator.
bool connectUnix(const std::string& path, bool abstract) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const size_t offset = abstract ? 1 : 0;
    if (path.empty() || path.size() + offset >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path + offset, path.data(), path.size());
    socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset +
                                              path.size() + (abstract ? 0 : 1));
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    // The connection only shows that something listens there, so the socket is closed at once.
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0;
    ::close(fd);
    return ok;
}

// Resolves `host` and tries each address it yields until one connects. The sockets are
// non-blocking, so each address waits at most one second.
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
            // Poll reporting the socket writable does not mean the connection worked; SO_ERROR
            // tells whether it did.
            ok = ::poll(&waiter, 1, 1000) == 1 &&
                 ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
        }
        ::close(fd);
    }
    ::freeaddrinfo(found);
    return ok;
}

// An absolute WAYLAND_DISPLAY is the socket path itself. A bare name lies in XDG_RUNTIME_DIR, and
// without that variable the answer is false.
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

// DISPLAY reads host:number.screen, split at the last colon. Example: "localhost:10.0" gives host
// "localhost", number "10" and port 6010. ":0" has no host and tries "/tmp/.X11-unix/X0", first as
// a path and then as an abstract name. Five digits at most keep stoul in range.
bool x11Available() {
    std::optional<std::string> display = os::getEnv("DISPLAY");
    if (!display || display->empty()) {
        return false;
    }
    size_t colon = display->rfind(':');
    if (colon == std::string::npos) {
        return false;
    }
    std::string host = display->substr(0, colon);
    std::string rest = display->substr(colon + 1);
    std::string number = rest.substr(0, rest.find('.'));
    if (number.empty() || number.size() > 5 ||
        number.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    if (host.empty() || host == "unix") {
        std::string socket = "/tmp/.X11-unix/X" + number;
        return connectUnix(socket, false) || connectUnix(socket, true);
    }
    return connectTcp(host, 6000 + static_cast<unsigned>(std::stoul(number)));
}

} // namespace

// X11 is tried only when no Wayland server answers.
bool displayAvailable() {
    return waylandAvailable() || x11Available();
}

} // namespace baulotse::posix
