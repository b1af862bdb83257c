#include "internal/templatezip/templatezip.h"

#include "internal/templatezip/names.h"
#include "internal/unicode/unicode.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <unordered_set>
#include <utility>
#include <zip.h>

namespace baulotse::templatezip {

namespace fs = std::filesystem;

namespace {

// Host systems of the "version made by" field whose external attributes we understand.
constexpr std::uint8_t hostMsDos = 0;
constexpr std::uint8_t hostUnix = 3;
constexpr std::uint8_t hostWindowsNtfs = 10;
constexpr std::uint8_t hostNtfsAlias = 11; // listed as NTFS by some readers; taken alike
constexpr std::uint8_t hostVfat = 14;
constexpr std::uint8_t hostMacOs = 19;

constexpr std::uint32_t msDosDirectory = 0x10;

// File-type bits of a Unix mode.
constexpr std::uint32_t unixTypeMask = 0xF000;
constexpr std::uint32_t unixFifo = 0x1000;
constexpr std::uint32_t unixCharDevice = 0x2000;
constexpr std::uint32_t unixDirectory = 0x4000;
constexpr std::uint32_t unixBlockDevice = 0x6000;
constexpr std::uint32_t unixSymlink = 0xA000;
constexpr std::uint32_t unixSocket = 0xC000;

constexpr std::size_t copyBufferSize = 64 * 1024;

std::unexpected<ArchiveError> fail(std::string message, std::error_code code = {}) {
    return std::unexpected(ArchiveError{.message = std::move(message), .code = code});
}

std::string utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// "<operation> <path>: <system message>", keeping the code.
std::unexpected<ArchiveError> fileFailure(std::string_view operation, const fs::path& path,
                                          std::error_code code) {
    return fail(std::string(operation) + " " + utf8(path) + ": " + code.message(), code);
}

std::string zipMessage(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string message = zip_error_strerror(&error);
    zip_error_fini(&error);
    return message;
}

std::string zipMessage(zip_error_t* error) {
    return zip_error_strerror(error);
}

// The errno left by the C runtime under a failed stream operation, or `fallback` when it
// left none.
std::error_code lastSystemError(std::errc fallback) {
    return errno != 0 ? std::error_code(errno, std::generic_category())
                      : std::make_error_code(fallback);
}

bool regularFile(std::string_view name, std::uint8_t host, std::uint32_t attributes) {
    if (name.ends_with('/')) {
        return false;
    }
    switch (host) {
    case hostUnix:
    case hostMacOs:
        switch ((attributes >> 16) & unixTypeMask) {
        case unixDirectory:
        case unixSymlink:
        case unixBlockDevice:
        case unixCharDevice:
        case unixFifo:
        case unixSocket:
            return false;
        default:
            return true;
        }
    case hostMsDos:
    case hostWindowsNtfs:
    case hostNtfsAlias:
    case hostVfat:
        return (attributes & msDosDirectory) == 0;
    default:
        return true;
    }
}

// Removes the write permission of group and others from something this program just made,
// so files end up 0644 and folders 0755 (or stricter where the creation mask says so).
std::error_code restrictPermissions(const fs::path& path) {
    std::error_code code;
    fs::permissions(path, fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove, code);
    return code;
}

// Opens `path` for writing as a new file; fails with `errc::file_exists` when anything of
// that name exists already.
Result<std::ofstream> createExclusive(const fs::path& path) {
    std::error_code code;
    if (fs::exists(fs::symlink_status(path, code))) {
        return fileFailure("create", path, std::make_error_code(std::errc::file_exists));
    }
    errno = 0;
    std::ofstream out(path, std::ios::binary | std::ios::out | std::ios::noreplace);
    if (!out.is_open()) {
        const std::error_code exclusiveError = lastSystemError(std::errc::io_error);
        if (fs::exists(fs::symlink_status(path, code))) {
            return fileFailure("create", path, std::make_error_code(std::errc::file_exists));
        }
        // Some C runtimes (the classic Windows one) refuse the exclusive mode as unknown.
        // There the look above stands in for it: the folder is new and ours alone.
        errno = 0;
        out.open(path, std::ios::binary | std::ios::out | std::ios::trunc);
        if (!out.is_open()) {
            const int error = errno;
            return fileFailure("create", path,
                               error != 0 ? std::error_code(error, std::generic_category())
                                          : exclusiveError);
        }
    }
    if (const std::error_code permissionError = restrictPermissions(path)) {
        return fileFailure("create", path, permissionError);
    }
    return out;
}

// Names may hold bytes that are no UTF-8: paths get U+FFFD for them, which is also how the
// duplicate check reads such names, so two entries never share one path unnoticed.
fs::path pathFromUtf8(std::string_view text) {
    const std::string valid = unicode::sanitizeUtf8(text);
    return fs::path(std::u8string(valid.begin(), valid.end()));
}

// Creates the folders of `relative` (a checked entry name without its file name) below
// `target`, as far as they are missing.
Status createFolders(const fs::path& target, std::string_view relative, fs::path& folder) {
    folder = target;
    while (!relative.empty()) {
        const std::size_t slash = std::min(relative.find('/'), relative.size());
        folder /= pathFromUtf8(relative.substr(0, slash));
        relative.remove_prefix(std::min(slash + 1, relative.size()));
        std::error_code code;
        if (fs::create_directory(folder, code)) {
            code = restrictPermissions(folder);
        }
        if (code) {
            return fileFailure("create folder", folder, code);
        }
    }
    return {};
}

} // namespace

// Opens archives and fills in the `Archive` records; a friend of `Archive`.
class Checker {
public:
    static Result<Archive> run(std::span<const std::byte> bytes, std::shared_ptr<const void> owner);

private:
    static Status checkEntries(Archive& archive);
};

Result<Archive> Checker::run(std::span<const std::byte> bytes, std::shared_ptr<const void> owner) {
    // libzip takes zero bytes for an empty archive; it is no ZIP file at all.
    if (bytes.empty()) {
        return fail("invalid archive: " + zipMessage(ZIP_ER_NOZIP));
    }
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    zip_t* handle = source != nullptr ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    if (handle == nullptr) {
        std::string message = "invalid archive: " + zipMessage(&error);
        zip_error_fini(&error);
        if (source != nullptr) {
            zip_source_free(source);
        }
        return fail(std::move(message));
    }
    zip_error_fini(&error);

    Archive archive;
    archive.zip_ = handle;
    archive.keepAlive_ = std::move(owner);
    if (Status status = checkEntries(archive); !status) {
        return std::unexpected(std::move(status.error()));
    }
    return archive;
}

Status Checker::checkEntries(Archive& archive) {
    zip_t* handle = archive.zip_;
    const zip_int64_t count = zip_get_num_entries(handle, 0);
    if (count < 1 || static_cast<std::uint64_t>(count) > maxEntries) {
        return fail("invalid number of files");
    }
    std::unordered_set<std::string> seen;
    std::uint64_t total = 0;
    archive.entries_.reserve(static_cast<std::size_t>(count));
    for (zip_uint64_t index = 0; index < static_cast<zip_uint64_t>(count); ++index) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        std::uint8_t host = 0;
        std::uint32_t attributes = 0;
        // Raw: names are taken byte for byte as stored, never re-encoded by the reader.
        if (zip_stat_index(handle, index, ZIP_FL_ENC_RAW, &stat) != 0 ||
            (stat.valid & (ZIP_STAT_NAME | ZIP_STAT_SIZE)) != (ZIP_STAT_NAME | ZIP_STAT_SIZE) ||
            zip_file_get_external_attributes(handle, index, 0, &host, &attributes) != 0) {
            return fail("invalid archive: " + zipMessage(zip_get_error(handle)));
        }
        std::string name = stat.name;
        if (Status valid = validName(name); !valid) {
            return fail(quote(name) + ": " + valid.error().message);
        }
        if (!regularFile(name, host, attributes)) {
            return fail(quote(name) + ": only regular files are allowed");
        }
        if (!seen.insert(unicode::lowerCase(name)).second) {
            return fail(quote(name) + ": duplicate path");
        }
        total += stat.size;
        if (stat.size > maxEntrySize || total > maxTotalSize) {
            return fail("archive content too large");
        }
        archive.entries_.push_back(
            Entry{.index = index, .name = std::move(name), .size = stat.size});
    }
    for (std::string_view required : requiredFiles) {
        if (!seen.contains(unicode::lowerCase(required))) {
            return fail("required file missing: " + std::string(required));
        }
    }
    return {};
}

