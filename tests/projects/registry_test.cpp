// The registry file on the real file system; entries are absolute paths of this build's style.
#include "base/text.h"
#include "projects/paths.h"
#include "projects/registry.h"
#include "support/temp_dir.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace baulotse {
namespace {

namespace fs = std::filesystem;

/// An absolute folder path of the native style; the folder need not exist.
std::string folder(const std::string& name) {
    // The absolute root is chosen by nativePathStyle, so the same tests hold on either build and
    // the folders never need to exist.
    return nativePathStyle == PathStyle::windows ? "C:\\Users\\nutzer\\Projekte\\" + name
                                                 : "/home/nutzer/Projekte/" + name;
}

/// `text` as a JSON string (enough for the paths used here).
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        // For example, C:\Users becomes "C:\\Users".
        if (c == '\\' || c == '"') {
            out += '\\';
        }
        out += c;
    }
    return out + "\"";
}

std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeAll(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

/// The ".projects-" temporary files left in `dir`.
std::vector<std::string> temporaries(const fs::path& dir) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir)) {
        std::string name = fromPath(entry.path().filename());
        if (name.starts_with(".projects-")) {
            found.push_back(name);
        }
    }
    return found;
}

class Registry : public ::testing::Test {
protected:
    // Only the path is set; the config folder is not created, so the first write has to create it.
    Registry() { registry_.path = fromPath(file_); }

    void handWrite(const std::string& bytes) {
        fs::create_directories(configDir_);
        writeAll(file_, bytes);
    }

    test::TempDir dir_;
    fs::path configDir_ = dir_ / "config/Baulotse";
    fs::path file_ = configDir_ / "projects.json";
    ProjectRegistry registry_;
};

TEST_F(Registry, FirstAddCreatesTheFolderAndTheFile) {
    EXPECT_TRUE(registry_.list().empty());
    // Listing an absent file yields an empty list and does not create the folder.
    EXPECT_FALSE(fs::exists(configDir_));

    ASSERT_TRUE(registry_.add(folder("a")));
    // The file holds exactly what encodeRegistryFile produces for the single entry.
    EXPECT_EQ(readAll(file_), encodeRegistryFile({folder("a")}));
    EXPECT_EQ(registry_.list(), std::vector<std::string>{folder("a")});
    EXPECT_TRUE(temporaries(configDir_).empty());
}

TEST_F(Registry, NewestFirstAndAnEqualFolderAddsNothing) {
    ASSERT_TRUE(registry_.add(folder("a")));
    ASSERT_TRUE(registry_.add(folder("b")));
    // The newest entry comes first.
    EXPECT_EQ(registry_.list(), (std::vector<std::string>{folder("b"), folder("a")}));

    // A compact hand-written file shows whether `add` rewrote it.
    const std::string handMade = R"({"projects":[)" + quoted(folder("A")) + "]}";
    handWrite(handMade);
    // The variant is the same folder after cleaning: on Windows it differs only in letter case, on
    // POSIX by a trailing "/./". Adding it must find the existing entry.
    const std::string variant = nativePathStyle == PathStyle::windows
                                    ? "c:\\users\\nutzer\\projekte\\a"
                                    : folder("A") + "/./";
    ASSERT_TRUE(registry_.add(variant));
    // The unchanged compact text shows that add did not rewrite the file for a duplicate.
    EXPECT_EQ(readAll(file_), handMade);

    // Lookup also cleans its argument, and it returns the entry in its stored form.
    auto found = registry_.lookup(variant + pathSeparator(nativePathStyle));
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, folder("A"));
    EXPECT_FALSE(registry_.lookup(folder("other")));
}

TEST_F(Registry, TheOldestFallsOffBeyondTwoHundred) {
    std::vector<std::string> full;
    // The list is written newest first, from "199" down to "0", so "0" is the oldest entry at the
    // end.
    for (int i = 199; i >= 0; --i) {
        full.push_back(folder(std::to_string(i)));
    }
    handWrite(encodeRegistryFile(full));
    // The new entry goes in front and pushes "0" off, leaving 200 entries with "1" last.
    ASSERT_TRUE(registry_.add(folder("new")));
    auto listed = registry_.list();
    ASSERT_EQ(listed.size(), 200u);
    EXPECT_EQ(listed.front(), folder("new"));
    EXPECT_EQ(listed.back(), folder("1"));
}

