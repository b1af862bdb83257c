/*
 * Checks how a ConsoleChain of run and echo steps is rendered as one line, comparing whole lines
 * exactly. One test covers the Windows command processor, where words are written as they are. The
 * other covers a POSIX shell, where every word is quoted.
 */
#include "platform/platform.h"

#include <gtest/gtest.h>

namespace baulotse {
namespace {

const std::string closing =
    "Dieses Fenster schliessen und im Baulotsen auf Erneut pruefen klicken.";

TEST(ConsoleChain, CommandProcessorLinesAreExact) {
    struct Case {
        ConsoleChain chain;
        std::string line;
    };
    // Steps are joined with " && ". An echo without text renders as "echo." and one with text as
    // "echo " plus the text. An empty chain gives an empty line.
    const std::vector<Case> cases{
        {{{ConsoleChain::run({"npm", "ci"}), ConsoleChain::run({"npm", "test"}),
           ConsoleChain::echo(),
           ConsoleChain::echo("ALLES IN ORDNUNG: Pruefung und Build erfolgreich.")}},
         "npm ci && npm test && echo. && echo ALLES IN ORDNUNG: Pruefung und Build "
         "erfolgreich."},
        {{{ConsoleChain::run({"npm", "ci"}), ConsoleChain::run({"npm", "run", "dev"})}},
         "npm ci && npm run dev"},
        {{{ConsoleChain::run({"winget", "install", "--id", "Git.Git", "--exact", "--source",
                              "winget", "--accept-package-agreements",
                              "--accept-source-agreements"}),
           ConsoleChain::echo(), ConsoleChain::echo("Installation abgeschlossen. " + closing)}},
         "winget install --id Git.Git --exact --source winget --accept-package-agreements "
         "--accept-source-agreements && echo. && echo Installation abgeschlossen. " +
             closing},
        {{{ConsoleChain::run({"gh", "auth", "login", "--hostname", "github.com", "--git-protocol",
                              "https", "--web"}),
           ConsoleChain::run({"gh", "auth", "setup-git", "--hostname", "github.com"}),
           ConsoleChain::echo(), ConsoleChain::echo("Anmeldung abgeschlossen. " + closing)}},
         "gh auth login --hostname github.com --git-protocol https --web && gh auth setup-git "
         "--hostname github.com && echo. && echo Anmeldung abgeschlossen. " +
             closing},
        {{{}}, ""},
    };
    for (const auto& [chain, line] : cases) {
        EXPECT_EQ(renderForCmd(chain), line);
    }
}

TEST(ConsoleChain, ShellLinesQuoteEveryWord) {
    ConsoleChain chain{{ConsoleChain::run({"npm", "ci"}), ConsoleChain::echo(),
                        ConsoleChain::run({"it's", "$HOME", "a b", ""}),
                        ConsoleChain::echo("ALLES IN ORDNUNG: it's done")}};
    // In the shell form each word is put in single quotes. An inner quote becomes '\'', which
    // closes, escapes and reopens, so it's gives 'it'\''s', while $HOME stays literal. Text output
    // goes through printf '%s\n', so the text is printed as given.
    EXPECT_EQ(renderForSh(chain), "'npm' 'ci' && echo && 'it'\\''s' '$HOME' 'a b' '' && "
                                  "printf '%s\\n' 'ALLES IN ORDNUNG: it'\\''s done'");
}

} // namespace
} // namespace baulotse
