// The template server client and its two endpoints against a loopback template server.
#include "base/log.h"
#include "base/text.h"
#include "server/endpoints.h"
#include "support/fake_http_server.h"
#include "support/recording_platform.h"
#include "support/signed_manifest.h"
#include "template/template_client.h"

#include <array>
#include <atomic>
#include <boost/json/object.hpp>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <thread>

namespace baulotse {
namespace {

using testing::FakeHttpServer;
using testing::FakeResponse;
using testing::ManifestFields;
using testing::RecordingPlatform;
using testing::TestSigner;

// Tests the template client against a fake HTTP server. `SetUp` builds the App through `newApp`
// with the server's URL, the signer's public key and a default domain, and `publish` serves a
// manifest signed with that key. `manifest` fetches, verifies and caches the manifest, guarded by
// `cacheMu` and `cachedAt`; `apiTemplate` answers from that cache. `download` and `fetch` get
// files under the base folder with size and digest checks, and `apiOpenDownload` passes the base
// address to the platform. The tests script statuses, bodies, chunking and pauses, then read back
// server hits and requests, the log file and the progress snapshots. `unreachable` and
// `downloadFailed` are message prefixes that the tests complete with a reason and ")".
constexpr const char* unreachable =
    "Der Vorlagen-Server ist nicht erreichbar. Bitte Internetverbindung prüfen. (";
constexpr const char* notAuthentic = "Die Vorlage konnte nicht als echt bestätigt werden und "
                                     "wird aus Sicherheitsgründen nicht verwendet.";
constexpr const char* downloadFailed = "Die Vorlage konnte nicht heruntergeladen werden. (";
constexpr const char* corrupt = "Die heruntergeladene Vorlage ist beschädigt oder wurde "
                                "verändert. Bitte später erneut versuchen.";

// Produces the same bytes on every run: byte i is (i*7+3) mod 251, so the sequence starts 3, 10,
// 17. Digests of a given size therefore never change.
std::string archiveBytes(std::size_t size) {
    std::string out(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        out[i] = static_cast<char>((i * 7 + 3) % 251);
    }
    return out;
}

class TemplateClient : public ::testing::Test {
protected:
    static constexpr const char* manifestTarget = "/vorlagen/manifest.json";
    static constexpr const char* archiveTarget = "/vorlagen/vorlage-1.2.0.zip";

    void SetUp() override {
        // `allowHttp` lets the client use the loopback server's plain http URL. The key text is
        // given with a trailing newline, which `newApp` is expected to accept.
        auto made = newApp({.configDir = "unused-config",
                            .home = "unused-home",
                            .baseURL = server.url("/vorlagen/"),
                            .publicKey = signer.publicKeyText() + "\n",
                            .defaultDomain = "standard.example.de",
                            .platform = &platform,
                            .scheme = AppOptions::Scheme::allowHttp});
        // An ASSERT in `SetUp` ends the test before its body runs, so no test runs with a null
        // `app`.
        ASSERT_TRUE(made) << made.error().message();
        app = std::move(*made);
    }

    ManifestFields fields() const {
        ManifestFields f;
        // Digest and size match `archive`, so a manifest built from `fields()` differs only in
        // what a test then changes.
        f.templateSHA256 = testing::sha256Hex(archive);
        f.templateSize = static_cast<std::int64_t>(archive.size());
        return f;
    }

    /// Serves a manifest signed by the operator's key.
    void publish(const ManifestFields& f) {
        server.route(
            manifestTarget,
            {.status = 200, .headers = {}, .body = signer.envelope(testing::manifestDocument(f))});
    }

    /// Lets the cached manifest look older than the cache's freshness.
    void ageCache() {
        // Takes the same mutex the client uses for its cache. Moving `cachedAt` back by the
        // freshness plus one second puts it past the limit, whichever way the boundary is
        // compared.
        std::lock_guard lock(app->cacheMu);
        app->cachedAt -= manifestFreshness + std::chrono::seconds(1);
    }

