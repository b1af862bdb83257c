// Which settings of a repository's own configuration the program refuses to work with.
#include "commands/repository_settings.h"

#include <array>
#include <gtest/gtest.h>
#include <string>

namespace baulotse {
namespace {

// Pairs each configuration name with whether `dangerousGitSetting` must flag it. The subsection
// may hold dots, as in `filter.x.y.smudge`, or a whole URL, and both spellings of
// `core.sshCommand` are flagged. Only some keys of a section count: `filter.*.required`,
// `credential.username`, `remote.*.url` and `remote.*.fetch` stay allowed. A bare `pushurl`
// without a section and the empty name are not flagged.
TEST(DangerousGitSetting, Table) {
    struct Case {
        const char* name;
        bool dangerous;
    };
    const std::array cases = {
        Case{"filter.lfs.clean", true},
        Case{"filter.x.y.smudge", true},
        Case{"filter.x.process", true},
        Case{"filter.x.required", false},
        Case{"core.sshcommand", true},
        Case{"core.sshCommand", true},
        Case{"core.gitproxy", true},
        Case{"core.askpass", true},
        Case{"core.alternaterefscommand", true},
        Case{"core.worktree", true},
        Case{"core.fsmonitor", false}, // switched off for every run instead
        Case{"core.hookspath", false}, // likewise
        Case{"commit.gpgsign", false}, // likewise
        Case{"gpg.program", false},    // never reached with signing off
        Case{"diff.external", true},
        Case{"diff.word.command", true},
        Case{"diff.word.textconv", false},
        Case{"merge.custom.driver", true},
        Case{"credential.helper", true},
        Case{"credential.https://example.com.helper", true},
        Case{"credential.username", false},
        Case{"url.https://elsewhere/.insteadof", true},
        Case{"url.https://elsewhere/.pushinsteadof", true},
        Case{"remote.origin.pushurl", true},
        Case{"remote.backup.pushurl", true},
        Case{"remote.origin.receivepack", true},
        Case{"remote.origin.uploadpack", true},
        Case{"remote.origin.vcs", true},
        Case{"remote.origin.proxy", true},
        Case{"remote.origin.url", false},
        Case{"remote.origin.fetch", false},
        Case{"include.path", true},
        Case{"includeif.gitdir:~/x/.path", true},
        Case{"http.proxy", true},
        Case{"http.https://github.com.proxy", true},
        Case{"user.name", false},
        Case{"pushurl", false},
        Case{"", false},
    };
    // Streaming `name` into the failure message identifies which row failed.
    for (const auto& [name, dangerous] : cases) {
        EXPECT_EQ(dangerousGitSetting(name), dangerous) << name;
    }
}

TEST(DangerousRepositorySettings, OnlyTheRepositorysOwnFilesCount) {
    using namespace std::string_literals;
    // Each entry is scope, NUL, key, line feed, value, NUL. The `s` suffix keeps the embedded NULs
    // in the string. Only `local` and `worktree` entries count, so the dangerous keys under
    // `system`, `global` and `command` are ignored.
    std::string listing = "system\0credential.helper\nmanager\0"s
                          "global\0url./x/.insteadof\nhttps://github.com/\0"s
                          "local\0core.bare\nfalse\0"s
                          "local\0filter.a.clean\ncat\0"s
                          "worktree\0core.sshcommand\nssh\0"s
                          "command\0diff.external\nx\0"s
                          "local\0filter.a.clean\nzwei\0"s
                          "local\0include.path\0"s; // a key without a value has no line feed
    // The result keeps first-seen order and names a repeated key once: `filter.a.clean` appears
    // twice in local scope but once here. `include.path` shows that a key without a value is still
    // read.
    EXPECT_EQ(dangerousRepositorySettings(listing),
              (std::vector<std::string>{"filter.a.clean", "core.sshcommand", "include.path"}));
    // An empty listing yields no settings.
    EXPECT_TRUE(dangerousRepositorySettings("").empty());
}

} // namespace
} // namespace baulotse
