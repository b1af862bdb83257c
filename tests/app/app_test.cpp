// The application record: the checks of newApp in their order, the token and the helpers.
#include "app/app.h"
#include "base/text.h"

#include <gtest/gtest.h>
#include <thread>

namespace baulotse {
namespace {

// This is the key text the tests treat as valid. The refused keys below differ from it only in
// length, padding or the last character.
const std::string goodKey = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=\n";

// By default, settings built here only allow HTTPS; a test has to ask for allowHttp explicitly.
AppOptions options(std::string url, std::string key = goodKey,
                   AppOptions::Scheme scheme = AppOptions::Scheme::httpsOnly) {
    return AppOptions{.configDir = "cfg",
                      .home = "home",
                      .baseURL = std::move(url),
                      .publicKey = std::move(key),
                      .defaultDomain = "example.org",
                      .platform = &nativePlatform(),
                      .scheme = scheme};
}

// Each case breaks at least one rule, and the expected message is the one from the earliest check
// that fails. For example, a base without a trailing "/" and a broken key together report the
// address error.
TEST(NewApp, RefusesBadSettingsWithTheFirstFailingCheck) {
    const std::pair<AppOptions, const char*> cases[] = {
        {options("https://t.example/base"), "invalid template server URL"},
        {options("https://t.example"), "invalid template server URL"},
        {options("https://user@t.example/"), "invalid template server URL"},
        {options("https://t.example/?v=1"), "invalid template server URL"},
        {options("https:///path/"), "invalid template server URL"},
        {options("not a url"), "invalid template server URL"},
        // The address is checked before the key.
        {options("https://t.example", "broken"), "invalid template server URL"},
        {options("http://t.example/"), "template server must use HTTPS"},
        {options("ftp://t.example/"), "template server must use HTTPS"},
        {options("https://t.example/", "AAAA"), "invalid public key"},
        {options("https://t.example/", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"),
         "invalid public key"},
        {options("https://t.example/", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAB="),
         "invalid public key"},
    };
    // Every case must be refused, and the message must match the expected text exactly.
    for (const auto& [opts, message] : cases) {
        auto app = newApp(opts);
        ASSERT_FALSE(app) << opts.baseURL;
        EXPECT_EQ(app.error().message(), message) << opts.baseURL << " " << opts.publicKey;
    }
    // Through a pointer to member, each required path is emptied in turn while the other stays
    // set.
    for (auto incomplete : {&AppOptions::configDir, &AppOptions::home}) {
        AppOptions o = options("https://t.example/");
        o.*incomplete = "";
        EXPECT_EQ(newApp(o).error().message(), "incomplete application options");
    }
    AppOptions noPlatform = options("https://t.example/");
    noPlatform.platform = nullptr;
    EXPECT_EQ(newApp(noPlatform).error().message(), "incomplete application options");
}

TEST(NewApp, FillsTheRecord) {
    auto http = newApp(options("http://127.0.0.1:8080/t/", goodKey, AppOptions::Scheme::allowHttp));
    ASSERT_TRUE(http) << http.error().message();
    auto app = newApp(options("https://t.example/vorlagen/"));
    ASSERT_TRUE(app);
    App& a = **app;
    EXPECT_EQ(a.version, "1.0.0");
    EXPECT_EQ(a.baseURL.buffer(), "https://t.example/vorlagen/");
    EXPECT_EQ(a.registry.path, fromPath(toPath("cfg") / "projects.json"));
    // The token must be 64 lowercase hex characters. It must also differ from the token of a
    // second app built a moment later.
    EXPECT_EQ(a.token.size(), 64u);
    EXPECT_EQ(a.token.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(a.token, (**newApp(options("https://t.example/"))).token);
    // lastSeen starts at the creation time, give or take 2 seconds.
    EXPECT_NEAR(static_cast<double>(a.lastSeen.load()), static_cast<double>(unixNow()), 2);
    EXPECT_NE(a.client, nullptr);
    a.addr = "127.0.0.1:4711";
    EXPECT_EQ(startURL(a), "http://127.0.0.1:4711/?token=" + a.token);
    EXPECT_EQ(defaultParent(a), fromPath(toPath("home") / "Projekte"));
}

TEST(Watchdog, ReturnsOnlyOnceCallsHaveStopped) {
    auto app = newApp(options("https://t.example/"));
    ASSERT_TRUE(app);
    App& a = **app;
    // Last seen 200 seconds ago is past the 180-second limit, so the first call has to return
    // without waiting.
    a.lastSeen = unixNow() - 200;
    watchdog(a, std::chrono::seconds(180), std::chrono::milliseconds(1)); // returns at once

    a.lastSeen = unixNow();
    std::atomic<bool> returned{false};
    // With a 1-second limit and a check every 20 ms, the watchdog would return soon after the
    // calls stop.
    std::thread t([&] {
        watchdog(a, std::chrono::seconds(1), std::chrono::milliseconds(20));
        returned = true;
    });
    // Keep "calling" for a while: the watchdog must not fire meanwhile.
    for (int i = 0; i < 10; ++i) {
        a.lastSeen = unixNow();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_FALSE(returned.load());
    // join blocks until the watchdog returns by itself, so a watchdog that never ends would hang
    // this test.
    t.join(); // and once the calls stop, it ends by itself
    EXPECT_TRUE(returned.load());
}

} // namespace
} // namespace baulotse
