/*
 * Checks the pure rules behind publishing: reading a GitHub remote into owner and name and
 * building its web addresses, the name-based reasons for blocking a file, the error that lists
 * blocked files, and turning NUL-separated porcelain status records into change entries with a
 * status word and a verdict. Each test feeds literals and compares the results. The status tests
 * point at a folder that does not exist, so any verdict can come only from the name rules, with
 * content scanning on or off.
 */
#include "publish/changes.h"

#include <gtest/gtest.h>
#include <string>

namespace baulotse {
namespace {

TEST(ParseGitHubRemote, RecognisesTheTwoForms) {
    struct Case {
        std::string remote;
        const char* owner;
        const char* name;
    };
    // Accepted forms are https and git@host:owner/name. Surrounding whitespace, one trailing slash
    // and one trailing ".git" are removed, so "site.git.git" keeps "site.git". ".git" stays as the
    // name when stripping would leave nothing. A 39-character owner is accepted.
    const Case cases[] = {
        {"https://github.com/acme/shop", "acme", "shop"},
        {"https://github.com/acme/shop.git", "acme", "shop"},
        {"https://github.com/acme/shop/", "acme", "shop"},
        {"https://github.com/acme/shop.git/", "acme", "shop"},
        {"git@github.com:acme/shop.git", "acme", "shop"},
        {"  https://github.com/acme/shop\n", "acme", "shop"},
        {"https://github.com/acme/site.git.git", "acme", "site.git"},
        {"https://github.com/a-1/my_site.v2", "a-1", "my_site.v2"},
        {"https://github.com/" + std::string(39, 'o') + "/x",
         "ooooooooooooooooooooooooooooooooooooooo", "x"},
        {"https://github.com/acme/.git", "acme", ".git"},
    };
    for (const auto& [remote, owner, name] : cases) {
        auto repo = parseGitHubRemote(remote);
        ASSERT_TRUE(repo) << remote;
        EXPECT_EQ(repo->owner, owner) << remote;
        EXPECT_EQ(repo->name, name) << remote;
    }
    // The name limit applies after stripping: 100 characters plus ".git" is accepted.
    auto hundred = parseGitHubRemote("https://github.com/acme/" + std::string(100, 'n') + ".git");
    ASSERT_TRUE(hundred);
    EXPECT_EQ(hundred->name, std::string(100, 'n'));
}

TEST(ParseGitHubRemote, RefusesEverythingElse) {
    for (const std::string& remote : {
             "https://github.com/" + std::string(40, 'o') + "/x",
             std::string("https://github.com/-acme/shop"),
             std::string("http://github.com/acme/shop"),
             std::string("ssh://git@github.com/acme/shop.git"),
             std::string("https://GITHUB.COM/acme/shop"),
             std::string("https://gitlab.com/acme/shop"),
             std::string("me@github.com:acme/shop"),
             std::string("https://github.com/acme/shop/extra"),
             std::string("https://github.com/acme/shop?x=1"),
             std::string("https://github.com/acme/" + std::string(101, 'n')),
             std::string("https://github.com/acme/..git"),
             std::string("https://github.com/acme/.."),
             std::string("https://github.com/acme/."),
             std::string("https://github.com/acme/"),
             std::string(""),
         }) {
        EXPECT_FALSE(parseGitHubRemote(remote)) << remote;
    }
}

TEST(GitHubRepo, Addresses) {
    GitHubRepo repo{.owner = "acme", .name = "shop"};
    EXPECT_EQ(repo.webURL(), "https://github.com/acme/shop");
    EXPECT_EQ(repo.actionsURL(), "https://github.com/acme/shop/actions");
    // The run prefix ends with a slash, so a run id can be appended directly.
    EXPECT_EQ(repo.runURLPrefix(), "https://github.com/acme/shop/actions/runs/");
}

TEST(BlockedNameReason, RulesInOrder) {
    struct Case {
        const char* path;
        const char* reason;
    };
    // Matching ignores case. ".env" and ".env.*" are blocked except ".env.example", while
    // "site.env" is not. "id_" names are blocked with any suffix, including ".pub". A trailing
    // slash still counts as ".db", but ".db.bak" does not. An empty path gets no reason.
    const Case cases[] = {
        {".env", "Umgebungsdatei mit möglichen Zugangsdaten"},
        {"config/.env.local", "Umgebungsdatei mit möglichen Zugangsdaten"},
        {".ENV.PRODUCTION", "Umgebungsdatei mit möglichen Zugangsdaten"},
        {".env.key", "Umgebungsdatei mit möglichen Zugangsdaten"},
        {".env.example", ""},
        {"site.env", ""},
        {"Schluessel.PEM", "Schlüssel- oder Zertifikatsdatei"},
        {"certs/server.key", "Schlüssel- oder Zertifikatsdatei"},
        {"a.p12", "Schlüssel- oder Zertifikatsdatei"},
        {"a.pfx", "Schlüssel- oder Zertifikatsdatei"},
        {"a.ppk", "Schlüssel- oder Zertifikatsdatei"},
        {"a.jks", "Schlüssel- oder Zertifikatsdatei"},
        // Letters whose Unicode lower case is ASCII: the Kelvin sign for "k", the dotted
        // capital I (U+0130) for "i".
        {"server.\u212Aey", "Schlüssel- oder Zertifikatsdatei"},
        {"config/.\u212Aey", "Schlüssel- oder Zertifikatsdatei"},
        {"\u0130d_rsa", "privater SSH-Schlüssel"},
        {".\u0130nv", ""},
        {"backup/id_ed25519", "privater SSH-Schlüssel"},
        {"id_rsa.pub", "privater SSH-Schlüssel"},
        {"id_ecdsa_work", "privater SSH-Schlüssel"},
        {"daten.SQLite3", "Datenbankdatei"},
        {"x.sqlite", "Datenbankdatei"},
        {"app.db", "Datenbankdatei"},
        {"dir.db/", "Datenbankdatei"},
        {"app.db.bak", ""},
        {"src/index.js", ""},
        {"keys", ""},
        {"", ""},
    };
    for (const auto& [path, reason] : cases) {
        EXPECT_EQ(blockedNameReason(path), reason) << path;
    }
}

TEST(BlockedList, NamesEveryBlockedFileInOrder) {
    EXPECT_TRUE(blockedList({}));
    EXPECT_TRUE(blockedList({{.status = "neu", .path = "a.js", .blocked = ""}}));
    // Only blocked entries appear, as "path (reason)" in input order; a list with none blocked
    // yields success.
    auto blocked = blockedList({{.status = "neu", .path = "a", .blocked = "Datenbankdatei"},
                                {.status = "geändert", .path = "ok.js", .blocked = ""},
                                {.status = "neu", .path = "b", .blocked = "größer als 50 MB"}});
    ASSERT_FALSE(blocked);
    EXPECT_TRUE(blocked.error().isUser());
    EXPECT_EQ(blocked.error().message(),
              "Aus Sicherheitsgründen wird nicht hochgeladen. Bitte diese Dateien entfernen oder "
              "in .gitignore aufnehmen: a (Datenbankdatei), b (größer als 50 MB)");
}

TEST(ParseStatus, RecordsAndStatusWords) {
    using namespace std::string_literals;
    // No such folder: only the name rules can block here.
    const std::string folder = "/nonexistent-baulotse-folder";
    // Each record is two status characters, a space and a NUL-terminated path. Renames and copies
    // carry a second path that is skipped, and the short final record "xy" produces no entry, so
    // 13 records give 12 results.
    const std::string porcelain = "?? neu.txt\0"s
                                  " M src/app.js\0"s
                                  "M  staged.js\0"s
                                  "A  added.js\0"s
                                  "AD .env.prod\0"s
                                  " D .env\0"s
                                  "D  old.js\0"s
                                  "R  new.js\0old.js\0"s
                                  "C  copy.js\0a.b\0"s
                                  "T  type.js\0"s
                                  "UU both.js\0"s
                                  "?? .env.local\0"s
                                  "xy\0"s;
    auto list = parseStatus(porcelain, folder, ContentScan::on);
    struct Want {
        const char* status;
        const char* path;
        const char* blocked;
    };
    const Want want[] = {
        {"neu", "neu.txt", ""},
        {"geändert", "src/app.js", ""},
        {"geändert", "staged.js", ""},
        {"neu", "added.js", ""},
        {"neu", ".env.prod", ""},
        {"gelöscht", ".env", ""},
        {"gelöscht", "old.js", ""},
        {"umbenannt", "new.js", ""},
        {"geändert", "copy.js", ""},
        {"geändert", "type.js", ""},
        {"geändert", "both.js", ""},
        {"neu", ".env.local", "Umgebungsdatei mit möglichen Zugangsdaten"},
    };
    ASSERT_EQ(list.size(), std::size(want));
    for (std::size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].status, want[i].status) << i;
        EXPECT_EQ(list[i].path, want[i].path) << i;
        EXPECT_EQ(list[i].blocked, want[i].blocked) << i;
    }
    EXPECT_TRUE(parseStatus("", folder, ContentScan::on).empty());
}

