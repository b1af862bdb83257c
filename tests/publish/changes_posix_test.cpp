// The change scan and the origin remote against real repositories (the machine's own Git).
#include "commands/runner.h"
#include "projects/project_list.h"
#include "projects/project_meta.h"
#include "publish/changes.h"
#include "publish/repository.h"
#include "support/temp_dir.h"
#include "support/test_server.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace baulotse {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh repository under a temporary root. With `status.renames` set to "copies",
// Git also reports copies, which the "EveryKindOfChange" test relies on.
class Changes : public ::testing::Test {
protected:
    void SetUp() override {
        app_ = test::makeTestApp(root_.path());
        fs::create_directories(repo_);
        gitOK({"init", "--quiet", "--initial-branch=main"});
        gitOK({"config", "user.name", "Test"});
        gitOK({"config", "user.email", "test@example.invalid"});
        gitOK({"config", "status.renames", "copies"});
    }

    // ASSERT inside a void helper ends only this helper, so the calling test goes on after a
    // failed Git call.
    void gitOK(const std::vector<std::string>& args) {
        auto result = git(*app_, ctx_, folder(), args);
        ASSERT_TRUE(result.ok()) << result.error->message();
    }
    void write(const std::string& name, const std::string& text) {
        fs::create_directories((repo_ / name).parent_path());
        std::ofstream(repo_ / name, std::ios::binary) << text;
    }
    void commitAll() {
        gitOK({"add", "--all"});
        gitOK({"commit", "--quiet", "--message", "Stand"});
    }
    std::string folder() const { return fromPath(repo_); }

    /// The scan as "status path [blocked]" lines, for compact comparisons.
    std::vector<std::string> scan() {
        auto list = changes(*app_, ctx_, folder(), ContentScan::on);
        EXPECT_TRUE(list) << list.error().message();
        std::vector<std::string> lines;
        for (const fileChange& c : list.value_or(std::vector<fileChange>{})) {
            lines.push_back(c.status + " " + c.path +
                            (c.blocked.empty() ? "" : " [" + c.blocked + "]"));
        }
        return lines;
    }

    test::TempDir root_;
    fs::path repo_ = root_ / "projekt";
    std::unique_ptr<App> app_;
    Context ctx_ = Context::background();
};

TEST_F(Changes, CleanTreeHasNoChanges) {
    write("index.html", "<p>hallo</p>\n");
    commitAll();
    EXPECT_TRUE(scan().empty());
}

// The expected list is sorted by path. A detected copy ("copy.txt") and the staged and unstaged
// edits all appear as "geändert". A rename appears as "umbenannt" under its new name. Files in new
// folders are listed one by one instead of as one folder entry.
TEST_F(Changes, EveryKindOfChange) {
    write("modified.js", "1\n");
    write("staged.js", "1\n");
    write("deleted.js", "1\n");
    // Long enough for Git's similarity check to see the move as a rename rather than a delete and
    // an add.
    write("moved.js", "ein ganzer Absatz, damit Git die Umbenennung erkennt\n");
    write("original.txt", "eins\nzwei\ndrei\nvier\nfünf\n");
    commitAll();

    write("modified.js", "2\n");
    write("staged.js", "2\n");
    gitOK({"add", "staged.js"});
    fs::remove(repo_ / "deleted.js");
    gitOK({"mv", "moved.js", "renamed.js"});
    fs::copy_file(repo_ / "original.txt", repo_ / "copy.txt");
    write("original.txt", "eins\nzwei\ndrei\nvier\nfünf\nsechs\n");
    gitOK({"add", "copy.txt", "original.txt"});
    write("neu/tief/datei.txt", "x");
    write("neu/zweite.txt", "y");

    EXPECT_EQ(scan(), (std::vector<std::string>{
                          "geändert copy.txt",
                          "gelöscht deleted.js",
                          "geändert modified.js",
                          "geändert original.txt",
                          "umbenannt renamed.js",
                          "geändert staged.js",
                          "neu neu/tief/datei.txt",
                          "neu neu/zweite.txt",
                      }));
}

// The expected list covers the name rules. `.env` and `.env.local` are blocked, but `.env.example`
// is not. Extensions match in any letter case ("PEM", "SQLite3"). Links are blocked whether they
// point at a file or at "/". The size limit lets exactly 52428800 bytes (50 × 1024 × 1024) through
// and blocks one byte more.
TEST_F(Changes, BlockRulesGiveTheirReasons) {
    write("index.html", "x");
    commitAll();
    write(".env", "TOKEN=geheim");
    write("config/.env.local", "x");
    write(".env.example", "TOKEN=");
    write("certs/server.PEM", "x");
    write("backup/id_ed25519", "x");
    write("daten.SQLite3", "x");
    fs::create_symlink("index.html", repo_ / "verweis.html");
    fs::create_directory_symlink("/", repo_ / "wurzel");
    std::ofstream(repo_ / "genau-50mb.bin").close();
    fs::resize_file(repo_ / "genau-50mb.bin", 52428800); // sparse: costs no disk space
    std::ofstream(repo_ / "zu-gross.bin").close();
    fs::resize_file(repo_ / "zu-gross.bin", 52428801);

    EXPECT_EQ(scan(), (std::vector<std::string>{
                          "neu .env [Umgebungsdatei mit möglichen Zugangsdaten]",
                          "neu .env.example",
                          "neu backup/id_ed25519 [privater SSH-Schlüssel]",
                          "neu certs/server.PEM [Schlüssel- oder Zertifikatsdatei]",
                          "neu config/.env.local [Umgebungsdatei mit möglichen Zugangsdaten]",
                          "neu daten.SQLite3 [Datenbankdatei]",
                          "neu genau-50mb.bin",
                          "neu verweis.html [Verknüpfungen werden nicht hochgeladen]",
                          "neu wurzel [Verknüpfungen werden nicht hochgeladen]",
                          "neu zu-gross.bin [größer als 50 MB]",
                      }));
}

