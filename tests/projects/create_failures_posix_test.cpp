// Every way project creation can fail or be stopped, through HTTP, and what each leaves on
// the disk; and what it reports while it runs.
#include "app/app.h"
#include "base/text.h"
#include "support/fake_http_server.h"
#include "support/progress_watch.h"
#include "support/recording_platform.h"
#include "support/signed_manifest.h"
#include "support/temp_dir.h"
#include "support/test_server.h"
#include "support/zip_fixtures.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace baulotse {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using templatezip::testing::File;
using templatezip::testing::RawEntry;

// The template's package.json, carrying the placeholder name the app replaces. Doubling this text,
// as one of the archive cases does, gives something that is no longer a single JSON value, so
// package.json is refused.
const std::string packageJSON =
    "{\n  \"name\": \"veltrix-template\",\n  \"version\": \"0.1.0\"\n}\n";
// The matching lock file. It names the package twice, at the top and under packages[""]. A lock
// file without "packages" is refused as an unexpected format.
const std::string packageLock =
    "{\n  \"name\": \"veltrix-template\",\n  \"packages\": {\n    \"\": "
    "{\n      \"name\": \"veltrix-template\"\n    }\n  }\n}\n";

/// A template's files: the four every template needs, plus `extra`.
std::vector<File> templateFiles(std::string package = packageJSON, std::string lock = packageLock,
                                std::vector<File> extra = {}) {
    // The two package files come from the parameters, so a case can swap either for broken text
    // while every other file stays valid.
    std::vector<File> files = {
        {"package.json", std::move(package)},
        {"package-lock.json", std::move(lock)},
        {"Dockerfile", "FROM node:24\n"},
        {".github/workflows/build.yml", "name: App pruefen und Image bauen\n"},
        {"src/index.js", "console.log('hallo');\n"},
    };
    // Extra entries go after the defaults, so a bad path or a clashing marker file ends up in an
    // otherwise normal archive.
    files.insert(files.end(), extra.begin(), extra.end());
    return files;
}

// These archive bytes are what serve() hashes, sizes and signs, so any change to them has to
// happen after this call.
std::string zipOf(const std::vector<File>& files) {
    return templatezip::testing::libzipArchive(files);
}

/// Names directly in `dir`.
std::vector<std::string> entries(const fs::path& dir) {
    // Lists only the top level, not the subfolders. The order is whatever the directory yields, so
    // callers compare it only with an empty list or a single name.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.push_back(fromPath(entry.path().filename()));
    }
    return names;
}

// Each test gets a temporary root, a fake template server, a signer whose public key the app
// trusts, and a recording platform. An HTTP test server sits in front of the app. SetUp publishes
// a valid template, so a test that never calls serve() can still create a project.
class CreateFailures : public ::testing::Test {
protected:
    void SetUp() override {
        // The parent has to exist so that failures can be checked as "nothing was left in it".
        fs::create_directories(parent_);
        platform_.tools["git"] = "/usr/bin/git";
        platform_.path = "/usr/bin:/bin";
        // The app keeps its user data under root_/user and fetches templates from the fake server.
        app_ = test::makeTestApp(fromPath(root_ / "user"), &platform_, templates_.url("/"));
        // The key is set before the server is built, so every request checks against the signer_
        // key.
        app_->publicKey = signer_.publicKey();
        server_ = std::make_unique<test::TestServer>(*app_);
        serve(zipOf(templateFiles()));
    }

    /// Publishes `archive` as the current template, signed by `signer`.
    void serve(const std::string& archive, const testing::TestSigner* signer = nullptr,
               std::string served = {}) {
        // The manifest always describes `archive`: its hash and size come from it. The envelope is
        // signed by `signer`, or by the trusted signer_ if none is given.
        testing::ManifestFields fields;
        fields.templateSHA256 = testing::sha256Hex(archive);
        fields.templateSize = static_cast<std::int64_t>(archive.size());
        testing::FakeResponse manifest;
        manifest.body = (signer ? *signer : signer_).envelope(testing::manifestDocument(fields));
        templates_.route("/manifest.json", manifest);
        testing::FakeResponse download;
        // A non-empty `served` sends other bytes than the manifest promised, which simulates
        // damage in transit.
        download.body = served.empty() ? archive : served;
        // The archive is served under the file name ManifestFields gives by default. The manifest
        // refers to that same name.
        templates_.route("/" + fields.templateFile, download);
    }