    FakeHttpServer server;
    TestSigner signer;
    RecordingPlatform platform;
    std::unique_ptr<App> app;
    std::string archive = archiveBytes(5000);
    Context ctx = Context::background();
};

TEST_F(TemplateClient, TemplateReplyComesFromACacheThatLastsAMinute) {
    ManifestFields f = fields();
    f.published = "2025-03-01T11:30:00.000+01:00";
    publish(f);

    // Both calls must give the same reply, and the hit count after the loop shows that only the
    // first one reached the server.
    for (int call = 0; call < 2; ++call) {
        auto reply = apiTemplate(*app, ctx, {});
        ASSERT_TRUE(reply) << reply.error().message();
        const boost::json::object& o = reply->as_object();
        std::vector<std::string> keys;
        for (const auto& entry : o) {
            keys.emplace_back(entry.key());
        }
        // Keys come back in alphabetical order. `domain` and `app_version` were not set by
        // `fields()`, so their values come from the manifest fixture's defaults; `published` comes
        // back without its fractional seconds.
        EXPECT_EQ(keys,
                  (std::vector<std::string>{"app_version", "domain", "published", "version"}));
        EXPECT_EQ(o.at("version"), "1.2.0");
        EXPECT_EQ(o.at("published"), "2025-03-01T11:30:00+01:00");
        EXPECT_EQ(o.at("domain"), "apps.example.de");
        EXPECT_EQ(o.at("app_version"), "1.0.0");
    }
    EXPECT_EQ(server.hits(manifestTarget), 1u);

    // After aging, the next `apiTemplate` fetches again, which is the second hit.
    ageCache();
    ASSERT_TRUE(apiTemplate(*app, ctx, {}));
    EXPECT_EQ(server.hits(manifestTarget), 2u);

    // Project creation asks for a fresh manifest whatever the cache holds...
    ASSERT_TRUE(manifest(*app, ctx, Freshness::fresh));
    EXPECT_EQ(server.hits(manifestTarget), 3u);
    // ...and the page's next look uses it.
    ASSERT_TRUE(apiTemplate(*app, ctx, {}));
    EXPECT_EQ(server.hits(manifestTarget), 3u);
}

TEST_F(TemplateClient, TemplateReplyOffersOnlyANewerProgramRelease) {
    struct Case {
        const char* release;
        const char* update; // nullptr: no "app_update"
    };
    // The running program reports 1.0.0, as the User-Agent test shows. Equal and older releases
    // are expected to give no "app_update" key; each newer one is offered as its own string.
    const std::array cases{Case{"0.9.9", nullptr}, Case{"1.0.0", nullptr}, Case{"1.0.1", "1.0.1"},
                           Case{"1.0.10", "1.0.10"}, Case{"2.0.0", "2.0.0"}};
    for (const auto& [release, update] : cases) {
        ManifestFields f = fields();
        f.appVersion = release;
        publish(f);
        // Each case publishes a new manifest, so the cache is aged to make `apiTemplate` fetch it
        // rather than reuse the previous case's manifest.
        ageCache();
        auto reply = apiTemplate(*app, ctx, {});
        ASSERT_TRUE(reply) << reply.error().message();
        const boost::json::object& o = reply->as_object();
        if (update == nullptr) {
            EXPECT_FALSE(o.contains("app_update")) << release;
        } else {
            ASSERT_TRUE(o.contains("app_update")) << release;
            EXPECT_EQ(o.at("app_update"), update);
            // "app_update" sorts before "app_version", so when it is present it must be the first
            // key.
            EXPECT_EQ(o.begin()->key(), "app_update"); // keys stay sorted
        }
    }
}

TEST_F(TemplateClient, ManifestRequestCarriesTheProgramsHeaders) {
    publish(fields());
    ASSERT_TRUE(manifest(*app, ctx));
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, manifestTarget);
    // Counting each header checks that it is sent exactly once, not merely that some copy of it is
    // there.
    EXPECT_EQ(requests[0].headerCount("Cache-Control"), 1u);
    EXPECT_EQ(requests[0].header("Cache-Control"), "no-cache");
    EXPECT_EQ(requests[0].headerCount("User-Agent"), 1u);
    EXPECT_EQ(requests[0].header("User-Agent"), "Baulotse/1.0.0");
}

TEST_F(TemplateClient, AnyStatusButOkIsReportedAndRedirectsAreNotFollowed) {
    // The redirect target serves a valid manifest, so if the client followed a redirect it would
    // succeed; the zero hit count at the end shows it never asked for that path.
    server.route("/anderswo/manifest.json",
                 {.status = 200,
                  .headers = {},
                  .body = signer.envelope(testing::manifestDocument(fields()))});
    for (int status : {301, 302, 307, 308, 404, 500}) {
        server.route(manifestTarget,
                     {.status = status,
                      .headers = {{"Location", server.url("/anderswo/manifest.json")}},
                      .body = "see elsewhere"});
        auto got = manifest(*app, ctx, Freshness::fresh);
        ASSERT_FALSE(got) << status;
        EXPECT_TRUE(got.error().isUser());
        // Each non-200 status, redirects included, becomes the `unreachable` message with "HTTP"
        // and the status code.
        EXPECT_EQ(got.error().message(), unreachable + ("HTTP " + std::to_string(status)) + ")");
    }
    EXPECT_EQ(server.hits("/anderswo/manifest.json"), 0u);
    // No failed fetch stores anything, so the cache stays empty.
    EXPECT_EQ(cachedManifest(*app).get(), nullptr);
}

TEST_F(TemplateClient, ManifestMayBeExactly64KiB) {
    const std::string served = signer.envelope(testing::manifestDocument(fields()));
    ASSERT_LT(served.size(), 65536u);
    // Trailing white space after the envelope is allowed, so the size can be set exactly.
    std::string exact = served + std::string(65536 - served.size(), ' ');
    server.route(manifestTarget, {.status = 200, .headers = {}, .body = exact});
    auto got = manifest(*app, ctx, Freshness::fresh);
    ASSERT_TRUE(got) << got.error().message();

    server.route(manifestTarget, {.status = 200, .headers = {}, .body = exact + " "});
    got = manifest(*app, ctx, Freshness::fresh);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message(), unreachable + std::string("Antwort ist zu groß)"));
}

