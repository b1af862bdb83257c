// Build status and the release request through HTTP: a real repository, the gh stand-in as
// `gh` and a recording `xdg-open` on PATH, the real POSIX desktop layer.
#include "app/app.h"
#include "base/log.h"
#include "base/text.h"
#include "commands/runner.h"
#include "internal/release/release.h"
#include "platform/os.h"
#include "projects/project_meta.h"
#include "support/fake_http_server.h"
#include "support/self_process.h"
#include "support/temp_dir.h"
#include "support/test_server.h"

#include <algorithm>
#include <array>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace baulotse {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using namespace std::chrono_literals;

// Workflow name that `run` gives by default. Runs of any other workflow do not count toward a
// release request (see the "another workflow" case).
constexpr std::string_view workflow = "App pruefen und Image bauen";
// Address prefix of a run in octo/shop, the repository of the fixture's origin remote. The tests
// append a run id to it.
constexpr std::string_view runs = "https://github.com/octo/shop/actions/runs/";

// Reads the whole file in binary mode. A missing file gives an empty string, which `openedAddress`
// relies on when nothing was opened.
std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// Creates the missing parent folders first, so files such as the stub's `runs.json` can be written
// before their folder exists.
void writeFile(const fs::path& file, std::string_view text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

/// One run as the GitHub CLI prints it.
json::value run(std::int64_t id, std::string_view url, std::string_view sha,
                std::string_view status = "completed", std::string_view conclusion = "success",
                std::string_view event = "push", std::string_view branch = "main",
                std::string_view name = workflow) {
    // Each field is one of the keys that the builds endpoint requests with `--json` (checked in
    // the first test). `displayTitle` is derived from the id, so run 10 gets "Stand 10".
    return json::object{{"databaseId", id},
                        {"status", status},
                        {"conclusion", conclusion},
                        {"url", url},
                        {"headSha", sha},
                        {"displayTitle", "Stand " + std::to_string(id)},
                        {"createdAt", "2026-12-15T10:00:00Z"},
                        {"event", event},
                        {"headBranch", branch},
                        {"workflowName", name}};
}

// Each test gets its own temporary root holding the `bin` folder, the stub data folder, the file
// `xdg-open` writes and a Git repository "shop". The repository has one commit and its origin
// points at github.com/octo/shop. It is registered with the app before any request.
class Builds : public ::testing::Test {
protected:
    void SetUp() override {
        // `gh` is the stand-in, `xdg-open` writes the address it was given to a file.
        fs::create_directories(bin_);
        // The stub script from the source tree is linked as `gh`, so the app's GitHub CLI calls
        // reach it. The tests steer it through files in `stub_`, such as `runs.json`,
        // `run-log-<id>.txt` and `fail-*`, and read back its `calls.log`.
        fs::create_symlink(fs::path(BAULOTSE_SOURCE_DIR) / "tests/support/gh-stub", bin_ / "gh");
        // The script writes to a `.tmp` file and renames it afterwards. `openedAddress` polls for
        // the final name, so it never reads a half-written address.
        writeFile(bin_ / "xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > '" + fromPath(opened_) +
                                         ".tmp' && mv '" + fromPath(opened_) + ".tmp' '" +
                                         fromPath(opened_) + "'\n");
        // Without the execute bit the shell could not run the script from PATH.
        fs::permissions(bin_ / "xdg-open", fs::perms::owner_all);
        savedPath_ = os::getEnv("PATH");
        savedStub_ = os::getEnv("GH_STUB_DIR");
        // PATH holds only the test `bin` and the system folders, so `gh` and `xdg-open` resolve to
        // the files above and not to copies installed elsewhere.
        testing::setEnvironment("PATH", fromPath(bin_) + ":/usr/bin:/bin");
        testing::setEnvironment("GH_STUB_DIR", fromPath(stub_));
        // Account the stub reports for the signed-in user.
        writeFile(stub_ / "account.json", R"({"login":"octo","id":4711})");

        // The template address points at `templates_`, so any manifest refresh fails.
        // `useManifest` fills the cache beforehand, so the app does not have to fetch one.
        app_ = test::makeTestApp(fromPath(root_ / "user"), nullptr, templates_.url("/"));
        server_ = std::make_unique<test::TestServer>(*app_);
        // The default operator address. It appears in the mailto link and in the image-step
        // advice.
        useManifest("freigabe@example.com");

        fs::create_directories(project_);
        writeFile(
            project_ / ".veltrix.json",
            marshalProjectMeta({.version = 1, .project = "shop", .templateVersion = "1.2.0"}));
        writeFile(project_ / "index.html", "<p>Hallo</p>\n");
        gitOK({"init", "--quiet", "--initial-branch=main"});
        gitOK({"config", "user.name", "Test"});
        gitOK({"config", "user.email", "test@example.invalid"});
        gitOK({"add", "--all"});
        gitOK({"commit", "--quiet", "--message", "Erster Stand"});
        gitOK({"remote", "add", "origin", "https://github.com/octo/shop.git"});
        // HEAD of the single commit. Runs must carry this sha to count for the release request.
        head_ = gitOK({"rev-parse", "HEAD"});
        // Requests name the project by this folder. A folder that was never added is refused as an
        // unknown project.
        ASSERT_TRUE(app_->registry.add(folder()));
    }
    // Puts back the PATH and GH_STUB_DIR values saved in SetUp, so later tests in the same process
    // see the original environment.
    void TearDown() override {
        testing::setEnvironment("PATH", savedPath_);
        testing::setEnvironment("GH_STUB_DIR", savedStub_);
    }

    std::string folder() const { return fromPath(project_); }
    // Uses EXPECT rather than ASSERT, so a failing Git call is reported but the test goes on. The
    // output is returned even then.
    std::string gitOK(const std::vector<std::string>& args) {
        auto result = git(*app_, ctx_, folder(), args);
        EXPECT_TRUE(result.ok()) << result.error->message();
        return result.output;
    }

    /// A verified manifest in the cache, fresh, with the operator's address (none if empty).
    void useManifest(const std::string& email) {
        // Manifest fields the release code reads: the domain for the requested address and the
        // operator email for mail.
        auto m = std::make_shared<release::Manifest>();
        m->Schema = 1;
        m->Published = *release::Timestamp::Parse("2026-12-01T09:00:00Z");
        m->Domain = "apps.example.com";
        m->OperatorEmail = email;
        // The cache is shared with the server threads, so it is written only under `cacheMu`.
        // Setting `cachedAt` to now makes the entry count as fresh.
        std::lock_guard lock(app_->cacheMu);
        app_->cached = m;
        app_->cachedAt = std::chrono::steady_clock::now();
    }
    // Whatever is written here is what the stub prints for `run list`.
    void setRuns(const json::array& list) { writeFile(stub_ / "runs.json", json::serialize(list)); }

    // Every request is made for the fixture's project, because `path` is set here and overrides
    // any `path` in the body. Tests that need another folder call `server_->call` directly.
    test::HttpReply post(std::string_view path, json::object body) {
        body["path"] = folder();
        return server_->call("POST", std::string(path), json::serialize(body));
    }
    /// What `xdg-open` was given, waiting for it up to 20 seconds; empty if nothing came.
    std::string openedAddress() {
        // Polls 400 times at 50 ms, which makes up to 20 seconds. The wait is needed because the
        // mail program is started and not awaited. The loop ends early as soon as the file exists.
        for (int i = 0; i < 400 && !fs::exists(opened_); ++i) {
            std::this_thread::sleep_for(50ms);
        }
        return readFile(opened_);
    }

    /// The request text for the run `url` of the current HEAD.
    std::string expectedText(const std::string& url) const {
        // The template has a fixed wording. Only the run address and the HEAD sha vary.
        return "Hallo,\n"
               "\n"
               "bitte prüfe und veröffentliche folgende Version:\n"
               "\n"
               "Projekt: shop\n"
               "Gewünschte Adresse: https://shop.apps.example.com\n"
               "Repository: https://github.com/octo/shop\n"
               "Erfolgreicher Build: " +
               url + "\nCommit: " + head_ +
               "\n"
               "\n"
               "Der Image-Verweis (sha256) steht in der Zusammenfassung des Builds.\n"
               "\n"
               "Danke!";
    }

    // Declared before the paths below so that it is constructed first. Members are initialised in
    // declaration order, and `bin_` through `project_` all derive from it.
    test::TempDir root_;
    fs::path bin_ = root_ / "bin";
    fs::path stub_ = root_ / "gh";
    fs::path opened_ = root_ / "xdg-open.txt";
    fs::path project_ = root_ / "shop";
    std::optional<std::string> savedPath_;
    std::optional<std::string> savedStub_;
    testing::FakeHttpServer templates_; // answers 404 to everything
    // `server_` is declared after `app_` and keeps a reference to it. Reverse destruction order
    // therefore tears the server down first.
    std::unique_ptr<App> app_;
    std::unique_ptr<test::TestServer> server_;
    Context ctx_ = Context::background();
    std::string head_;
};

TEST_F(Builds, KeepsOnlyRunsOfThisRepositoryInTheirOrder) {
    json::value extra = run(3, std::string(runs) + "3", head_);
    extra.as_object()["attempt"] = 2; // keys the page does not use are ignored
    extra.as_object()["jobs"] = json::array{json::object{{"name", "build"}}};
    // Offset time with a fractional second. The expected output below shows it returned as
    // "…11:00:00.5+01:00": the time is kept, but the trailing zeros of the fraction are gone.
    extra.as_object()["createdAt"] = "2026-12-15T11:00:00.500+01:00";
    setRuns(json::array{
        run(5, std::string(runs) + "5", head_, "in_progress", ""),
        run(9, "https://github.com/octo/shopping/actions/runs/9", head_),
        run(8, "https://github.com/OCTO/shop/actions/runs/8", head_),
        run(7, "http://github.com/octo/shop/actions/runs/7", head_),
        run(6, "https://github.com/octo/shop/actions/6", head_),
        extra,
        run(2, "https://github.com/other/shop/actions/runs/2", head_),
    });
    json::value got = data(post("/api/builds", {}));

    // The extra keys of run 3 do not appear in the reply, so only the ten listed fields are passed
    // through.
    json::value first = run(5, std::string(runs) + "5", head_, "in_progress", "");
    json::value second = run(3, std::string(runs) + "3", head_);
    second.as_object()["createdAt"] = "2026-12-15T11:00:00.5+01:00";
    EXPECT_EQ(got, json::value({{"runs", json::array{first, second}},
                                {"head", head_},
                                {"actions_url", "https://github.com/octo/shop/actions"}}));
    // The stub's call log shows the list is limited to 8 runs of octo/shop and asks for exactly
    // the ten fields above.
    EXPECT_NE(readFile(stub_ / "calls.log")
                  .find("run list --repo octo/shop --limit 8 --json databaseId,status,conclusion,"
                        "url,headSha,displayTitle,createdAt,event,headBranch,workflowName\n"),
              std::string::npos);
}

// An empty list is an answer, not an error. The actions address is built from the origin remote,
// not from any run.
TEST_F(Builds, ZeroRunsStillGiveTheActionsAddress) {
    setRuns(json::array{});
    EXPECT_EQ(data(post("/api/builds", {})),
              json::parse(R"({"runs":[],"head":")" + head_ +
                          R"(","actions_url":"https://github.com/octo/shop/actions"})"));
}