    /// Serves `archive` in `pieces` pieces with `pause` after each, as a slow line would.
    void serveSlowly(const std::string& archive, std::size_t pieces,
                     std::chrono::milliseconds pause) {
        // serve() runs first so the manifest matches `archive`. The route below then replaces only
        // the download.
        serve(archive);
        testing::FakeResponse slow;
        slow.body = archive;
        // Rounding up means `pieces` chunks cover the whole archive. For example, 1000 bytes in 8
        // pieces gives chunks of 126 bytes: seven of 126 and a last one of 118.
        slow.chunk = archive.size() / pieces + 1;
        slow.pause = pause;
        templates_.route("/" + testing::ManifestFields{}.templateFile, slow);
    }
    /// Git behind a script that first waits `seconds`.
    void slowGit(const std::string& seconds) {
        // The script sleeps, then execs the real git with the same arguments. This keeps the Git
        // step running long enough to be seen or cancelled.
        const fs::path script = root_ / "langsames-git";
        std::ofstream(script) << "#!/bin/sh\nsleep " << seconds << "\nexec /usr/bin/git \"$@\"\n";
        // Owner read, write and execute, so the app can run the script as a tool.
        fs::permissions(script, fs::perms::owner_all);
        platform_.tools["git"] = fromPath(script);
    }
    /// A template of about 200 KiB that does not compress.
    static std::string bulkyArchive() {
        // Random noise keeps the archive at roughly 200 KiB after compression, so the download
        // takes many chunks.
        std::string noise(200 * 1024, '\0');
        // A fixed seed gives the same bytes on every run.
        std::uint32_t x = 2463534242u;
        for (char& c : noise) {
            // A 32-bit xorshift step. Each byte takes the low 8 bits of the state.
            x ^= x << 13, x ^= x >> 17, x ^= x << 5;
            c = static_cast<char>(x);
        }
        return zipOf(templateFiles(packageJSON, packageLock, {{"public/bild.bin", noise}}));
    }

    test::HttpReply create(const std::string& parent, const std::string& name) {
        return server_->call("POST", "/api/create",
                             json::serialize(json::object{{"parent", parent}, {"name", name}}));
    }
    // The registry file exists only after something has been written to it. Its absence shows that
    // no failed attempt registered anything.
    bool registryWritten() const { return fs::exists(toPath(app_->registry.path)); }
    std::string parent() const { return fromPath(parent_); }

    // root_ must be declared before parent_, whose initializer uses it. server_ is declared after
    // app_, so the server is destroyed first while it still refers to *app_.
    test::TempDir root_;
    fs::path parent_ = root_ / "Orte";
    testing::FakeHttpServer templates_;
    testing::TestSigner signer_;
    testing::RecordingPlatform platform_;
    std::unique_ptr<App> app_;
    std::unique_ptr<test::TestServer> server_;
};

// In these cases the name check comes before the place check. An empty parent with "Mein-Shop" or
// "lpt1" gets the name message, not the missing-place one. "Projekte" is refused as a place
// because it is relative.
TEST_F(CreateFailures, RefusedInputWritesNothingAndAsksNoServer) {
    const std::string rule = "Bitte 3–40 Zeichen verwenden: Kleinbuchstaben, Zahlen und einzelne "
                             "Bindestriche, beginnend mit einem Buchstaben.";
    const std::string reserved = "Dieser Name ist reserviert. Bitte einen anderen Namen wählen.";
    const std::string place = "Bitte einen Speicherort auswählen.";
    struct Case {
        std::string parent;
        std::string name;
        std::string message;
    };
    const Case cases[] = {
        {parent(), "ab", rule},           {"", "Mein-Shop", rule}, {parent(), "a--b", rule},
        {parent(), "www", reserved},      {"", "lpt1", reserved},  {"", "mein-shop", place},
        {"Projekte", "mein-shop", place},
    };
    for (const auto& [where, name, message] : cases) {
        EXPECT_EQ(refusal(create(where, name)), message) << where << " " << name;
    }
    // No request reached the template server, so every refusal happens before any download.
    EXPECT_TRUE(templates_.requests().empty());
    EXPECT_TRUE(entries(parent_).empty());
    EXPECT_FALSE(registryWritten());
}

