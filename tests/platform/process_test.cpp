// The launcher's refusals, the same for every way of starting a program. This test program
// runs itself as the child ("--launch-child MARKER"), so the table works natively and under
// Wine.

#include "platform/process.h"
#include "support/self_process.h"
#include "support/temp_dir.h"

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

namespace baulotse {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

/// Runs before main: a copy started as the child leaves its marker file and ends.
[[maybe_unused]] const int childHook = [] {
    std::vector<std::string> args = testing::selfArguments();
    if (args.size() == 3 && args[1] == "--launch-child") {
        std::ofstream(toPath(args[2])) << "started";
        testing::exitNow(0);
    }
    return 0;
}();

/// One way of starting a program, as its callers use it.
using Start = std::function<Status(const Launch&)>;

Status hidden(const Launch& launch) {
    ProcessSpec spec{.program = launch.program,
                     .arguments = launch.arguments,
                     .folder = launch.folder,
                     .environment = launch.environment.value_or(ownEnvironment())};
    auto ignore = [](std::string_view) {
    };
    Result<ProcessExit> done = runProcess(spec, ignore, ignore, {});
    return done ? Status{} : fail(done.error());
}

Status detached(const Launch& launch) {
    return startDetached(launch);
}

Status console(const Launch& launch) {
    return startDetached(launch, Window::console);
}

Status waited(const Launch& launch) {
    Result<ProcessExit> done = runUntilEnded(launch);
    return done ? Status{} : fail(done.error());
}

const std::array<std::pair<const char*, Start>, 4> ways{{
    {"hidden", hidden},
    {"detached", detached},
    {"console", console},
    {"waited", waited},
}};

bool appears(const fs::path& file) {
    for (int i = 0; i < 200 && !fs::exists(file); ++i) {
        std::this_thread::sleep_for(50ms);
    }
    return fs::exists(file);
}

TEST(Launcher, EveryWayRefusesANulCharacterBeforeStartingAnything) {
    test::TempDir dir;
    const std::string self = testing::selfPath();
    const std::string nul("\0x", 2);
    // Each text that reaches the system as a C string; cut at the NUL, each would still
    // start the program.
    struct Case {
        const char* place;
        std::function<void(Launch&)> spoil;
    };
    const std::array<Case, 4> cases{{
        {"program",
         [&](Launch& l) {
             l.program += nul;
         }},
        {"argument",
         [&](Launch& l) {
             l.arguments.back() += nul;
         }},
        {"folder",
         [&](Launch& l) {
             l.folder = dir.path() + nul;
         }},
        {"environment",
         [&](Launch& l) {
             l.environment = {"A=1" + nul};
         }},
    }};
    int serial = 0;
    for (const auto& [way, start] : ways) {
        // The untouched launch starts the child: the refusals below are the launcher's.
        const fs::path started = dir / (std::string(way) + "-started");
        ASSERT_TRUE(start({.program = self, .arguments = {"--launch-child", fromPath(started)}}))
            << way;
        EXPECT_TRUE(appears(started)) << way;

        for (const auto& [place, spoil] : cases) {
            SCOPED_TRACE(std::string(way) + ", NUL in the " + place);
            const fs::path marker = dir / ("refused-" + std::to_string(serial++));
            Launch launch{.program = self, .arguments = {"--launch-child", fromPath(marker)}};
            spoil(launch);
            Status refused = start(launch);
            ASSERT_FALSE(refused);
            EXPECT_EQ(refused.error().kind(), ErrorKind::technical);
            EXPECT_NE(refused.error().message().find("contains a NUL character"), std::string::npos)
                << refused.error().message();
            EXPECT_FALSE(fs::exists(marker));
        }
    }
}

} // namespace
} // namespace baulotse
