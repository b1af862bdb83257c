/*
 * Tests the window host's rules: the window size from the screen and its dpi, and the registry
 * search for a browser runtime through a callback. It also covers centred placement in
 * device-independent pixels, the browser's switches, the forwarding start page and file URLs. The
 * `RunProfiles` fixture gives each test a fresh user-data folder, where `RunProfile::create` makes
 * a locked folder per run and removes unlocked leftovers. Destroying a profile deletes its folder
 * and lock file.
 */
#include "base/text.h"
#include "platform/window_host.h"

#include <algorithm>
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
    // The sizes follow one rule: 1080 × 780 scaled by dpi/96, capped at the screen less 40 pixels
    // across and 80 down. So 1366 × 768 at 96 dpi gives 1080 × (768 − 80) = 688, and 201 × 281
    // gives 161 × 201.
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
        // The minimum is 60 % of the size in integer arithmetic: 161 × 6 / 10 = 96 and 201 × 6 /
        // 10 = 120.
        EXPECT_EQ((WindowSize{got.width * 6 / 10, got.height * 6 / 10}), minimum);
    }
    // The static_assert requires computeWindowSize to be usable at compile time.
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
        // The callback plays the registry: it records each key asked and answers from the case's
        // map, or with nullopt for an absent value.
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
        // A counting version may end the search early, so the full order of all three keys is
        // checked only when none counts.
        if (!installed) {
            EXPECT_EQ(asked, (std::vector<std::string>{wow, machine, user}));
        }
    }
}

TEST(WindowHost, PlacementIsInDeviceIndependentPixels) {
    struct Case {
        unsigned dpi, screenWidth, screenHeight;
        WindowPlacement placement;
    };
    // The window of `computeWindowSize`, centred, in the units the browser's switches take:
    // at 125 % and 150 % scaling the same 1080 × 780 as at 100 %.
    constexpr std::array<Case, 5> cases{{
        {96, 1920, 1080, {420, 150, 1080, 780}},
        {120, 1920, 1080, {228, 42, 1080, 780}},
        {144, 2560, 1440, {313, 90, 1080, 780}},
        {144, 1920, 1080, {100, 27, 1080, 667}},
        // A window larger than the screen sits at its top left corner.
        {96, 200, 150, {0, 0, 1080, 780}},
    }};
    // Placement centres the window on the screen in device-independent pixels. At 120 dpi the 1920
    // × 1080 screen is 1536 × 864, so x = (1536 − 1080) / 2 = 228 and y = (864 − 780) / 2 = 42.
    for (const auto& [dpi, width, height, placement] : cases) {
        WindowSize size = computeWindowSize(dpi, width, height);
        EXPECT_EQ(placeWindow(size.width, size.height, width, height, dpi), placement)
            << dpi << " dpi on " << width << "x" << height;
    }
    // 1350 physical pixels at 120 dpi are 1350 × 96 / 120 = 1080 device-independent ones.
    EXPECT_EQ(toDeviceIndependent(1350, 120), 1080u);
    EXPECT_EQ(toDeviceIndependent(1, 144), 1u);    // 0.67 rounds up
    EXPECT_EQ(toDeviceIndependent(100, 72), 100u); // below 96 dpi counts as 96
}

TEST(WindowHost, BrowserArguments) {
    EXPECT_EQ(
        appWindowArguments("file:///p/run-1/start.html", "/p/run-1",
                           {.x = 420, .y = 150, .width = 1080, .height = 780}, Sandbox::keep),
        (std::vector<std::string>{"--app=file:///p/run-1/start.html", "--user-data-dir=/p/run-1",
                                  "--window-size=1080,780", "--window-position=420,150",
                                  "--no-first-run", "--no-default-browser-check"}));
    // With Sandbox::disable the argument list ends with --no-sandbox and --test-type.
    std::vector<std::string> root = appWindowArguments("x", "/p", {}, Sandbox::disable);
    EXPECT_EQ(std::vector<std::string>(root.end() - 2, root.end()),
              (std::vector<std::string>{"--no-sandbox", "--test-type"}));
}

TEST(WindowHost, StartPageForwardsToTheAddress) {
    // The address goes into a zero-delay meta refresh with &, ", < and > written as HTML entities.
    std::string page = startPageFor("http://127.0.0.1:4711/?token=ab&x=\"<>");
    EXPECT_NE(page.find(R"(<meta http-equiv="refresh" content="0; url=)"
                        R"(http://127.0.0.1:4711/?token=ab&amp;x=&quot;&lt;&gt;">)"),
              std::string::npos)
        << page;
    // fileURL percent-encodes blanks, the UTF-8 bytes of non-ASCII letters and "%" itself; a
    // Windows path gets forward slashes and a slash before its drive letter.
    EXPECT_EQ(fileURL("/home/a b/ü%/start.html"), "file:///home/a%20b/%C3%BC%25/start.html");
    EXPECT_EQ(fileURL(R"(C:\Users\x\start.html)"), "file:///C:/Users/x/start.html");
}

class RunProfiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder name holds the run's random seed and the test's name, so runs and tests do
        // not share it. remove_all clears what an earlier failed run left behind. The user-data
        // folder itself is not made here, so create must make it.
        base_ = std::filesystem::temp_directory_path() /
                ("baulotse-profile-test-" +
                 std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(base_);
        userData_ = fromPath(base_ / "Baulotse" / "WebView2");
    }
    void TearDown() override { std::filesystem::remove_all(base_); }

    // Names are sorted so that comparisons do not depend on the order the directory lists them in.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(toPath(userData_))) {
            names.push_back(fromPath(entry.path().filename()));
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    std::filesystem::path base_;
    std::string userData_;
};

std::string readAll(const std::filesystem::path& file) {
    std::stringstream content;
    // Read in binary so that the bytes compare exactly.
    std::ifstream in(file, std::ios::binary);
    content << in.rdbuf();
    return content.str();
}

TEST_F(RunProfiles, AreFreshLockedAndRemovedWithTheirRun) {
    namespace fs = std::filesystem;
    Result<RunProfile> first = RunProfile::create(userData_);
    Result<RunProfile> second = RunProfile::create(userData_);
    ASSERT_TRUE(first) << first.error().message();
    ASSERT_TRUE(second) << second.error().message();
    EXPECT_NE(first->folder(), second->folder());
    EXPECT_EQ(toPath(first->folder()).parent_path(), toPath(userData_));
    EXPECT_EQ(readAll(toPath(first->folder()) / "Default" / "Preferences"),
              R"({"devtools":{"availability":2},"translate":{"enabled":false}})");
    // The second profile found the first one in use and left it alone.
    EXPECT_TRUE(fs::is_directory(toPath(first->folder())));
    // first still holds its lock file, so a second lock on it fails.
    EXPECT_FALSE(FileLock::tryLock(first->folder() + ".lock"));

    Result<std::string> start = first->writeStartPage("http://127.0.0.1:1/?token=ab");
    ASSERT_TRUE(start) << start.error().message();
    // The separator follows the one the folder already uses, so the expectation holds for both
    // Windows and POSIX paths.
    EXPECT_EQ(*start, fileURL(first->folder() + (first->folder().find('\\') != std::string::npos
                                                     ? "\\start.html"
                                                     : "/start.html")));
    EXPECT_NE(readAll(toPath(first->folder()) / "start.html").find("token=ab"), std::string::npos);

    std::string firstFolder = first->folder();
    { RunProfile ending = std::move(*first); }
    EXPECT_FALSE(fs::exists(toPath(firstFolder)));
    EXPECT_FALSE(fs::exists(toPath(firstFolder + ".lock")));
    EXPECT_EQ(entries().size(), 2u); // the second profile and its lock file

    // A data folder that cannot be made is an error, not a profile elsewhere.
    std::ofstream(base_ / "file") << "x";
    // A regular file standing where a folder must be made makes creation fail.
    EXPECT_FALSE(RunProfile::create(fromPath(base_ / "file" / "WebView2")));
}

TEST_F(RunProfiles, LeftoversOfEarlierRunsAreRemovedAtStart) {
    namespace fs = std::filesystem;
    fs::path data = toPath(userData_);
    // After a crash: a profile with its (unheld) lock file, one whose lock file is gone,
    // and a lock file whose profile is gone.
    fs::create_directories(data / "run-crashed" / "Default");
    std::ofstream(data / "run-crashed" / "Default" / "Preferences") << "{}";
    std::ofstream(data / "run-crashed.lock") << "";
    fs::create_directories(data / "run-nolock");
    std::ofstream(data / "run-orphan.lock") << "";
    // A program running now holds its profile; other entries are not ours.
    fs::create_directories(data / "run-live");
    // Holding this lock makes run-live look like the profile of a program that is running now.
    std::optional<FileLock> live = FileLock::tryLock(fromPath(data / "run-live.lock"));
    ASSERT_TRUE(live);
    fs::create_directories(data / "EBWebView");

    Result<RunProfile> profile = RunProfile::create(userData_);
    ASSERT_TRUE(profile) << profile.error().message();
    std::string own = fromPath(toPath(profile->folder()).filename());
    // Only the unlocked run- entries went; the locked run-live and EBWebView stayed.
    EXPECT_EQ(entries(), (std::vector<std::string>{"EBWebView", own, own + ".lock", "run-live",
                                                   "run-live.lock"}));
    // Once its lock is released, run-live is a leftover too, while the new profile's held lock
    // keeps that profile in place.
    live.reset();
    removeLeftoverProfiles(userData_);
    EXPECT_EQ(entries(), (std::vector<std::string>{"EBWebView", own, own + ".lock"}));
}

} // namespace
} // namespace baulotse