// Each malformed stub output gives the same refusal on both endpoints: non-JSON, an object instead
// of an array, an id as a string or fraction, a non-string status, an unparsable time, or trailing
// text. The release request therefore reads the list the same way.
TEST_F(Builds, FailuresOfTheRunList) {
    const std::string unexpected = "Technischer Fehler: unerwartete Antwort von GitHub";
    const std::array<std::pair<std::string_view, std::string>, 7> cases{{
        {"no JSON", unexpected},
        {R"({"runs":[]})", unexpected},
        {R"([{"databaseId":"5"}])", unexpected},
        {R"([{"databaseId":5.5}])", unexpected},
        {R"([{"status":7}])", unexpected},
        {R"([{"createdAt":"gestern"}])", unexpected},
        {"[] trailing", unexpected},
    }};
    for (const auto& [output, message] : cases) {
        SCOPED_TRACE(output);
        writeFile(stub_ / "runs.json", output);
        EXPECT_EQ(refusal(post("/api/builds", {})), message);
        EXPECT_EQ(refusal(post("/api/release-request", {{"mail", false}})), message);
    }

    // With this file the stub fails the list call. The refusal passes its text through after
    // "GitHub CLI meldet: ".
    writeFile(stub_ / "fail-run-list", "HTTP 401: Bad credentials");
    EXPECT_EQ(refusal(post("/api/builds", {})), "GitHub CLI meldet: HTTP 401: Bad credentials");
}

