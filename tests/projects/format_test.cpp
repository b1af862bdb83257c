/*
 * Checks how the list of registered project folders is written to and read from its file. Encoding
 * writes a two-space-indented JSON object whose "projects" holds the paths, or null when there are
 * none. Decoding takes a path style: it keeps absolute paths in cleaned form, drops every other
 * entry, stops at 200 retained entries, and refuses text that is not such an object. A missing or
 * null list reads as empty.
 */
#include "projects/registry.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace baulotse {
namespace {

TEST(RegistryFormat, WritesPrettyPrintedPathsAndNullForNone) {
    EXPECT_EQ(encodeRegistryFile({"C:\\Users\\nutzer\\Projekte\\b", "C:\\Projekte\\\"a\""}),
              "{\n"
              "  \"projects\": [\n"
              "    \"C:\\\\Users\\\\nutzer\\\\Projekte\\\\b\",\n"
              "    \"C:\\\\Projekte\\\\\\\"a\\\"\"\n"
              "  ]\n"
              "}\n");
    // An empty list is written as null, not [].
    EXPECT_EQ(encodeRegistryFile({}), "{\n  \"projects\": null\n}\n");
}

TEST(RegistryFormat, WrittenFileReadsBack) {
    std::vector<std::string> projects = {"C:\\Users\\Jürgen\\Projekte\\shop", "\\\\nas\\team\\x"};
    auto read = decodeRegistryFile(encodeRegistryFile(projects), PathStyle::windows);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, projects);
    read = decodeRegistryFile(encodeRegistryFile({}), PathStyle::windows);
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->empty());
}

TEST(RegistryFormat, KeepsOnlyAbsolutePathsInCleanedForm) {
    // Slashes and a trailing separator are normalized and ".." is resolved. Relative paths,
    // root-relative paths, empty strings and POSIX paths are dropped. The duplicate is kept.
    auto read = decodeRegistryFile(R"({"version": 3, "projects": [
        "C:/Users/nutzer/Projekte/a/", "Projekte\\a", "\\Projekte\\a", "",
        "D:\\x\\..\\y", "C:\\Users\\nutzer\\Projekte\\a", "/home/nutzer/a"]})",
                                   PathStyle::windows);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, (std::vector<std::string>{"C:\\Users\\nutzer\\Projekte\\a", "D:\\y",
                                               "C:\\Users\\nutzer\\Projekte\\a"}));

    // Under POSIX rules, "//srv/./x" becomes "/srv/x" and the Windows path is dropped.
    read = decodeRegistryFile(R"({"projects": ["/home/nutzer/a/", "a/b", "C:\\x", "//srv/./x"]})",
                              PathStyle::posix);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, (std::vector<std::string>{"/home/nutzer/a", "/srv/x"}));
}

TEST(RegistryFormat, StopsAfterTwoHundredRetainedEntries) {
    // The relative first entry is dropped and does not count toward the 200, so indices 0 to 199
    // are kept.
    std::string text = R"({"projects": ["relative")";
    for (int i = 0; i < 250; ++i) {
        text += ", \"C:\\\\p\\\\" + std::to_string(i) + "\"";
    }
    text += "]}";
    auto read = decodeRegistryFile(text, PathStyle::windows);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->size(), 200u);
    EXPECT_EQ(read->front(), "C:\\p\\0");
    EXPECT_EQ(read->back(), "C:\\p\\199");
}

TEST(RegistryFormat, RefusesWhatIsNotARegistry) {
    for (const char* text :
         {"[]", "", "{", R"({"projects": "C:\\x"})", R"({"projects": ["C:\\x", 3]})",
          R"({"projects": {}})", R"({"projects": []} x)", "\"text\""}) {
        EXPECT_FALSE(decodeRegistryFile(text, PathStyle::windows)) << text;
    }
    // An empty object, a null list and a bare null all read as an empty list.
    for (const char* text : {"{}", R"({"projects": null})", "null"}) {
        auto read = decodeRegistryFile(text, PathStyle::windows);
        ASSERT_TRUE(read) << text;
        EXPECT_TRUE(read->empty()) << text;
    }
}

} // namespace
} // namespace baulotse
