/*
 * Implements the file helpers on Windows with wide-character Win32 calls, and File keeps the
 * HANDLE in its integer handle. Every failure goes through winCode, which turns the codes callers
 * tell apart into std::errc values and keeps the rest in the system category. Access is ignored;
 * new entries take the access list their folder passes on. readFileNoFollow refuses links and
 * junctions and reopens other reparse points normally, after checking that the reopening reaches
 * the same file. realPath asks the open handle for its final name and strips the long-path prefix.
 */
#include "base/text.h"
#include "platform/files.h"
#include "platform/win32.h"

#include <algorithm>
#include <windows.h>

namespace baulotse::files {

namespace {

/// The generic code for the failures callers tell apart; the system's own code otherwise.
std::error_code winCode(DWORD err) {
    // Example: ERROR_PATH_NOT_FOUND and ERROR_BAD_NET_NAME both become no_such_file_or_directory,
    // so a missing network share counts as not found just as a missing file does.
    switch (err) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
        return std::make_error_code(std::errc::no_such_file_or_directory);
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return std::make_error_code(std::errc::file_exists);
    case ERROR_ACCESS_DENIED:
        return std::make_error_code(std::errc::permission_denied);
    case ERROR_WRITE_PROTECT:
        return std::make_error_code(std::errc::read_only_file_system);
    case ERROR_DIRECTORY:
        return std::make_error_code(std::errc::not_a_directory);
    default:
        return std::error_code(static_cast<int>(err), std::system_category());
    }
}

Error sysError(std::string_view operation, const std::filesystem::path& path, DWORD err) {
    return Error::system(std::string(operation) + " " + fromPath(path), winCode(err));
}

HANDLE asHandle(std::intptr_t h) {
    return reinterpret_cast<HANDLE>(h);
}

} // namespace

// WriteFile takes a DWORD count, so each call gets at most 1 GiB, which the cast keeps intact. A 3
// GiB buffer takes three calls, and short writes repeat the loop.
Status File::write(std::string_view bytes) {
    while (!bytes.empty()) {
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!WriteFile(asHandle(handle_), bytes.data(), chunk, &written, nullptr)) {
            return fail(sysError("write", path_, GetLastError()));
        }
        bytes.remove_prefix(written);
    }
    return {};
}

Status File::sync() {
    if (!FlushFileBuffers(asHandle(handle_))) {
        return fail(sysError("sync", path_, GetLastError()));
    }
    return {};
}

// The handle is marked invalid before CloseHandle, so a second close succeeds and does nothing.
Status File::close() {
    if (handle_ == invalid) {
        return {};
    }
    if (!CloseHandle(asHandle(std::exchange(handle_, invalid)))) {
        return fail(sysError("close", path_, GetLastError()));
    }
    return {};
}

// CREATE_NEW fails with ERROR_FILE_EXISTS when the name exists, and winCode maps that to
// file_exists. FILE_SHARE_READ lets others read the file but neither write nor delete it while it
// is open.
Result<File> createExclusive(const std::filesystem::path& path, Access) {
    // New files inherit the folder's access list; below the user's profile that is private.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return fail(sysError("open", path, GetLastError()));
    }
    return File(reinterpret_cast<std::intptr_t>(h), path);
}

// All three sharing modes let the read go ahead while another process has the file open for
// writing or deleting. Reading goes in 64 KiB chunks, capped by the limit.
Result<std::string> readFile(const std::filesystem::path& path, std::size_t limit) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return fail(sysError("open", path, GetLastError()));
    }
    win32::Handle closer(h);
    std::string out;
    char buffer[65536];
    while (out.size() < limit) {
        DWORD want = static_cast<DWORD>(std::min(sizeof buffer, limit - out.size()));
        DWORD got = 0;
        if (!ReadFile(h, buffer, want, &got, nullptr)) {
            return fail(sysError("read", path, GetLastError()));
        }
        if (got == 0) {
            break;
        }
        out.append(buffer, got);
    }
    return out;
}

