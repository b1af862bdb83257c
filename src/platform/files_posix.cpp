/*
 * Implements the file helpers on POSIX over raw descriptors, mostly one system call per operation.
 * Every failure goes through sysError, which keeps errno in the generic category. File keeps its
 * descriptor in the integer handle; createExclusive and writeFile are the ones here that make open
 * Files, and writeFile also writes and closes its own. Reads retry on EINTR and stop at the limit
 * or at the end of the file. Access becomes a mode through fileMode and dirMode, which the process
 * umask can still narrow.
 */
#include "base/text.h"
#include "platform/files.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace baulotse::files {

namespace {

// The message names the operation and the path. errno goes into the generic category so that
// comparisons with std::errc hold.
Error sysError(std::string_view operation, const std::filesystem::path& path, int err) {
    return Error::system(std::string(operation) + " " + fromPath(path),
                         std::error_code(err, std::generic_category()));
}

mode_t fileMode(Access access) {
    return access == Access::ownerOnly ? 0600 : 0644;
}
mode_t dirMode(Access access) {
    return access == Access::ownerOnly ? 0700 : 0755;
}

} // namespace

// A write may take fewer bytes than it was given, so the loop runs until everything is written. If
// it fails partway, the bytes already written stay in the file.
Status File::write(std::string_view bytes) {
    int fd = static_cast<int>(handle_);
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fail(sysError("write", path_, errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

Status File::sync() {
    if (::fsync(static_cast<int>(handle_)) != 0) {
        return fail(sysError("sync", path_, errno));
    }
    return {};
}

// The handle is marked invalid before close runs, so a second call succeeds and does nothing.
Status File::close() {
    if (handle_ == invalid) {
        return {};
    }
    int fd = static_cast<int>(std::exchange(handle_, invalid));
    // The descriptor is gone after close() whatever it reports, so it is never retried.
    if (::close(fd) != 0 && errno != EINTR) {
        return fail(sysError("close", path_, errno));
    }
    return {};
}

// O_EXCL with O_CREAT fails with EEXIST when any entry has that name, a dangling link included.
Result<File> createExclusive(const std::filesystem::path& path, Access access) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, fileMode(access));
    if (fd < 0) {
        return fail(sysError("open", path, errno));
    }
    return File(fd, path);
}

// The guard closes the descriptor on every return. Reading goes in 64 KiB chunks, none larger than
// what the limit still allows; a limit of 0 returns an empty string without reading.
Result<std::string> readFile(const std::filesystem::path& path, std::size_t limit) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return fail(sysError("open", path, errno));
    }
    std::unique_ptr<int, void (*)(int*)> guard(&fd, [](int* f) { ::close(*f); });
    std::string out;
    char buffer[65536];
    while (out.size() < limit) {
        std::size_t want = std::min(sizeof buffer, limit - out.size());
        ssize_t n = ::read(fd, buffer, want);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fail(sysError("read", path, errno));
        }
        if (n == 0) {
            break;
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

Result<FileHead> readFileNoFollow(const std::filesystem::path& path, std::size_t limit) {
    // O_NONBLOCK: a FIFO put in the file's place must not hold the open up; it is refused below.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return fail(sysError("open", path, errno));
    }
    std::unique_ptr<int, void (*)(int*)> guard(&fd, [](int* f) { ::close(*f); });
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        return fail(sysError("fstat", path, errno));
    }
    if (!S_ISREG(st.st_mode)) {
        // Folders report EISDIR and every other non-regular entry reports EINVAL, so callers can
        // compare either with std::errc.
        return fail(sysError("open", path, S_ISDIR(st.st_mode) ? EISDIR : EINVAL));
    }
    FileHead head;
    head.size = static_cast<std::uint64_t>(std::max<off_t>(st.st_size, 0));
    // The size at opening sizes the buffer. Asking for one byte more lets a short read tell
    // the end without a second call, which matters when many small files are read.
    std::string& out = head.bytes;
    // Example: limit 100 and size 10 give a buffer of 11. The read returns 10, and since 10
    // reaches the size and is below 11, the loop ends after one call. If the file grew to 20, the
    // read fills all 11 and the buffer grows by min(89, 65536).
    out.resize(static_cast<std::size_t>(std::min<std::uint64_t>(limit, head.size + 1)));
    std::size_t filled = 0;
    while (filled < limit) {
        if (filled == out.size()) {
            out.resize(filled + std::min<std::size_t>(limit - filled, 65536)); // it grew
        }
        ssize_t n = ::read(fd, out.data() + filled, out.size() - filled);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fail(sysError("read", path, errno));
        }
        if (n == 0) {
            break;
        }
        filled += static_cast<std::size_t>(n);
        if (filled >= head.size && filled < out.size()) {
            break; // short read at the end the file had
        }
    }
    out.resize(filled);
    return head;
}

