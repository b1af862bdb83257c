#include "base/text.h"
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
    std::array<char, 65536> buffer{};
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

bool holdsNul(const std::string& text) {
    return text.find('\0') != std::string::npos;
}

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

} // namespace

Result<ProcessExit> runProcess(const ProcessSpec& spec, const OutputSink& out,
                               const OutputSink& err, std::stop_token stop) {
    std::vector<std::string> argv;
    argv.reserve(spec.arguments.size() + 1);
    argv.push_back(spec.program);
    argv.insert(argv.end(), spec.arguments.begin(), spec.arguments.end());
    // A NUL would silently cut an argument short; refuse instead of passing something else.
    for (const std::string& text : argv) {
        if (holdsNul(text)) {
            return fail(Error::technical(spec.program + ": argument contains a NUL character"));
        }
    }
    for (const std::string& entry : spec.environment) {
        if (holdsNul(entry)) {
            return fail(Error::technical(spec.program + ": environment contains a NUL character"));
        }
    }
    if (holdsNul(spec.input)) {
        return fail(Error::technical(spec.program + ": input path contains a NUL character"));
    }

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

    SpawnSetup setup;
    ::posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO,
                                       spec.input.empty() ? "/dev/null" : spec.input.c_str(),
                                       O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(&setup.actions, outPipe->write.get(), STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2(&setup.actions, errPipe->write.get(), STDERR_FILENO);
    // Descriptors opened elsewhere without close-on-exec must not reach the child either.
    ::posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);
    if (!spec.folder.empty()) {
        ::posix_spawn_file_actions_addchdir_np(&setup.actions, spec.folder.c_str());
    }
    // Its own process group, so that a stop ends the tools it started as well.
    ::posix_spawnattr_setpgroup(&setup.attributes, 0);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    ::posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
    sigset_t none;
    sigemptyset(&none);
    ::posix_spawnattr_setsigmask(&setup.attributes, &none);
    ::posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF |
                                                      POSIX_SPAWN_SETSIGMASK);

    std::vector<char*> args = cArray(argv);
    std::vector<char*> env = cArray(spec.environment);
    pid_t pid = -1;
    int spawned = ::posix_spawn(&pid, spec.program.c_str(), &setup.actions, &setup.attributes,
                                args.data(), env.data());
    if (spawned != 0) {
        std::error_code ec;
        if (!spec.folder.empty() && !std::filesystem::is_directory(toPath(spec.folder), ec)) {
            return fail(Error::system("chdir " + spec.folder, lastError(spawned)));
        }
        return fail(Error::system(spec.program, lastError(spawned)));
    }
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
        int status = 0;
        pid_t waited = -1;
        while ((waited = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
        }
        result.stopped = stopped;
        if (waited != pid) {
            // Someone else reaped the child (SIGCHLD ignored process-wide): its exit code
            // is lost, and an unknown outcome must not pass for success.
            result.code = 1;
        } else if (WIFEXITED(status)) {
            result.code = static_cast<std::uint32_t>(WEXITSTATUS(status));
        } else if (WIFSIGNALED(status)) {
            bool ourKill = stopped && WTERMSIG(status) == SIGKILL;
            result.code = ourKill ? 1u : 128u + static_cast<std::uint32_t>(WTERMSIG(status));
        } else {
            result.code = 1;
        }
    }
    return result;
}

} // namespace baulotse
