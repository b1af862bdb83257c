/*
 * Checks on POSIX that Extract gives written files mode 0644 and folders 0755 whatever the
 * creation mask is, and that anything already standing at a destination, even a link, makes
 * extraction fail with file_exists instead of being written through.
 */
#include "internal/templatezip/templatezip.h"
#include "support/zip_fixtures.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace baulotse::templatezip {
namespace {

using namespace testing;

using ExtractPosixTest = TempFolder;

TEST_F(ExtractPosixTest, FilesAre0644AndFolders0755) {
    std::vector<File> files = requiredTemplateFiles();
    files.push_back({"src/lib/util.js", "x"});
    // With a mask of 0 nothing is taken away, so any mode bit beyond 0644 or 0755 would show; the
    // old mask is put back before any assertion can return.
    const ::mode_t previous = ::umask(0); // even a permissive creation mask gives no more
    const Status status = Extract(libzipArchive(files), target_);
    ::umask(previous);
    ASSERT_TRUE(status) << status.error().message;
    using fs::perms;
    const perms file =
        perms::owner_read | perms::owner_write | perms::group_read | perms::others_read;
    const perms folder = file | perms::owner_exec | perms::group_exec | perms::others_exec;
    EXPECT_EQ(fs::status(target_ / "src" / "lib" / "util.js").permissions(), file);
    EXPECT_EQ(fs::status(target_ / "package.json").permissions(), file);
    EXPECT_EQ(fs::status(target_ / "src").permissions(), folder);
    EXPECT_EQ(fs::status(target_ / "src" / "lib").permissions(), folder);
}

TEST_F(ExtractPosixTest, ExistingLinkIsNotFollowed) {
    // Whatever stands at a destination, even a dangling link, is left alone.
    const fs::path outside = root_ / "outside.txt";
    fs::create_symlink(outside, target_ / "package.json");
    const Status status = Extract(libzipArchive(requiredTemplateFiles()), target_);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().code, std::errc::file_exists);
    // The link points at a file that does not exist; had Extract followed it, outside.txt would
    // now exist.
    EXPECT_FALSE(fs::exists(outside));
    EXPECT_TRUE(fs::is_symlink(target_ / "package.json"));
}

} // namespace
} // namespace baulotse::templatezip
