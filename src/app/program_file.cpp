/*
 * Swaps in a new program file and repairs what an interrupted swap left behind, all through the
 * `FileOperations` interface so that tests can substitute failing operations. `ProgramFiles::of`
 * derives the three paths. `swapProgram` then renames the program aside and the new file into its
 * place. At the next start, `repairProgram` inspects the same three paths and removes or restores
 * whichever files are left over.
 */
#include "app/program_file.h"

#include "base/text.h"
#include "platform/files.h"

namespace baulotse {

namespace {

class DiskFiles final : public FileOperations {
public:
    Status rename(const std::filesystem::path& from,
                  const std::filesystem::path& to) const override {
        return files::replaceFile(from, to);
    }
    Status remove(const std::filesystem::path& file) const override {
        return files::removeFile(file);
    }
    Result<bool> exists(const std::filesystem::path& file) const override {
        // Checking without following links means a dangling link still counts as existing. Only
        // "not found" maps to false; any other failure is passed on as an error.
        Result<files::Entry> entry = files::examineNoFollow(file);
        if (!entry) {
            if (entry.error().notFound()) {
                return false;
            }
            return fail(entry.error());
        }
        return true;
    }
};

/// Removes `file` when it exists; reports whether it did.
Result<bool> removeIfPresent(const std::filesystem::path& file, const FileOperations& ops) {
    Result<bool> present = ops.exists(file);
    // Both an error and "absent" are returned unchanged, so callers can tell "nothing to remove"
    // from a failed check.
    if (!present || !*present) {
        return present;
    }
    if (Status removed = ops.remove(file); !removed) {
        return fail(removed.error());
    }
    return true;
}

} // namespace

// The suffix is appended to the whole name rather than replacing an extension, so "Baulotse.exe"
// gives "Baulotse.exe.new" and "Baulotse.exe.old".
ProgramFiles ProgramFiles::of(const std::filesystem::path& program) {
    std::filesystem::path fresh = program;
    fresh += ".new";
    std::filesystem::path aside = program;
    aside += ".old";
    return {.program = program, .fresh = std::move(fresh), .aside = std::move(aside)};
}

const FileOperations& diskFiles() {
    // A function-local static, built once on first call and shared by every default argument.
    static const DiskFiles disk;
    return disk;
}

Status swapProgram(const ProgramFiles& files, const FileOperations& ops) {
    Result<bool> fresh = ops.exists(files.fresh);
    if (!fresh) {
        return fail(fresh.error());
    }
    // A missing new file fails with "no such file" before any rename, so the running program keeps
    // its name.
    if (!*fresh) {
        return fail(Error::system("update " + fromPath(files.fresh),
                                  std::make_error_code(std::errc::no_such_file_or_directory)));
    }
    if (Status aside = ops.rename(files.program, files.aside); !aside) {
        return aside;
    }
    Status placed = ops.rename(files.fresh, files.program);
    if (placed) {
        return {};
    }
    // The program name is now free, so the set-aside program is renamed back. If that also fails,
    // the combined message names both errors and `repairProgram` restores the program at the next
    // start.
    if (Status back = ops.rename(files.aside, files.program); !back) {
        return fail(Error::technical(placed.error().message() +
                                     "; rename back: " + back.error().message()));
    }
    // This is the second rename's error, returned after the rename back succeeded.
    return placed;
}

Result<Repair> repairProgram(const ProgramFiles& files, const FileOperations& ops) {
    Result<bool> removedFresh = removeIfPresent(files.fresh, ops);
    if (!removedFresh) {
        return fail(removedFresh.error());
    }
    Result<bool> aside = ops.exists(files.aside);
    if (!aside) {
        return fail(aside.error());
    }
    // With no set-aside file, the result depends only on whether a leftover new file was removed.
    if (!*aside) {
        return *removedFresh ? Repair::removedLeftover : Repair::nothing;
    }
    Result<bool> program = ops.exists(files.program);
    if (!program) {
        return fail(program.error());
    }
    // A program under its name plus a set-aside file means the swap completed, so the old copy is
    // only a leftover. Removing it can fail while the old process is still ending.
    if (*program) {
        if (Status removed = ops.remove(files.aside); !removed) {
            return fail(removed.error());
        }
        return Repair::removedLeftover;
    }
    // No program carries the name, so the swap was interrupted between its renames and the
    // set-aside copy goes back.
    if (Status restored = ops.rename(files.aside, files.program); !restored) {
        return fail(restored.error());
    }
    return Repair::restored;
}

} // namespace baulotse
