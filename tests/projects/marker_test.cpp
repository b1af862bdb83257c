/*
 * Checks the project marker's text format in both directions. marshalProjectMeta writes one fixed
 * JSON layout, parseProjectMeta decides which texts count as a marker, and readProjectMeta reads
 * the marker file from a folder under a byte limit. Every parse failure carries the same non-user
 * message "invalid project metadata". A missing file or folder instead comes back as the file
 * system's not-found error, so callers can tell damage from absence. The MarkerFile fixture writes
 * raw bytes into a temporary folder, so the file path is tested apart from the parser.
 */
#include "base/text.h"
#include "projects/project_meta.h"
#include "support/temp_dir.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace baulotse {
namespace {

TEST(Marker, IsWrittenInItsExactForm) {
    // The output is compared byte for byte: two-space indentation, fixed key order and a final
    // newline.
    EXPECT_EQ(
        marshalProjectMeta({.version = 1, .project = "mein-projekt", .templateVersion = "1.4.0"}),
        "{\n  \"version\": 1,\n  \"project\": \"mein-projekt\",\n  \"template_version\": "
        "\"1.4.0\"\n}\n");
    // An empty template version drops the "template_version" key entirely instead of writing an
    // empty string.
    EXPECT_EQ(marshalProjectMeta({.version = 1, .project = "abc", .templateVersion = ""}),
              "{\n  \"version\": 1,\n  \"project\": \"abc\"\n}\n");
}

TEST(Marker, WrittenFormReadsBack) {
    // Round trip: whatever marshalProjectMeta writes must parse back to the same three fields.
    projectMeta meta{.version = 1, .project = "mein-projekt", .templateVersion = "1.4.0"};
    auto read = parseProjectMeta(marshalProjectMeta(meta));
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(read->version, 1);
    EXPECT_EQ(read->project, "mein-projekt");
    EXPECT_EQ(read->templateVersion, "1.4.0");
}

TEST(Marker, AcceptsWhatReadingAllows) {
    struct Case {
        const char* text;
        const char* project;
        const char* templateVersion;
    };
    // Reading is looser than writing. Key order is free, and a null template_version counts as
    // absent. Text after the closing brace is ignored. A name that slugError refuses, such as
    // "a--b", is still read.
    const Case cases[] = {
        {R"({"version":1,"project":"abc"})", "abc", ""},
        {R"({"version":1,"project":"www","template_version":"2.0.10"})", "www", "2.0.10"},
        {R"({"version":1,"project":"a--b"})", "a--b", ""},
        {R"({"version":1,"project":"abc"} trailing text {)", "abc", ""},
        {R"({"project":"abc","version":1,"template_version":null})", "abc", ""},
    };
    for (const auto& [text, project, templateVersion] : cases) {
        auto meta = parseProjectMeta(text);
        ASSERT_TRUE(meta) << text;
        EXPECT_EQ(meta->project, project) << text;
        EXPECT_EQ(meta->templateVersion, templateVersion) << text;
    }
}

TEST(Marker, RefusesInvalidContent) {
    // Refused: an unknown key, a version other than the integer 1 (including "1", 1.0 and a value
    // past 64 bits), an uppercase name, a two-part template version, a non-string name, either key
    // missing, a top-level array, an unclosed object, and empty or non-object text.
    for (const char* text : {
             R"({"version":1,"project":"abc","author":"x"})",
             R"({"version":2,"project":"abc"})",
             R"({"version":1,"project":"ABC"})",
             R"({"version":1,"project":"abc","template_version":"1.0"})",
             R"({"version":"1","project":"abc"})",
             R"({"version":1.0,"project":"abc"})",
             R"({"version":1,"project":7})",
             R"({"project":"abc"})",
             R"({"version":1})",
             R"([{"version":1,"project":"abc"}])",
             R"({"version":1,"project":"abc")",
             R"({"version":18446744073709551615,"project":"abc"})",
             "",
             "1",
         }) {
        auto meta = parseProjectMeta(text);
        ASSERT_FALSE(meta) << text;
        EXPECT_EQ(meta.error().message(), "invalid project metadata") << text;
        // A broken marker is reported as an internal error, not as a message meant for the user.
        EXPECT_FALSE(meta.error().isUser());
    }
}

class MarkerFile : public ::testing::Test {
protected:
    void writeMarker(const std::string& bytes) {
        // Binary mode keeps the byte count exact for the size-limit test.
        std::ofstream(dir_ / ".veltrix.json", std::ios::binary) << bytes;
    }
    /// A valid marker padded with blanks inside the object to exactly `size` bytes.
    static std::string padded(std::size_t size) {
        std::string head = R"({"version":1,"project":"abc")";
        return head + std::string(size - head.size() - 1, ' ') + "}";
    }

    test::TempDir temp_;
    std::filesystem::path dir_ = toPath(temp_.path());
};

TEST_F(MarkerFile, ReadsUpToTheSizeLimit) {
    // 4096 bytes is still read, while one byte more is refused with the ordinary parse message
    // rather than a separate size error.
    writeMarker(padded(4096));
    auto meta = readProjectMeta(fromPath(dir_));
    ASSERT_TRUE(meta) << meta.error().message();
    EXPECT_EQ(meta->project, "abc");

    writeMarker(padded(4097));
    meta = readProjectMeta(fromPath(dir_));
    ASSERT_FALSE(meta);
    EXPECT_EQ(meta.error().message(), "invalid project metadata");
}

TEST_F(MarkerFile, MissingFileOrFolderIsTheFileSystemsError) {
    // Neither a missing marker in an existing folder nor a missing folder is reported as invalid
    // content; both report not-found.
    auto meta = readProjectMeta(fromPath(dir_));
    ASSERT_FALSE(meta);
    EXPECT_TRUE(meta.error().notFound()) << meta.error().message();
    EXPECT_NE(meta.error().message(), "invalid project metadata");

    meta = readProjectMeta(fromPath(dir_ / "gone"));
    ASSERT_FALSE(meta);
    EXPECT_TRUE(meta.error().notFound()) << meta.error().message();
}

TEST_F(MarkerFile, DamagedFileIsInvalidNotMissing) {
    // A truncated marker exists, so it must not report not-found; it is refused as invalid
    // content.
    writeMarker("{\"version\":1,");
    auto meta = readProjectMeta(fromPath(dir_));
    ASSERT_FALSE(meta);
    EXPECT_FALSE(meta.error().notFound());
    EXPECT_EQ(meta.error().message(), "invalid project metadata");
}

} // namespace
} // namespace baulotse