// A non-GitHub origin and a missing origin give the same refusal, for the build status and for the
// release request.
TEST_F(Builds, UnpublishedProjectAndUnknownFolder) {
    gitOK({"remote", "set-url", "origin", "https://gitlab.com/octo/shop.git"});
    const std::string unpublished = "Bitte das Projekt zuerst auf GitHub veröffentlichen.";
    EXPECT_EQ(refusal(post("/api/builds", {})), unpublished);
    EXPECT_EQ(refusal(post("/api/release-request", {{"mail", true}})), unpublished);
    gitOK({"remote", "remove", "origin"});
    EXPECT_EQ(refusal(post("/api/builds", {})), unpublished);

    // The temporary root itself was never registered, so it is unknown. The empty call log shows
    // the project is checked before `gh` is asked.
    auto unknown =
        server_->call("POST", "/api/builds", json::serialize(json::object{{"path", root_.path()}}));
    EXPECT_EQ(refusal(unknown), "Unbekanntes Projekt. Bitte die Liste aktualisieren.");
    EXPECT_FALSE(fs::exists(stub_ / "calls.log")); // GitHub was never asked
}

// The release request names the first successful run of HEAD in list order, which is 10. Newer run
// 12 still running and newer run 11 that failed do not block it, and older success 4 is passed
// over.
TEST_F(Builds, ReleaseRequestTakesTheSuccessfulBuildOfHead) {
    // A newer run of HEAD still runs; an older one succeeded and is the one named.
    setRuns(json::array{
        run(12, std::string(runs) + "12", head_, "in_progress", ""),
        run(11, std::string(runs) + "11", head_, "completed", "failure"),
        run(10, std::string(runs) + "10", head_),
        run(4, std::string(runs) + "4", head_),
    });
    json::value got = data(post("/api/release-request", {{"mail", false}}));
    const std::string text = expectedText(std::string(runs) + "10");
    EXPECT_EQ(got, json::value({{"text", text}, {"can_mail", true}}));
    // All 12 line breaks come from the fixed template: 8 before the sha and 4 after it. The count
    // therefore also shows that `head_` carries no trailing newline.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 12);
    EXPECT_FALSE(fs::exists(opened_)); // no mail program without `mail`
}

