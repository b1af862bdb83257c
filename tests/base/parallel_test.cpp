// Sharing independent work out over threads.
#include "base/parallel.h"

#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace baulotse {
namespace {

TEST(ForEachIndex, CallsEveryIndexOnce) {
    // The counts include zero and values on either side of 16 and 256, each run with default,
    // single-thread and three-thread options.
    for (std::size_t count : {0u, 1u, 15u, 16u, 17u, 255u, 256u, 1000u, 10007u}) {
        for (ParallelOptions options : {ParallelOptions{}, ParallelOptions{.maxThreads = 1},
                                        ParallelOptions{.maxThreads = 3, .perThread = 1}}) {
            // Atomic counters per index record calls without a lock. The mutex guards only the set
            // of thread ids.
            std::vector<std::atomic<int>> calls(count);
            std::mutex mutex;
            std::set<std::thread::id> threads;
            forEachIndex(count, options, [&](std::size_t i) {
                calls[i].fetch_add(1);
                std::lock_guard lock(mutex);
                threads.insert(std::this_thread::get_id());
            });
            for (std::size_t i = 0; i < count; ++i) {
                ASSERT_EQ(calls[i].load(), 1) << count << " " << i;
            }
            // Checks that the work never used more threads than maxThreads allows.
            EXPECT_LE(threads.size(), options.maxThreads) << count;
            // With perThread 1 and a count of 1, 1 / 1 < 2, so every call runs on the calling
            // thread. A count of 0 makes no calls and is skipped.
            if (count > 0 && count / options.perThread < 2) {
                // too little to share: the calling thread alone
                EXPECT_EQ(threads, std::set{std::this_thread::get_id()}) << count;
            }
        }
    }
}

} // namespace
} // namespace baulotse
