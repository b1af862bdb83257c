// The file-system half of the path rules, on a POSIX file system.
#include "base/text.h"
#include "projects/paths.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace baulotse {
namespace {

// canonicalPath must follow a directory symlink, drop "." and a trailing slash, resolve a relative
// path against the current directory, and report a missing target as not-found. The process id in
// the folder name keeps parallel test runs apart.
TEST(CanonicalPath, ResolvesLinksAndRelativePaths) {
    namespace fs = std::filesystem;
    fs::path root = fs::temp_directory_path() / ("baulotse-canon-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "real" / "Shop");
    fs::create_directory_symlink(root / "real", root / "link");
    // The expected value also goes through fs::canonical, so a temporary directory that is itself
    // behind a link still compares equal.
    std::string real = fromPath(fs::canonical(root / "real" / "Shop"));

    auto viaLink = canonicalPath(fromPath(root / "link" / "." / "Shop") + "/");
    ASSERT_TRUE(viaLink) << viaLink.error().message();
    EXPECT_EQ(*viaLink, real);

    fs::path before = fs::current_path();
    // The current directory is set to the link, so "Shop" resolves through it.
    fs::current_path(root / "link");
    auto relative = canonicalPath("Shop");
    // The directory is restored before the ASSERT below, which would otherwise return and leave
    // the process inside the temporary folder.
    fs::current_path(before);
    ASSERT_TRUE(relative) << relative.error().message();
    EXPECT_EQ(*relative, real);

    // The link exists but "gone" does not, so resolution must fail as not-found.
    auto missing = canonicalPath(fromPath(root / "link" / "gone"));
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().notFound()) << missing.error().message();
    // Cleanup only runs if no ASSERT above has returned early; the remove_all at the start clears
    // anything left from an earlier run.
    fs::remove_all(root);
}

} // namespace
} // namespace baulotse
