#include "base/text.h"
#include "platform/window_host.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>

namespace baulotse {
namespace {

TEST(WindowHost, WindowSize) {
    struct Case {
        unsigned dpi, screenWidth, screenHeight;
        WindowSize size, minimum;
    };
    constexpr std::array<Case, 8> cases{{
        {96, 1920, 1080, {1080, 780}, {648, 468}},
        {96, 1366, 768, {1080, 688}, {648, 412}},
        {144, 2560, 1440, {1620, 1170}, {972, 702}},
        {120, 1920, 1080, {1350, 975}, {810, 585}},
        // Below 96 dpi counts as 96.
        {72, 1920, 1080, {1080, 780}, {648, 468}},
        // A tiny screen (200 pixels or less) leaves the largest size unchanged.
        {96, 200, 150, {1080, 780}, {648, 468}},
        {96, 201, 281, {161, 201}, {96, 120}},
        // Exactly the largest size plus the margin: the largest size.
        {96, 1120, 860, {1080, 780}, {648, 468}},
    }};
    for (const auto& [dpi, width, height, size, minimum] : cases) {
        WindowSize got = computeWindowSize(dpi, width, height);
        EXPECT_EQ(got, size) << dpi << " dpi on " << width << "x" << height;
        EXPECT_EQ((WindowSize{got.width * 6 / 10, got.height * 6 / 10}), minimum);
    }
    static_assert(computeWindowSize(96, 1920, 1080) == WindowSize{1080, 780});
}

TEST(WindowHost, RuntimeRegistrationRule) {
    const std::string client =
        "Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
    const std::string wow = "SOFTWARE\\WOW6432Node\\" + client;
    const std::string machine = "SOFTWARE\\" + client;
    const std::string user = "Software\\" + client;
    using Values = std::map<std::pair<RegistryRoot, std::string>, std::string>;
    struct Case {
        Values values;
        bool installed;
    };
    const std::vector<Case> cases{
        {{}, false},
        {{{{RegistryRoot::localMachine, wow}, "120.0.2210.91"}}, true},
        {{{{RegistryRoot::localMachine, machine}, "120.0.2210.91"}}, true},
        {{{{RegistryRoot::currentUser, user}, "120.0.2210.91"}}, true},
        // "0.0.0.0" and empty values do not count; the search goes on.
        {{{{RegistryRoot::localMachine, wow}, "0.0.0.0"}}, false},
        {{{{RegistryRoot::localMachine, wow}, "0.0.0.0"},
          {{RegistryRoot::currentUser, user}, "121.0.1.0"}},
         true},
        {{{{RegistryRoot::localMachine, wow}, ""},
          {{RegistryRoot::localMachine, machine}, "0.0.0.0"}},
         false},
        // The user key under the machine root is not the machine key.
        {{{{RegistryRoot::localMachine, user}, "1.0"}}, false},
    };
    for (const auto& [values, installed] : cases) {
        std::vector<std::string> asked;
        bool got = runtimeRegistered([&](RegistryRoot root, const std::string& key,
                                         const std::string& value) -> std::optional<std::string> {
            EXPECT_EQ(value, "pv");
            asked.push_back(key);
            auto it = values.find({root, key});
            if (it == values.end()) {
                return std::nullopt;
            }
            return it->second;
        });
        EXPECT_EQ(got, installed) << values.size();
        if (!installed) {
            EXPECT_EQ(asked, (std::vector<std::string>{wow, machine, user}));
        }
    }
}

TEST(WindowHost, BrowserArguments) {
    WindowOptions options{.url = "http://127.0.0.1:4711/?token=ab",
                          .title = "Baulotse",
                          .width = 1080,
                          .height = 780,
                          .minWidth = 648,
                          .minHeight = 468,
                          .userDataDir = "unused"};
    EXPECT_EQ(appWindowArguments(options, "/p/run-1", 420, 150, Sandbox::keep),
              (std::vector<std::string>{"--app=http://127.0.0.1:4711/?token=ab",
                                        "--user-data-dir=/p/run-1", "--window-size=1080,780",
                                        "--window-position=420,150", "--no-first-run",
                                        "--no-default-browser-check"}));
    std::vector<std::string> root = appWindowArguments(options, "/p", 0, 0, Sandbox::disable);
    EXPECT_EQ(std::vector<std::string>(root.end() - 2, root.end()),
              (std::vector<std::string>{"--no-sandbox", "--test-type"}));
}

TEST(WindowHost, ProfilesAreFreshAndDisableDeveloperTools) {
    namespace fs = std::filesystem;
    fs::path base = fs::temp_directory_path() /
                    ("baulotse-profile-test-" +
                     std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    fs::remove_all(base);
    std::string userData = fromPath(base / "Baulotse" / "WebView2");

    Result<std::string> first = makeAppWindowProfile(userData);
    Result<std::string> second = makeAppWindowProfile(userData);
    ASSERT_TRUE(first) << first.error().message();
    ASSERT_TRUE(second) << second.error().message();
    EXPECT_NE(*first, *second);
    EXPECT_EQ(toPath(*first).parent_path(), toPath(userData));

    std::stringstream content;
    {
        std::ifstream in(toPath(*first) / "Default" / "Preferences", std::ios::binary);
        content << in.rdbuf();
    }
    EXPECT_EQ(content.str(), R"({"devtools":{"availability":2},"translate":{"enabled":false}})");

    // A data folder that cannot be made is an error, not a profile elsewhere.
    std::ofstream(base / "file") << "x";
    EXPECT_FALSE(makeAppWindowProfile(fromPath(base / "file" / "WebView2")));
    fs::remove_all(base);
}

} // namespace
} // namespace baulotse
