// The swap of the program file in an update and the repair at start-up, on the real file
// system of the system the tests run on (natively and under Wine).
#include "app/program_file.h"
#include "platform/files.h"
#include "support/temp_dir.h"

#include <array>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>

namespace baulotse {
namespace {

/// The three files of an update by content; nothing where a file is missing.
struct Disk {
    // Each member holds a file's content, and std::nullopt stands for a missing file. The
    // defaulted == compares all three members, so a single EXPECT_EQ checks the whole folder.
    std::optional<std::string> program, fresh, aside;
    bool operator==(const Disk&) const = default;
};

// Lets gtest print a Disk when a comparison fails. A missing file shows as "-" and content is
// quoted, so {"new", nullopt, "old"} prints as program="new" new=- aside="old".
std::ostream& operator<<(std::ostream& out, const Disk& disk) {
    auto show = [&](const char* name, const std::optional<std::string>& content) {
        out << name << "=" << (content ? "\"" + *content + "\"" : "-") << " ";
    };
    show("program", disk.program);
    show("new", disk.fresh);
    show("aside", disk.aside);
    return out;
}

// Writes nothing for std::nullopt, so a missing file stays missing only because each case lays its
// files into a new TempDir. Binary mode writes the content byte for byte.
void put(const std::filesystem::path& file, const std::optional<std::string>& content) {
    if (content) {
        std::ofstream(file, std::ios::binary) << *content;
    }
}

// Checks for the file first, so a missing file reads as std::nullopt instead of as a read error.
std::optional<std::string> take(const std::filesystem::path& file) {
    if (!std::filesystem::exists(file)) {
        return std::nullopt;
    }
    return test::readText(file);
}

/// The files of "Baulotse.exe" in `dir`, written as `disk` says.
ProgramFiles lay(const test::TempDir& dir, const Disk& disk) {
    // The three paths come from ProgramFiles::of; the test below checks their names.
    ProgramFiles files = ProgramFiles::of(dir / "Baulotse.exe");
    put(files.program, disk.program);
    put(files.fresh, disk.fresh);
    put(files.aside, disk.aside);
    return files;
}

// Positional initialisation, so the reads must follow the member order of Disk: program, fresh,
// aside.
Disk onDisk(const ProgramFiles& files) {
    return {take(files.program), take(files.fresh), take(files.aside)};
}

/// The one operation that fails.
enum class Fault { none, renameAside, renameIn, removeAside };

/// The disk, with the chosen operation failing as a folder the user may not write to does.
class FaultyFiles final : public FileOperations {
public:
    // Keeps the paths so it can recognise the single call to fail. Every other call goes to the
    // real disk.
    FaultyFiles(const ProgramFiles& files, Fault fault) : files_(files), fault_(fault) {}