TEST_F(TemplateClient, FailuresLeaveTheEarlierManifestInPlace) {
    // Before any manifest is cached, `domain` falls back to the `defaultDomain` given to `newApp`.
    EXPECT_EQ(domain(*app), "standard.example.de");
    EXPECT_EQ(cachedManifest(*app).get(), nullptr);

    ManifestFields first = fields();
    first.domain = "alt.example.de";
    publish(first);
    auto good = manifest(*app, ctx);
    ASSERT_TRUE(good) << good.error().message();
    EXPECT_EQ(domain(*app), "alt.example.de");

    ManifestFields second = fields();
    second.domain = "neu.example.de";
    const std::string document = testing::manifestDocument(second);
    // A second `TestSigner`, whose envelopes the app's key is expected to reject as "signed by
    // another key".
    TestSigner stranger;
    struct Case {
        const char* what;
        FakeResponse response;
        std::string message;
        std::string logged; // the reason in the log; empty: nothing logged
    };
    const std::array cases{
        Case{"signed by another key",
             {.status = 200, .headers = {}, .body = stranger.envelope(document)},
             notAuthentic,
             "manifest verification failed: invalid manifest signature"},
        Case{"signature over other bytes",
             {.status = 200,
              .headers = {},
              .body =
                  signer.envelopeWithForeignSignature(document, testing::manifestDocument(first))},
             notAuthentic,
             "manifest verification failed: invalid manifest signature"},
        Case{"not a manifest",
             {.status = 200, .headers = {}, .body = "<html>"},
             notAuthentic,
             "manifest verification failed: invalid manifest envelope: "},
        Case{"server error",
             {.status = 503, .headers = {}, .body = ""},
             unreachable + std::string("HTTP 503)"),
             ""},
    };
    // The reason of a refused manifest goes to the log only.
    const std::filesystem::path logDir =
        toPath(BAULOTSE_BINARY_DIR) / "test-logs" / "template_client";
    // The log goes to a folder under the build tree, and `setupLog` switches the program's log
    // there for the rest of this test.
    std::filesystem::create_directories(logDir);
    setupLog(logDir);
    // Returns 0 while the log file does not exist yet, so the first case reads the whole file.
    auto logSize = [&] {
        std::error_code ec;
        auto size = std::filesystem::file_size(logDir / "baulotse.log", ec);
        return ec ? std::uintmax_t{0} : size;
    };
    for (const auto& [what, response, message, logged] : cases) {
        const auto logStart = logSize();
        server.route(manifestTarget, response);
        auto got = manifest(*app, ctx, Freshness::fresh);
        ASSERT_FALSE(got) << what;
        EXPECT_TRUE(got.error().isUser()) << what;
        EXPECT_EQ(got.error().message(), message) << what;
        // Reads only what was appended since `logStart`, so each case's check is not confused by
        // earlier cases.
        std::ifstream log(logDir / "baulotse.log", std::ios::binary);
        log.seekg(static_cast<std::streamoff>(logStart));
        const std::string added{std::istreambuf_iterator<char>(log),
                                std::istreambuf_iterator<char>()};
        if (logged.empty()) {
            // The server error case must not log a verification failure, since the body is never
            // verified.
            EXPECT_EQ(added.find("manifest verification failed"), std::string::npos) << what;
        } else {
            EXPECT_NE(added.find(logged), std::string::npos) << what << ": " << added;
        }
        // The cache keeps the very same manifest object as the good fetch, which is checked by
        // pointer, and the domain keeps the value from that manifest.
        EXPECT_EQ(cachedManifest(*app).get(), good->get()) << what;
        EXPECT_EQ(domain(*app), "alt.example.de") << what;
    }
}

