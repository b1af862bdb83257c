#pragma once
/// Independent pieces of work shared out over a few threads.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

namespace baulotse {

/// How `forEachIndex` shares its work out.
struct ParallelOptions {
    std::size_t maxThreads = 8;  ///< threads at most, the calling one included
    std::size_t perThread = 256; ///< items each thread must have for it to be worth starting
};

/// Calls `work(i)` once for every `i` below `count` and returns when every call has
/// returned. The calling thread takes part; helpers are started only where each thread
/// gets `options.perThread` items, and never more threads than `options.maxThreads` or the
/// machine's processors. Calls for different `i` may run at the same time, in any order;
/// `work` must not throw.
template <class Work>
void forEachIndex(std::size_t count, const ParallelOptions& options, const Work& work) {
    const std::size_t processors = std::max<std::size_t>(std::thread::hardware_concurrency(), 1);
    const std::size_t threads =
        std::clamp<std::size_t>(count / std::max<std::size_t>(options.perThread, 1), 1,
                                std::max<std::size_t>(std::min(options.maxThreads, processors), 1));
    if (threads == 1) {
        for (std::size_t i = 0; i < count; ++i) {
            work(i);
        }
        return;
    }
    // Small batches keep the threads busy to the end without contending for every item.
    constexpr std::size_t batch = 16;
    std::atomic<std::size_t> next{0};
    auto share = [&] {
        for (std::size_t start = next.fetch_add(batch); start < count;
             start = next.fetch_add(batch)) {
            for (std::size_t i = start, end = std::min(start + batch, count); i < end; ++i) {
                work(i);
            }
        }
    };
    {
        std::vector<std::jthread> helpers;
        helpers.reserve(threads - 1);
        for (std::size_t t = 1; t < threads; ++t) {
            helpers.emplace_back(share);
        }
        share();
    } // the helpers join here
}

} // namespace baulotse