// O_TRUNC empties an existing file, and the mode applies only when the file is created. Wrapping
// the descriptor in a File makes sure it gets closed.
Status writeFile(const std::filesystem::path& path, std::string_view bytes, Access access) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, fileMode(access));
    if (fd < 0) {
        return fail(sysError("open", path, errno));
    }
    File file(fd, path);
    Status written = file.write(bytes);
    Status closed = file.close();
    // A write error is returned first; a close error is reported only when writing succeeded.
    return written ? closed : written;
}

// rename replaces `to` in one step, but only within one file system; otherwise it fails with
// EXDEV.
Status replaceFile(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) {
        return fail(Error::system("rename " + fromPath(from) + " " + fromPath(to),
                                  std::error_code(errno, std::generic_category())));
    }
    return {};
}

Status removeFile(const std::filesystem::path& path) {
    if (::unlink(path.c_str()) != 0) {
        return fail(sysError("unlink", path, errno));
    }
    return {};
}

Status createDirectory(const std::filesystem::path& path, Access access) {
    if (::mkdir(path.c_str(), dirMode(access)) != 0) {
        return fail(sysError("mkdir", path, errno));
    }
    return {};
}

// Creates the path one element at a time and ignores EEXIST along the way, because the parents may
// exist already. The stat afterwards confirms the whole path is a folder. Example: "/a/b" skips
// "/", then makes "/a" and "/a/b".
Status createDirectories(const std::filesystem::path& path, Access access) {
    std::filesystem::path partial;
    for (const auto& piece : path) {
        partial /= piece;
        if (partial.empty() || partial == partial.root_path()) {
            continue;
        }
        if (::mkdir(partial.c_str(), dirMode(access)) != 0 && errno != EEXIST) {
            return fail(sysError("mkdir", partial, errno));
        }
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return fail(sysError("mkdir", path, errno));
    }
    if (!S_ISDIR(st.st_mode)) {
        return fail(sysError("mkdir", path, ENOTDIR));
    }
    return {};
}

// lstat describes a link itself. An entry that is not a link, folder or regular file is other,
// with size 0.
Result<Entry> examineNoFollow(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        return fail(sysError("lstat", path, errno));
    }
    Entry entry;
    if (S_ISLNK(st.st_mode)) {
        entry.type = Entry::Type::link;
    } else if (S_ISDIR(st.st_mode)) {
        entry.type = Entry::Type::directory;
    } else if (S_ISREG(st.st_mode)) {
        entry.type = Entry::Type::regular;
        entry.size = static_cast<std::uint64_t>(st.st_size);
    }
    return entry;
}

// realpath called with nullptr allocates its result, which the unique_ptr frees with std::free.
Result<std::filesystem::path> realPath(const std::filesystem::path& path) {
    std::unique_ptr<char, void (*)(void*)> resolved(::realpath(path.c_str(), nullptr), std::free);
    if (!resolved) {
        return fail(sysError("realpath", path, errno));
    }
    return std::filesystem::path(resolved.get());
}

} // namespace baulotse::files