Result<FileHead> readFileNoFollow(const std::filesystem::path& path, std::size_t limit) {
    constexpr DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    // The entry itself is opened: a link is seen as a link and refused, not followed.
    win32::Handle file(CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) {
        return fail(sysError("open", path, GetLastError()));
    }
    FILE_ATTRIBUTE_TAG_INFO tag{};
    // One call returns both the attributes and the reparse tag that the checks below need.
    if (!GetFileInformationByHandleEx(file.get(), FileAttributeTagInfo, &tag, sizeof tag)) {
        return fail(sysError("open", path, GetLastError()));
    }
    auto refused = [&](std::errc code) {
        return Error::system("open " + fromPath(path), std::make_error_code(code));
    };
    if ((tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return fail(refused(std::errc::is_a_directory));
    }
    // Pipes, character devices and any other non-disk handle are refused.
    if (GetFileType(file.get()) != FILE_TYPE_DISK) {
        return fail(refused(std::errc::invalid_argument));
    }
    if ((tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        // Symbolic links and junctions (the mount-point tag) fail with the same std::errc code
        // that O_NOFOLLOW gives a link on POSIX.
        if (tag.ReparseTag == IO_REPARSE_TAG_SYMLINK ||
            tag.ReparseTag == IO_REPARSE_TAG_MOUNT_POINT) {
            return fail(refused(std::errc::too_many_symbolic_link_levels));
        }
        // Other reparse points (cloud placeholders and the like) keep their content behind a
        // filter that the flag above bypasses: read through an ordinary opening, provided it
        // reaches the same file and not one put in its place meanwhile.
        win32::Handle followed(CreateFileW(path.c_str(), GENERIC_READ, share, nullptr,
                                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!followed) {
            return fail(sysError("open", path, GetLastError()));
        }
        BY_HANDLE_FILE_INFORMATION entry{};
        BY_HANDLE_FILE_INFORMATION reached{};
        if (!GetFileInformationByHandle(file.get(), &entry) ||
            !GetFileInformationByHandle(followed.get(), &reached)) {
            return fail(sysError("open", path, GetLastError()));
        }
        // The volume serial number and the file index together identify a file. If either differs,
        // the name now leads to a different file.
        if (entry.dwVolumeSerialNumber != reached.dwVolumeSerialNumber ||
            entry.nFileIndexHigh != reached.nFileIndexHigh ||
            entry.nFileIndexLow != reached.nFileIndexLow) {
            return fail(refused(std::errc::too_many_symbolic_link_levels));
        }
        // From here on, reads go through the followed handle, which sees the content behind the
        // filter.
        file = std::move(followed);
    }
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.get(), &size)) {
        return fail(sysError("read", path, GetLastError()));
    }
    FileHead head;
    // A negative size becomes 0. The buffer grows by appending 64 KiB reads until the end of the
    // file or the limit.
    head.size = static_cast<std::uint64_t>(std::max<LONGLONG>(size.QuadPart, 0));
    char buffer[65536];
    while (head.bytes.size() < limit) {
        DWORD want = static_cast<DWORD>(std::min(sizeof buffer, limit - head.bytes.size()));
        DWORD got = 0;
        if (!ReadFile(file.get(), buffer, want, &got, nullptr)) {
            return fail(sysError("read", path, GetLastError()));
        }
        if (got == 0) {
            break;
        }
        head.bytes.append(buffer, got);
    }
    return head;
}

// CREATE_ALWAYS creates a missing file and truncates an existing one. A write error takes
// precedence over a close error.
Status writeFile(const std::filesystem::path& path, std::string_view bytes, Access) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return fail(sysError("open", path, GetLastError()));
    }
    File file(reinterpret_cast<std::intptr_t>(h), path);
    Status written = file.write(bytes);
    Status closed = file.close();
    return written ? closed : written;
}

