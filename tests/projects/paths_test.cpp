/*
 * Checks the purely textual path functions, which never touch the disk. Each function takes a
 * PathStyle, so Windows and POSIX rules are tested on any host. cleanPath gives the normal form
 * that the other functions build on. samePath compares two paths after cleaning them, baseName
 * takes the last part of that form, and joinPath cleans what it joins.
 */
#include "projects/paths.h"

#include <gtest/gtest.h>
#include <string>

namespace baulotse {
namespace {

TEST(CleanPath, WindowsStyle) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Windows style: "/" becomes "\\", doubled separators and "." collapse, and ".." above the
    // drive root stays at the root. The "\\\\server\\share" prefix is kept. A relative path keeps
    // excess "..", as in Projekte\a\..\..\.. → Projekte → . → "..". Empty input gives ".".
    const Case cases[] = {
        {"C:/Users/nutzer/Projekte/a/", "C:\\Users\\nutzer\\Projekte\\a"},
        {"C:\\Users\\\\nutzer\\.\\x\\..\\Projekte", "C:\\Users\\nutzer\\Projekte"},
        {"C:\\", "C:\\"},
        {"C:\\..\\a", "C:\\a"},
        {"\\\\server\\share\\dir\\", "\\\\server\\share\\dir"},
        {"Projekte\\a\\..\\..\\..", ".."},
        {"", "."},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(cleanPath(in, PathStyle::windows), out) << in;
    }
}

TEST(CleanPath, PosixStyle) {
    struct Case {
        const char* in;
        const char* out;
    };
    // POSIX style: a leading "//" collapses to "/", and a backslash is an ordinary character in a
    // name, not a separator.
    const Case cases[] = {
        {"/home/nutzer/Projekte/a/", "/home/nutzer/Projekte/a"},
        {"//home//nutzer/./x/../Projekte", "/home/nutzer/Projekte"},
        {"/", "/"},
        {"/../a", "/a"},
        {"a\\b/", "a\\b"},
        {"a/../../b", "../b"},
        {"", "."},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(cleanPath(in, PathStyle::posix), out) << in;
    }
}

TEST(IsAbsolutePath, BothStyles) {
    // A drive letter with either separator, or a server share, is absolute. A path starting with
    // "\\" but no drive, a drive-relative "C:Projekte", and a POSIX "/home/x" are not.
    for (const char* path : {"C:\\x", "c:/x", "\\\\server\\share"}) {
        EXPECT_TRUE(isAbsolutePath(path, PathStyle::windows)) << path;
    }
    for (const char* path : {"Projekte\\a", "\\Projekte\\a", "C:Projekte", "", "/home/x"}) {
        EXPECT_FALSE(isAbsolutePath(path, PathStyle::windows)) << path;
    }
    EXPECT_TRUE(isAbsolutePath("/home/x", PathStyle::posix));
    // Under POSIX rules a Windows drive path is just a relative name.
    for (const char* path : {"home/x", "", "C:\\x", "./x"}) {
        EXPECT_FALSE(isAbsolutePath(path, PathStyle::posix)) << path;
    }
}

TEST(SamePath, WindowsIgnoresLetterCaseAndForm) {
    // Windows comparison ignores letter case, including non-ASCII letters such as Ä and ä, and
    // ignores separator form, a trailing separator and a final ".".
    EXPECT_TRUE(samePath("C:\\Users\\nutzer\\Projekte\\A", "c:\\users\\nutzer\\projekte\\a",
                         PathStyle::windows));
    EXPECT_TRUE(samePath("C:\\Users\\nutzer\\Projekte\\a\\", "C:/Users/nutzer/Projekte/a/.",
                         PathStyle::windows));
    EXPECT_TRUE(samePath("C:\\Ärger\\Übung", "c:\\ärger\\übung", PathStyle::windows));
    EXPECT_FALSE(samePath("C:\\Projekte\\a", "C:\\Projekte\\b", PathStyle::windows));
    // A different drive letter is a different path even with the same rest.
    EXPECT_FALSE(samePath("C:\\Projekte\\a", "D:\\Projekte\\a", PathStyle::windows));
}

TEST(SamePath, PosixKeepsLetterCase) {
    EXPECT_TRUE(samePath("/home/a/Projekte/x/", "/home/a/./Projekte//x", PathStyle::posix));
    // POSIX comparison cleans both sides but keeps letter case.
    EXPECT_FALSE(samePath("/home/a/Projekte/x", "/home/a/projekte/x", PathStyle::posix));
}

TEST(BaseName, BothStyles) {
    EXPECT_EQ(baseName("C:\\Users\\nutzer\\Projekte\\shop\\", PathStyle::windows), "shop");
    EXPECT_EQ(baseName("C:/Projekte/shop", PathStyle::windows), "shop");
    // For a root, baseName returns the root separator itself rather than an empty string.
    EXPECT_EQ(baseName("C:\\", PathStyle::windows), "\\");
    EXPECT_EQ(baseName("/home/a/shop/", PathStyle::posix), "shop");
    EXPECT_EQ(baseName("/", PathStyle::posix), "/");
}

TEST(JoinPath, CleansTheResult) {
    // A trailing separator on the parent is not doubled, because the joined path is cleaned.
    EXPECT_EQ(joinPath("C:\\Projekte\\", "shop", PathStyle::windows), "C:\\Projekte\\shop");
    EXPECT_EQ(joinPath("/home/a/Projekte/", "shop", PathStyle::posix), "/home/a/Projekte/shop");
}

} // namespace
} // namespace baulotse
