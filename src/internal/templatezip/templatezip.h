#pragma once
/// Template archive library: checks a project template ZIP archive against the path, size
/// and content rules, and writes its files into a new, empty project folder.
///
/// Standard library and libzip only; no dependency on the rest of the program. All texts are
/// UTF-8, all error messages English. The library keeps no state: every function may run on
/// any thread, each call works on its own archive handle.
///
/// The program calls `Extract`. The operator's tool calls `check` (or `checkFile`) to refuse
/// an archive in exactly the words the program would use:
///
///     auto archive = baulotse::templatezip::checkFile(u8"template.zip");
///     if (!archive) std::cerr << archive.error().message << "\n";

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

struct zip; // libzip's archive handle, `zip_t`

namespace baulotse::templatezip {

/// An archive holds at least one and at most this many entries.
inline constexpr std::uint64_t maxEntries = 2000;
/// Longest entry name, in bytes.
inline constexpr std::size_t maxNameBytes = 240;
/// Largest declared uncompressed size of one entry (10 MiB).
inline constexpr std::uint64_t maxEntrySize = 10'485'760;
/// Largest sum of the declared uncompressed sizes of all entries (60 MiB).
inline constexpr std::uint64_t maxTotalSize = 62'914'560;
/// The files every template must hold, in the order they are looked for. Letter case does
/// not matter ("dockerfile" satisfies "Dockerfile").
inline constexpr std::array<std::string_view, 4> requiredFiles = {
    "package.json", "package-lock.json", "Dockerfile", ".github/workflows/build.yml"};

/// Why an archive was refused or could not be extracted.
struct ArchiveError {
    /// The complete English message, ready to be shown after a prefix of the caller's, e.g.
    /// "\"../a\": unsafe path component" or "src/app.js: size mismatch".
    std::string message;
    /// The system's error code when a file-system operation failed (for example
    /// `std::errc::file_exists` when a destination file exists already); empty otherwise.
    std::error_code code;
};

/// A value or the reason it could not be had.
template <class T>
using Result = std::expected<T, ArchiveError>;
/// Success or the reason of a failure.
using Status = std::expected<void, ArchiveError>;

/// One entry of a checked archive.
struct Entry {
    std::uint64_t index; ///< position in the archive's central directory
    std::string name;    ///< the name exactly as stored: a clean relative path with "/"
    std::uint64_t size;  ///< declared uncompressed size in bytes
};

/// An archive that passed `check`: open for reading, its entries listed in the order of the
/// central directory. Move-only; closes the archive when destroyed.
class Archive {
public:
    Archive(Archive&& other) noexcept;
    Archive& operator=(Archive&& other) noexcept;
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;
    ~Archive();

    /// The entries, every one a regular file with a valid, unique name.
    [[nodiscard]] const std::vector<Entry>& entries() const { return entries_; }

    /// The libzip handle, for `extractFile`; owned by this object.
    [[nodiscard]] struct zip* handle() const { return zip_; }

private:
    friend class Checker;
    Archive() = default;

    struct zip* zip_ = nullptr;
    std::shared_ptr<const void> keepAlive_; // bytes the archive reads from, when owned
    std::vector<Entry> entries_;
};

/// Checks a whole ZIP archive held in memory, before anything is written:
/// the archive opens and holds 1 to 2,000 entries; each entry, in central-directory order,
/// has a valid name (`validName`), is a regular file, does not repeat an earlier name
/// without regard to letter case, and keeps the declared sizes within 10 MiB per entry and
/// 60 MiB in all; and the `requiredFiles` are present. The first failing rule is the error,
/// with the texts "invalid archive: <reader's message>", "invalid number of files",
/// "<quoted name>: <validName's reason>", "<quoted name>: only regular files are allowed",
/// "<quoted name>: duplicate path", "archive content too large" and
/// "required file missing: <name>".
///
/// The returned `Archive` reads from `bytes` without copying: keep them alive and unchanged
/// while the `Archive` exists.
Result<Archive> check(std::span<const std::byte> bytes);
/// `check` for bytes held in a string (or any contiguous chars).
Result<Archive> check(std::string_view bytes);

/// Reads the ZIP file `file` into memory and `check`s it; the `Archive` owns the bytes.
/// A file that cannot be read gives "read <file>: <system message>" with its error code.
Result<Archive> checkFile(const std::filesystem::path& file);

/// Tests one entry name. The error's message is the bare reason, tested in this order:
/// "unsafe path" (empty, over 240 bytes, one of \ : * ? " < > |, a leading "/", or not in
/// clean form such as "a//b", "./a", "a/../b" or "src/"), "control character" (a character
/// below U+0020 or U+007F), and "unsafe path component" (an element "", ".", "..", ".git" in
/// any letter case, ending in "." or a blank, or a Windows device name like "aux.txt").
Status validName(std::string_view name);

/// Writes one entry of a checked archive to `path`, a file that must not exist yet (created
/// exclusively, permissions 0644 at most). Reads at most the declared size plus one byte,
/// decompressing stored or deflated data. Fails with the reader's message (also for a wrong
/// CRC-32), the file system's error, or "size mismatch" when the data is longer or shorter
/// than declared. A failure may leave a partly written file behind.
Status extractFile(const Archive& archive, const Entry& entry, const std::filesystem::path& path);

/// Checks `bytes` (the whole ZIP file, see `check`; its error is returned unchanged) and then
/// writes every entry below `target`, which the caller has just created empty. Missing
/// folders are made on the way (permissions 0755 at most); a folder that cannot be made
/// gives the file system's error. Each file's failure is "<entry name>: <extractFile's
/// reason>". Extraction stops at the first failure and leaves what it wrote until then (the
/// caller removes `target`); nothing at all is written when the check fails, and no existing
/// file is ever replaced.
Status Extract(std::span<const std::byte> bytes, const std::filesystem::path& target);
/// `Extract` for bytes held in a string.
Status Extract(std::string_view bytes, const std::filesystem::path& target);

} // namespace baulotse::templatezip