// MOVEFILE_REPLACE_EXISTING replaces `to`. MOVEFILE_WRITE_THROUGH makes the call return only after
// the move has reached the disk.
Status replaceFile(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (!MoveFileExW(from.c_str(), to.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return fail(Error::system("rename " + fromPath(from) + " " + fromPath(to),
                                  winCode(GetLastError())));
    }
    return {};
}

Status removeFile(const std::filesystem::path& path) {
    if (!DeleteFileW(path.c_str())) {
        return fail(sysError("delete", path, GetLastError()));
    }
    return {};
}

Status createDirectory(const std::filesystem::path& path, Access) {
    if (!CreateDirectoryW(path.c_str(), nullptr)) {
        return fail(sysError("mkdir", path, GetLastError()));
    }
    return {};
}

// The is_directory check gives the same result as on POSIX: a non-folder at `path` fails with
// not_a_directory, even when create_directories reported no error.
Status createDirectories(const std::filesystem::path& path, Access) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    if (ec) {
        return fail(Error::system("mkdir " + fromPath(path), ec));
    }
    if (!std::filesystem::is_directory(path, ec)) {
        return fail(Error::system("mkdir " + fromPath(path),
                                  std::make_error_code(std::errc::not_a_directory)));
    }
    return {};
}

// GetFileAttributesExW reports the attributes of a final link itself, not those of its target.
Result<Entry> examineNoFollow(const std::filesystem::path& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
        return fail(sysError("lstat", path, GetLastError()));
    }
    Entry entry;
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        // Only links count as links: cloud placeholders and the like are reparse points too.
        WIN32_FIND_DATAW find{};
        // When the reparse-point attribute is set, dwReserved0 holds the reparse tag. If
        // FindFirstFileW fails, the entry is classified by its attributes alone.
        HANDLE h = FindFirstFileW(path.c_str(), &find);
        if (h != INVALID_HANDLE_VALUE) {
            FindClose(h);
            if (find.dwReserved0 == IO_REPARSE_TAG_SYMLINK ||
                find.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT) {
                entry.type = Entry::Type::link;
                return entry;
            }
        }
    }
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        entry.type = Entry::Type::directory;
    } else {
        // Every entry that is neither a link nor a folder counts as regular here, so other is
        // never returned.
        entry.type = Entry::Type::regular;
        entry.size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    }
    return entry;
}

// FILE_FLAG_BACKUP_SEMANTICS lets the handle open folders too, and reading attributes is all it
// needs.
Result<std::filesystem::path> realPath(const std::filesystem::path& path) {
    HANDLE h = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return fail(sysError("realpath", path, GetLastError()));
    }
    win32::Handle closer(h);
    std::wstring buffer(MAX_PATH, L'\0');
    // When the buffer is too small, the call returns the size needed including the terminator; on
    // success it returns the length without it. Example: buffer 260, name of 300 characters: the
    // first call returns 301 and the buffer grows to 301; the second returns 300, which is less
    // than 301, so the buffer shrinks to 300.
    for (;;) {
        DWORD n = GetFinalPathNameByHandleW(h, buffer.data(), static_cast<DWORD>(buffer.size()),
                                            FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0) {
            return fail(sysError("realpath", path, GetLastError()));
        }
        if (n < buffer.size()) {
            buffer.resize(n);
            break;
        }
        buffer.resize(n);
    }
    // "\\?\C:\dir" and "\\?\UNC\host\share\dir" back to the ordinary forms.
    if (buffer.starts_with(L"\\\\?\\UNC\\")) {
        buffer = L"\\\\" + buffer.substr(8);
    } else if (buffer.starts_with(L"\\\\?\\")) {
        buffer = buffer.substr(4);
    }
    // Example: "c:\x" becomes "C:\x", so equal paths compare equal whatever letter case the drive
    // came in.
    if (buffer.size() >= 2 && buffer[1] == L':' && buffer[0] >= L'a' && buffer[0] <= L'z') {
        buffer[0] = static_cast<wchar_t>(buffer[0] - L'a' + L'A');
    }
    return std::filesystem::path(buffer);
}

} // namespace baulotse::files
