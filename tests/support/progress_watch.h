#pragma once
/// Watches GET /api/progress of a test server from a thread of its own while an action runs
/// elsewhere, the way the page polls it.

#include "app/progress.h"
#include "support/test_server.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace baulotse::test {

class ProgressWatch {
public:
    /// Starts asking `server` every few milliseconds.
    explicit ProgressWatch(const TestServer& server);
    ~ProgressWatch();
    ProgressWatch(const ProgressWatch&) = delete;
    ProgressWatch& operator=(const ProgressWatch&) = delete;

    /// Waits up to 20 seconds for an answer that satisfies `wanted`; true when one came.
    bool waitFor(const std::function<bool(const ProgressState&)>& wanted);
    /// Stops asking and returns every answer, in order.
    std::vector<ProgressState> stop();

    /// The steps of `seen` in order, each once where it repeats, empty steps left out.
    static std::vector<std::string> steps(const std::vector<ProgressState>& seen);

private:
    const TestServer& server_;
    std::mutex mu_;
    std::vector<ProgressState> seen_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

/// One answer of GET /api/progress.
ProgressState progressOf(const TestServer& server);

/// Whether `part` appears in `whole` in the same order (not necessarily side by side).
bool inOrder(const std::vector<std::string>& part, const std::vector<std::string>& whole);

} // namespace baulotse::test
