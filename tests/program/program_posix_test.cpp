// The Linux program as a user starts it without a desktop: it prepares its configuration
// folder and log, serves the page and the API, and ends by itself once the page has stopped
// calling for three minutes.
#include "support/dev_program.h"
#include "support/temp_dir.h"
#include "support/test_server.h"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

namespace baulotse {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Runs the real program with no desktop programs on its search path. It checks the configuration
// folder, the log and the HTTP answers, then waits for the program to end by itself after the page
// stops calling.
TEST(Program, StartsWithoutDesktopAnswersAndEndsAfterThreeIdleMinutes) {
    test::TempDir dir;
    std::filesystem::create_directories(dir / "home");
    std::filesystem::create_directories(dir / "bin"); // no desktop programs at all
    test::DevProgram program(fromPath(dir / "home"), fromPath(dir / "bin"),
                             {"--allow-http", "--template-url", "http://127.0.0.1:9/"});
    std::string url = program.startURL();
    auto [port, token] = test::parseStartURL(url);
    ASSERT_NE(port, 0) << url;

    auto configDir = dir / "home/.config/Baulotse";
    EXPECT_TRUE(std::filesystem::is_directory(configDir));
    // Masking with perms::all drops any other bits, so the folder must be exactly owner read,
    // write and execute.
    EXPECT_EQ(std::filesystem::status(configDir).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    std::ifstream log(configDir / "baulotse.log");
    std::string first;
    std::getline(log, first);
    EXPECT_TRUE(first.ends_with(" starting Baulotse 1.0.0")) << first;

    struct Case {
        const char* name;
        test::HttpCall call;
        int status;
        std::string body;
    };
    // Order matters. A wrong method gets 405 before any token check, and another Host header gets
    // 403 even with the token. The ping comes last, so the idle time is measured from it.
    const Case cases[] = {
        {"page", {.method = "GET", .target = "/", .headers = {}, .body = {}}, 200, {}},
        {"other host",
         {.method = "GET",
          .target = "/api/ping",
          .headers = {{"Host", "localhost:" + std::to_string(port)}, {"X-Baulotse-Token", token}},
          .body = {}},
         403,
         "forbidden\n"},
        {"no route",
         {.method = "GET", .target = "/api/none", .headers = {}, .body = {}},
         404,
         "404 page not found\n"},
        {"other method",
         {.method = "POST", .target = "/api/ping", .headers = {}, .body = {}},
         405,
         "Method Not Allowed\n"},
        {"no token",
         {.method = "GET", .target = "/api/ping", .headers = {}, .body = {}},
         403,
         "{\"error\":\"Nicht erlaubt.\"}\n"},
        {"bad body",
         {.method = "POST",
          .target = "/api/create",
          .headers = {{"X-Baulotse-Token", token}, {"Content-Type", "text/plain"}},
          .body = "{}"},
         400,
         "{\"error\":\"Ungültige Anfrage.\"}\n"},
        {"ping",
         {.method = "GET",
          .target = "/api/ping",
          .headers = {{"X-Baulotse-Token", token}},
          .body = {}},
         200,
         "{\"data\":\"ok\"}\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto reply = test::httpRequest(port, c.call);
        EXPECT_EQ(reply.status, c.status);
        // Only a non-empty expected body is compared; the page's content is not pinned here.
        if (!c.body.empty()) {
            EXPECT_EQ(reply.body, c.body);
        }
    }
    // The last authorised call was the ping just now.
    auto lastCall = Clock::now();
    // 230 seconds leave room past the three idle minutes for the program to notice and end.
    int status = program.waitExit(std::chrono::seconds(230));
    auto idle = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - lastCall);
    EXPECT_EQ(status, 0);
    // The idle time must be at least 180 seconds and at most 16 seconds more.
    EXPECT_GE(idle.count(), 180);
    EXPECT_LE(idle.count(), 196);
    // The start page, which holds the token, ends with the program.
    EXPECT_TRUE(std::filesystem::is_empty(configDir / "Start"));
}

TEST(Program, WithoutAppWindowTheBrowserGetsAPrivateStartPage) {
    test::TempDir dir;
    std::filesystem::create_directories(dir / "home");
    std::filesystem::create_directories(dir / "bin");
    // The default browser's opener records the command line it was given.
    const std::string record = fromPath(dir / "xdg-open.args");
    std::ofstream(dir / "bin" / "xdg-open")
        << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << record
        << ".part'\n/bin/mv '" << record << ".part' '" << record << "'\n";
    std::filesystem::permissions(dir / "bin" / "xdg-open", std::filesystem::perms::owner_all);
    test::DevProgram program(fromPath(dir / "home"), fromPath(dir / "bin"),
                             {"--allow-http", "--template-url", "http://127.0.0.1:9/"});
    const std::string url = program.startURL();
    auto [port, token] = test::parseStartURL(url);
    ASSERT_NE(port, 0) << url;

    // Poll for the record at most 400 × 25 ms = 10 seconds.
    for (int i = 0; i < 400 && !std::filesystem::exists(record); ++i) {
        std::this_thread::sleep_for(25ms);
    }
    std::ifstream in(record);
    std::vector<std::string> args;
    for (std::string line; std::getline(in, line);) {
        args.push_back(line);
    }
    // The opener gets exactly one argument: the file URL of the start page.
    ASSERT_EQ(args.size(), 1u);
    // Process command lines can be read by other processes, so the token must not be in this one;
    // it lives in the page instead.
    EXPECT_EQ(args[0].find(token), std::string::npos) << args[0];
    const std::string folder = fromPath(dir / "home/.config/Baulotse/Start") + "/run-";
    ASSERT_TRUE(args[0].starts_with("file://" + folder)) << args[0];

    // The page is the user's alone and forwards to the start address.
    const std::filesystem::path page = toPath(args[0].substr(std::strlen("file://")));
    // The page must be readable and writable by its owner only.
    EXPECT_EQ(std::filesystem::status(page).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    std::stringstream content;
    content << std::ifstream(page).rdbuf();
    // The forwarding address runs from just after url= to the next double quote.
    const std::string refresh = "content=\"0; url=";
    std::size_t at = content.str().find(refresh);
    ASSERT_NE(at, std::string::npos) << content.str();
    at += refresh.size();
    const std::string target = content.str().substr(at, content.str().find('"', at) - at);
    EXPECT_EQ(target, url);
    auto [targetPort, targetToken] = test::parseStartURL(target);
    // The address taken from the page is live: a ping with its token succeeds.
    auto reply = test::httpRequest(targetPort, {.method = "GET",
                                                .target = "/api/ping",
                                                .headers = {{"X-Baulotse-Token", targetToken}},
                                                .body = {}});
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "{\"data\":\"ok\"}\n");
}

} // namespace
} // namespace baulotse