Archive::Archive(Archive&& other) noexcept
    : zip_(std::exchange(other.zip_, nullptr)), keepAlive_(std::move(other.keepAlive_)),
      entries_(std::move(other.entries_)) {}

Archive& Archive::operator=(Archive&& other) noexcept {
    if (this != &other) {
        if (zip_ != nullptr) {
            zip_discard(zip_);
        }
        zip_ = std::exchange(other.zip_, nullptr);
        keepAlive_ = std::move(other.keepAlive_);
        entries_ = std::move(other.entries_);
    }
    return *this;
}

Archive::~Archive() {
    if (zip_ != nullptr) {
        zip_discard(zip_); // also frees the source; the archive was only read
    }
}

Result<Archive> check(std::span<const std::byte> bytes) {
    return Checker::run(bytes, nullptr);
}

Result<Archive> check(std::string_view bytes) {
    return check(std::as_bytes(std::span(bytes)));
}

Result<Archive> checkFile(const fs::path& file) {
    std::error_code code;
    const std::uintmax_t size = fs::file_size(file, code);
    if (code) {
        return fileFailure("read", file, code);
    }
    auto bytes = std::make_shared<std::string>(static_cast<std::size_t>(size), '\0');
    errno = 0;
    std::ifstream in(file, std::ios::binary);
    if (!in.read(bytes->data(), static_cast<std::streamsize>(bytes->size())) ||
        in.peek() != std::ifstream::traits_type::eof()) {
        // A file that changed its size while being read is refused as well.
        return fileFailure("read", file, lastSystemError(std::errc::io_error));
    }
    const std::span<const std::byte> view = std::as_bytes(std::span(*bytes));
    return Checker::run(view, std::move(bytes));
}