TEST_F(Changes, AccessKeysInContentAreBlocked) {
    const std::string token = "ghp_" + std::string(36, 'a');
    // The project marker is written outside `write`, straight under the repository root, and
    // committed with the rest.
    std::ofstream(repo_ / markerFileName.data())
        << marshalProjectMeta({.version = 1, .project = "projekt", .templateVersion = "1.0.0"});
    write("index.html", "<p>hallo</p>\n");
    commitAll();
    write("src/config.js", "// Zugang\nexport const token = \"" + token + "\";\n");
    write("src/app.js", "import { token } from './config.js';\n");
    write("bild.png", "\x89PNG\r\n\x1a\n" + std::string(1, '\0') + token);
    fs::create_symlink("config.js", repo_ / "src/verweis.js");
    const std::string reason = "enthält einen Zugangsschlüssel (GitHub-Token, Zeile 2)";
    EXPECT_EQ(scan(), (std::vector<std::string>{
                          "neu bild.png",
                          "neu src/app.js",
                          "neu src/config.js [" + reason + "]",
                          "neu src/verweis.js [Verknüpfungen werden nicht hochgeladen]",
                      }));
    EXPECT_EQ(blockedReason(folder(), "src/config.js", ContentScan::on), reason);

    // Without the content rule the same entries are listed, the key file unblocked: the
    // project list counts changes this way and reads no file.
    auto counted = changes(*app_, ctx_, folder(), ContentScan::off);
    ASSERT_TRUE(counted) << counted.error().message();
    // Four entries in path order put src/config.js third, after bild.png and src/app.js, so its
    // index is 2.
    ASSERT_EQ(counted->size(), 4u);
    EXPECT_EQ((*counted)[2].path, "src/config.js");
    EXPECT_EQ((*counted)[2].blocked, "");
    EXPECT_EQ(blockedReason(folder(), "src/config.js", ContentScan::off), "");
    EXPECT_EQ(inspect(*app_, ctx_, folder()).changes, 4);

    // The commit refuses it before anything is staged.
    auto committed = baulotse::commitAll(*app_, ctx_, folder(), "Stand");
    ASSERT_FALSE(committed);
    EXPECT_TRUE(committed.error().isUser());
    EXPECT_NE(committed.error().message().find("src/config.js (" + reason + ")"), std::string::npos)
        << committed.error().message();
}

// Deleted files get no block reason, even with a blocked name such as `.env` or `keys/site.key`.
TEST_F(Changes, DeletedFilesHaveNoVerdict) {
    write(".env", "TOKEN=alt");
    write("keys/site.key", "x");
    commitAll();
    fs::remove(repo_ / ".env");
    gitOK({"rm", "--quiet", "keys/site.key"});
    EXPECT_EQ(scan(), (std::vector<std::string>{"gelöscht .env", "gelöscht keys/site.key"}));
}

// The name rule works without the file, but a missing file has no content to block.
TEST_F(Changes, VanishedFileIsAllowedUnlessItsNameIsBlocked) {
    EXPECT_EQ(blockedReason(folder(), "gibt-es-nicht.bin", ContentScan::on), "");
    EXPECT_EQ(blockedReason(folder(), "gibt-es-nicht.db", ContentScan::on), "Datenbankdatei");
}

// Without `.git` the Git call itself fails, which is a command error, not a user error.
TEST_F(Changes, FolderWithoutRepositoryIsACommandError) {
    fs::remove_all(repo_ / ".git");
    auto list = changes(*app_, ctx_, folder(), ContentScan::on);
    ASSERT_FALSE(list);
    EXPECT_TRUE(list.error().isCommand()) << list.error().message();
}

TEST_F(Changes, OriginRepo) {
    auto none = originRepo(*app_, ctx_, folder());
    ASSERT_FALSE(none);
    EXPECT_TRUE(none.error().isCommand()) << none.error().message();

    gitOK({"remote", "add", "origin", "https://gitlab.com/acme/shop.git"});
    auto other = originRepo(*app_, ctx_, folder());
    ASSERT_FALSE(other);
    EXPECT_TRUE(other.error().isUser());
    EXPECT_EQ(other.error().message(),
              "Das Projekt ist mit keinem unterstützten GitHub-Repository verbunden.");

    gitOK({"remote", "set-url", "origin", "git@github.com:acme/shop.git"});
    auto repo = originRepo(*app_, ctx_, folder());
    ASSERT_TRUE(repo) << repo.error().message();
    EXPECT_EQ(repo->owner, "acme");
    EXPECT_EQ(repo->name, "shop");
}

} // namespace
} // namespace baulotse
