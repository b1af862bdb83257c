// The program's update of itself against a loopback template server, on the real file
// system: what reaches the disk, what is answered, and the restart left for after the answer.
#include "app/program_file.h"
#include "server/endpoints.h"
#include "support/fake_http_server.h"
#include "support/recording_platform.h"
#include "support/signed_manifest.h"
#include "support/temp_dir.h"
#include "support/test_server.h"

#include <algorithm>
#include <array>
#include <boost/json/string.hpp>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace baulotse {
namespace {

using testing::FakeHttpServer;
using testing::ManifestFields;
using testing::TestSigner;

// Tests `apiUpdate` against a fake HTTP server and a real program folder. `SetUp` points the App
// at the server, writes `running` as the program file and serves `release` at `releaseTarget`.
// Each test then calls `offer` to publish a signed manifest with a chosen version and digest. The
// tests check the reply, the folder as `folder()` lists it, and the release download count from
// `server.hits`. They also check that the restart through the `RecordingPlatform` and the `quit`
// counter happen only when the request's `afterAnswer` callback is run. `restarting` is the reply
// text expected from a successful update.
constexpr const char* restarting = "Der Baulotse wird neu gestartet …";

class AppUpdate : public ::testing::Test {
protected:
    static constexpr const char* manifestTarget = "/vorlagen/manifest.json";
    static constexpr const char* releaseTarget = "/vorlagen/Baulotse-1.1.0.exe";

    void SetUp() override {
        // The base URL ends in "/vorlagen/", so `manifestTarget` and `releaseTarget` are the paths
        // the client is expected to request under it.
        app = test::makeTestApp(root.path(), &platform, server.url("/vorlagen/"));
        app->publicKey = signer.publicKey();
        app->programFile = fromPath(dir / "Baulotse.exe");
        // The app's own `quit` is replaced so the test can count exits; one quit together with one
        // `restartProgram` call is what `afterAnswer` is expected to bring about.
        app->quit = [this] {
            ++quits;
        };
        // Every test starts with `running` on disk, so a refused update is shown by reading it
        // back unchanged, and an accepted one by finding it under the ".old" name.
        std::ofstream(dir / "Baulotse.exe", std::ios::binary) << running;
        // The release route is set once here; `offer` only replaces the manifest route, so the
        // release bytes stay the same in every case.
        server.route(releaseTarget, {.status = 200, .headers = {}, .body = release});
    }

    /// Offers `release` as version `version` in a signed manifest; `digestOf` is what the
    /// manifest's digest is taken of.
    void offer(const std::string& version, const std::string& digestOf) {
        ManifestFields f;
        // These tests read only the program fields of the manifest; the template fields just need
        // some value.
        f.templateSHA256 = std::string(64, 'b');
        f.templateSize = 10;
        f.appVersion = version;
        f.appFile = "Baulotse-1.1.0.exe";
        // The digest is taken of `digestOf` rather than of `release`, so passing `release + "!"`
        // gives a manifest whose digest the served bytes cannot match.
        f.appSHA256 = testing::sha256Hex(digestOf);
        // The declared size is always that of `release`, so in the mismatch case the size still
        // agrees and only the digest differs.
        f.appSize = static_cast<std::int64_t>(release.size());
        server.route(
            manifestTarget,
            {.status = 200, .headers = {}, .body = signer.envelope(testing::manifestDocument(f))});
    }

    /// The names in the program's folder.
    std::vector<std::string> folder() const {
        std::vector<std::string> names;
        // `directory_iterator` lists only direct entries, so a leftover temporary file in the
        // folder would show up as an extra name.
        for (const auto& entry : std::filesystem::directory_iterator(dir / "")) {
            names.push_back(fromPath(entry.path().filename()));
        }
        // Directory order is unspecified, so the names are sorted to make the vector comparisons
        // stable.
        std::sort(names.begin(), names.end());
        return names;
    }

