// An upload when GitHub has moved on: a second clone (the other machine, or the operator)
// pushes first, then the project uploads. Real Git against local bare repositories.
#include "publish_fixture.h"

namespace baulotse::test {
namespace {

class Sync : public PublishBench {
protected:
    void SetUp() override {
        PublishBench::SetUp();
        folder_ = publishedSite();
        other_ = root_ / "zweiter";
        gitOK(toPath(root_.path()),
              {"clone", "--quiet", fromPath(remote("site")), fromPath(other_)});
    }
    /// The other machine changes `file` and pushes.
    void pushFromElsewhere(const std::string& file, const std::string& text) {
        gitOK(other_, {"pull", "--quiet", "--ff-only", "origin", "main"});
        write(other_, file, text);
        commitByHand(other_, "Von woanders: " + file);
        gitOK(other_, {"push", "--quiet", "origin", "main"});
    }

    fs::path folder_;
    fs::path other_;
};

TEST_F(Sync, OtherFileChangedLocallyIsReplayedOnTopAndPushed) {
    pushFromElsewhere("neu.html", "<p>von woanders</p>\n");
    write(folder_, "index.html", "<h1>Hier</h1>\n");
    json::value uploaded = data(upload(folder_, "Von hier"));
    EXPECT_EQ(uploaded.at("message"), "Hochgeladen. GitHub prüft und baut die neue Version jetzt. "
                                      "Vorher wurde eine neuere Änderung von GitHub übernommen.");
    EXPECT_EQ(remoteLog("site"),
              (std::vector<std::string>{author + "|Von hier",
                                        "Hand <hand@example.invalid>|Von woanders: neu.html",
                                        author + "|Erste Version aus dem Baulotsen"}));
    EXPECT_EQ(readText(folder_ / "neu.html"), "<p>von woanders</p>\n");
    EXPECT_EQ(std::string(uploaded.at("commit").as_string()), head(folder_).substr(0, 12));
}

TEST_F(Sync, SameLineChangedIsAConflictThatLeavesEverythingAsItWas) {
    pushFromElsewhere("index.html", "<h1>Dort</h1>\n");
    write(folder_, "index.html", "<h1>Hier</h1>\n");
    EXPECT_EQ(refusal(upload(folder_, "Von hier")),
              "Auf GitHub gibt es neuere Änderungen an denselben Stellen: index.html. Der Baulotse "
              "kann sie nicht selbst zusammenführen. Bitte in VS Code unter „Quellcodeverwaltung“ "
              "„Pull“ wählen und die markierten Stellen klären, oder den Betreiber fragen.");
    const std::string local = head(folder_);
    EXPECT_EQ(gitOK(folder_, {"log", "-1", "--format=%s"}), "Von hier");
    EXPECT_EQ(readText(folder_ / "index.html"), "<h1>Hier</h1>\n");
    EXPECT_EQ(gitOK(folder_, {"status", "--porcelain"}), "");
    EXPECT_FALSE(fs::exists(folder_ / ".git/rebase-merge"));
    EXPECT_FALSE(fs::exists(folder_ / ".git/rebase-apply"));
    EXPECT_EQ(gitOK(folder_, {"symbolic-ref", "--short", "HEAD"}), "main");

    // The user pulls in the editor, settles the marked lines and commits the merge; the
    // next upload pushes the local work with it.
    gitOK(folder_, {"fetch", "--quiet", "origin"});
    EXPECT_FALSE(git(folder_, {"-c", "user.name=H", "-c", "user.email=h@example.invalid", "merge",
                               "--quiet", "origin/main"}));
    write(folder_, "index.html", "<h1>Beides</h1>\n");
    commitByHand(folder_, "Zusammengeführt");
    json::value uploaded = data(upload(folder_, "Text"));
    EXPECT_EQ(uploaded.at("committed").as_bool(), false);
    EXPECT_EQ(gitOK(remote("site"), {"rev-parse", "main"}), head(folder_));
    EXPECT_EQ(gitOK(remote("site"), {"log", "--first-parent", "--format=%s", "-2", "main"}),
              "Zusammengeführt\nVon hier");
    EXPECT_NE(head(folder_), local);
}

TEST_F(Sync, NothingNewLocallyFastForwards) {
    pushFromElsewhere("a.html", "a\n");
    pushFromElsewhere("b.html", "b\n");
    json::value uploaded = data(upload(folder_, "Nichts"));
    EXPECT_EQ(uploaded.at("committed").as_bool(), false);
    EXPECT_EQ(uploaded.at("message"),
              "Es gab keine neuen Änderungen. Der bisherige Stand ist auf GitHub. Vorher wurden 2 "
              "neuere Änderungen von GitHub übernommen.");
    EXPECT_EQ(head(folder_), gitOK(remote("site"), {"rev-parse", "main"}));
    EXPECT_EQ(readText(folder_ / "b.html"), "b\n");
}

TEST_F(Sync, OnlyTheLocalCommitsAreChecked) {
    // A blocked file that reached GitHub from elsewhere is not the user's to block.
    pushFromElsewhere("alt.db", "x");
    write(folder_, "index.html", "<h1>Hier</h1>\n");
    json::value uploaded = data(upload(folder_, "Von hier"));
    EXPECT_EQ(uploaded.at("committed").as_bool(), true);
    EXPECT_EQ(remoteLog("site").front(), author + "|Von hier");

    // A local commit with a blocked file stops the upload before anything is taken.
    pushFromElsewhere("c.html", "c\n");
    write(folder_, "geheim.pem", "x");
    commitByHand(folder_, "Schlüssel");
    EXPECT_EQ(
        refusal(upload(folder_, "Text")),
        "Aus Sicherheitsgründen wird nicht hochgeladen. Diese Dateien stecken in Commits, die "
        "noch nicht auf GitHub sind: geheim.pem (Schlüssel- oder Zertifikatsdatei). Mit "
        "„Commits zurücknehmen“ kommen sie zurück in die Änderungsliste; die Dateien "
        "bleiben erhalten.");
    EXPECT_FALSE(remoteHolds("site", "geheim.pem"));
}

TEST_F(Sync, UnfinishedMergeIsRefusedBeforeAnythingIsFetched) {
    pushFromElsewhere("index.html", "<h1>Dort</h1>\n");
    write(folder_, "index.html", "<h1>Hier</h1>\n");
    commitByHand(folder_, "Hier");
    gitOK(folder_, {"fetch", "--quiet", "origin"});
    EXPECT_FALSE(git(folder_, {"-c", "user.name=H", "-c", "user.email=h@example.invalid", "merge",
                               "--quiet", "origin/main"})); // stops on the conflict
    const std::string fetched = gitOK(folder_, {"rev-parse", "origin/main"});
    pushFromElsewhere("d.html", "d\n");
    EXPECT_EQ(refusal(upload(folder_, "Text")),
              "Im Projekt ist ein Zusammenführen von Änderungen nicht abgeschlossen. Bitte in VS "
              "Code unter „Quellcodeverwaltung“ abschließen oder abbrechen und dann erneut "
              "hochladen.");
    EXPECT_EQ(gitOK(folder_, {"rev-parse", "origin/main"}), fetched);
    EXPECT_TRUE(fs::exists(folder_ / ".git/MERGE_HEAD"));
}

} // namespace
} // namespace baulotse::test
