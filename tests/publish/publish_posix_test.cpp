// Publishing and uploading through HTTP with real Git, the GitHub CLI stand-in and local
// bare repositories playing GitHub; every outcome is checked against the disk and the remote.
#include "base/log.h"
#include "publish_fixture.h"
#include "support/operator_server.h"
#include "support/progress_watch.h"

#include <array>
#include <future>
#include <regex>

namespace baulotse::test {
namespace {

// The success text of publishing. The tests use it to tell a full success from a refusal.
constexpr const char* published =
    "Privat auf GitHub veröffentlicht. Der erste Build startet jetzt automatisch.";
// Added to published only when the operator invitation succeeded.
constexpr const char* invited = " Der Betreiber wurde mit Leserechten eingeladen.";
constexpr const char* alreadyConnected =
    "Dieses Projekt ist bereits mit GitHub verbunden. Bitte „Änderungen hochladen“ verwenden.";
constexpr const char* notPublished = "Bitte das Projekt zuerst auf GitHub veröffentlichen.";
constexpr const char* switchToMain = "Bitte in VS Code auf den Branch „main“ wechseln.";

// ---- end to end: a project from the signed template, published and uploaded ----------------

class PublishEndToEnd : public PublishBench {
protected:
    // The release server must run before PublishBench::SetUp, because that SetUp calls
    // templateURL(), which reads templates_.
    void SetUp() override {
        ASSERT_TRUE(fs::exists(operatorTool())) << "build the target baulotse-operator";
        templates_ = publishExampleRelease(fromPath(root_ / "operator"),
                                           {.operatorGitHub = "betreiber"}, publicKey_);
        ASSERT_TRUE(templates_);
        PublishBench::SetUp();
        // The app is built with the bench's settings, so its public key is replaced afterwards by
        // the key that signed this release.
        auto key = release::ParsePublicKey(publicKey_);
        ASSERT_TRUE(key);
        app_->publicKey = *key;
    }
    std::string templateURL() override { return templates_->url(); }

