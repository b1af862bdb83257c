/*
 * Runs Extract over archives made by libzip or assembled byte by byte, and checks what lands in
 * the target folder. Successful runs compare the full listing and file contents. Failing runs
 * compare the exact error message and, where the check comes before any writing, that the folder
 * stays empty. Errors found while data is written, such as a bad CRC, corrupt deflate data or a
 * wrong size, keep the output made so far but stop before the next entry. Tests that loop remove
 * and recreate target_ each round, so one case's files cannot make the next case fail with an
 * existing file.
 */
#include "internal/templatezip/templatezip.h"
#include "support/zip_fixtures.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace baulotse::templatezip {
namespace {

using namespace testing;

using ExtractTest = TempFolder;

// Turns success into "" so ASSERT_EQ prints the error message itself when extraction fails.
std::string failure(const Status& status) {
    return status ? "" : status.error().message;
}

TEST_F(ExtractTest, WritesEveryFileWithItsContent) {
    const std::string script(100'000, 'x');
    // Both compression methods must give the same files; SCOPED_TRACE names the method in any
    // failure.
    for (Compression compression : {Compression::deflate, Compression::store}) {
        SCOPED_TRACE(compression == Compression::deflate ? "deflate" : "store");
        // A fresh empty folder each round, since Extract never replaces a file the previous round
        // wrote.
        fs::remove_all(target_);
        fs::create_directory(target_);
        const std::string bytes =
            libzipArchive(templateWith({{"src/app.js", script},
                                        {"src/lib/util.js", "export {};\n"},
                                        {"public/\u00fcber uns/\u00e4rger.txt", "\u00e4\n"},
                                        {"empty.txt", ""}}),
                          compression);
        ASSERT_EQ(failure(Extract(bytes, target_)), "");
        // Besides the four given files, the listing holds the required template files and every
        // parent folder, sorted.
        EXPECT_EQ(listing(), (std::vector<std::string>{
                                 ".github",
                                 ".github/workflows",
                                 ".github/workflows/build.yml",
                                 "Dockerfile",
                                 "empty.txt",
                                 "package-lock.json",
                                 "package.json",
                                 "public",
                                 "public/\u00fcber uns",
                                 "public/\u00fcber uns/\u00e4rger.txt",
                                 "src",
                                 "src/app.js",
                                 "src/lib",
                                 "src/lib/util.js",
                             }));
        EXPECT_EQ(readAll(target_ / "src" / "app.js"), script);
        EXPECT_EQ(readAll(target_ / "Dockerfile"), "FROM node:24\n");
        // u8path makes the UTF-8 name a path on every platform, so the non-ASCII folder and file
        // are found.
        EXPECT_EQ(readAll(target_ / u8path("public/\u00fcber uns/\u00e4rger.txt")), "\u00e4\n");
        EXPECT_EQ(readAll(target_ / "empty.txt"), "");
    }
}

TEST_F(ExtractTest, EntryOfExactlyTheLargestSize) {
    // Exactly maxEntrySize is accepted; one byte more is refused as too large in
    // NothingIsWrittenWhenTheCheckFails.
    const std::string big(maxEntrySize, 'z');
    ASSERT_EQ(failure(Extract(libzipArchive(templateWith({{"big.bin", big}})), target_)), "");
    EXPECT_EQ(fs::file_size(target_ / "big.bin"), maxEntrySize);
}

TEST_F(ExtractTest, NothingIsWrittenWhenTheCheckFails) {
    // Each archive fails a different whole-archive check: an escaping path, two names that differ
    // only in case, a missing required file, an oversized entry, and bytes that are no ZIP at all.
    const auto archives = std::to_array<std::pair<std::string, std::string>>({
        {libzipArchive(templateWith({{"src/app.js", "x"}, {"../escape.txt", "x"}})),
         R"("../escape.txt": unsafe path component)"},
        {libzipArchive(templateWith({{"src/Readme.md", "x"}, {"src/README.md", "x"}})),
         R"("src/README.md": duplicate path)"},
        {libzipArchive({{"src/app.js", "x"}, {"package.json", "{}"}}),
         "required file missing: package-lock.json"},
        {rawZip(rawTemplateWith({{.name = "big", .size = maxEntrySize + 1}})),
         "archive content too large"},
        {"not a zip file", "invalid archive: Not a zip archive"},
    });
    for (const auto& [bytes, message] : archives) {
        EXPECT_EQ(failure(Extract(bytes, target_)), message);
        // All of these checks run before the first file is written, so the target stays empty.
        EXPECT_TRUE(fs::is_empty(target_)) << message;
    }
}

TEST_F(ExtractTest, NeverReplacesAnExistingFile) {
    fs::create_directories(target_ / "src");
    { std::ofstream(target_ / "src" / "app.js", std::ios::binary) << "mine"; }
    const Status status =
        Extract(libzipArchive(templateWith({{"src/app.js", "template"}})), target_);
    ASSERT_FALSE(status);
    const std::string path = (target_ / "src" / "app.js").string();
    // The message is the entry name, then the action and full path, then the system's text for
    // EEXIST.
    EXPECT_EQ(status.error().message, "src/app.js: create " + path + ": File exists");
    EXPECT_EQ(status.error().code, std::errc::file_exists);
    EXPECT_EQ(readAll(target_ / "src" / "app.js"), "mine");
}

TEST_F(ExtractTest, FolderThatCannotBeMadeGivesTheFileSystemsError) {
    // "a" becomes a file, so the folder "a" for "a/b" cannot be made.
    const Status status =
        Extract(libzipArchive(templateWith({{"a", "file"}, {"a/b", "x"}})), target_);
    ASSERT_FALSE(status);
    // The message carries the folder's path and the text of the very error code returned, so the
    // test holds whatever error the platform gives.
    EXPECT_EQ(status.error().message,
              "create folder " + (target_ / "a").string() + ": " + status.error().code.message());
    EXPECT_TRUE(status.error().code);
    // The file "a" written before the failure stays as it was.
    EXPECT_EQ(readAll(target_ / "a"), "file");
}

TEST_F(ExtractTest, WrongChecksumFailsAfterTheData) {
    // ZIP method 0 is store and 8 is deflate; both are checked against the CRC only after all data
    // is read.
    for (std::uint16_t method : {0, 8}) {
        fs::remove_all(target_);
        fs::create_directory(target_);
        const std::string bytes = rawZip(rawTemplateWith(
            {{.name = "src/app.js", .content = "console.log(1);\n", .method = method, .crc = 1234},
             {.name = "src/later.js", .content = "x"}}));
        EXPECT_EQ(failure(Extract(bytes, target_)), "src/app.js: CRC error") << method;
        // The entry behind the one with the bad CRC is never written.
        EXPECT_FALSE(fs::exists(target_ / "src" / "later.js"));
    }
}

TEST_F(ExtractTest, CorruptDeflateDataFails) {
    // A stored deflate block whose length check does not fit.
    std::string data = deflateStored("console.log(1);\n");
    // In a stored deflate block, bytes 1 and 2 hold the length and bytes 3 and 4 its one's
    // complement, so zeroing byte 3 breaks that check.
    data[3] = 0;
    const std::string bytes = rawZip(rawTemplateWith(
        {{.name = "src/app.js", .content = "console.log(1);\n", .method = 8, .stored = data}}));
    EXPECT_EQ(failure(Extract(bytes, target_)), "src/app.js: Zlib error: data error");

    // Real compressed data, made by libzip, with bytes in its middle overwritten; the
    // entries behind it are not written.
    fs::remove_all(target_);
    fs::create_directory(target_);
    std::string text;
    for (int i = 0; i < 20'000; ++i) {
        // Multiplying by 7919 modulo 10007 scatters the numbers, so the text is not one repeated
        // line; the largest product, 19999 times 7919, still fits in an int.
        text += "line " + std::to_string(i * 7919 % 10007) + "\n";
    }
    std::vector<File> files = templateWith({});
    // Put first, so the first local header in the archive is this entry's.
    files.insert(files.begin(), File{"src/data.txt", text});
    std::string archive = libzipArchive(files);
    const auto u16 = [&](std::size_t at) {
        return static_cast<unsigned char>(archive[at]) | static_cast<unsigned char>(archive[at + 1])
                                                             << 8;
    };
    // A local header is 30 fixed bytes followed by the name, whose length is at offset 26, and the
    // extra field, whose length is at offset 28, both little-endian; with the 12-byte name
    // "src/data.txt" the data begins at 42 plus the extra length.
    const std::size_t dataStart = 30 + u16(26) + u16(28); // behind the first local header
    // Sixty-four bytes, starting 100 bytes into the compressed data, are XORed with 0x5A.
    for (std::size_t i = dataStart + 100; i < dataStart + 164; ++i) {
        archive[i] = static_cast<char>(archive[i] ^ 0x5A);
    }
    EXPECT_EQ(failure(Extract(archive, target_)), "src/data.txt: Zlib error: data error");
    // The partly written data.txt stays; the required files behind it are not written.
    EXPECT_EQ(listing(), (std::vector<std::string>{"src", "src/data.txt"}));
}

TEST_F(ExtractTest, SizeThatDiffersFromTheDataFails) {
    const std::string data = "0123456789AB"; // twelve bytes
    struct Case {
        std::uint16_t method;
        std::uint32_t declared;
        std::string_view message;
    };
    // The CRC-32 fits the data, so mostly only counting the bytes shows the lie; the reader
    // itself notices stored data that ends early.
    const auto cases = std::to_array<Case>({
        {0, 10, "src/app.js: size mismatch"},
        {0, 14, "src/app.js: Zip archive inconsistent"},
        {8, 10, "src/app.js: size mismatch"},
        {8, 14, "src/app.js: size mismatch"},
        {8, 0, "src/app.js: size mismatch"},
    });
    // Declaring 10 of 12 bytes is caught by counting; a stored entry declared at 14 runs out of
    // data inside the reader first.
    for (const auto& [method, declared, message] : cases) {
        SCOPED_TRACE("method " + std::to_string(method) + ", declared " + std::to_string(declared));
        fs::remove_all(target_);
        fs::create_directory(target_);
        const std::string bytes = rawZip(rawTemplateWith(
            {{.name = "src/app.js", .content = data, .method = method, .size = declared}}));
        EXPECT_EQ(failure(Extract(bytes, target_)), message);
    }
}

// The data holds a million bytes but declares 100, so reading must stop soon after the limit
// instead of writing everything.
TEST_F(ExtractTest, ReadsAtMostOneByteMoreThanDeclared) {
    const std::string data(1'000'000, 'q');
    const std::string bytes =
        rawZip(rawTemplateWith({{.name = "huge.bin", .content = data, .method = 8, .size = 100}}));
    EXPECT_EQ(failure(Extract(bytes, target_)), "huge.bin: size mismatch");
    // Exactly 101 bytes are written: the declared 100 and the one byte that shows the size is
    // wrong.
    EXPECT_EQ(fs::file_size(target_ / "huge.bin"), 101u);
}

// Method 12 is one the reader does not support; flag bit 0 marks encryption and bit 11 a UTF-8
// name.
TEST_F(ExtractTest, DataTheReaderCannotOpenFails) {
    const auto cases = std::to_array<std::pair<RawEntry, std::string_view>>({
        {{.name = "src/app.js", .content = "x", .method = 12},
         "src/app.js: Compression method not supported"},
        {{.name = "src/app.js", .content = "x", .flags = 0x0801}, // encrypted
         "src/app.js: No password provided"},
    });
    for (const auto& [entry, message] : cases) {
        fs::remove_all(target_);
        fs::create_directory(target_);
        std::vector<RawEntry> entries = requiredRawEntries();
        // Put first, so the failure comes before any required file is written.
        entries.insert(entries.begin(), entry);
        EXPECT_EQ(failure(Extract(rawZip(entries), target_)), message);
        // The parent folder is already made when opening the entry's data fails, but the file is
        // not.
        EXPECT_EQ(listing(), std::vector<std::string>{"src"}); // the file is not even created
    }
}

} // namespace
} // namespace baulotse::templatezip