TEST_F(TemplateClient, ConcurrentCallersShareOneFetch) {
    // A slow answer keeps the first caller inside the fetch while the second one arrives.
    FakeResponse slow{.status = 200,
                      .headers = {},
                      .body = signer.envelope(testing::manifestDocument(fields())),
                      .chunk = 256,
                      .pause = std::chrono::milliseconds(30),
                      .announced = 0};
    server.route(manifestTarget, slow);
    // `Result` is given a failure up front, so a thread that never assigned its slot shows up as
    // an error rather than a false success.
    std::array<Result<std::shared_ptr<const release::Manifest>>, 2> got{
        fail(Error::technical("not run")), fail(Error::technical("not run"))};
    std::thread first([&] { got[0] = manifest(*app, ctx); });
    // Waits until the server has seen the first request, so the second call starts while the first
    // fetch is under way.
    while (server.hits(manifestTarget) == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::thread second([&] { got[1] = manifest(*app, ctx); });
    first.join();
    second.join();
    ASSERT_TRUE(got[0]) << got[0].error().message();
    ASSERT_TRUE(got[1]) << got[1].error().message();
    // Both callers get the same object, and there is a single hit, so the second caller waited for
    // the first fetch instead of making its own.
    EXPECT_EQ(got[0]->get(), got[1]->get());
    EXPECT_EQ(server.hits(manifestTarget), 1u);
}

TEST_F(TemplateClient, DownloadAcceptsOnlyTheDeclaredBytes) {
    const release::Artifact artifact{.Version = "1.2.0",
                                     .File = "vorlage-1.2.0.zip",
                                     .SHA256 = testing::sha256Hex(archive),
                                     .Size = static_cast<std::int64_t>(archive.size())};
    std::string changed = archive;
    // Flips the lowest bit of one byte, which keeps the size but changes the digest.
    changed[2500] = static_cast<char>(changed[2500] ^ 1);
    struct Case {
        const char* what;
        FakeResponse response;
        std::string message; // empty: accepted
    };
    const std::array cases{
        Case{"exact", {.status = 200, .headers = {}, .body = archive}, ""},
        Case{"one byte more",
             {.status = 200, .headers = {}, .body = archive + "x"},
             downloadFailed + std::string("Antwort ist zu groß)")},
        Case{"one byte less", {.status = 200, .headers = {}, .body = archive.substr(1)}, corrupt},
        Case{"one byte changed", {.status = 200, .headers = {}, .body = changed}, corrupt},
        // The digest is taken piece by piece while the body arrives.
        Case{"exact, in small pieces",
             {.status = 200, .headers = {}, .body = archive, .chunk = 100},
             ""},
        Case{"one byte changed, in small pieces",
             {.status = 200, .headers = {}, .body = changed, .chunk = 100},
             corrupt},
        Case{"missing",
             {.status = 404, .headers = {}, .body = "not here"},
             downloadFailed + std::string("HTTP 404)")},
    };
    for (const auto& [what, response, message] : cases) {
        server.route(archiveTarget, response);
        auto got = download(*app, ctx, artifact);
        if (message.empty()) {
            ASSERT_TRUE(got) << what << ": " << got.error().message();
            EXPECT_EQ(*got, archive);
        } else {
            ASSERT_FALSE(got) << what;
            EXPECT_TRUE(got.error().isUser()) << what;
            EXPECT_EQ(got.error().message(), message) << what;
        }
    }
}

TEST_F(TemplateClient, FetchRefusesNamesOutsideTheBaseFolder) {
    // Empty and dot names, slashes, absolute and protocol-relative paths, and names with a colon
    // are all refused. The empty request list afterwards shows that none of them was sent.
    for (const char* name :
         {"", ".", "..", "../manifest.json", "a/b.zip", "/manifest.json", "//elsewhere/x.zip",
          "https://127.0.0.1/x.zip", "mailto:x@example.de", "a:b"}) {
        auto got = fetch(*app, ctx, name, 1000);
        ASSERT_FALSE(got) << name;
        EXPECT_EQ(got.error().message(), "ungültiger Dateiname") << name;
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(TemplateClient, EndOfTheActionEndsASlowDownloadAtOnce) {
    const std::string big = archiveBytes(1 << 20);
    const release::Artifact artifact{.Version = "1.2.0",
                                     .File = "vorlage-1.2.0.zip",
                                     .SHA256 = testing::sha256Hex(big),
                                     .Size = static_cast<std::int64_t>(big.size())};
    // 1 KiB every 100 ms: the whole file would take almost two minutes.
    server.route(archiveTarget, {.status = 200,
                                 .headers = {},
                                 .body = big,
                                 .chunk = 1024,
                                 .pause = std::chrono::milliseconds(100),
                                 .announced = 0});

    // `action` is a cancelable context; cancelling it from the other thread is what must end the
    // download.
    Context action = Context::background().withCancel();
    std::thread user([&] {
        // Cancels about 300 ms after the first request arrives, long before the roughly 1024
        // pieces could be sent.
        while (server.hits(archiveTarget) == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        action.cancel();
    });
    auto got = download(*app, action, artifact);
    user.join();
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().isUser());
    // The error names the GET URL and "context canceled" and is wrapped in the `downloadFailed`
    // message.
    EXPECT_EQ(got.error().message(),
              downloadFailed + ("GET " + server.url(archiveTarget) + ": context canceled)"));
}

TEST_F(TemplateClient, DownloadReportsItsBytesWhileTheyArrive) {
    const release::Artifact artifact{.Version = "1.2.0",
                                     .File = "vorlage-1.2.0.zip",
                                     .SHA256 = testing::sha256Hex(archive),
                                     .Size = static_cast<std::int64_t>(archive.size())};
    // 5000 bytes in 1000-byte pieces with 60 ms pauses give five pieces. The watcher samples every
    // 2 ms, so each of the partial totals 1000 to 4000 should be sampled at least once.
    server.route(archiveTarget, {.status = 200,
                                 .headers = {},
                                 .body = archive,
                                 .chunk = 1000,
                                 .pause = std::chrono::milliseconds(60),
                                 .announced = 0});
    // The `Report` object is held for the whole download while the watcher reads `app->progress`.
    ActionProgress::Report report(app->progress, ctx);
    std::atomic<bool> finished{false};
    std::vector<ProgressState> seen;
    std::thread watcher([&] {
        while (!finished) {
            // Only the watcher thread writes `seen`, and the main thread reads it after `join`, so
            // the vector needs no lock.
            seen.push_back(app->progress.snapshot());
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    auto got = download(*app, ctx, artifact);
    finished = true;
    watcher.join();
    ASSERT_TRUE(got) << got.error().message();

    std::set<std::int64_t> between;
    std::int64_t last = 0;
    for (const ProgressState& state : seen) {
        // `done` must never go down, and once bytes are counted `total` must equal the declared
        // size.
        EXPECT_GE(state.done, last);
        last = state.done;
        if (state.done > 0) {
            EXPECT_EQ(state.total, artifact.Size);
        }
        if (state.done > 0 && state.done < artifact.Size) {
            between.insert(state.done);
        }
    }
    // Five pieces: the four before the last were each seen on the way.
    EXPECT_GE(between.size(), 3u) << "bytes are reported only at the end";
    EXPECT_EQ(app->progress.snapshot().done, artifact.Size);
}

TEST_F(TemplateClient, OpenDownloadOpensTheBaseAddress) {
    auto reply = apiOpenDownload(*app, ctx, {});
    ASSERT_TRUE(reply) << reply.error().message();
    // A successful open answers with an empty string.
    EXPECT_EQ(*reply, "");
    const std::vector<testing::PlatformCall> calls = platform.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].operation, "openURL");
    EXPECT_EQ(calls[0].target, server.url("/vorlagen/"));

    // A platform failure is passed through with its own message unchanged.
    platform.failure = Error::technical("no browser");
    reply = apiOpenDownload(*app, ctx, {});
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().message(), "no browser");
}

} // namespace
} // namespace baulotse