TEST_F(Registry, HandWrittenFileKeepsItsFirstTwoHundredEntries) {
    std::string text = R"({"projects": [)";
    for (int i = 0; i < 250; ++i) {
        text += (i > 0 ? ", " : "") + quoted(folder(std::to_string(i)));
    }
    // 250 entries are hand-written; reading keeps the first 200, "0" through "199".
    handWrite(text + "]}");
    auto listed = registry_.list();
    ASSERT_EQ(listed.size(), 200u);
    EXPECT_EQ(listed.back(), folder("199"));

    // Removing a folder that is not registered still succeeds and rewrites the file, now truncated
    // to the 200 entries read.
    ASSERT_TRUE(registry_.remove(folder("not-registered")));
    EXPECT_EQ(readAll(file_), encodeRegistryFile(listed));
}

TEST_F(Registry, RemovingTheLastFolderWritesNull) {
    ASSERT_TRUE(registry_.add(folder("a")));
    ASSERT_TRUE(registry_.add(folder("b")));
    // Remove cleans its argument, so a trailing separator still matches.
    ASSERT_TRUE(registry_.remove(folder("b") + pathSeparator(nativePathStyle)));
    EXPECT_EQ(registry_.list(), std::vector<std::string>{folder("a")});
    ASSERT_TRUE(registry_.remove(folder("a")));
    // An empty registry is written as null, not as an empty array.
    EXPECT_EQ(readAll(file_), "{\n  \"projects\": null\n}\n");
    EXPECT_TRUE(registry_.list().empty());
}

TEST_F(Registry, UnreadableFileIsLoggedReadAsEmptyAndReplaced) {
    // A top-level array is not the expected object. It is logged to stderr and read as an empty
    // list.
    handWrite("[]");
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(registry_.list().empty());
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("ignoring unreadable project registry"),
              std::string::npos);

    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(registry_.add(folder("a")));
    ::testing::internal::GetCapturedStderr();
    // The next add replaces the unreadable file with a normal one holding only the new entry.
    EXPECT_EQ(readAll(file_), encodeRegistryFile({folder("a")}));
}

TEST_F(Registry, FailedRenameLeavesTheOldEntryAndNoTemporaryFile) {
    // A folder where the file belongs: reading fails (an empty list), and so does the rename.
    fs::create_directories(file_);
    writeAll(file_ / "keep", "old");
    auto added = registry_.add(folder("a"));
    ASSERT_FALSE(added);
    // The error text names the failed rename. The folder in the file's place and its contents stay
    // as they were, and the temporary file is removed.
    EXPECT_NE(added.error().message().find("rename"), std::string::npos) << added.error().message();
    EXPECT_TRUE(fs::is_directory(file_));
    EXPECT_EQ(readAll(file_ / "keep"), "old");
    EXPECT_TRUE(temporaries(configDir_).empty());
}

TEST_F(Registry, FolderThatCannotBeMadeIsAnError) {
    fs::create_directories(dir_ / "config");
    // A file in the place of the config folder makes creating the folder fail.
    writeAll(dir_ / "config/Baulotse", "a file, not a folder");
    auto added = registry_.add(folder("a"));
    ASSERT_FALSE(added);
    // This is reported as an internal error, and the file in the way is left untouched.
    EXPECT_FALSE(added.error().isUser());
    EXPECT_EQ(readAll(dir_ / "config/Baulotse"), "a file, not a folder");
}

TEST_F(Registry, ConcurrentAddsAreNotLost) {
    std::vector<std::thread> threads;
    // Four threads add ten distinct folders each.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([this, t] {
            for (int i = 0; i < 10; ++i) {
                EXPECT_TRUE(registry_.add(folder(std::to_string(t) + "-" + std::to_string(i))));
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // All 40 entries must remain, so concurrent read-modify-write cycles must not overwrite one
    // another's additions.
    EXPECT_EQ(registry_.list().size(), 40u);
}

} // namespace
} // namespace baulotse
