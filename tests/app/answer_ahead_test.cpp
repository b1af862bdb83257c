// An answer worked out ahead of its request: handed out once and only while fresh; work
// that nobody will take is stopped and waited for.
#include "app/answer_ahead.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace baulotse {
namespace {

using namespace std::chrono_literals;

TEST(AnswerAhead, OneRunPerRequestAndEachAnswerHandedOutOnce) {
    AnswerAhead<int> ahead(30s);
    EXPECT_EQ(ahead.take(), std::nullopt) << "nothing was started";

    std::atomic<int> runs{0};
    auto work = [&](const Context&) {
        return ++runs;
    };
    ahead.start(work);
    ahead.start(work); // an answer is under way: nothing more starts
    EXPECT_EQ(ahead.take(), 1);
    EXPECT_EQ(ahead.take(), std::nullopt);

    ahead.start(work);
    EXPECT_EQ(ahead.take(), 2);
    EXPECT_EQ(runs.load(), 2);
}

TEST(AnswerAhead, StaleWorkIsStoppedAndNotHandedOut) {
    AnswerAhead<int> ahead(50ms);
    std::atomic<int> stopped{0};
    // Work that would take far longer than the test, unless it is stopped.
    auto slow = [&](const Context& ctx) {
        if (!ctx.sleepFor(60s)) {
            ++stopped;
        }
        return 1;
    };
    ahead.start(slow);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(ahead.take(), std::nullopt);
    EXPECT_EQ(stopped.load(), 1);

    // A start after the freshness has passed replaces the stale work.
    ahead.start(slow);
    std::this_thread::sleep_for(100ms);
    ahead.start([](const Context&) { return 7; });
    EXPECT_EQ(stopped.load(), 2);
    // The new work is fresh for 50 ms only; it may be past that by now on a busy machine,
    // and then nothing is handed out.
    std::optional<int> answer = ahead.take();
    EXPECT_TRUE(answer == std::nullopt || answer == 7);
}

TEST(AnswerAhead, DestructionStopsWorkStillRunning) {
    std::atomic<bool> stopped{false};
    {
        AnswerAhead<int> ahead(30s);
        ahead.start([&](const Context& ctx) {
            stopped = !ctx.sleepFor(60s);
            return 0;
        });
    }
    EXPECT_TRUE(stopped.load());
}

} // namespace
} // namespace baulotse