Status extractFile(const Archive& archive, const Entry& entry, const fs::path& path) {
    zip_t* handle = archive.handle();
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(handle, entry.index, 0, &stat) != 0) {
        return fail(zipMessage(zip_get_error(handle)));
    }
    // Only stored and deflated data, on every build of the reader alike.
    if ((stat.valid & ZIP_STAT_COMP_METHOD) == 0 ||
        (stat.comp_method != ZIP_CM_STORE && stat.comp_method != ZIP_CM_DEFLATE)) {
        return fail(zipMessage(ZIP_ER_COMPNOTSUPP));
    }
    zip_file_t* data = zip_fopen_index(handle, entry.index, 0);
    if (data == nullptr) {
        return fail(zipMessage(zip_get_error(handle)));
    }
    struct CloseEntry {
        zip_file_t* data;
        ~CloseEntry() { zip_fclose(data); }
    } closeEntry{data};

    Result<std::ofstream> file = createExclusive(path);
    if (!file) {
        return std::unexpected(std::move(file.error()));
    }
    std::ofstream& out = *file;

    // The reader checks the CRC-32 only once it reaches the end of the data, and never the
    // declared size: read one byte past the declared size to see both, and count.
    std::vector<char> buffer(copyBufferSize);
    const std::uint64_t limit = entry.size + 1;
    std::uint64_t copied = 0;
    Status result;
    while (copied < limit) {
        const std::uint64_t want = std::min<std::uint64_t>(buffer.size(), limit - copied);
        const zip_int64_t got = zip_fread(data, buffer.data(), want);
        if (got < 0) {
            result = fail(zipMessage(zip_file_get_error(data)));
            break;
        }
        if (got == 0) {
            break;
        }
        errno = 0;
        if (!out.write(buffer.data(), static_cast<std::streamsize>(got))) {
            result = fileFailure("write", path, lastSystemError(std::errc::io_error));
            break;
        }
        copied += static_cast<std::uint64_t>(got);
    }
    if (result && copied != entry.size) {
        result = fail("size mismatch");
    }
    errno = 0;
    out.close();
    if (result && out.fail()) {
        result = fileFailure("write", path, lastSystemError(std::errc::io_error));
    }
    return result;
}

Status Extract(std::span<const std::byte> bytes, const fs::path& target) {
    Result<Archive> archive = check(bytes);
    if (!archive) {
        return std::unexpected(std::move(archive.error()));
    }
    for (const Entry& entry : archive->entries()) {
        const std::size_t slash = entry.name.rfind('/');
        const std::string_view folders = slash == std::string::npos
                                             ? std::string_view()
                                             : std::string_view(entry.name).substr(0, slash);
        const std::string_view file = slash == std::string::npos
                                          ? std::string_view(entry.name)
                                          : std::string_view(entry.name).substr(slash + 1);
        fs::path destination;
        if (Status made = createFolders(target, folders, destination); !made) {
            return made;
        }
        destination /= pathFromUtf8(file);
        if (Status written = extractFile(*archive, entry, destination); !written) {
            return fail(entry.name + ": " + written.error().message, written.error().code);
        }
    }
    return {};
}

Status Extract(std::string_view bytes, const fs::path& target) {
    return Extract(std::as_bytes(std::span(bytes)), target);
}

} // namespace baulotse::templatezip