// Only runs that were pushes to main, of the workflow `workflow`, for the HEAD sha and in this
// repository count. With no such success, a queued or running candidate gives `running`; otherwise
// the answer is `none`. A run on dev that is still running does not count as pending.
TEST_F(Builds, OnlyPushesOfTheWorkflowOnMainCount) {
    const std::string running =
        "Der Build für den aktuellen Stand läuft noch. Bitte in ein paar Minuten erneut versuchen.";
    const std::string none = "Für den aktuellen Stand gibt es noch keinen erfolgreichen Build. "
                             "Bitte Änderungen hochladen und unter „Build-Status“ prüfen.";
    const std::string other = "0123456789abcdef0123456789abcdef01234567";
    const std::string url = std::string(runs) + "1";
    struct Case {
        const char* what;
        json::array list;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"no runs", {}, none},
        {"the only candidate failed", {run(1, url, head_, "completed", "failure")}, none},
        {"cancelled and still queued",
         {run(1, url, head_, "completed", "cancelled"), run(2, url, head_, "queued", "")},
         running},
        {"another commit", {run(1, url, other)}, none},
        {"another workflow",
         {run(1, url, head_, "completed", "success", "push", "main", "CI")},
         none},
        {"a pull request",
         {run(1, url, head_, "completed", "success", "pull_request", "main")},
         none},
        {"another branch", {run(1, url, head_, "completed", "success", "push", "dev")}, none},
        {"another branch still running",
         {run(1, url, head_, "in_progress", "", "push", "dev")},
         none},
        {"a run of another repository",
         {run(1, "https://github.com/octo/andere/actions/runs/1", head_)},
         none},
    };
    // The same fixture is reused across cases. Each case replaces `runs.json`, so nothing carries
    // over from the one before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setRuns(c.list);
        EXPECT_EQ(refusal(post("/api/release-request", {{"mail", false}})), c.message);
    }
}

