#pragma once
/// File-system operations the standard library does not offer in the form the program needs:
/// exclusive creation with given permissions, flushing to the disk, a rename that replaces
/// its target, single-folder creation that refuses an existing entry, examination and reading
/// without following links, and the real path of a file. One implementation per OS
/// (files_posix.cpp, files_windows.cpp).
///
/// Every failure is an `Error::system` naming the operation and the path, and keeps the
/// system's code in the generic category where one exists, so that `Error::notFound()` and
/// comparisons with `std::errc` work on both systems.

#include "base/error.h"

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

namespace baulotse::files {

/// Permissions of a new file or folder where the file system honours them.
enum class Access {
    ownerOnly, ///< 0600 for files, 0700 for folders
    shared,    ///< 0644 for files, 0755 for folders
};

/// An open file for writing. Move-only; the destructor closes a file that is still open
/// and ignores any error, so call `close` where its result matters.
class File {
public:
    File() = default;
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();

    /// Writes all of `bytes`.
    Status write(std::string_view bytes);
    /// Flushes the written data to the disk.
    Status sync();
    /// Closes the file; later calls do nothing and succeed.
    Status close();

    [[nodiscard]] bool isOpen() const { return handle_ != invalid; }

private:
    friend Result<File> createExclusive(const std::filesystem::path& path, Access access);
    friend Status writeFile(const std::filesystem::path& path, std::string_view bytes,
                            Access access);
    static constexpr std::intptr_t invalid = -1;
    File(std::intptr_t handle, std::filesystem::path path)
        : handle_(handle), path_(std::move(path)) {}

    std::intptr_t handle_ = invalid; // a descriptor or a HANDLE
    std::filesystem::path path_;     // for error messages
};

/// Creates `path` for writing; fails (code `std::errc::file_exists`) when anything of that
/// name exists already.
Result<File> createExclusive(const std::filesystem::path& path, Access access);

/// Reads at most `limit` bytes from the start of the file `path`.
Result<std::string> readFile(const std::filesystem::path& path,
                             std::size_t limit = std::numeric_limits<std::size_t>::max());

/// The start of a regular file, as `readFileNoFollow` reads it.
struct FileHead {
    std::string bytes;      ///< at most the limit asked for, from the start of the file
    std::uint64_t size = 0; ///< the size of the whole file when it was opened
};

/// Reads at most `limit` bytes from the start of the regular file `path` without following
/// a link there: a link (on Windows also a junction), a folder or any other entry that is
/// not a regular file fails, and so does opening it. One opening serves both the size and
/// the bytes, which spares an examination where many small files are read.
Result<FileHead> readFileNoFollow(const std::filesystem::path& path, std::size_t limit);

/// Writes `bytes` as the whole content of the file `path`, creating it when missing and
/// truncating it otherwise.
Status writeFile(const std::filesystem::path& path, std::string_view bytes, Access access);

/// Renames the file `from` to `to`, replacing `to` when it exists, in one step.
Status replaceFile(const std::filesystem::path& from, const std::filesystem::path& to);

/// Removes the file `path` (not a folder). Fails (code `std::errc::no_such_file_or_directory`)
/// when there is none; on Windows also while a running program is started from it.
Status removeFile(const std::filesystem::path& path);

/// Creates the one folder `path`; its parent must exist. Fails (code
/// `std::errc::file_exists`) when anything of that name exists already.
Status createDirectory(const std::filesystem::path& path, Access access);

/// Creates `path` with all missing parents; succeeds when it exists as a folder already.
Status createDirectories(const std::filesystem::path& path, Access access);

/// What an examination that does not follow links reports.
struct Entry {
    enum class Type { regular, directory, link, other };
    Type type = Type::other;
    std::uint64_t size = 0; ///< bytes, for regular files
};

/// Examines `path` itself: a symbolic link (on Windows also a junction) is reported as a
/// link, not as what it points to.
Result<Entry> examineNoFollow(const std::filesystem::path& path);

/// The real path of the existing `path`: absolute, every link along it resolved, every
/// element in the letter case the file system stores it in (drive letters in upper case).
Result<std::filesystem::path> realPath(const std::filesystem::path& path);

} // namespace baulotse::files
