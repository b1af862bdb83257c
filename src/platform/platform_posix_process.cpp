// Starting desktop programs, the search path and the display check of the POSIX layer.

#include "base/text.h"
#include "platform/os.h"
#include "platform/platform_posix.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <netdb.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

extern char** environ;

namespace baulotse::posix {

namespace {

Error errnoError(const std::string& operation, int code) {
    return Error::system(operation, std::error_code(code, std::generic_category()));
}

/// Owns the allocations of one posix_spawn call.
class SpawnSetup {
public:
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions_);
        posix_spawnattr_init(&attributes_);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions_);
        posix_spawnattr_destroy(&attributes_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attributes_;
};

enum class Session { inherit, own };

/// Starts `launch`; standard output goes to `stdoutFd` (or /dev/null when -1).
Result<pid_t> spawn(const Launch& launch, Session session, int stdoutFd) {
    if (launch.program.find('\0') != std::string::npos ||
        launch.folder.find('\0') != std::string::npos) {
        return fail(Error::technical("cannot start a program: path contains a NUL character"));
    }
    if (!launch.folder.empty()) {
        // posix_spawn reports a missing working folder as if the program were missing.
        struct stat info {};
        if (::stat(launch.folder.c_str(), &info) != 0) {
            return fail(errnoError("working folder " + launch.folder, errno));
        }
        if (!S_ISDIR(info.st_mode)) {
            return fail(errnoError("working folder " + launch.folder, ENOTDIR));
        }
    }
    std::vector<std::string> args;
    args.reserve(launch.arguments.size() + 1);
    args.push_back(launch.program);
    args.insert(args.end(), launch.arguments.begin(), launch.arguments.end());
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    std::vector<std::string> env;
    std::vector<char*> envp;
    char** envBlock = environ;
    if (launch.environment) {
        env = mergeEnvironment(*launch.environment);
        for (std::string& entry : env) {
            envp.push_back(entry.data());
        }
        envp.push_back(nullptr);
        envBlock = envp.data();
    }

    SpawnSetup setup;
    posix_spawn_file_actions_addopen(&setup.actions_, 0, "/dev/null", O_RDONLY, 0);
    if (stdoutFd >= 0) {
        posix_spawn_file_actions_adddup2(&setup.actions_, stdoutFd, 1);
    } else {
        posix_spawn_file_actions_addopen(&setup.actions_, 1, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen(&setup.actions_, 2, "/dev/null", O_WRONLY, 0);
    // Listening sockets and other handles of this program must not live on in the child.
    posix_spawn_file_actions_addclosefrom_np(&setup.actions_, 3);
    if (!launch.folder.empty()) {
        posix_spawn_file_actions_addchdir_np(&setup.actions_, launch.folder.c_str());
    }
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (session == Session::own) {
        flags |= POSIX_SPAWN_SETSID;
    }
    posix_spawnattr_setflags(&setup.attributes_, flags);
    sigset_t mask;
    sigemptyset(&mask);
    posix_spawnattr_setsigmask(&setup.attributes_, &mask);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD}) {
        sigaddset(&defaults, sig);
    }
    posix_spawnattr_setsigdefault(&setup.attributes_, &defaults);

    pid_t pid = 0;
    int rc = posix_spawn(&pid, launch.program.c_str(), &setup.actions_, &setup.attributes_,
                         argv.data(), envBlock);
    if (rc != 0) {
        return fail(errnoError("start " + launch.program, rc));
    }
    return pid;
}

/// Waits for `pid`, retrying after signals.
Finished waitFor(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return Finished{};
        }
    }
    Finished done;
    if (WIFEXITED(status)) {
        done.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        done.signal = WTERMSIG(status);
    }
    return done;
}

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
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0;
    ::close(fd);
    return ok;
}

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
            ok = ::poll(&waiter, 1, 1000) == 1 &&
                 ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
        }
        ::close(fd);
    }
    ::freeaddrinfo(found);
    return ok;
}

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

std::string_view envName(std::string_view entry) {
    return entry.substr(0, entry.find('='));
}

} // namespace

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
        std::string normal = std::filesystem::path(entry).lexically_normal().string();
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
        std::string candidate = folder + (folder.back() == '/' ? "" : "/") + name;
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

std::vector<std::string> mergeEnvironment(const std::vector<std::string>& entries) {
    std::vector<std::string> out;
    std::unordered_map<std::string, size_t> position;
    for (const std::string& entry : entries) {
        std::string name(envName(entry));
        auto [at, inserted] = position.emplace(name, out.size());
        if (inserted) {
            out.push_back(entry);
        } else {
            out[at->second] = entry;
        }
    }
    return out;
}

Result<pid_t> startDetached(const Launch& launch) {
    Result<pid_t> pid = spawn(launch, Session::own, -1);
    if (!pid) {
        return pid;
    }
    std::thread([child = *pid] { waitFor(child); }).detach();
    return pid;
}

Result<Finished> runAndWait(const Launch& launch, Output output) {
    if (output == Output::discard) {
        Result<pid_t> pid = spawn(launch, Session::inherit, -1);
        if (!pid) {
            return fail(pid.error());
        }
        return waitFor(*pid);
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return fail(errnoError("pipe", errno));
    }
    Result<pid_t> pid = spawn(launch, Session::inherit, fds[1]);
    ::close(fds[1]);
    if (!pid) {
        ::close(fds[0]);
        return fail(pid.error());
    }
    std::string captured;
    char buffer[4096];
    for (;;) {
        ssize_t got = ::read(fds[0], buffer, sizeof buffer);
        if (got > 0) {
            captured.append(buffer, static_cast<size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(fds[0]);
    Finished done = waitFor(*pid);
    done.output = std::move(captured);
    return done;
}

} // namespace baulotse::posix