// An uncommitted file still yields the request for HEAD's build, with a warning added. After a new
// local commit, HEAD is a sha no run carries, so the answer becomes "no successful build".
TEST_F(Builds, UnpushedCommitsAndUncommittedFiles) {
    setRuns(json::array{run(1, std::string(runs) + "1", head_)});
    writeFile(project_ / "neu.html", "neu");
    json::value got = data(post("/api/release-request", {{"mail", false}}));
    EXPECT_EQ(got, json::value({{"text", expectedText(std::string(runs) + "1")},
                                {"can_mail", true},
                                {"warning", "Es gibt lokale Änderungen, die noch nicht "
                                            "hochgeladen sind. Die Anfrage bezieht sich auf den "
                                            "hochgeladenen Stand."}}));

    gitOK({"add", "--all"});
    gitOK({"commit", "--quiet", "--message", "Noch nicht hochgeladen"});
    EXPECT_EQ(refusal(post("/api/release-request", {{"mail", false}})),
              "Für den aktuellen Stand gibt es noch keinen erfolgreichen Build. Bitte Änderungen "
              "hochladen und unter „Build-Status“ prüfen.");
}

// The link is percent-encoded byte by byte. For example "," becomes %2C, a line break %0A, "/"
// %2F, "(" %28 and "!" %21, and the UTF-8 "ü" becomes %C3%BC. ":" stays as it is, and the hex sha
// needs no encoding. The subject "Freigabeanfrage: shop" is encoded the same way.
TEST_F(Builds, MailLinkReachesTheMailProgramByteForByte) {
    setRuns(json::array{run(101, std::string(runs) + "101", head_)});
    json::value got = data(post("/api/release-request", {{"mail", true}}));
    EXPECT_EQ(got.at("text"), json::value(expectedText(std::string(runs) + "101")));
    EXPECT_EQ(got.at("can_mail"), json::value(true));
    EXPECT_EQ(openedAddress(),
              "mailto:freigabe@example.com?subject=Freigabeanfrage:%20shop&body="
              "Hallo%2C%0A%0Abitte%20pr%C3%BCfe%20und%20ver%C3%B6ffentliche%20folgende%20"
              "Version:%0A%0AProjekt:%20shop%0AGew%C3%BCnschte%20Adresse:%20https:%2F%2F"
              "shop.apps.example.com%0ARepository:%20https:%2F%2Fgithub.com%2Focto%2Fshop%0A"
              "Erfolgreicher%20Build:%20https:%2F%2Fgithub.com%2Focto%2Fshop%2Factions%2Fruns"
              "%2F101%0ACommit:%20" +
                  head_ +
                  "%0A%0ADer%20Image-Verweis%20%28sha256%29%20steht%20in%20der%20"
                  "Zusammenfassung%20des%20Builds.%0A%0ADanke%21");
}

// Without an operator address, `can_mail` is false and a mail request is refused. The empty
// `opened_` file check shows `xdg-open` was never started.
TEST_F(Builds, MailWithoutAnAddress) {
    useManifest("");
    setRuns(json::array{run(1, std::string(runs) + "1", head_)});
    EXPECT_EQ(data(post("/api/release-request", {{"mail", false}})).at("can_mail"),
              json::value(false));
    EXPECT_EQ(refusal(post("/api/release-request", {{"mail", true}})),
              "Es ist keine E-Mail-Adresse für Freigaben hinterlegt.");
    EXPECT_FALSE(fs::exists(opened_));
}