TEST_F(CreateFailures, UnreachableTemplateServerLeavesTheDefaultParentUncreated) {
    // A port nobody listens on: the fake server's, after it has gone.
    std::string gone;
    {
        // The server is destroyed at the end of this block. Its URL then points to a port that
        // nothing listens on.
        testing::FakeHttpServer closed;
        gone = closed.url("/");
    }
    // A separate app under root_/offline, so it does not share the fixture's default parent.
    auto offline = test::makeTestApp(fromPath(root_ / "offline"), &platform_, gone);
    test::TestServer offlineServer(*offline);
    auto reply = offlineServer.call(
        "POST", "/api/create",
        json::serialize(json::object{{"parent", defaultParent(*offline)}, {"name", "mein-shop"}}));
    EXPECT_TRUE(refusal(reply).starts_with(
        "Der Vorlagen-Server ist nicht erreichbar. Bitte Internetverbindung prüfen."))
        << reply.body;
    // The default parent is made only after the template has been fetched.
    EXPECT_FALSE(fs::exists(toPath(defaultParent(*offline))));
}

TEST_F(CreateFailures, UnverifiedOrDamagedTemplateWritesNothing) {
    const std::string archive = zipOf(templateFiles());
    testing::TestSigner stranger;
    // The envelope is signed by a key the app does not trust, so verification fails even though
    // hash and size match.
    serve(archive, &stranger);
    EXPECT_EQ(refusal(create(defaultParent(*app_), "mein-shop")),
              "Die Vorlage konnte nicht als echt bestätigt werden und wird aus "
              "Sicherheitsgründen nicht verwendet.");

    std::string altered = archive;
    // Flips one bit in the middle. The manifest still carries the hash of `archive`, so the
    // download fails the hash check.
    altered[altered.size() / 2] ^= 1;
    serve(archive, nullptr, altered);
    EXPECT_EQ(refusal(create(defaultParent(*app_), "mein-shop")),
              "Die heruntergeladene Vorlage ist beschädigt oder wurde verändert. Bitte später "
              "erneut versuchen.");
    EXPECT_FALSE(fs::exists(toPath(defaultParent(*app_))));
    EXPECT_FALSE(registryWritten());
}

TEST_F(CreateFailures, DefaultParentIsMadeWithItsParents) {
    // None of root_/neu/zuhause exists yet. The default parent is the home folder's "Projekte",
    // and the whole chain is created. The trailing slash is accepted.
    app_->home = fromPath(root_ / "neu/zuhause");
    auto reply = create(defaultParent(*app_) + "/", "mein-shop");
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_TRUE(fs::exists(root_ / "neu/zuhause/Projekte/mein-shop/.veltrix.json"));
}

TEST_F(CreateFailures, DefaultParentThatCannotBeMade) {
    // A regular file at the home path, so no folder can be made beneath it.
    std::ofstream(root_ / "zuhause") << "a file where the home folder should be";
    app_->home = fromPath(root_ / "zuhause");
    EXPECT_EQ(refusal(create(defaultParent(*app_), "mein-shop")),
              "Der Ordner " + fromPath(root_ / "zuhause/Projekte") +
                  " konnte nicht angelegt werden.");
}

