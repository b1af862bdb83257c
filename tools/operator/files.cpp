// File helpers of the operator's tool.

#include "tool.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

namespace baulotse::optool {

// Every message goes to standard error, prefixed with the tool's name, one per line.
void complain(std::string_view text) {
    std::cerr << "baulotse-operator: " << text << "\n";
}

namespace {

// Builds "action path: reason" from an errno saved by the caller, for example "create NAME: File
// exists".
std::string systemError(std::string_view what, const fs::path& file, int err) {
    return std::string(what) + " " + file.string() + ": " + std::strerror(err);
}

/// Writes all of `bytes` to `fd` and closes it; the first failure is the result.
Status writeAndClose(int fd, const fs::path& file, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // write may take fewer bytes than asked, so the loop continues from where it stopped.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // errno is saved before close, which may change it.
            const int err = errno;
            ::close(fd);
            return std::unexpected(systemError("write", file, err));
        }
        done += static_cast<std::size_t>(n);
    }
    // fsync makes the data reach the disk before success is reported; an error from close is
    // reported as well.
    if (::fsync(fd) != 0) {
        const int err = errno;
        ::close(fd);
        return std::unexpected(systemError("sync", file, err));
    }
    if (::close(fd) != 0)
        return std::unexpected(systemError("close", file, errno));
    return {};
}

} // namespace

Result<std::string> readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::unexpected(systemError("read", file, errno));
    // The whole file is read as raw bytes; bad() tells a read error apart from the normal end of
    // file.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return std::unexpected(systemError("read", file, errno));
    return bytes;
}

Status writeExclusive(const fs::path& file, std::string_view bytes, mode_t mode) {
    // O_CREAT with O_EXCL fails when anything already exists at the path, a symbolic link
    // included, so no existing file is ever overwritten.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0)
        return std::unexpected(systemError("create", file, errno));
    // The mode of open() is reduced by the umask; a key file must end up exactly as asked.
    if (::fchmod(fd, mode) != 0) {
        const int err = errno;
        ::close(fd);
        return std::unexpected(systemError("chmod", file, err));
    }
    return writeAndClose(fd, file, bytes);
}

Status writeReplacing(const fs::path& file, std::string_view bytes, mode_t mode) {
    fs::path temp = file;
    // The temporary name sits beside the target, so the rename stays within one folder.
    temp += ".partial-" + std::to_string(::getpid());
    std::error_code ec;
    // A leftover from an earlier run with the same process id is removed first, since
    // writeExclusive refuses any existing file.
    fs::remove(temp, ec);
    if (Status st = writeExclusive(temp, bytes, mode); !st) {
        fs::remove(temp, ec);
        return st;
    }
    // rename replaces the target in one step; on failure the temporary file is removed and the
    // target stays untouched.
    if (::rename(temp.c_str(), file.c_str()) != 0) {
        const int err = errno;
        fs::remove(temp, ec);
        return std::unexpected(systemError("rename to", file, err));
    }
    return {};
}

} // namespace baulotse::optool