// With the cache an hour old the app tries to refresh it. `templates_` answers 404, so the refresh
// fails. The old manifest is still used, and the failure is written to the log instead of refusing
// the request.
TEST_F(Builds, StaleManifestThatCannotBeRefreshedStillNamesTheAddress) {
    // Logging is pointed at the app's config folder so that the log line can be read back below.
    setupLog(toPath(app_->configDir));
    {
        std::lock_guard lock(app_->cacheMu);
        app_->cachedAt = std::chrono::steady_clock::now() - std::chrono::hours(1);
    }
    setRuns(json::array{run(1, std::string(runs) + "1", head_)});
    EXPECT_EQ(data(post("/api/release-request", {{"mail", false}})).at("can_mail"),
              json::value(true));
    EXPECT_NE(readFile(toPath(app_->configDir) / "baulotse.log")
                  .find("release request without current manifest: Der Vorlagen-Server ist "
                        "nicht erreichbar."),
              std::string::npos);
}

// ---- why a build failed -------------------------------------------------------------------

/// The advice texts of the build log, by the kind of the first failed step.
const std::string checkAdvice =
    "Die Prüfung deines Projekts hat einen Fehler gefunden: Klicke bei deinem Projekt auf "
    "„Prüfen & bauen“, dann zeigt dein Computer denselben Fehler, und du kannst ihn in VS Code "
    "beheben.";
// Shared start of both image-step advices. The operator sentence is appended per case, which is
// why the text ends mid-sentence.
const std::string imageAdvice = "Dein Projekt hat die Prüfung bestanden, aber beim Bauen des "
                                "Images ging etwas schief: Das sollte sich dein Betreiber "
                                "ansehen, bitte ";
const std::string otherAdvice = "In diesem Schritt ging etwas schief: Lies die Meldungen unten, "
                                "öffne dein Projekt mit „In VS Code öffnen“ und korrigiere dort "
                                "die genannte Stelle.";

// The stub prints the failed log as "job<TAB>step<TAB>time text" lines. The reply drops the
// leading byte-order mark, the timestamps and the terminal colour codes. It groups consecutive
// lines by job and step, in order of appearance. The first failed step, "Pruefen und bauen",
// selects `checkAdvice`.
TEST_F(Builds, BuildLogGroupsTheFailedStepsOfTheRun) {
    writeFile(stub_ / "run-log-9000000001.txt",
              "pruefen-und-bauen\tPruefen und bauen\t\xEF\xBB\xBF"
              "2026-12-15T10:11:12.1234567Z ##[group]Run npm ci\n"
              "pruefen-und-bauen\tPruefen und bauen\t2026-12-15T10:11:40.0000000Z \x1b[31m"
              "FAIL\x1b[39m src/main.test.js > zeigt „Hallo“\n"
              "pruefen-und-bauen\tPruefen und bauen\t2026-12-15T10:11:41.0000000Z ##[error]"
              "Process completed with exit code 1.\n"
              "pruefen-und-bauen\tPost Run actions/checkout@v4\t2026-12-15T10:11:42.0000000Z "
              "Cleaning up orphan processes\n");
    json::value got = data(post("/api/build-log", {{"run", 9000000001}}));
    EXPECT_EQ(got, json::parse(R"({"failed":[
        {"job":"pruefen-und-bauen","step":"Pruefen und bauen","lines":["##[group]Run npm ci",
         "FAIL src/main.test.js > zeigt „Hallo“","##[error]Process completed with exit code 1."]},
        {"job":"pruefen-und-bauen","step":"Post Run actions/checkout@v4",
         "lines":["Cleaning up orphan processes"]}],"advice":")" +
                               checkAdvice + R"("})"));
    EXPECT_NE(
        readFile(stub_ / "calls.log").find("run view 9000000001 --repo octo/shop --log-failed\n"),
        std::string::npos);
}