TEST_F(CreateFailures, ParentThatIsMissingOrAFile) {
    // The trailing slash is left out of the message, and a regular file is reported as missing in
    // the same way as a path that does not exist.
    EXPECT_EQ(refusal(create(parent() + "/fehlt/", "mein-shop")),
              "Der Speicherort " + parent() + "/fehlt existiert nicht.");
    std::ofstream(parent_ / "datei") << "x";
    EXPECT_EQ(refusal(create(parent() + "/datei", "mein-shop")),
              "Der Speicherort " + parent() + "/datei existiert nicht.");
    EXPECT_EQ(entries(parent_), std::vector<std::string>{"datei"});
}

// A file with the name counts as taken, just like a folder, and gets the same "Ordner" wording.
TEST_F(CreateFailures, ExistingEntryOfThatNameIsLeftAlone) {
    const std::string taken = "Dort gibt es bereits einen Ordner „mein-shop“. Bitte einen "
                              "anderen Namen wählen.";
    fs::create_directory(parent_ / "mein-shop");
    std::ofstream(parent_ / "mein-shop/notiz.txt") << "meins";
    EXPECT_EQ(refusal(create(parent(), "mein-shop")), taken);
    EXPECT_EQ(entries(parent_ / "mein-shop"), std::vector<std::string>{"notiz.txt"});

    std::ofstream(parent_ / "andere-datei") << "meins";
    EXPECT_EQ(
        refusal(create(parent(), "andere-datei")),
        "Dort gibt es bereits einen Ordner „andere-datei“. Bitte einen anderen Namen wählen.");
    // Still the five bytes of "meins", so the file was not touched.
    EXPECT_EQ(fs::file_size(parent_ / "andere-datei"), 5u);
    EXPECT_FALSE(registryWritten());
}

TEST_F(CreateFailures, ProjectFolderThatCannotBeMade) {
    // "/sys" is a folder in which nobody, not even root, may make folders.
    if (::mkdir("/sys/baulotse-probe", 0755) == 0 || errno == EEXIST) {
        GTEST_SKIP() << "/sys accepts new folders here";
    }
    EXPECT_TRUE(refusal(create("/sys", "mein-shop"))
                    .starts_with("Der Projektordner konnte nicht angelegt werden: mkdir "
                                 "/sys/mein-shop: "));
}

TEST_F(CreateFailures, FailuresBeforeGitDeleteTheProjectFolder) {
    std::vector<RawEntry> lying;
    for (const File& file : templateFiles()) {
        // The designated initializers rely on RawEntry's fields being name, content, method, size
        // in that order.
        lying.push_back({.name = file.name, .content = file.content});
    }
    // The declared size of 10 does not match the 12 bytes stored, which the unpacker reports as a
    // size mismatch.
    lying.push_back({.name = "src/app.js", .content = "0123456789AB", .method = 8, .size = 10});
    struct Case {
        std::string archive;
        std::string message;
    };
    const Case cases[] = {
        {zipOf(templateFiles(packageJSON, packageLock, {{"../boese.js", "x"}})),
         "Die Vorlage konnte nicht entpackt werden: \"../boese.js\": unsafe path component"},
        {templatezip::testing::rawZip(lying),
         "Die Vorlage konnte nicht entpackt werden: src/app.js: size mismatch"},
        {zipOf(templateFiles(packageJSON, "{\"name\": \"veltrix-template\"}\n")),
         "Die Vorlage hat ein unerwartetes Format (package-lock.json)."},
        {zipOf(templateFiles(packageJSON + packageJSON)),
         "Die Vorlage hat ein unerwartetes Format (package.json)."},
        {zipOf(templateFiles(packageJSON, packageLock, {{".veltrix.json", "{}"}})),
         "Technischer Fehler: open " + parent() + "/mein-shop/.veltrix.json: File exists"},
    };
    for (const auto& [archive, message] : cases) {
        // Each case reuses "mein-shop", which works only because every failure deletes the project
        // folder.
        serve(archive);
        EXPECT_EQ(refusal(create(parent(), "mein-shop")), message);
        EXPECT_TRUE(entries(parent_).empty()) << message;
    }
    EXPECT_FALSE(registryWritten());
}

