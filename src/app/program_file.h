#pragma once
/// Replacing the running program file by a newer release, and the repair at start-up.
///
/// Three files in the program's folder take part: the program under its own name, the new
/// release written beside it ("<name>.new") and the old program set aside ("<name>.old").
/// A running program file may be renamed but neither removed nor replaced on Windows, so
/// the swap renames the running file aside and then the new file into its place. At every
/// moment one complete program file carries the program's name, except between the two
/// renames, when an interruption (power loss) leaves it set aside; the next start renames
/// it back. Neither new name is one the desktop starts by a double click.

#include "base/error.h"

#include <filesystem>

namespace baulotse {

/// The three files of an update.
struct ProgramFiles {
    std::filesystem::path program; ///< the program under its own name
    std::filesystem::path fresh;   ///< the new release beside it: "<name>.new"
    std::filesystem::path aside;   ///< the old program set aside: "<name>.old"

    /// The files of the program `program`.
    static ProgramFiles of(const std::filesystem::path& program);
};

/// The file operations of the swap and the repair. `diskFiles()` reaches the disk through
/// the platform file layer; tests wrap it to make one chosen operation fail.
class FileOperations {
public:
    virtual ~FileOperations() = default;
    /// Renames `from` to `to`, replacing `to` when it exists.
    virtual Status rename(const std::filesystem::path& from,
                          const std::filesystem::path& to) const = 0;
    /// Removes the file `file`.
    virtual Status remove(const std::filesystem::path& file) const = 0;
    /// Whether anything of that name exists (links are not followed).
    virtual Result<bool> exists(const std::filesystem::path& file) const = 0;
};

/// The file operations on the disk; lives for the whole process.
const FileOperations& diskFiles();

/// Puts `files.fresh`, a complete and verified program file, in the place of
/// `files.program`: renames the program aside (replacing a set-aside file left over), then
/// the new file to the program's name. Errors: the new file is missing (nothing changed);
/// the first rename failed (nothing changed); the second rename failed, and the set-aside
/// program was renamed back (the new file stays where it was). Should that rename back fail
/// too, the error names both failures and the next start restores the program.
Status swapProgram(const ProgramFiles& files, const FileOperations& ops = diskFiles());

/// What `repairProgram` found and did.
enum class Repair {
    nothing,         ///< no file of an update was left
    removedLeftover, ///< removed the set-aside program, or a new file an update left behind
    restored,        ///< no program carried the name: the set-aside program was renamed back
};

/// The start-up repair: removes a new file left behind by an interrupted download; then, when
/// a set-aside program exists, removes it if a program carries the name and renames it back
/// otherwise. Removing fails on Windows while the old program is still ending, so callers
/// try again for a while.
Result<Repair> repairProgram(const ProgramFiles& files, const FileOperations& ops = diskFiles());

} // namespace baulotse
