/*
 * Starts the dev program as a child process with a fixed environment and reads its standard error
 * through a pipe, so tests can wait for its start address or other log lines and then for its
 * exit. The constructor forks and execs. startURL and readLineWith consume the same stream line by
 * line, so a line one of them has read is gone for the other. waitExit reaps the child and marks
 * it exited so the destructor leaves it alone. parseStartURL splits an address into port and
 * token.
 */
#include "base/text.h"
#include "support/dev_program.h"

#include <csignal>
#include <regex>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace baulotse::test {

DevProgram::DevProgram(const std::string& home, const std::string& binDir,
                       const std::vector<std::string>& arguments,
                       const std::vector<std::string>& environment) {
    // fds[0] stays with the parent for reading; fds[1] becomes the child's standard error.
    int fds[2];
    if (::pipe(fds) != 0) {
        throw std::runtime_error("pipe failed");
    }
    std::string exe = BAULOTSE_BINARY_DIR "/baulotse-dev";
    std::vector<std::string> args = {exe};
    args.insert(args.end(), arguments.begin(), arguments.end());
    // argv holds pointers into the strings of `args`, which stay alive until execve has copied
    // them.
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    std::string homeVar = "HOME=" + home;
    std::string pathVar = "PATH=" + binDir;
    std::vector<std::string> entries = environment;
    // The child sees only HOME, PATH set to `binDir` and the caller's entries; nothing is
    // inherited from the test process. The entries are copied because data() needs non-const
    // strings.
    std::vector<char*> envp = {homeVar.data(), pathVar.data()};
    for (std::string& entry : entries) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    // On a failed fork pid_ is -1, which the destructor skips; a child whose execve fails exits
    // with 127.
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(fds[1], 2);
        ::close(fds[0]);
        ::close(fds[1]);
        ::execve(exe.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    // The parent closed its copy of the write end, so fgets reaches end of file once the child's
    // standard error closes instead of blocking.
    stderr_ = ::fdopen(fds[0], "r");
}

DevProgram::~DevProgram() {
    // Kills only a child that waitExit has not reaped, then reaps it.
    if (pid_ > 0 && !exited_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (stderr_ != nullptr) {
        std::fclose(stderr_);
    }
}

std::string DevProgram::startURL() {
    char line[4096];
    while (std::fgets(line, sizeof line, stderr_) != nullptr) {
        std::string text(line);
        auto at = text.find("http://");
        if (at != std::string::npos) {
            return std::string(trimSpace(text.substr(at)));
        }
    }
    return {};
}

std::string DevProgram::readLineWith(const std::string& needle) {
    char line[4096];
    while (std::fgets(line, sizeof line, stderr_) != nullptr) {
        // The line is returned with its newline, unlike startURL.
        if (std::string text(line); text.find(needle) != std::string::npos) {
            return text;
        }
    }
    return {};
}

// Polls every 200 ms. A signal gives 128 plus its number, so SIGKILL (9) gives 137. A timeout
// gives -1 and leaves exited_ false, so the destructor still kills the child.
int DevProgram::waitExit(std::chrono::seconds limit) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            exited_ = true;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return -1;
}

StartAddress parseStartURL(const std::string& url) {
    std::smatch match;
    // The whole string must match: the loopback address, a decimal port and a token of 64
    // lowercase hex digits. Anything else gives a default StartAddress.
    static const std::regex form(R"(http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{64}))");
    if (!std::regex_match(url, match, form)) {
        return {};
    }
    return {static_cast<unsigned short>(std::stoi(match[1])), match[2]};
}

} // namespace baulotse::test
