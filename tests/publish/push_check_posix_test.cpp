// The block rules at the push boundary: every commit that publishing or an upload would send
// is checked, wherever it was made, and "Commits zurücknehmen" brings what they held back
// into the change list. Real Git, the GitHub CLI stand-in, local bare repositories.
#include "publish/push_check.h"
#include "publish_fixture.h"

#include <array>

namespace baulotse::test {
namespace {

// Reason text for environment files, shared by the commit entries, the refusal message and the
// uncommit answer, so all three must use exactly this wording.
constexpr const char* envReason = "Umgebungsdatei mit möglichen Zugangsdaten";

// Builds the whole refusal for files that sit only in commits not yet on GitHub. `listed` is the
// comma-separated "path (reason)" sequence between the fixed opening and closing sentences, so a
// test compares the complete message rather than a fragment of it.
std::string inCommits(const std::string& listed) {
    return "Aus Sicherheitsgründen wird nicht hochgeladen. Diese Dateien stecken in Commits, die "
           "noch nicht auf GitHub sind: " +
           listed +
           ". Mit „Commits zurücknehmen“ kommen sie zurück in die Änderungsliste; die Dateien "
           "bleiben erhalten.";
}

// One element of "blocked_in_commits": an object with exactly the keys path and blocked.
json::value blockedEntry(const std::string& path, const std::string& reason) {
    return json::object{{"path", path}, {"blocked", reason}};
}

// Fixture helpers: record returns the data of the change list for a folder. uncommit posts the
// folder to the uncommit endpoint and returns the raw reply, so a test can read either its data or
// its refusal.
class PushCheck : public PublishBench {
protected:
    json::value record(const fs::path& folder) { return data(changes(folder)); }
    HttpReply uncommit(const fs::path& folder) {
        return post("/api/uncommit", {{"path", fromPath(folder)}});
    }
};

TEST(ParseRawLog, PlainAndCombinedRecords) {
    const std::string zeros(40, '0');
    const std::string a(40, 'a');
    const std::string b(40, 'b');
    const std::string c(40, 'c');
    // Three raw records, each a header followed by a NUL and a NUL-terminated path: an added file
    // (old mode 000000, all-zero object), a type change to 120000 after a stray newline, and a
    // merge record with two leading colons that carries two parent modes and objects before the
    // result's.
    std::string raw = ":000000 100644 " + zeros + " " + a + " A" + std::string(1, '\0') +
                      "neu datei.txt" + std::string(1, '\0') + "\n:100644 120000 " + a + " " + b +
                      " T" + std::string(1, '\0') + "link" + std::string(1, '\0') +
                      "::100644 100644 100755 " + a + " " + b + " " + c + " MM" +
                      std::string(1, '\0') + "merged" + std::string(1, '\0');
    std::vector<CommittedFile> files = parseRawLog(raw);
    ASSERT_EQ(files.size(), 3u);
    // The blank inside the path survives, because the path is taken whole between NULs.
    EXPECT_EQ(files[0].path, "neu datei.txt");
    EXPECT_EQ(files[0].mode, "100644");
    EXPECT_EQ(files[0].object, a);
    EXPECT_EQ(files[1].mode, "120000");
    EXPECT_EQ(files[1].object, b);
    EXPECT_EQ(files[2].path, "merged");
    // For the merge record the third mode and third object are read (100755, c), just as the
    // second ones are for the plain records: the result side, not a parent.
    EXPECT_EQ(files[2].mode, "100755");
    EXPECT_EQ(files[2].object, c);
    EXPECT_TRUE(parseRawLog("").empty());
    // A header without the expected fields yields no entry rather than a partial one.
    EXPECT_TRUE(parseRawLog(":kaputt" + std::string(1, '\0') + "x").empty());
}

TEST_F(PushCheck, PublishingChecksTheWholeHistoryBeforeTheRepositoryExists) {
    fs::path folder = makeProject("verlauf");
    write(folder, ".env", "TOKEN=geheim\n");
    write(folder, "daten/app.db", "x");
    fs::create_symlink("index.html", folder / "verweis.html");
    std::ofstream(folder / "film.mp4").close();
    // 52428801 is one byte over 50 × 1048576, so the size rule fires with "größer als 50 MB".
    fs::resize_file(folder / "film.mp4", 52428801);
    gitOK(folder, {"init", "--quiet", "--initial-branch=main"});
    commitByHand(folder, "Alles");
    // Later commits remove them again: the history still holds them.
    gitOK(folder,
          {"rm", "--quiet", "--cached", ".env", "daten/app.db", "verweis.html", "film.mp4"});
    write(folder, ".gitignore", ".env\n*.db\nverweis.html\nfilm.mp4\n");
    commitByHand(folder, "Aufgeräumt");

    // The change list shows nothing blocked, the commits do.
    json::value listed = record(folder);
    // The files are untracked and ignored now, so the work-tree list carries no verdict; only the
    // history scan can find them.
    for (const json::value& file : listed.at("files").as_array()) {
        EXPECT_FALSE(file.as_object().contains("blocked")) << file;
    }
    // Entries come sorted by path, one per file, even though all four were added in a single
    // commit.
    EXPECT_EQ(listed.at("blocked_in_commits"),
              (json::array{
                  blockedEntry(".env", envReason), blockedEntry("daten/app.db", "Datenbankdatei"),
                  blockedEntry("film.mp4", "größer als 50 MB"),
                  blockedEntry("verweis.html", "Verknüpfungen werden nicht hochgeladen")}));

    EXPECT_EQ(refusal(publish(folder)),
              inCommits(".env (" + std::string(envReason) +
                        "), daten/app.db (Datenbankdatei), film.mp4 (größer als 50 MB), "
                        "verweis.html (Verknüpfungen werden nicht hochgeladen)"));
    // The check runs before anything is created: no bare remote exists, and the log of tool calls
    // never shows "repo create".
    EXPECT_FALSE(fs::exists(remote("verlauf")));
    EXPECT_EQ(readText(stubDir() / "calls.log").find("repo create"), std::string::npos);
}

TEST_F(PushCheck, KeysInCommittedContentsAreFound) {
    // "ghp_" plus 36 characters is the shape reported below as "GitHub-Token".
    const std::string token = "ghp_" + std::string(36, 'a');
    fs::path folder = publishedSite();
    write(folder, "src/config.js", "// Zugang\nconst key = \"" + token + "\";\n");
    // Behind a NUL the file counts as binary; past the first mebibyte nothing is read.
    write(folder, "bild.bin", std::string("PNG\0", 4) + token);
    write(folder, "lang.txt", std::string(1048576, 'x') + "\n" + token + "\n");
    // A file larger than the output one read keeps: it is read on its own.
    write(folder, "gross.js", "const key = \"" + token + "\";\n" + std::string(5 << 20, 'y'));
    commitByHand(folder, "Im Editor");
    // The work tree no longer holds them: only the commit does.
    for (const char* name : {"src/config.js", "bild.bin", "lang.txt", "gross.js"}) {
        fs::remove(folder / name);
    }
    commitByHand(folder, "Weg damit");

    // Only gross.js and src/config.js are reported: bild.bin is treated as binary and lang.txt has
    // its token past the read limit.
    EXPECT_EQ(
        record(folder).at("blocked_in_commits"),
        (json::array{
            blockedEntry("gross.js", "enthält einen Zugangsschlüssel (GitHub-Token, Zeile 1)"),
            blockedEntry("src/config.js",
                         "enthält einen Zugangsschlüssel (GitHub-Token, Zeile 2)")}));
    EXPECT_FALSE(remoteHolds("site", "src/config.js"));
}

TEST_F(PushCheck, UploadChecksOnlyWhatGitHubDoesNotHaveYet) {
    fs::path folder = publishedSite();
    // A blocked file that reached GitHub before (pushed by hand) is not the upload's to judge.
    write(folder, "alt.db", "x");
    commitByHand(folder, "Von früher");
    // Pushing by hand puts this commit on the remote, so the upload's check starts after it.
    gitOK(folder, {"push", "--quiet", "origin", "main"});

    // A commit made in the editor holds a key file; the work tree is clean afterwards.
    write(folder, "zert/server.pem", "-----\n");
    write(folder, "index.html", "<h1>Neu</h1>\n");
    commitByHand(folder, "Im Editor");
    fs::remove(folder / "zert/server.pem");
    commitByHand(folder, "Schlüssel wieder weg");
    // Kept to prove that the refused upload made no commit of its own.
    const std::string before = head(folder);

    // alt.db is absent here because its commit is already on the remote.
    EXPECT_EQ(record(folder).at("blocked_in_commits"),
              (json::array{blockedEntry("zert/server.pem", "Schlüssel- oder Zertifikatsdatei")}));
    EXPECT_EQ(refusal(upload(folder, "Text")),
              inCommits("zert/server.pem (Schlüssel- oder Zertifikatsdatei)"));
    EXPECT_EQ(head(folder), before);
    EXPECT_FALSE(remoteHolds("site", "zert/server.pem"));
}

TEST_F(PushCheck, DeletingAFileThatReachedGitHubIsAllowed) {
    fs::path folder = publishedSite();
    write(folder, ".env", "TOKEN=geheim\n");
    commitByHand(folder, "Versehen");
    // Deleting a file that is already on GitHub is allowed.
    gitOK(folder, {"push", "--quiet", "origin", "main"}); // it is on GitHub already
    fs::remove(folder / ".env");

    json::value listed = record(folder);
    // The deletion is listed without a verdict, and "blocked_in_commits" is absent altogether
    // rather than an empty array.
    EXPECT_EQ(listed.at("files"),
              (json::array{json::object{{"status", "gelöscht"}, {"path", ".env"}}}));
    EXPECT_FALSE(listed.as_object().contains("blocked_in_commits"));
    EXPECT_EQ(data(upload(folder, "Aufräumen")).at("committed").as_bool(), true);
    EXPECT_EQ(remoteLog("site").front(), author + "|Aufräumen");
}

TEST_F(PushCheck, StagedNamesAreReadUntrimmed) {
    // A name with a leading blank must be examined as it is, not as "big.bin".
    fs::path folder = makeProject("blank");
    write(folder, "big.bin", "klein");
    std::ofstream(folder / " big.bin").close();
    fs::resize_file(folder / " big.bin", 52428801);
    // The ignore entry makes the scan skip the large file named with a leading blank.
    write(folder, ".gitignore", " big.bin\n");
    // Ignored at the scan, then staged anyway by an editor's "stage all including ignored".
    const fs::path wrapper = root_ / "git-wrapper";
    // On any "add", the wrapper first force-adds the ignored large file and then runs the real
    // command, so the staged set differs from what the scan saw.
    std::ofstream(wrapper)
        << "#!/bin/sh\n"
           "if [ \"$1\" = add ]; then /usr/bin/git add --force -- ' big.bin'; fi\n"
           "exec /usr/bin/git \"$@\"\n";
    fs::permissions(wrapper, fs::perms::owner_all);
    platform_.tools["git"] = fromPath(wrapper);
    // The double space is the name with its leading blank: the refusal names the 50 MB file, not
    // the small "big.bin". Afterwards nothing stays staged.
    EXPECT_EQ(refusal(publish(folder)), "Die Datei  big.bin darf nicht hochgeladen werden.");
    EXPECT_EQ(staged(folder), "");
}

TEST_F(PushCheck, UncommitAfterPublishingKeepsEveryFile) {
    fs::path folder = publishedSite();
    const std::string published = head(folder);
    write(folder, ".env", "TOKEN=geheim\n");
    write(folder, "index.html", "<h1>Neu</h1>\n");
    commitByHand(folder, "Eins");
    write(folder, "seite.html", "<p>Zwei</p>\n");
    commitByHand(folder, "Zwei");

    // Uncommitting moves HEAD back to the last published commit, keeps every file and leaves the
    // index empty. The answer is the change list, with .env blocked.
    json::value answer = data(uncommit(folder));
    EXPECT_EQ(head(folder), published);
    EXPECT_EQ(staged(folder), "");
    EXPECT_EQ(readText(folder / ".env"), "TOKEN=geheim\n");
    EXPECT_EQ(readText(folder / "index.html"), "<h1>Neu</h1>\n");
    EXPECT_EQ(
        answer,
        json::value(json::object{
            {"files", json::array{
                          json::object{{"status", "geändert"}, {"path", "index.html"}},
                          json::object{{"status", "neu"}, {"path", ".env"}, {"blocked", envReason}},
                          json::object{{"status", "neu"}, {"path", "seite.html"}},
                      }}}));
    // The remote still holds only the one published commit.
    EXPECT_EQ(remoteLog("site").size(), 1u);

    // Nothing unpushed any more: the project stays as it is.
    EXPECT_EQ(data(uncommit(folder)), answer);
    EXPECT_EQ(head(folder), published);
}

TEST_F(PushCheck, UncommitBeforePublishingMakesEveryFileNewAgain) {
    fs::path folder = makeProject("frisch");
    write(folder, "id_rsa", "schlüssel");
    gitOK(folder, {"init", "--quiet", "--initial-branch=main"});
    commitByHand(folder, "Eins");
    write(folder, "index.html", "<h1>Zwei</h1>\n");
    commitByHand(folder, "Zwei");

    json::value answer = data(uncommit(folder));
    // With no published commit to return to, HEAD becomes unborn again, but it still points at
    // main.
    EXPECT_FALSE(git(folder, {"rev-parse", "--verify", "HEAD"}));
    EXPECT_EQ(gitOK(folder, {"symbolic-ref", "HEAD"}), "refs/heads/main");
    EXPECT_EQ(readText(folder / "index.html"), "<h1>Zwei</h1>\n");
    EXPECT_EQ(answer.at("files"),
              (json::array{
                  json::object{{"status", "neu"}, {"path", ".veltrix.json"}},
                  json::object{
                      {"status", "neu"}, {"path", "id_rsa"}, {"blocked", "privater SSH-Schlüssel"}},
                  json::object{{"status", "neu"}, {"path", "index.html"}},
              }));
    // Without commits there is nothing unpushed, so the key is blocked in the file list only.
    EXPECT_FALSE(answer.as_object().contains("blocked_in_commits"));

    // A project without any commit is left as it is, and another branch is refused.
    EXPECT_EQ(data(uncommit(folder)), answer);
    commitByHand(folder, "Wieder");
    gitOK(folder, {"checkout", "--quiet", "-b", "feature"});
    // Uncommitting works only on main; the refusal leaves the main branch in place.
    EXPECT_EQ(refusal(uncommit(folder)), "Bitte in VS Code auf den Branch „main“ wechseln.");
    EXPECT_TRUE(git(folder, {"rev-parse", "--verify", "main"}));
}

TEST_F(PushCheck, TheRoadBackToAnUpload) {
    fs::path folder = publishedSite();
    write(folder, ".env", "TOKEN=geheim\n");
    write(folder, "index.html", "<h1>Neu</h1>\n");
    commitByHand(folder, "Im Editor");
    EXPECT_TRUE(refusal(upload(folder, "Text")).starts_with("Aus Sicherheitsgründen"));

    data(uncommit(folder));
    // Once .env is ignored, the change list has no blocked commits left, so the next upload goes
    // through without the key.
    EXPECT_EQ(data(post("/api/ignore", {{"path", fromPath(folder)}, {"file", ".env"}}))
                  .as_object()
                  .contains("blocked_in_commits"),
              false);
    EXPECT_EQ(data(upload(folder, "Ohne Schlüssel")).at("committed").as_bool(), true);
    EXPECT_FALSE(remoteHolds("site", ".env"));
    EXPECT_TRUE(remoteHolds("site", ".gitignore"));
}

} // namespace
} // namespace baulotse::test