    Status rename(const std::filesystem::path& from,
                  const std::filesystem::path& to) const override {
        // Matches the exact source and target pair. A rename back from aside to program therefore
        // still succeeds, and the "rename in fails: rolled back" case relies on that to find the
        // old program restored.
        if ((fault_ == Fault::renameAside && from == files_.program && to == files_.aside) ||
            (fault_ == Fault::renameIn && from == files_.fresh && to == files_.program)) {
            return denied("rename " + fromPath(from));
        }
        return diskFiles().rename(from, to);
    }
    // Only removing the set-aside file fails; removing the new file still reaches the disk.
    Status remove(const std::filesystem::path& file) const override {
        if (fault_ == Fault::removeAside && file == files_.aside) {
            return denied("delete " + fromPath(file));
        }
        return diskFiles().remove(file);
    }
    // Never injects a fault, so checks for existence always see the real folder.
    Result<bool> exists(const std::filesystem::path& file) const override {
        return diskFiles().exists(file);
    }

private:
    // Uses the permission_denied code so the swap test can check the code the caller receives.
    static Status denied(const std::string& operation) {
        return fail(Error::system(operation, std::make_error_code(std::errc::permission_denied)));
    }
    ProgramFiles files_;
    Fault fault_;
};

TEST(ProgramFile, NamesTheNewAndTheSetAsideFileBesideTheProgram) {
    ProgramFiles files = ProgramFiles::of(std::filesystem::path("dir") / "Baulotse.exe");
    EXPECT_EQ(files.fresh, std::filesystem::path("dir") / "Baulotse.exe.new");
    EXPECT_EQ(files.aside, std::filesystem::path("dir") / "Baulotse.exe.old");
}

TEST(ProgramFile, SwapLeavesOneCompleteProgramUnderTheNameWhateverFails) {
    struct Case {
        const char* name;
        Disk before;
        Fault fault;
        bool succeeds;
        Disk after;
    };
    const std::array cases{
        Case{"swap", {"old", "new", {}}, Fault::none, true, {"new", {}, "old"}},
        Case{"a set-aside file of an earlier update is replaced",
             {"old", "new", "older"},
             Fault::none,
             true,
             {"new", {}, "old"}},
        Case{"new file missing", {"old", {}, {}}, Fault::none, false, {"old", {}, {}}},
        Case{"rename aside fails",
             {"old", "new", {}},
             Fault::renameAside,
             false,
             {"old", "new", {}}},
        Case{"rename in fails: rolled back",
             {"old", "new", {}},
             Fault::renameIn,
             false,
             {"old", "new", {}}},
    };
    for (const auto& [name, before, fault, succeeds, after] : cases) {
        SCOPED_TRACE(name);
        test::TempDir dir;
        ProgramFiles files = lay(dir, before);

        // The FaultyFiles temporary lives until the end of the full expression, so it outlasts the
        // swap.
        Status swapped = swapProgram(files, FaultyFiles(files, fault));

        EXPECT_EQ(swapped.has_value(), succeeds);
        // The code is checked only when a fault was injected. "new file missing" fails without
        // FaultyFiles denying anything, so its error code is left unchecked.
        if (!succeeds && fault != Fault::none) {
            // The caller tells a folder it may not write to by the code.
            EXPECT_EQ(swapped.error().code(), std::errc::permission_denied);
        }
        EXPECT_EQ(onDisk(files), after);
    }
}

TEST(ProgramFile, RepairRemovesLeftoversAndRestoresAProgramSetAside) {
    struct Case {
        const char* name;
        Disk before;
        Fault fault;
        std::optional<Repair> outcome; ///< nothing: fails
        Disk after;
    };
    const std::array cases{
        Case{"nothing left", {"prog", {}, {}}, Fault::none, Repair::nothing, {"prog", {}, {}}},
        Case{"leftover set-aside file",
             {"new", {}, "old"},
             Fault::none,
             Repair::removedLeftover,
             {"new", {}, {}}},
        Case{"leftover new file of an interrupted download",
             {"prog", "part", {}},
             Fault::none,
             Repair::removedLeftover,
             {"prog", {}, {}}},
        Case{"set-aside file without a program",
             {{}, "new", "old"},
             Fault::none,
             Repair::restored,
             {"old", {}, {}}},
        Case{"the old program still ends: tried again later",
             {"new", {}, "old"},
             Fault::removeAside,
             std::nullopt,
             {"new", {}, "old"}},
    };
    for (const auto& [name, before, fault, outcome, after] : cases) {
        SCOPED_TRACE(name);
        test::TempDir dir;
        ProgramFiles files = lay(dir, before);

        Result<Repair> repaired = repairProgram(files, FaultyFiles(files, fault));

        // ASSERT stops this case before *repaired could be read from a failed result. The message
        // is built only when repairing failed.
        ASSERT_EQ(repaired.has_value(), outcome.has_value())
            << (repaired ? "" : repaired.error().message());
        if (outcome) {
            EXPECT_EQ(*repaired, *outcome);
        }
        EXPECT_EQ(onDisk(files), after);
    }
}

TEST(ProgramFile, RemoveFileReportsAMissingFile) {
    test::TempDir dir;
    // Removing a path that does not exist must fail with an error that notFound recognises, not
    // succeed quietly.
    Status removed = files::removeFile(dir / "missing");
    ASSERT_FALSE(removed);
    EXPECT_TRUE(removed.error().notFound()) << removed.error().message();
}

} // namespace
} // namespace baulotse