    std::string publicKey_;
    std::unique_ptr<OperatorServer> templates_;
};

// Goes through the whole path a user takes: create from the template, list changes, publish,
// change, upload, and try to publish again.
TEST_F(PublishEndToEnd, CreateListPublishChangeUploadAndPublishAgain) {
    fs::create_directories(root_ / "Projekte");
    json::value created = data(
        post("/api/create", {{"parent", fromPath(root_ / "Projekte")}, {"name", "mein-shop"}}));
    ASSERT_TRUE(created.is_object());
    // The project's folder comes from the create answer, not from a path built by the test.
    const fs::path folder = std::string(created.at("path").as_string());

    // Every file of the new project is new.
    json::array files = data(changes(folder)).at("files").as_array();
    // A fresh template gives more than five files, all new and none blocked, so publishing can go
    // ahead.
    ASSERT_GT(files.size(), 5u);
    for (const json::value& file : files) {
        EXPECT_EQ(file.at("status").as_string(), "neu") << file;
        EXPECT_FALSE(file.as_object().contains("blocked")) << file;
    }

    // The invitation sentence appears because the served manifest names "betreiber" as the
    // operator.
    json::value result = data(publish(folder));
    EXPECT_EQ(result, json::value(json::object{
                          {"repo_url", "https://github.com/octo-user/mein-shop"},
                          {"actions_url", "https://github.com/octo-user/mein-shop/actions"},
                          {"message", std::string(published) + invited}}));
    EXPECT_EQ(readText(stubDir() / "collaborators.log"), "octo-user/mein-shop betreiber pull\n");
    // calls.log records the exact gh arguments, including --private and pushing through origin.
    EXPECT_NE(readText(stubDir() / "calls.log")
                  .find("repo create mein-shop --private --source . --remote origin --push "
                        "--description Erstellt mit dem Baulotsen\n"),
              std::string::npos);
    // The empty home folder gives Git no identity, so the program writes the account's noreply
    // address into the repository.
    EXPECT_EQ(gitOK(folder, {"config", "--local", "user.email"}),
              "4711+octo-user@users.noreply.github.com");
    // After publishing, the change list is empty.
    EXPECT_TRUE(data(changes(folder)).at("files").as_array().empty());

    // A change, uploaded with a description.
    write(folder, "index.html", "<h1>Willkommen</h1>\n");
    write(folder, "neu/seite.html", "<p>Neu</p>\n");
    // Blanks and the trailing no-break space are trimmed from the description.
    json::value uploaded = data(upload(folder, "  Neue Startseite\u00a0"));
    EXPECT_EQ(uploaded.at("committed").as_bool(), true);
    EXPECT_EQ(uploaded.at("message").as_string(),
              "Hochgeladen. GitHub prüft und baut die neue Version jetzt.");
    std::string commit(uploaded.at("commit").as_string());
    // The answer gives the first 12 hex digits of the new commit, which must match the remote's
    // main.
    EXPECT_TRUE(std::regex_match(commit, std::regex("[0-9a-f]{12}"))) << commit;
    EXPECT_EQ(gitOK(remote("mein-shop"), {"rev-parse", "main"}).substr(0, 12), commit);
    // Newest first: the upload, then the first commit that publishing made.
    EXPECT_EQ(remoteLog("mein-shop"),
              (std::vector<std::string>{author + "|Neue Startseite",
                                        author + "|Erste Version aus dem Baulotsen"}));

    // Publishing again is refused; nothing changes on GitHub.
    EXPECT_EQ(refusal(publish(folder)), alreadyConnected);
    // The refused second publish added nothing to the remote.
    EXPECT_EQ(remoteLog("mein-shop").size(), 2u);
}

// ---- publishing -------------------------------------------------------------------------------

class Publish : public PublishBench {};

TEST_F(Publish, NotSignedInStopsBeforeTouchingTheFolder) {
    fs::path folder = makeProject("seite");
    fs::remove(stubDir() / "account.json");
    EXPECT_EQ(refusal(publish(folder)), "Bitte zuerst in Schritt 1 bei GitHub anmelden.");
    EXPECT_FALSE(fs::exists(folder / ".git"));
}

TEST_F(Publish, BranchProblems) {
    // A detached HEAD.
    fs::path detached = makeProject("lose");
    commitLocally(detached);
    // A detached HEAD is refused before anything is committed.
    gitOK(detached, {"checkout", "--quiet", "--detach"});
    EXPECT_EQ(refusal(publish(detached)),
              "Das Projekt ist auf keinem Branch. Bitte in VS Code auf „main“ wechseln.");

    // Commits on master.
    fs::path master = makeProject("alt");
    // master with commits is refused and left as it is; only an unborn master is renamed, as the
    // next test shows.
    commitLocally(master, "master");
    EXPECT_EQ(refusal(publish(master)),
              "Bitte in VS Code auf den Branch „main“ wechseln (aktuell: master).");
    EXPECT_EQ(gitOK(master, {"symbolic-ref", "--short", "HEAD"}), "master");

    // Neither refusal created any remote.
    EXPECT_FALSE(fs::exists(stubDir() / "remotes"));
}

// master without commits can be renamed without losing anything, so publishing switches it to main
// without asking.
TEST_F(Publish, UnbornMasterSilentlyBecomesMain) {
    fs::path folder = makeProject("frisch");
    gitOK(folder, {"init", "--quiet", "--initial-branch=master"});
    EXPECT_EQ(data(publish(folder)).at("message").as_string(), published);
    EXPECT_EQ(gitOK(folder, {"symbolic-ref", "HEAD"}), "refs/heads/main");
    EXPECT_EQ(remoteLog("frisch"),
              std::vector<std::string>{author + "|Erste Version aus dem Baulotsen"});
}

TEST_F(Publish, IdentityWithOnlyANameIsWrittenWhole) {
    fs::path folder = makeProject("halb");
    gitOK(folder, {"init", "--quiet", "--initial-branch=main"});
    // A name without an email counts as incomplete: both values are replaced by the account's name
    // and noreply address.
    gitOK(folder, {"config", "user.name", "Jemand"});
    EXPECT_EQ(data(publish(folder)).at("message").as_string(), published);
    EXPECT_EQ(gitOK(folder, {"config", "--local", "user.name"}), "octo-user");
    EXPECT_EQ(gitOK(folder, {"config", "--local", "user.email"}),
              "4711+octo-user@users.noreply.github.com");
    EXPECT_EQ(remoteLog("halb"),
              std::vector<std::string>{author + "|Erste Version aus dem Baulotsen"});
}

// A name with an email is kept and becomes the author of the first commit.
TEST_F(Publish, CompleteIdentityIsKept) {
    fs::path folder = makeProject("eigen");
    gitOK(folder, {"init", "--quiet", "--initial-branch=main"});
    gitOK(folder, {"config", "user.name", "Eva Beispiel"});
    gitOK(folder, {"config", "user.email", "eva@example.invalid"});
    EXPECT_EQ(data(publish(folder)).at("message").as_string(), published);
    EXPECT_EQ(remoteLog("eigen"), std::vector<std::string>{"Eva Beispiel <eva@example.invalid>|"
                                                           "Erste Version aus dem Baulotsen"});
}

// Each case gets its own project (block-0, block-1, …), so no refusal leaves state behind for the
// next one.
TEST_F(Publish, EveryBlockRuleStopsTheCommit) {
    struct Case {
        const char* file;
        const char* reason;
    };
    // The Kelvin case passes only if the file name is lower-cased with Unicode rules before the
    // ".key" rule is applied.
    const std::array cases = {
        Case{"config/.env.local", "Umgebungsdatei mit möglichen Zugangsdaten"},
        Case{"zert/server.pem", "Schlüssel- oder Zertifikatsdatei"},
        // ".Key" written with the Kelvin sign, whose lower case is "k".
        Case{"zert/server.\u212Aey", "Schlüssel- oder Zertifikatsdatei"},
        Case{"id_rsa.pub", "privater SSH-Schlüssel"},
        Case{"daten/app.db", "Datenbankdatei"},
        Case{"verweis.html", "Verknüpfungen werden nicht hochgeladen"},
        Case{"film.mp4", "größer als 50 MB"},
    };
    int n = 0;
    for (const auto& [file, reason] : cases) {
        SCOPED_TRACE(file);
        const std::string name = "block-" + std::to_string(n++);
        fs::path folder = makeProject(name);
        if (std::string(file) == "verweis.html") {
            // A relative link to index.html; it is blocked because it is a link, not because of
            // its name.
            fs::create_symlink("index.html", folder / file);
        } else if (std::string(file) == "film.mp4") {
            std::ofstream(folder / file).close();
            // 52428801 bytes is 50 × 1048576 + 1, one byte over the limit.
            fs::resize_file(folder / file, 52428801); // sparse: costs no disk space
        } else {
            write(folder, file, "geheim");
        }
        // The refusal lists each blocked file as "path (reason)" after a fixed lead-in.
        EXPECT_EQ(refusal(publish(folder)),
                  "Aus Sicherheitsgründen wird nicht hochgeladen. Bitte diese Dateien entfernen "
                  "oder in .gitignore aufnehmen: " +
                      std::string(file) + " (" + reason + ")");
        // Refused before staging: nothing is staged, there is no commit, and no remote is created.
        EXPECT_EQ(staged(folder), "");
        EXPECT_FALSE(git(folder, {"rev-parse", "--verify", "HEAD"}));
        EXPECT_FALSE(fs::exists(remote(name)));
    }
}

TEST_F(Publish, FileBlockedBetweenScanAndCommitLeavesNothingStaged) {
    // Git as the program finds it writes a large file just before staging, as an editor
    // might while the scan's answer is on its way.
    const fs::path wrapper = root_ / "git-wrapper";
    // The wrapper makes the file over the limit only when it is called with "add" as its first
    // argument, so the scan before it saw no such file.
    std::ofstream(wrapper) << "#!/bin/sh\n"
                              "if [ \"$1\" = add ]; then truncate -s 52428801 film.mp4; fi\n"
                              "exec /usr/bin/git \"$@\"\n";
    fs::permissions(wrapper, fs::perms::owner_all);
    platform_.tools["git"] = fromPath(wrapper);

    fs::path folder = makeProject("spaet");
    // Caught at staging with its own text; the file stays on disk and nothing remains staged.
    EXPECT_EQ(refusal(publish(folder)), "Die Datei film.mp4 darf nicht hochgeladen werden.");
    EXPECT_TRUE(fs::exists(folder / "film.mp4"));
    EXPECT_EQ(staged(folder), "");
    EXPECT_FALSE(git(folder, {"rev-parse", "--verify", "HEAD"}));
    EXPECT_FALSE(fs::exists(remote("spaet")));
}

TEST_F(Publish, NothingToPublish) {
    fs::path folder = makeProject("leer");
    // "*" also ignores .gitignore itself, so there is no file at all to commit.
    write(folder, ".gitignore", "*\n");
    EXPECT_EQ(refusal(publish(folder)), "Es gibt keine Dateien zum Veröffentlichen.");
    EXPECT_FALSE(fs::exists(stubDir() / "remotes"));
}

TEST_F(Publish, TakenNameInAnyLetterCase) {
    fs::path folder = makeProject("vergeben");
    std::ofstream(stubDir() / "fail-repo-create")
        << "GraphQL: Name Already Exists on this account (createRepository)\n";
    EXPECT_EQ(refusal(publish(folder)), "In deinem GitHub-Konto gibt es bereits ein Repository "
                                        "„vergeben“. Bitte das Projekt mit einem anderen Namen neu "
                                        "erstellen.");
    // The first commit stays; nothing is undone.
    EXPECT_EQ(gitOK(folder, {"log", "--format=%s"}), "Erste Version aus dem Baulotsen");

    // Any other failure of the GitHub CLI is shown in its own words.
    fs::path other = makeProject("anders");
    // Any other failure is passed on after the "GitHub CLI meldet: " prefix.
    std::ofstream(stubDir() / "fail-repo-create") << "HTTP 502: Bad Gateway\n";
    EXPECT_EQ(refusal(publish(other)), "GitHub CLI meldet: HTTP 502: Bad Gateway");
}

TEST_F(Publish, OriginElsewhereCountsAsConnected) {
    fs::path folder = makeProject("woanders");
    gitOK(folder, {"init", "--quiet", "--initial-branch=main"});
    // Any origin counts as connected, so publish refuses; upload refuses as unpublished, and no
    // commit is made.
    gitOK(folder, {"remote", "add", "origin", "https://git.example.invalid/octo-user/woanders"});
    EXPECT_EQ(refusal(publish(folder)), alreadyConnected);
    EXPECT_EQ(refusal(upload(folder, "Text")), notPublished);
    EXPECT_FALSE(git(folder, {"rev-parse", "--verify", "HEAD"}));
}

// ---- the operator's invitation ---------------------------------------------------------------

TEST_F(Publish, FailedInvitationIsAWarning) {
    cacheManifest("betreiber");
    std::ofstream(stubDir() / "fail-collaborator") << "HTTP 422: Validation Failed\n";
    fs::path folder = makeProject("einladung");
    // The log goes to baulotse.log in the config folder, where the failure reason is looked for.
    setupLog(toPath(app_->configDir));
    json::value result = data(publish(folder));
    std::string log = readText(toPath(app_->configDir) / "baulotse.log");
    EXPECT_EQ(result.at("message").as_string(), published);
    // A failed invitation does not fail publishing: the message stays and a warning names the
    // account to invite by hand.
    EXPECT_EQ(result.at("warning").as_string(),
              "Der Betreiber konnte nicht automatisch eingeladen werden. "
              "Bitte betreiber in GitHub mit Leserechten einladen.");
    EXPECT_NE(log.find("operator invitation failed: GitHub CLI meldet: HTTP 422: Validation "
                       "Failed"),
              std::string::npos)
        << log;
    // The project was still published with its one commit.
    EXPECT_EQ(remoteLog("einladung").size(), 1u);
}

TEST_F(Publish, OperatorWhoIsTheUserIsNotInvited) {
    // Differs from the login only in letter case and still counts as the user, so no invitation is
    // sent.
    cacheManifest("Octo-User");
    fs::path folder = makeProject("selbst");
    json::value result = data(publish(folder));
    EXPECT_EQ(result.at("message").as_string(), published);
    EXPECT_FALSE(result.as_object().contains("warning"));
    EXPECT_FALSE(fs::exists(stubDir() / "collaborators.log"));
}

// No manifest is cached and the template address (port 1) cannot be reached, so publishing goes
// ahead without an invitation and logs why.
TEST_F(Publish, NoManifestEverVerifiedMeansNoInvitation) {
    fs::path folder = makeProject("ohne");
    setupLog(toPath(app_->configDir));
    json::value result = data(publish(folder));
    std::string log = readText(toPath(app_->configDir) / "baulotse.log");
    EXPECT_EQ(result.at("message").as_string(), published);
    EXPECT_FALSE(result.as_object().contains("warning"));
    EXPECT_FALSE(fs::exists(stubDir() / "collaborators.log"));
    EXPECT_NE(log.find("publishing without current manifest: "), std::string::npos) << log;
    EXPECT_EQ(log.find("operator invitation"), std::string::npos) << log;
}

// ---- uploading --------------------------------------------------------------------------------

using Upload = PublishBench;

TEST_F(Upload, DescriptionRulesComeFirst) {
    fs::path folder = publishedSite();
    write(folder, "index.html", "geändert\n");
    const std::string before = head(folder);
    // 201 umlauts: 402 bytes, one character over the limit.
    std::string tooLong;
    for (int i = 0; i < 201; ++i) {
        tooLong += "ä";
    }
    // Both description rules are checked before anything is staged, so HEAD and the index stay
    // unchanged.
    EXPECT_EQ(refusal(upload(folder, tooLong)),
              "Die Beschreibung darf höchstens 200 Zeichen lang sein.");
    EXPECT_EQ(refusal(upload(folder, "Neue\tSeite")),
              "Die Beschreibung darf keine Zeilenumbrüche oder Steuerzeichen enthalten.");
    EXPECT_EQ(head(folder), before);
    EXPECT_EQ(staged(folder), "");

    // Exactly 200 characters of umlauts (400 bytes) pass.
    tooLong.resize(400);
    // resize(400) keeps 200 whole umlauts of 2 bytes each, exactly the limit.
    EXPECT_EQ(data(upload(folder, tooLong)).at("committed").as_bool(), true);
    EXPECT_EQ(gitOK(folder, {"log", "-1", "--format=%s"}), tooLong);
}

TEST_F(Upload, EmptyDescriptionAndCleanTree) {
    fs::path folder = publishedSite();
    write(folder, "index.html", "geändert\n");
    // A description of only white space becomes "Aktualisierung".
    EXPECT_EQ(data(upload(folder, " \t ")).at("committed").as_bool(), true);
    EXPECT_EQ(remoteLog("site").front(), author + "|Aktualisierung");

    // Nothing changed since the last upload: no commit, and the answer repeats the current HEAD's
    // prefix.
    json::value again = data(upload(folder, "Nichts"));
    EXPECT_EQ(again.at("committed").as_bool(), false);
    EXPECT_EQ(again.at("message"),
              "Es gab keine neuen Änderungen. Der bisherige Stand ist auf GitHub.");
    EXPECT_EQ(std::string(again.at("commit").as_string()), head(folder).substr(0, 12));
    EXPECT_EQ(remoteLog("site").size(), 2u);
}

TEST_F(Upload, FailedPushIsSentWithTheNextUpload) {
    fs::path folder = publishedSite();
    write(folder, "index.html", "geändert\n");
    // Moving the bare repository away makes the push fail after the local commit.
    fs::rename(remote("site"), root_ / "beiseite.git");
    // Git's error is passed on after the "Git meldet: " prefix, and the commit stays local.
    std::string failed = refusal(upload(folder, "Zweite Version"));
    EXPECT_TRUE(failed.starts_with("Git meldet: ")) << failed;
    EXPECT_EQ(gitOK(folder, {"log", "-1", "--format=%s"}), "Zweite Version");

    fs::rename(root_ / "beiseite.git", remote("site"));
    // With nothing new to commit, this upload still pushes the earlier commit, which becomes the
    // remote's newest.
    json::value later = data(upload(folder, "Dritte Version"));
    EXPECT_EQ(later.at("committed").as_bool(), false);
    EXPECT_EQ(remoteLog("site").front(), author + "|Zweite Version");
}

TEST_F(Upload, RefusedOffMainAndWhenNotPublished) {
    fs::path fresh = makeProject("unveroeffentlicht");
    EXPECT_EQ(refusal(upload(fresh, "Text")), notPublished);

    fs::path folder = publishedSite();
    // Off main, the upload is refused before staging: the log still holds only the first commit
    // and nothing is staged.
    gitOK(folder, {"checkout", "--quiet", "-b", "feature"});
    write(folder, "index.html", "geändert\n");
    EXPECT_EQ(refusal(upload(folder, "Text")), switchToMain);
    EXPECT_EQ(gitOK(folder, {"log", "--format=%s"}), "Erste Version aus dem Baulotsen");
    EXPECT_EQ(staged(folder), "");

    // A detached HEAD gets the same text as another branch.
    gitOK(folder, {"checkout", "--quiet", "--detach"});
    EXPECT_EQ(refusal(upload(folder, "Text")), switchToMain);
}

TEST_F(Upload, BlockedFileStopsTheUpload) {
    fs::path folder = publishedSite();
    write(folder, "index.html", "geändert\n");
    // One blocked file stops the whole upload, even though index.html alone could be uploaded.
    write(folder, ".env", "TOKEN=geheim\n");
    EXPECT_EQ(refusal(upload(folder, "Text")),
              "Aus Sicherheitsgründen wird nicht hochgeladen. Bitte diese Dateien entfernen oder "
              "in .gitignore aufnehmen: .env (Umgebungsdatei mit möglichen Zugangsdaten)");
    EXPECT_EQ(staged(folder), "");
    EXPECT_EQ(remoteLog("site").size(), 1u);
}

// ---- the change list ---------------------------------------------------------------------------

TEST_F(Publish, ChangeListCreatesTheRepositoryOnMain) {
    // The folder has no Git yet; listing changes creates a repository on main.
    fs::path folder = makeProject("ohne-git");
    write(folder, "src/app.js", "1\n");
    // Every file is new, and the entries are sorted by path.
    json::value listed = data(changes(folder));
    EXPECT_EQ(listed, json::value(json::object{
                          {"files", json::array{
                                        json::object{{"status", "neu"}, {"path", ".veltrix.json"}},
                                        json::object{{"status", "neu"}, {"path", "index.html"}},
                                        json::object{{"status", "neu"}, {"path", "src/app.js"}},
                                    }}}));
    EXPECT_EQ(gitOK(folder, {"symbolic-ref", "HEAD"}), "refs/heads/main");

    // A folder that is not registered is refused.
    EXPECT_EQ(refusal(post("/api/changes", {{"path", fromPath(root_ / "Projekte/fremd")}})),
              "Unbekanntes Projekt. Bitte die Liste aktualisieren.");
}

// ---- progress and stopping ----------------------------------------------------------------------

class Stopping : public PublishBench {
protected:
    /// Makes every push to `origin` wait `seconds` before the receiving side answers, through
    /// the user's Git configuration (the repository's own hooks never run).
    void slowPushes(const std::string& seconds) {
        // The wrapper sleeps, then runs the real receive-pack, which slows each push without
        // changing what it stores.
        const fs::path wrapper = root_ / "langsam-empfangen";
        std::ofstream(wrapper) << "#!/bin/sh\nsleep " << seconds
                               << "\nexec git receive-pack \"$@\"\n";
        fs::permissions(wrapper, fs::perms::owner_all);
        // Written to the bench's own home folder, so the setting is user-wide rather than part of
        // the repository. Appending keeps anything already there.
        std::ofstream(root_ / "home/.gitconfig", std::ios::app)
            << "[remote \"origin\"]\n\treceivepack = " << fromPath(wrapper) << "\n";
    }
    /// Pushes at full speed again.
    void fastPushes() {
        // Removes the same key again through Git, from the global config in HOME.
        gitOK(root_ / "home", {"config", "--global", "--unset", "remote.origin.receivepack"});
    }
    /// POST /api/cancel, which always answers "".
    void cancel() { EXPECT_EQ(data(server_->call("POST", "/api/cancel")), ""); }
};

TEST_F(Stopping, CancelledUploadKeepsItsCommitForTheNextUpload) {
    fs::path folder = publishedSite();
    // Five seconds leaves time to see the push step as cancellable and stop it.
    slowPushes("5");
    write(folder, "index.html", "geändert\n");
    ProgressWatch watch(*server_);
    // Runs on another thread, because the call only returns when the upload ends.
    auto pending = std::async(std::launch::async, [&] { return upload(folder, "Zweite Version"); });
    // Cancellable only becomes true during the push, so the cancel below lands after the local
    // commit.
    ASSERT_TRUE(watch.waitFor([](const ProgressState& s) { return s.cancellable; }));
    cancel();
    EXPECT_EQ(refusal(pending.get()), "Abgebrochen.");
    // The steps run in order and stop at the push step.
    const std::vector<std::string> steps = ProgressWatch::steps(watch.stop());
    EXPECT_TRUE(inOrder(steps, {"Dateien werden geprüft …", "Version wird gespeichert …",
                                "Wird zu GitHub hochgeladen …"}))
        << ::testing::PrintToString(steps);
    EXPECT_EQ(steps.back(), "Wird zu GitHub hochgeladen …");
    // Cancelling keeps the local commit: the remote still has one commit and the working tree is
    // clean.
    EXPECT_EQ(gitOK(folder, {"log", "-1", "--format=%s"}), "Zweite Version");
    EXPECT_EQ(remoteLog("site").size(), 1u);
    EXPECT_EQ(gitOK(folder, {"status", "--porcelain"}), "");

    fastPushes();
    // The next upload has nothing new to commit but sends the kept commit.
    json::value later = data(upload(folder, "Dritte Version"));
    EXPECT_EQ(later.at("committed").as_bool(), false);
    EXPECT_EQ(remoteLog("site").front(), author + "|Zweite Version");
}

TEST_F(Stopping, PublishingShowsItsStepsAndCannotBeStopped) {
    cacheManifest("betreiber");
    fs::path folder = makeProject("site");
    // A one-second delay keeps publishing running long enough for the step below to be seen.
    slowPushes("1");
    ProgressWatch watch(*server_);
    auto pending = std::async(std::launch::async, [&] { return publish(folder); });
    ASSERT_TRUE(watch.waitFor(
        [](const ProgressState& s) { return s.step == "Repository wird auf GitHub angelegt …"; }));
    // Cancelling during publishing is ignored, and publishing runs through to its invitation.
    cancel();
    EXPECT_EQ(data(pending.get()).at("message").as_string(), std::string(published) + invited);
    const std::vector<ProgressState> seen = watch.stop();
    // No progress state during publishing is cancellable.
    for (const ProgressState& state : seen) {
        EXPECT_FALSE(state.cancellable) << state.step;
    }
    const std::vector<std::string> steps = ProgressWatch::steps(seen);
    EXPECT_TRUE(
        inOrder(steps, {"Dateien werden geprüft …", "Version wird gespeichert …",
                        "Repository wird auf GitHub angelegt …", "Betreiber wird eingeladen …"}))
        << ::testing::PrintToString(steps);
    // The slowed push still arrived with the single first commit.
    EXPECT_EQ(remoteLog("site").size(), 1u);
}

} // namespace
} // namespace baulotse::test