TEST_F(CreateFailures, WithoutWorkingGitTheProjectIsStillMade) {
    const fs::path oldGit = root_ / "git";
    // Stands in for a git that rejects the initial-branch option: it prints that error and exits
    // with 129.
    std::ofstream(oldGit) << "#!/bin/sh\necho \"error: unknown option 'initial-branch=main'\" >&2\n"
                             "exit 129\n";
    fs::permissions(oldGit, fs::perms::owner_all);
    struct Case {
        std::string name;
        std::optional<std::string> git;
        bool logged;
    };
    const Case cases[] = {{"ohne-git", std::nullopt, false}, {"altes-git", fromPath(oldGit), true}};
    for (const auto& [name, git, logged] : cases) {
        // Each case starts with no git entry. The second case then installs the failing script.
        platform_.tools.erase("git");
        if (git) {
            platform_.tools["git"] = *git;
        }
        ::testing::internal::CaptureStderr();
        auto reply = create(parent(), name);
        std::string log = ::testing::internal::GetCapturedStderr();
        ASSERT_EQ(reply.status, 200) << reply.body;
        json::value row = json::parse(reply.body).at("data");
        EXPECT_EQ(row.at("has_git").as_bool(), false) << name;
        EXPECT_TRUE(fs::exists(parent_ / name / ".veltrix.json")) << name;
        EXPECT_FALSE(fs::exists(parent_ / name / ".git")) << name;
        // The registry holds the resolved path, so the expected value goes through fs::canonical.
        EXPECT_EQ(app_->registry.list().front(), fromPath(fs::canonical(parent_ / name)));
        EXPECT_EQ(log.find("git init failed: Git meldet: error: unknown option") !=
                      std::string::npos,
                  logged)
            << log;
    }
}

TEST_F(CreateFailures, UnwritableRegistryKeepsTheFinishedFolderForAddingLater) {
    // A non-empty directory at the registry path makes replacing the file by rename fail.
    fs::create_directories(toPath(app_->registry.path) / "blockiert");
    auto reply = create(parent(), "mein-shop");
    EXPECT_TRUE(refusal(reply).starts_with("Technischer Fehler: rename ")) << reply.body;
    EXPECT_TRUE(fs::exists(parent_ / "mein-shop/.veltrix.json"));
    EXPECT_TRUE(fs::exists(parent_ / "mein-shop/.git"));

    // Once the blocker is gone, the kept folder can be registered through add-existing.
    fs::remove_all(toPath(app_->registry.path));
    platform_.picked = parent() + "/mein-shop";
    auto added = server_->call("POST", "/api/add-existing", "{}");
    ASSERT_EQ(added.status, 200) << added.body;
    EXPECT_EQ(app_->registry.list(), std::vector<std::string>{parent() + "/mein-shop"});
}

