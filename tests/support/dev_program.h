#pragma once
/// The development launcher `baulotse-dev` started as a separate process with a clean
/// environment (a home folder, an empty search path, no display), for tests and benchmarks
/// that look at the program from the outside. POSIX only.

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace baulotse::test {

class DevProgram {
public:
    /// Starts the launcher with HOME=`home`, PATH=`binDir`, the further environment
    /// entries `environment` ("NAME=value") and the given arguments.
    DevProgram(const std::string& home, const std::string& binDir,
               const std::vector<std::string>& arguments,
               const std::vector<std::string>& environment = {});
    ~DevProgram(); ///< kills the program if it still runs
    DevProgram(const DevProgram&) = delete;
    DevProgram& operator=(const DevProgram&) = delete;

    /// Reads standard error until the start address appears; empty if it never does.
    std::string startURL();
    /// Reads standard error until a line holds `needle` and returns that line with its
    /// line feed; empty if none does before the program closes standard error.
    std::string readLineWith(const std::string& needle);
    /// Waits up to `limit` for the program to end: its exit code, or -1 while it runs.
    int waitExit(std::chrono::seconds limit);
    /// The process id.
    [[nodiscard]] int pid() const { return pid_; }

private:
    int pid_ = -1;
    bool exited_ = false;
    std::FILE* stderr_ = nullptr;
};

/// The port and token of a start address "http://127.0.0.1:PORT/?token=TOKEN"; port 0 when
/// the text has another form.
struct StartAddress {
    unsigned short port = 0;
    std::string token;
};
StartAddress parseStartURL(const std::string& url);

} // namespace baulotse::test
