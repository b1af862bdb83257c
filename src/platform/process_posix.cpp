#include "base/text.h"
#include "platform/platform_posix.h"
#include "platform/process.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>

namespace baulotse {

namespace {

std::error_code lastError(int code = errno) {
    return {code, std::generic_category()};
}

/// A file descriptor closed on every way out.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~Fd() { reset(); }

    [[nodiscard]] int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

private:
    int fd_ = -1;
};

struct Pipe {
    Fd read, write;
};

Result<Pipe> makePipe() {
    std::array<int, 2> fds{};
    // Close-on-exec: only the child's dup2 copies survive its exec.
    if (::pipe2(fds.data(), O_CLOEXEC) != 0) {
        return fail(Error::system("pipe", lastError()));
    }
    return Pipe{Fd(fds[0]), Fd(fds[1])};
}

/// Reads `fd` into `sink` until end of file; when `wake` becomes readable, reads only what
/// is already in the pipe and returns, so a grandchild holding the pipe open cannot keep
/// the reader waiting after a stop.
void drain(int fd, int wake, const OutputSink& sink) {
    // Filled by each read before use; not cleared first, so that the few bytes a probe prints
    // touch one page of the thread's stack rather than sixteen.
    std::array<char, 65536> buffer;
    std::array<pollfd, 2> watch{pollfd{fd, POLLIN, 0}, pollfd{wake, POLLIN, 0}};
    bool leaving = false;
    for (;;) {
        if (!leaving) {
            if (::poll(watch.data(), watch.size(), -1) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return;
            }
            if (watch[1].revents != 0) {
                leaving = true;
                ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
            } else if (watch[0].revents == 0) {
                continue;
            }
        }
        ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got > 0) {
            sink(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
            continue;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        return; // end of file, nothing more without waiting, or a read error
    }
}

/// The C-string arrays posix_spawn takes, kept alive by their owning strings.
std::vector<char*> cArray(const std::vector<std::string>& items) {
    std::vector<char*> out;
    out.reserve(items.size() + 1);
    for (const std::string& item : items) {
        out.push_back(const_cast<char*>(item.c_str()));
    }
    out.push_back(nullptr);
    return out;
}

/// Owns the allocations of one posix_spawn call.
class SpawnSetup {
public:
    SpawnSetup() {
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawnattr_init(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
    ~SpawnSetup() {
        ::posix_spawn_file_actions_destroy(&actions);
        ::posix_spawnattr_destroy(&attributes);
    }

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
};

/// Where a child runs: in this program's process group, in a group of its own (so that a
/// stop can end the tools it starts as well), or in a session of its own (so that it
/// outlives this program's terminal).
enum class Group { inherit, own, session };

/// A child's standard output and error (a descriptor, or -1 for the null device) and its
/// group. Standard input is always the spec's input file or the null device.
struct Wiring {
    int out = -1;
    int err = -1;
    Group group = Group::inherit;
};

/// Opens `fd` of the child on the null device or makes it a copy of `from`.
void wire(posix_spawn_file_actions_t& actions, int fd, int from, int flags) {
    if (from >= 0) {
        ::posix_spawn_file_actions_adddup2(&actions, from, fd);
    } else {
        ::posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", flags, 0);
    }
}

/// The one place this program starts another: checks the texts, then starts `spec` as
/// `wiring` says with exactly `spec.environment` (merged by name).
Result<pid_t> spawn(const ProcessSpec& spec, const Wiring& wiring) {
    if (Status checked = refuseNul(spec); !checked) {
        return fail(checked.error());
    }
    std::vector<std::string> argv;
    argv.reserve(spec.arguments.size() + 1);
    argv.push_back(spec.program);
    argv.insert(argv.end(), spec.arguments.begin(), spec.arguments.end());
    const std::vector<std::string> environment = posix::mergeEnvironment(spec.environment);

    SpawnSetup setup;
    ::posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO,
                                       spec.input.empty() ? "/dev/null" : spec.input.c_str(),
                                       O_RDONLY, 0);
    wire(setup.actions, STDOUT_FILENO, wiring.out, O_WRONLY);
    wire(setup.actions, STDERR_FILENO, wiring.err, O_WRONLY);
    // Listening sockets and descriptors opened elsewhere without close-on-exec must not
    // live on in the child.
    ::posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);
    if (!spec.folder.empty()) {
        ::posix_spawn_file_actions_addchdir_np(&setup.actions, spec.folder.c_str());
    }
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (wiring.group == Group::own) {
        ::posix_spawnattr_setpgroup(&setup.attributes, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    } else if (wiring.group == Group::session) {
        flags |= POSIX_SPAWN_SETSID;
    }
    // Signals this program ignores or handles start out with their defaults in the child.
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD}) {
        sigaddset(&defaults, signal);
    }
    ::posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
    sigset_t none;
    sigemptyset(&none);
    ::posix_spawnattr_setsigmask(&setup.attributes, &none);
    ::posix_spawnattr_setflags(&setup.attributes, flags);

    std::vector<char*> args = cArray(argv);
    std::vector<char*> env = cArray(environment);
    pid_t pid = -1;
    int spawned = ::posix_spawn(&pid, spec.program.c_str(), &setup.actions, &setup.attributes,
                                args.data(), env.data());
    if (spawned != 0) {
        // posix_spawn reports a missing working folder as if the program were missing.
        std::error_code ec;
        if (!spec.folder.empty() && !std::filesystem::is_directory(toPath(spec.folder), ec)) {
            return fail(Error::system("working folder " + spec.folder, lastError(spawned)));
        }
        return fail(Error::system(spec.program, lastError(spawned)));
    }
    return pid;
}

/// How a reaped child ended, from its wait status.
ProcessExit exitFrom(int status) {
    if (WIFEXITED(status)) {
        return {.code = static_cast<std::uint32_t>(WEXITSTATUS(status))};
    }
    if (WIFSIGNALED(status)) {
        return {.code = 128u + static_cast<std::uint32_t>(WTERMSIG(status)),
                .signal = WTERMSIG(status)};
    }
    return {.code = 1};
}

/// Reaps `pid`, retrying after signals. When someone else reaped it (SIGCHLD ignored
/// process-wide), its exit code is lost, and an unknown outcome must not pass for success.
ProcessExit reap(pid_t pid) {
    int status = 0;
    pid_t waited = -1;
    while ((waited = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    return waited == pid ? exitFrom(status) : ProcessExit{.code = 1};
}

/// `launch` as a spec: its own environment or this program's.
ProcessSpec specOf(const Launch& launch) {
    return ProcessSpec{
        .program = launch.program,
        .arguments = launch.arguments,
        .folder = launch.folder,
        .environment = launch.environment ? *launch.environment : ownEnvironment(),
    };
}

} // namespace

namespace posix {

std::vector<std::string> mergeEnvironment(const std::vector<std::string>& entries) {
    std::vector<std::string> out;
    std::unordered_map<std::string, size_t> position;
    for (const std::string& entry : entries) {
        std::string name = entry.substr(0, entry.find('='));
        auto [at, inserted] = position.emplace(name, out.size());
        if (inserted) {
            out.push_back(entry);
        } else {
            out[at->second] = entry;
        }
    }
    return out;
}

} // namespace posix

Result<ProcessExit> runProcess(const ProcessSpec& spec, const OutputSink& out,
                               const OutputSink& err, std::stop_token stop) {
    auto outPipe = makePipe();
    if (!outPipe) {
        return fail(outPipe.error());
    }
    auto errPipe = makePipe();
    if (!errPipe) {
        return fail(errPipe.error());
    }
    auto wakePipe = makePipe();
    if (!wakePipe) {
        return fail(wakePipe.error());
    }
    Result<pid_t> started = spawn(
        spec, {.out = outPipe->write.get(), .err = errPipe->write.get(), .group = Group::own});
    if (!started) {
        return fail(started.error());
    }
    const pid_t pid = *started;
    outPipe->write.reset();
    errPipe->write.reset();

    std::mutex mu;
    bool reaped = false;
    bool stopped = false;
    ProcessExit result;
    {
        std::thread outReader(drain, outPipe->read.get(), wakePipe->read.get(), std::cref(out));
        std::thread errReader(drain, errPipe->read.get(), wakePipe->read.get(), std::cref(err));
        {
            std::stop_callback onStop(stop, [&] {
                std::lock_guard lock(mu);
                if (!reaped) {
                    // The group still exists while its leader is unreaped, so its id
                    // cannot have been reused.
                    ::kill(-pid, SIGKILL);
                    stopped = true;
                }
                char byte = 1;
                [[maybe_unused]] ssize_t ignored = ::write(wakePipe->write.get(), &byte, 1);
            });
            // Wait for the exit without reaping: the process stays a zombie, so the stop
            // callback may still signal its group safely while the pipes drain.
            siginfo_t info{};
            while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 &&
                   errno == EINTR) {
            }
            outReader.join();
            errReader.join();
            std::lock_guard lock(mu);
            reaped = true;
        }
        result = reap(pid);
        if (stopped) {
            result.stopped = true;
            if (result.signal == SIGKILL) {
                result.code = 1;
            }
        }
    }
    return result;
}

Status startDetached(const Launch& launch, Window) {
    Result<pid_t> pid = spawn(specOf(launch), {.group = Group::session});
    if (!pid) {
        return fail(pid.error());
    }
    std::thread([child = *pid] { reap(child); }).detach();
    return {};
}

Result<ProcessExit> runUntilEnded(const Launch& launch) {
    Result<pid_t> pid = spawn(specOf(launch), {.group = Group::inherit});
    if (!pid) {
        return fail(pid.error());
    }
    return reap(*pid);
}

} // namespace baulotse