TEST_F(CreateFailures, ProgressShowsTheStepsInOrderAndTheBytesOfTheDownload) {
    const std::string archive = bulkyArchive();
    // Eight pieces 80 ms apart, plus a Git that sleeps 0.3 s, make the first and last steps long
    // enough to be sampled.
    serveSlowly(archive, 8, std::chrono::milliseconds(80));
    slowGit("0.3");
    test::ProgressWatch watch(*server_);
    ASSERT_EQ(create(parent(), "mein-shop").status, 200);
    const std::vector<ProgressState> seen = watch.stop();

    const std::vector<std::string> order = {"Vorlage wird geladen …", "Vorlage wird geprüft …",
                                            "Dateien werden angelegt …", "Git wird eingerichtet …"};
    const std::vector<std::string> steps = test::ProgressWatch::steps(seen);
    // The middle steps take milliseconds and may fall between two questions.
    ASSERT_GE(steps.size(), 2u);
    EXPECT_EQ(steps.front(), order.front());
    EXPECT_EQ(steps.back(), order.back());
    EXPECT_TRUE(test::inOrder(steps, order)) << ::testing::PrintToString(steps);

    const auto size = static_cast<std::int64_t>(archive.size());
    std::int64_t last = 0;
    bool between = false;
    for (const ProgressState& state : seen) {
        if (state.step == order.front()) {
            EXPECT_TRUE(state.running && state.cancellable);
            EXPECT_GE(state.done, last);
            // Total stays 0 until the first bytes arrive, then it is the archive size. done never
            // goes down.
            EXPECT_EQ(state.total, state.done > 0 ? size : 0);
            last = state.done;
            // At least one sample must fall strictly inside the transfer, so a partial count
            // really was reported.
            between = between || (state.done > 0 && state.done < size);
        } else if (state.step == order.back()) {
            // The Git step can no longer be cancelled and reports no byte counts.
            EXPECT_TRUE(state.running && !state.cancellable);
            EXPECT_EQ(state.done + state.total, 0);
        }
    }
    EXPECT_TRUE(between);
    // The last piece ends the step at once; the one before it was seen on the way.
    EXPECT_GE(last, size - static_cast<std::int64_t>(size / 8 + 1)) << size;

    // Afterwards nothing runs, and a cancel has nothing to end.
    EXPECT_EQ(test::data(server_->call("POST", "/api/cancel")), "");
    const ProgressState idle = test::progressOf(*server_);
    EXPECT_FALSE(idle.running || idle.cancellable);
    EXPECT_EQ(idle.step, "");
    EXPECT_EQ(idle.done + idle.total, 0);
}

TEST_F(CreateFailures, CancelledDownloadEndsAtOnceAndLeavesNothing) {
    // About five seconds of transfer, stopped after its first piece.
    serveSlowly(bulkyArchive(), 25, std::chrono::milliseconds(200));
    test::ProgressWatch watch(*server_);
    auto pending = std::async(std::launch::async, [&] { return create(parent(), "mein-shop"); });
    // Waits until bytes are flowing, so the cancel hits the download itself.
    ASSERT_TRUE(watch.waitFor([](const ProgressState& s) { return s.done > 0; }));
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(test::data(server_->call("POST", "/api/cancel")), "");
    const test::HttpReply reply = pending.get();
    const auto waited = std::chrono::steady_clock::now() - asked;
    EXPECT_EQ(refusal(reply), "Abgebrochen.");
    // The reply must come well before the rest of the transfer could have arrived.
    EXPECT_LT(waited, std::chrono::seconds(1)) << "the transfer ran on";
    EXPECT_TRUE(entries(parent_).empty());
    EXPECT_FALSE(registryWritten());
    EXPECT_FALSE(test::progressOf(*server_).running);

    // Afterwards the same name creates normally, so the cancel left no folder, lock or running
    // state behind.
    serve(zipOf(templateFiles()));
    ASSERT_EQ(create(parent(), "mein-shop").status, 200);
    EXPECT_EQ(app_->registry.list(), std::vector<std::string>{parent() + "/mein-shop"});
}

TEST_F(CreateFailures, OnceGitIsBeingSetUpCreationRunsToItsEnd) {
    slowGit("0.5");
    test::ProgressWatch watch(*server_);
    auto pending = std::async(std::launch::async, [&] { return create(parent(), "mein-shop"); });
    // The app has reached the Git step. The 0.5 s sleep keeps it there while the cancel is sent.
    ASSERT_TRUE(
        watch.waitFor([](const ProgressState& s) { return s.step == "Git wird eingerichtet …"; }));
    // The cancel is accepted but ignored: creation still returns 200, with Git and a registry
    // entry.
    EXPECT_EQ(test::data(server_->call("POST", "/api/cancel")), "");
    EXPECT_EQ(pending.get().status, 200);
    EXPECT_TRUE(fs::exists(parent_ / "mein-shop/.git"));
    EXPECT_EQ(app_->registry.list(), std::vector<std::string>{parent() + "/mein-shop"});
}

} // namespace
} // namespace baulotse
