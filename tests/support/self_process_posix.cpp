/*
 * Linux implementation of the self-process calls. It reads the program's path and arguments from
 * the /proc/self files and calls the POSIX setenv, write and _exit functions directly.
 */
#include "support/self_process.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>
#include <unistd.h>

namespace baulotse::testing {

std::string selfPath() {
    // readlink writes no terminating zero and returns the byte count, so the buffer is sized first
    // and then cut to that count; a failure (-1) gives an empty path.
    std::string path(4096, '\0');
    ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
    path.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    return path;
}

std::vector<std::string> selfArguments() {
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    // The file holds every argument followed by a zero byte, so it is read whole in binary mode.
    std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::string> arguments;
    std::size_t start = 0;
    // Splitting on zero bytes: "a\0bc\0" gives "a" (start 2), then "bc" (start 5 == size), so the
    // last zero ends the loop without an extra empty argument.
    while (start < all.size()) {
        std::size_t end = all.find('\0', start);
        if (end == std::string::npos) {
            end = all.size();
        }
        arguments.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return arguments;
}

void setEnvironment(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
    } else {
        ::unsetenv(name.c_str());
    }
}

void writeStream(Stream stream, std::string_view bytes) {
    // The enum values 1 and 2 are the POSIX descriptor numbers of standard output and standard
    // error.
    int fd = static_cast<int>(stream);
    while (!bytes.empty()) {
        // write may take fewer bytes than asked, so the rest is sent again; an interrupting signal
        // retries, and any other error stops silently.
        ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
        if (wrote < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(wrote));
    }
}

// _exit skips atexit handlers and static destructors and does not flush stdio buffers.
void exitNow(int code) {
    ::_exit(code);
}

void sleepMilliseconds(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

} // namespace baulotse::testing