    test::TempDir root; ///< the configuration and home folders
    test::TempDir dir;  ///< the program's folder
    FakeHttpServer server;
    TestSigner signer;
    testing::RecordingPlatform platform;
    std::unique_ptr<App> app;
    int quits = 0;
    const std::string running = "MZ the running program";
    const std::string release = "MZ the running program, and a few bytes more";
    Context ctx = Context::background();
};

TEST_F(AppUpdate, PutsTheVerifiedReleaseInPlaceAndRestartsAfterTheAnswer) {
    offer("1.1.0", release);
    ApiRequest request;
    auto answer = apiUpdate(*app, ctx, request);

    ASSERT_TRUE(answer) << answer.error().message();
    EXPECT_EQ(answer->as_string(), restarting);
    EXPECT_EQ(test::readText(dir / "Baulotse.exe"), release);
    // The replaced program is kept as "Baulotse.exe.old", and the exact two-name listing rules out
    // any other file left in the folder.
    EXPECT_EQ(test::readText(dir / "Baulotse.exe.old"), running);
    EXPECT_EQ(folder(), (std::vector<std::string>{"Baulotse.exe", "Baulotse.exe.old"}));
    // Nothing starts before the answer has been sent.
    EXPECT_TRUE(platform.calls().empty());
    EXPECT_EQ(quits, 0);

    // A successful update hands the restart to the caller as `afterAnswer`; running it is what
    // sends the one `restartProgram` call and the one quit.
    ASSERT_TRUE(request.afterAnswer);
    request.afterAnswer();
    auto calls = platform.calls();
    ASSERT_EQ(calls.size(), 1U);
    EXPECT_EQ(calls[0].operation, "restartProgram");
    EXPECT_EQ(calls[0].target, fromPath(dir / "Baulotse.exe"));
    EXPECT_EQ(quits, 1);
}

TEST_F(AppUpdate, RefusalsChangeNothingOnTheDisk) {
    struct Case {
        const char* name;
        const char* version;
        bool digestMatches;
        const char* message;
        std::size_t downloads;
    };
    // `downloads` is how often the release is expected to be fetched: a version that is not newer
    // is refused before any download, while a bad digest is found only after one download.
    const std::array cases{
        Case{"same version", "1.0.0", true, "Es gibt keine neuere Version.", 0},
        Case{"older version", "0.9.9", true, "Es gibt keine neuere Version.", 0},
        Case{"digest of other bytes", "1.1.0", false,
             "Die heruntergeladene Vorlage ist beschädigt oder wurde verändert. Bitte später "
             "erneut versuchen.",
             1},
    };
    for (const auto& [name, version, digestMatches, message, downloads] : cases) {
        SCOPED_TRACE(name);
        // Each case replaces the manifest route; `server.hits` counts across all cases, so
        // `before` is subtracted to get this case's fetches.
        offer(version, digestMatches ? release : release + "!");
        const std::size_t before = server.hits(releaseTarget);
        ApiRequest request;
        auto answer = apiUpdate(*app, ctx, request);

        ASSERT_FALSE(answer);
        EXPECT_TRUE(answer.error().isUser());
        EXPECT_EQ(answer.error().message(), message);
        EXPECT_EQ(server.hits(releaseTarget) - before, downloads);
        EXPECT_EQ(folder(), (std::vector<std::string>{"Baulotse.exe"}));
        EXPECT_EQ(test::readText(dir / "Baulotse.exe"), running);
        // An unset `afterAnswer` means no restart was scheduled for a refused update.
        EXPECT_FALSE(request.afterAnswer);
    }
}

TEST_F(AppUpdate, OnlyTheWindowsProgramUpdatesItself) {
    offer("1.1.0", release);
    // With an empty `programFile` the update is expected to be refused before the manifest is even
    // requested, as the zero hit count checks.
    app->programFile.clear();
    auto answer = apiUpdate(*app, ctx, {});
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().message(), "Aktualisieren ist nur im Windows-Programm möglich.");
    EXPECT_EQ(server.hits(manifestTarget), 0U);
}

TEST_F(AppUpdate, AFolderTheProgramMayNotWriteToIsLeftAlone) {
    // The system's own folder of kernel objects refuses new files even to the administrator.
    if (!std::filesystem::is_directory("/sys")) {
        GTEST_SKIP() << "no /sys";
    }
    offer("1.1.0", release);
    // The release hit count of zero shows that the write check on the program's folder happens
    // before the release is downloaded.
    app->programFile = "/sys/Baulotse.exe";
    auto answer = apiUpdate(*app, ctx, {});
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().message(),
              "Der Baulotse kann sich hier nicht selbst aktualisieren. Bitte die neue Version "
              "über „Neue Version herunterladen“ holen.");
    EXPECT_EQ(server.hits(releaseTarget), 0U);
}

} // namespace
} // namespace baulotse
