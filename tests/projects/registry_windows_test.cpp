// A registry file held open by another program without sharing cannot be replaced.
#include "base/text.h"
#include "projects/registry.h"
#include "support/temp_dir.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <windows.h>

namespace baulotse {
namespace {

// Opening the file with share mode 0 denies every other open, so replacing it must fail. The old
// bytes must remain and no ".projects-" temporary file may be left.
TEST(RegistryWindows, LockedFileStaysAsItWas) {
    test::TempDir dir;
    ProjectRegistry registry;
    registry.path = fromPath(dir / "projects.json");
    ASSERT_TRUE(registry.add("C:\\Projekte\\a"));
    const std::string before = encodeRegistryFile({"C:\\Projekte\\a"});

    HANDLE lock = CreateFileW((dir / "projects.json").c_str(), GENERIC_READ, 0, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    auto added = registry.add("C:\\Projekte\\b");
    // The handle is closed before the ASSERT, so a failure does not leave the file locked while
    // the temporary folder is cleaned up.
    CloseHandle(lock);
    ASSERT_FALSE(added);

    std::ifstream in(dir / "projects.json", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), before);
    for (const auto& entry : std::filesystem::directory_iterator(toPath(dir.path()))) {
        EXPECT_FALSE(fromPath(entry.path().filename()).starts_with(".projects-"));
    }
}

} // namespace
} // namespace baulotse
