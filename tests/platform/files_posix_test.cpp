// Reading a file without following links, on the POSIX file layer.
#include "platform/files.h"
#include "support/temp_dir.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>

namespace baulotse {
namespace {

namespace fs = std::filesystem;

// The limits bracket the 15-byte length. Limit 14 returns the text up to "drei" without its final
// newline, while size still reports 15. The bytes never exceed the limit, and the size is always
// the full file length.
TEST(ReadFileNoFollow, ReadsAtMostTheLimit) {
    test::TempDir dir;
    const std::string text = "eins\nzwei\ndrei\n";
    std::ofstream(dir / "datei.txt", std::ios::binary) << text;
    for (std::size_t limit : {std::size_t{0}, std::size_t{1}, std::size_t{14}, std::size_t{15},
                              std::size_t{16}, std::size_t{1} << 20}) {
        auto read = files::readFileNoFollow(dir / "datei.txt", limit);
        ASSERT_TRUE(read) << read.error().message();
        EXPECT_EQ(read->bytes, text.substr(0, limit)) << limit;
        EXPECT_EQ(read->size, text.size()) << limit;
    }
    std::ofstream(dir / "leer.txt").close();
    // An empty file reads successfully with no bytes and size 0.
    auto empty = files::readFileNoFollow(dir / "leer.txt", 100);
    ASSERT_TRUE(empty) << empty.error().message();
    EXPECT_EQ(empty->bytes, "");
    EXPECT_EQ(empty->size, 0u);

    // Larger than one read of the buffer sized at opening.
    std::string big(300000, 'x');
    // A letter is placed every 997 bytes, so a chunk read to the wrong place would not match.
    for (std::size_t i = 0; i < big.size(); i += 997) {
        big[i] = static_cast<char>('a' + i % 26);
    }
    std::ofstream(dir / "gross.bin", std::ios::binary) << big;
    auto whole = files::readFileNoFollow(dir / "gross.bin", 1 << 20);
    ASSERT_TRUE(whole) << whole.error().message();
    EXPECT_EQ(whole->bytes, big);
    // A partial read of the large file stops at exactly 70000 bytes but reports the full size.
    auto part = files::readFileNoFollow(dir / "gross.bin", 70000);
    ASSERT_TRUE(part) << part.error().message();
    EXPECT_EQ(part->bytes, big.substr(0, 70000));
    EXPECT_EQ(part->size, big.size());
}

TEST(ReadFileNoFollow, RefusesWhatIsNotARegularFile) {
    test::TempDir dir;
    std::ofstream(dir / "ziel.txt") << "geheim";
    fs::create_symlink("ziel.txt", dir / "verweis.txt");
    fs::create_directory(dir / "ordner");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);

    auto link = files::readFileNoFollow(dir / "verweis.txt", 100);
    ASSERT_FALSE(link);
    // A symbolic link is refused with the loop error code, even though its target is a readable
    // file.
    EXPECT_EQ(link.error().code(), std::errc::too_many_symbolic_link_levels)
        << link.error().message();
    auto folder = files::readFileNoFollow(dir / "ordner", 100);
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().code(), std::errc::is_a_directory) << folder.error().message();
    // A FIFO without a writer would hold up an ordinary open.
    EXPECT_FALSE(files::readFileNoFollow(dir / "fifo", 100));
    auto missing = files::readFileNoFollow(dir / "fehlt.txt", 100);
    ASSERT_FALSE(missing);
    // A missing file is reported as not found rather than as a refusal.
    EXPECT_TRUE(missing.error().notFound());
}

} // namespace
} // namespace baulotse