TEST(ParseStatus, LongListsKeepEveryVerdictInItsPlace) {
    using namespace std::string_literals;
    // Long enough for the verdicts to be shared out over threads.
    const std::string folder = "/nonexistent-baulotse-folder";
    std::string porcelain;
    // The first matching branch wins: i = 77 gives an .env record because it is divisible by 7,
    // and i = 143 = 11 × 13 gives a deleted .db record.
    for (int i = 0; i < 5000; ++i) {
        const std::string n = std::to_string(i);
        if (i % 7 == 0) {
            porcelain += "?? app" + n + "/.env\0"s;
        } else if (i % 11 == 0) {
            porcelain += " D alt" + n + ".db\0"s;
        } else if (i % 13 == 0) {
            porcelain += "R  daten" + n + ".sqlite\0vorher"s + n + ".txt\0"s;
        } else {
            porcelain += "?? seite" + n + ".html\0"s;
        }
    }
    // The verdicts must match regardless of whether content scanning is on or off, because in this
    // test they come only from the name rules.
    for (ContentScan scan : {ContentScan::on, ContentScan::off}) {
        auto list = parseStatus(porcelain, folder, scan);
        ASSERT_EQ(list.size(), 5000u);
        for (int i = 0; i < 5000; ++i) {
            const std::string n = std::to_string(i);
            const fileChange& c = list[static_cast<std::size_t>(i)];
            if (i % 7 == 0) {
                EXPECT_EQ(c.path, "app" + n + "/.env");
                EXPECT_EQ(c.blocked, "Umgebungsdatei mit möglichen Zugangsdaten");
            } else if (i % 11 == 0) {
                EXPECT_EQ(c.path, "alt" + n + ".db");
                EXPECT_EQ(c.status, "gelöscht");
                EXPECT_EQ(c.blocked, "");
            } else if (i % 13 == 0) {
                EXPECT_EQ(c.path, "daten" + n + ".sqlite");
                EXPECT_EQ(c.status, "umbenannt");
                EXPECT_EQ(c.blocked, "Datenbankdatei");
            } else {
                EXPECT_EQ(c.path, "seite" + n + ".html");
                EXPECT_EQ(c.blocked, "");
            }
        }
    }
}

} // namespace
} // namespace baulotse
