/*
 * Tests `templatezip::check`, which takes archive bytes, and `checkFile`, which reads a file; each
 * returns either an `Archive` with its entries or an error. `refusal` turns a result into its
 * message, or "" on success, so each rule can be checked with one comparison. `libzipArchive` and
 * `templateWith` build archives the way an archiver writes them. `rawZip` and `rawTemplateWith`
 * set names, flags, host system, attributes and declared sizes directly. The tests cover archive
 * format, entry count, names, file types, duplicates, declared sizes and required files. They also
 * check the order in which the rules run, since the first failing entry decides the message.
 */
#include "internal/templatezip/templatezip.h"
#include "support/zip_fixtures.h"

#include <array>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace baulotse::templatezip {
namespace {

using namespace testing;

// The message `check` refuses the archive with, or "" when it passes.
std::string refusal(const std::string& bytes) {
    // The error message is shown only when `check` fails, and an accepted archive is mapped to "".
    const Result<Archive> archive = check(bytes);
    return archive ? "" : archive.error().message;
}

TEST(Check, AcceptsTemplateAndListsEntriesInOrder) {
    const std::string bytes =
        libzipArchive(templateWith({{"src/app.js", "console.log(1);\n"}, {"README.md", ""}}));
    const Result<Archive> archive = check(bytes);
    ASSERT_TRUE(archive) << archive.error().message;
    std::vector<std::string> names;
    for (const Entry& entry : archive->entries()) {
        names.push_back(entry.name);
    }
    // `templateWith` puts the four required files first, so the given entries follow from index 4
    // on, in the order they were given.
    EXPECT_EQ(names,
              (std::vector<std::string>{"package.json", "package-lock.json", "Dockerfile",
                                        ".github/workflows/build.yml", "src/app.js", "README.md"}));
    // "console.log(1);\n" is 15 characters plus the newline, so 16 bytes.
    EXPECT_EQ(archive->entries()[4].size, 16u);
    EXPECT_EQ(archive->entries()[4].index, 4u);
}

TEST(Check, RefusesWhatIsNoZipArchive) {
    EXPECT_EQ(refusal(""), "invalid archive: Not a zip archive");
    EXPECT_EQ(refusal("PK\x03\x04 this is not really a zip file"),
              "invalid archive: Not a zip archive");
    // A central directory that points past the end of the data.
    std::string truncated = libzipArchive(requiredTemplateFiles());
    // Removes the 8 bytes just before the final 22-byte end record. The record stays intact, but
    // the data it describes no longer lines up.
    truncated.erase(truncated.size() - 30, 8);
    EXPECT_EQ(refusal(truncated), "invalid archive: Zip archive inconsistent");
}

TEST(Check, NumberOfEntries) {
    EXPECT_EQ(refusal(rawZip({})), "invalid number of files");

    std::vector<RawEntry> entries = requiredRawEntries();
    // The names "f/N.txt" are all distinct, so only the count can cause a refusal. Exactly
    // `maxEntries` entries pass, and one more fails.
    while (entries.size() < maxEntries) {
        entries.push_back(
            RawEntry{.name = "f/" + std::to_string(entries.size()) + ".txt", .content = "x"});
    }
    EXPECT_EQ(refusal(rawZip(entries)), "");
    entries.push_back(RawEntry{.name = "one-too-many.txt", .content = "x"});
    EXPECT_EQ(refusal(rawZip(entries)), "invalid number of files");
}

TEST(Check, RefusesUnsafeNamesWithQuotedNameAndReason) {
    // The name in a message is quoted with its control characters and backslashes escaped, so a
    // tab shows as \t, a backslash doubled and stray bytes as \x escapes.
    const auto cases = std::to_array<std::pair<std::string, std::string>>({
        {"../a", R"("../a": unsafe path component)"},
        {"a/../b", R"("a/../b": unsafe path)"},
        {"docs/CON", R"("docs/CON": unsafe path component)"},
        {".GIT/hooks/pre-commit", R"(".GIT/hooks/pre-commit": unsafe path component)"},
        {"a\tb", R"("a\tb": control character)"},
        {"a\\b", R"("a\\b": unsafe path)"},
        {"\xff\x7f", R"("\xff\x7f": control character)"},
    });
    for (const auto& [name, message] : cases) {
        // Without the UTF-8 flag: the reader refuses flagged names that are no UTF-8.
        EXPECT_EQ(refusal(rawZip(rawTemplateWith({{.name = name, .content = "x", .flags = 0}}))),
                  message);
    }
    // A folder entry, as archivers write them.
    const std::string bytes = libzipArchive(templateWith({{"src/", ""}}));
    // A name ending in "/" is refused as an unsafe path, not as a non-regular file.
    EXPECT_EQ(refusal(bytes), R"("src/": unsafe path)");
}

TEST(Check, RefusesSymbolicLinkMadeOnUnix) {
    const std::string bytes = libzipArchive(
        templateWith({{"src/link", "../../../etc/passwd", std::pair{hostUnix, 0120777u << 16}}}));
    EXPECT_EQ(refusal(bytes), R"("src/link": only regular files are allowed)");
}

TEST(Check, RegularFilesByHostSystemAndAttributes) {
    struct Case {
        std::uint8_t host;
        std::uint32_t attributes;
        bool regular;
    };
    // For hosts 3 and 19, only the file type in the Unix mode in the upper 16 bits decides, and 0
    // counts as regular. Hosts 0, 10, 11 and 14 are judged by the 0x10 directory bit. Any other
    // host counts as regular whatever its attributes.
    const auto cases = std::to_array<Case>({
        {3, 0100644u << 16, true},   // Unix regular file
        {3, 0, true},                // Unix without a mode
        {3, 0x10, true},             // MS-DOS bits mean nothing for Unix
        {3, 0040755u << 16, false},  // directory
        {3, 0120777u << 16, false},  // symbolic link
        {3, 0060600u << 16, false},  // block device
        {3, 0020600u << 16, false},  // character device
        {3, 0010600u << 16, false},  // named pipe
        {3, 0140755u << 16, false},  // socket
        {19, 0120755u << 16, false}, // macOS symbolic link
        {19, 0100644u << 16, true},
        {0, 0x20, true},  // MS-DOS archive bit
        {0, 0x10, false}, // MS-DOS directory
        {0, 0x31, false},
        {10, 0x10, false}, // Windows NTFS
        {11, 0x10, false},
        {14, 0x10, false}, // VFAT
        {14, 0x01, true},
        {7, 0x10, true}, // other hosts: regular
        {1, 0040755u << 16, true},
    });
    for (const auto& [host, attributes, regular] : cases) {
        const std::string bytes = rawZip(rawTemplateWith(
            {{.name = "entry", .content = "x", .host = host, .attributes = attributes}}));
        EXPECT_EQ(refusal(bytes), regular ? "" : R"("entry": only regular files are allowed)")
            << "host " << int(host) << ", attributes " << std::hex << attributes;
    }
}

TEST(Check, DuplicateNamesWithoutRegardToLetterCase) {
    // Letter case is ignored for non-ASCII letters too. The message names the later of the two
    // entries, which for "DOCKERFILE" clashes with the required "Dockerfile" added earlier.
    EXPECT_EQ(refusal(libzipArchive(templateWith({{"Readme.md", "a"}, {"README.md", "b"}}))),
              R"("README.md": duplicate path)");
    EXPECT_EQ(refusal(libzipArchive(
                  templateWith({{"docs/\u00c4rger.txt", "a"}, {"DOCS/\u00e4RGER.txt", "b"}}))),
              "\"DOCS/\u00e4RGER.txt\": duplicate path");
    EXPECT_EQ(refusal(libzipArchive(
                  templateWith({{"\u041f\u0420\u0418.md", "a"}, {"\u043f\u0440\u0438.md", "b"}}))),
              "\"\u043f\u0440\u0438.md\": duplicate path");
    EXPECT_EQ(refusal(libzipArchive(templateWith({{"DOCKERFILE", "b"}}))),
              R"("DOCKERFILE": duplicate path)");
    // The same name twice, which archivers do not write but a raw archive can hold.
    EXPECT_EQ(refusal(rawZip(rawTemplateWith({{.name = "a.txt"}, {.name = "a.txt"}}))),
              R"("a.txt": duplicate path)");
    // Undecodable bytes read as U+FFFD, so these two would land on one file.
    EXPECT_EQ(refusal(rawZip(
                  rawTemplateWith({{.name = "a\xfe", .flags = 0}, {.name = "a\xff", .flags = 0}}))),
              R"("a\xff": duplicate path)");
    // A name that merely starts with another name is no duplicate.
    EXPECT_EQ(refusal(libzipArchive(templateWith({{"a.txt", ""}, {"a.txt.bak", ""}}))), "");
}

TEST(Check, DeclaredSizeLimits) {
    // The required files' content sizes are counted so that the totals below hit `maxTotalSize`
    // exactly.
    const std::uint32_t required = [] {
        std::uint32_t sum = 0;
        for (const File& f : requiredTemplateFiles()) {
            sum += static_cast<std::uint32_t>(f.content.size());
        }
        return sum;
    }();
    auto withSizes = [](std::vector<std::uint32_t> sizes) {
        std::vector<RawEntry> extra;
        for (std::uint32_t size : sizes) {
            extra.push_back({.name = "big" + std::to_string(extra.size()), .size = size});
        }
        return rawZip(rawTemplateWith(extra));
    };
    constexpr auto mib10 = static_cast<std::uint32_t>(maxEntrySize);
    // `maxEntrySize` is inclusive per entry: an entry of exactly that size passes, and one byte
    // more is refused.
    EXPECT_EQ(refusal(withSizes({mib10})), "");
    EXPECT_EQ(refusal(withSizes({mib10 + 1})), "archive content too large");
    // 60 MiB in all, then one byte more.
    const std::uint32_t rest = static_cast<std::uint32_t>(maxTotalSize) - 5 * mib10 - required;
    EXPECT_EQ(refusal(withSizes({mib10, mib10, mib10, mib10, mib10, rest})), "");
    EXPECT_EQ(refusal(withSizes({mib10, mib10, mib10, mib10, mib10, rest + 1})),
              "archive content too large");
    // The limit is checked entry by entry: a later bad name is not reached.
    std::vector<RawEntry> entries = rawTemplateWith({{.name = "big", .size = mib10 + 1}});
    entries.push_back({.name = "../late"});
    // The size error comes before "../late" is checked, so the rules run entry by entry and stop
    // at the first failure.
    EXPECT_EQ(refusal(rawZip(entries)), "archive content too large");
}

TEST(Check, RequiredFilesInTheirOrder) {
    // Each required file is removed in turn, and the message must name exactly the one that is
    // missing.
    for (std::size_t missing = 0; missing < requiredFiles.size(); ++missing) {
        std::vector<File> files = requiredTemplateFiles();
        files.erase(files.begin() + static_cast<std::ptrdiff_t>(missing));
        EXPECT_EQ(refusal(libzipArchive(files)),
                  "required file missing: " + std::string(requiredFiles[missing]));
    }
    // With all four missing, the first name in `requiredFiles` is the one reported.
    EXPECT_EQ(refusal(libzipArchive({{"README.md", ""}})), "required file missing: package.json");
    // Required files match regardless of letter case, but only at their exact path, as the case
    // after this one shows.
    EXPECT_EQ(refusal(libzipArchive({{"Package.JSON", ""},
                                     {"package-lock.json", ""},
                                     {"dockerfile", ""},
                                     {".GitHub/Workflows/build.yml", ""}})),
              "");
    // Nearby names do not count.
    EXPECT_EQ(refusal(libzipArchive({{"package.json", ""},
                                     {"package-lock.json", ""},
                                     {"docker/Dockerfile", ""},
                                     {".github/workflows/build.yml", ""}})),
              "required file missing: Dockerfile");
}

TEST(Check, FirstFailingEntryDecides) {
    // The entry rules run entry by entry before the required files are looked for.
    EXPECT_EQ(refusal(libzipArchive({{"a.txt", ""}, {"A.TXT", ""}, {"../b", ""}})),
              R"("A.TXT": duplicate path)");
    // Host 0 with attribute 0x10 makes "x" a directory, and that refusal wins over the bad name
    // after it.
    EXPECT_EQ(refusal(rawZip({{.name = "x", .host = 0, .attributes = 0x10}, {.name = "../b"}})),
              R"("x": only regular files are allowed)");
}

using CheckFile = TempFolder;

TEST_F(CheckFile, ReadsArchiveFromDisk) {
    // A non-ASCII file name is made with `u8path`, so reading from disk is also checked with such
    // names.
    const fs::path file = root_ / u8path("vorlage-\u00e4.zip");
    {
        std::ofstream out(file, std::ios::binary);
        out << libzipArchive(requiredTemplateFiles());
    }
    const Result<Archive> archive = checkFile(file);
    ASSERT_TRUE(archive) << archive.error().message;
    EXPECT_EQ(archive->entries().size(), 4u);

    const Result<Archive> missing = checkFile(root_ / "missing.zip");
    ASSERT_FALSE(missing);
    // A read failure keeps the system error code and a message that starts with "read ".
    EXPECT_TRUE(missing.error().message.starts_with("read ")) << missing.error().message;
    EXPECT_EQ(missing.error().code, std::errc::no_such_file_or_directory);

    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << libzipArchive({{"src/", ""}});
    }
    // The file is rewritten with a folder entry, so `checkFile` applies the same entry rules as
    // `check`.
    EXPECT_EQ(checkFile(file).error().message, R"("src/": unsafe path)");
}

} // namespace
} // namespace baulotse::templatezip