// Only the first failed step picks the advice. "Image bauen" comes first in `log`, so a later
// "Pruefen und bauen" is ignored. Whether the image advice names an address depends on the
// manifest set for each case.
TEST_F(Builds, BuildLogAdviceFollowsTheFirstFailedStep) {
    const std::string log = "bauen\tImage bauen\t2026-12-15T10:11:12Z ERROR: failed to push\n"
                            "bauen\tPruefen und bauen\t2026-12-15T10:11:13Z später\n";
    struct Case {
        const char* what;
        std::string output;
        std::string email;
        std::string advice;
    };
    const std::vector<Case> cases = {
        {"an image step, the operator's address known", log, "freigabe@example.com",
         imageAdvice + "schreib an freigabe@example.com und schick den Link zu diesem Build mit."},
        {"an image step, no address", log, "",
         imageAdvice + "schick ihm den Link zu diesem Build."},
        {"another step", "bauen\tRun actions/checkout@v4\t2026-12-15T10:11:12Z fatal\n",
         "freigabe@example.com", otherAdvice},
        {"no failed step", "", "freigabe@example.com",
         "Dieser Build hat keine fehlgeschlagenen Schritte gemeldet."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        useManifest(c.email);
        writeFile(stub_ / "run-log-77.txt", c.output);
        json::value got = data(post("/api/build-log", {{"run", 77}}));
        EXPECT_EQ(got.at("advice"), json::value(c.advice));
        // The list of failed steps is empty exactly when the log text is empty.
        EXPECT_EQ(got.at("failed").as_array().empty(), c.output.empty());
    }
}

TEST_F(Builds, BuildLogRefusals) {
    // Only a positive whole JSON integer is accepted as a run id. 7e0 is a number with an exponent
    // and is refused. So is 18446744073709551615, the largest unsigned 64-bit value, along with
    // strings, booleans, arrays, null and a missing key.
    for (const char* body : {R"({"run":0})", R"({"run":-5})", R"({"run":1.5})", R"({"run":7e0})",
                             R"({"run":"77"})", R"({"run":true})", R"({"run":[77]})",
                             R"({"run":null})", R"({})", R"({"run":18446744073709551615})"}) {
        SCOPED_TRACE(body);
        json::object request = json::parse(body).as_object();
        EXPECT_EQ(refusal(post("/api/build-log", request)), "Unbekannter Build.");
    }
    // An unknown key makes the whole body invalid, with a message other than "unknown build".
    EXPECT_EQ(refusal(post("/api/build-log", {{"run", 77}, {"job", 1}})), "Ungültige Anfrage.");
    EXPECT_FALSE(fs::exists(stub_ / "calls.log")); // GitHub was never asked

    // The project and its repository are resolved as for the build status.
    EXPECT_EQ(
        refusal(server_->call("POST", "/api/build-log",
                              json::serialize(json::object{{"path", root_.path()}, {"run", 77}}))),
        "Unbekanntes Projekt. Bitte die Liste aktualisieren.");
    gitOK({"remote", "remove", "origin"});
    EXPECT_EQ(refusal(post("/api/build-log", {{"run", 77}})),
              "Bitte das Projekt zuerst auf GitHub veröffentlichen.");
    EXPECT_FALSE(fs::exists(stub_ / "calls.log"));
}

// No `run-log-77.txt` exists yet, and the stub answers as GitHub does for a missing run.
// Afterwards `fail-run-view` takes precedence over the existing log, and its text is passed
// through.
TEST_F(Builds, BuildLogClientErrors) {
    EXPECT_EQ(
        refusal(post("/api/build-log", {{"run", 77}})),
        "GitHub CLI meldet: failed to get run: HTTP 404: Not Found "
        "(https://api.github.com/repos/octo/shop/actions/runs/77?exclude_pull_requests=true)");
    writeFile(stub_ / "run-log-77.txt", "x\ty\tz\n");
    writeFile(stub_ / "fail-run-view", "run 77 is still in progress; logs will be available when "
                                       "it is complete");
    EXPECT_EQ(refusal(post("/api/build-log", {{"run", 77}})),
              "GitHub CLI meldet: run 77 is still in progress; logs will be available when it is "
              "complete");
}

} // namespace
} // namespace baulotse
