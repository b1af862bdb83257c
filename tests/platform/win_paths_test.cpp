#include "platform/win_paths.h"

#include <array>
#include <gtest/gtest.h>
#include <string_view>

namespace baulotse::winpath {
namespace {

TEST(WinPaths, AbsoluteRule) {
    constexpr std::array<std::pair<std::string_view, bool>, 14> cases{{
        {R"(C:\Tools)", true},
        {"C:/Tools", true},
        {R"(c:\)", true},
        {R"(\\server\share\bin)", true},
        {R"(\\?\C:\x)", true},
        {"//server/share", true},
        {R"(C:Tools)", false},
        {R"(\Tools)", false},
        {"Tools", false},
        {".", false},
        {"C:", false},
        {"", false},
        {R"(1:\x)", false},
        {R"(%USERPROFILE%\bin)", false},
    }};
    for (const auto& [path, absolute] : cases) {
        EXPECT_EQ(isAbsolute(path), absolute) << path;
    }
}

TEST(WinPaths, Normalize) {
    constexpr std::array<std::pair<std::string_view, std::string_view>, 17> cases{{
        {R"(C:\Tools)", R"(C:\Tools)"},
        {R"(c:\tools\)", R"(c:\tools)"},
        {"C:/Tools", R"(C:\Tools)"},
        {R"(C:\Tools\.)", R"(C:\Tools)"},
        {R"(C:\\Tools\\\bin\)", R"(C:\Tools\bin)"},
        {R"(C:\a\b\..\c)", R"(C:\a\c)"},
        {R"(C:\..\..\x)", R"(C:\x)"},
        {R"(C:\)", R"(C:\)"},
        {"C:/", R"(C:\)"},
        {R"(\\server\share\bin\)", R"(\\server\share\bin)"},
        {"//server//share", R"(\\server\share)"},
        {R"(\\?\C:\x\.)", R"(\\?\C:\x)"},
        {R"(a\..\..\b)", R"(..\b)"},
        {R"(a\..)", "."},
        {R"(C:Tools\.\x\)", R"(C:Tools\x)"},
        {R"(\Tools\)", R"(\Tools)"},
        {"", ""},
    }};
    for (const auto& [path, normal] : cases) {
        EXPECT_EQ(normalize(path), normal) << path;
    }
}

TEST(WinPaths, JoinAndParent) {
    EXPECT_EQ(join({R"(C:\Program Files)", "Git", "cmd"}), R"(C:\Program Files\Git\cmd)");
    EXPECT_EQ(join({R"(C:\Program Files\)", "/Git/", "cmd"}), R"(C:\Program Files\Git\cmd)");
    // An unset variable gives an empty first piece: the result is relative.
    EXPECT_EQ(join({"", "Git", "cmd"}), R"(Git\cmd)");
    EXPECT_EQ(join({"", "", ""}), "");
    EXPECT_EQ(join({R"(C:\Windows)", "System32", "cmd.exe"}), R"(C:\Windows\System32\cmd.exe)");

    EXPECT_EQ(parent(R"(C:\Program Files\Microsoft VS Code\bin)"),
              R"(C:\Program Files\Microsoft VS Code)");
    EXPECT_EQ(parent(R"(C:\Program Files\Microsoft VS Code\bin\)"),
              R"(C:\Program Files\Microsoft VS Code)");
    EXPECT_EQ(parent(R"(C:\bin)"), R"(C:\)");
    EXPECT_EQ(parent(R"(C:\)"), R"(C:\)");
    EXPECT_EQ(parent("bin"), "bin");
}

TEST(WinPaths, KeysIgnoreLetterCaseAndForm) {
    for (std::string_view form : {R"(c:\tools\)", "C:/Tools", R"(C:\Tools\.)", R"(C:\TOOLS)"}) {
        EXPECT_EQ(key(form), key(R"(C:\Tools)")) << form;
    }
    EXPECT_NE(key(R"(C:\Tools)"), key(R"(C:\Tool)"));
    // Letters beyond ASCII fold too, as Windows compares them.
    EXPECT_EQ(key("C:\\Users\\J\xC3\x96RG"), key("c:\\users\\j\xC3\xB6rg"));
    EXPECT_EQ(foldCase("\xC3\x84\xC3\x96\xC3\x9C"), "\xC3\xA4\xC3\xB6\xC3\xBC");
}

TEST(WinPaths, SplitList) {
    using List = std::vector<std::string>;
    EXPECT_EQ(splitList(""), List{});
    EXPECT_EQ(splitList(R"(C:\a;C:\b)"), (List{R"(C:\a)", R"(C:\b)"}));
    EXPECT_EQ(splitList(R"(C:\a;;C:\b;)"), (List{R"(C:\a)", "", R"(C:\b)", ""}));
    // A ";" inside quotes belongs to the entry; the quotes themselves go.
    EXPECT_EQ(splitList(R"("C:\odd;name";C:\b)"), (List{R"(C:\odd;name)", R"(C:\b)"}));
    EXPECT_EQ(splitList(R"( "C:\Program Files\Git\cmd" ;x)"),
              (List{R"( C:\Program Files\Git\cmd )", "x"}));
}

TEST(WinPaths, SearchPathRule) {
    struct Case {
        std::vector<std::string> sources;
        std::string expected;
    };
    const std::array<Case, 8> cases{{
        // Quotes removed; white space trimmed.
        {{R"(  "C:\Program Files\Git\cmd"  ;C:\Windows)"},
         R"(C:\Program Files\Git\cmd;C:\Windows)"},
        // One folder in four forms: only the first form met stays, unchanged.
        {{R"(C:\Tools\;c:\tools)", R"(C:/Tools;C:\Tools\.)"}, R"(C:\Tools\)"},
        // Relative and drive-relative entries, unexpanded references: dropped.
        {{R"(bin;.;C:Tools;\Tools;%USERPROFILE%\bin;D:\x)"}, R"(D:\x)"},
        // Shares stay; a machine entry keeps its place before the user's.
        {{R"(C:\m;\\srv\share\bin)", R"(\\SRV\share\bin\;C:\u;C:\M)"},
         R"(C:\m;\\srv\share\bin;C:\u)"},
        // Unset installation folders leave relative paths, which add nothing.
        {{"", "", "", R"(Git\cmd)", "GitHub CLI", "nodejs", R"(Microsoft\WindowsApps)"}, ""},
        // A fixed folder already on a PATH adds nothing.
        {{R"(C:\Program Files\Git\cmd)", "", "", R"(C:\PROGRAM FILES\git\cmd)"},
         R"(C:\Program Files\Git\cmd)"},
        {{R"(;;  ;"";C:\a;)"}, R"(C:\a)"},
        // A quoted entry holding ";" would fall apart in the joined list, here into "C:\x"
        // and the current folder ".": dropped whole.
        {{R"("C:\x;.";C:\b)"}, R"(C:\b)"},
    }};
    for (const auto& [sources, expected] : cases) {
        EXPECT_EQ(buildSearchPath(sources), expected) << sources.front();
    }
}

} // namespace
} // namespace baulotse::winpath
