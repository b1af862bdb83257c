/*
 * Polls /api/progress on a thread of its own and keeps every answer, so a test can wait for a
 * state while an action runs and check the sequence afterwards. progressOf parses one answer. The
 * poller appends to `seen_` under `mu_`; waitFor scans the new entries; stop ends polling and
 * returns the list. steps and inOrder reduce and compare step sequences.
 */
#include "support/progress_watch.h"

#include <boost/json/value.hpp>
#include <chrono>
#include <gtest/gtest.h>

namespace baulotse::test {

ProgressState progressOf(const TestServer& server) {
    // A non-object answer fails the test and yields a default state. Exactly five fields are
    // expected, and at() throws when one of the read keys is missing.
    boost::json::value answer = data(server.call("GET", "/api/progress"));
    EXPECT_TRUE(answer.is_object()) << answer;
    if (!answer.is_object()) {
        return {};
    }
    const boost::json::object& o = answer.as_object();
    EXPECT_EQ(o.size(), 5u) << answer;
    return ProgressState{.running = o.at("running").as_bool(),
                         .step = std::string(o.at("step").as_string()),
                         .done = o.at("done").as_int64(),
                         .total = o.at("total").as_int64(),
                         .cancellable = o.at("cancellable").as_bool()};
}

ProgressWatch::ProgressWatch(const TestServer& server)
    : server_(server), thread_([this] {
          // thread_ is declared last, so server_, mu_, seen_ and stopping_ are constructed before
          // this thread starts.
          while (!stopping_) {
              ProgressState now = progressOf(server_);
              {
                  std::lock_guard lock(mu_);
                  seen_.push_back(std::move(now));
              }
              std::this_thread::sleep_for(std::chrono::milliseconds(5));
          }
      }) {}

ProgressWatch::~ProgressWatch() {
    (void)stop();
}

// `looked` keeps its place, so each answer is tested once; the lock is released during the sleep
// so the poller can append.
bool ProgressWatch::waitFor(const std::function<bool(const ProgressState&)>& wanted) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::size_t looked = 0;
    while (std::chrono::steady_clock::now() < end) {
        {
            std::lock_guard lock(mu_);
            for (; looked < seen_.size(); ++looked) {
                if (wanted(seen_[looked])) {
                    return true;
                }
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

// A second call finds the thread not joinable and returns the same list; the destructor relies on
// this.
std::vector<ProgressState> ProgressWatch::stop() {
    stopping_ = true;
    if (thread_.joinable()) {
        thread_.join();
    }
    std::lock_guard lock(mu_);
    return seen_;
}

// ["", "a", "a", "b", "a"] gives ["a", "b", "a"]: the empty step is dropped and only direct
// repeats are merged.
std::vector<std::string> ProgressWatch::steps(const std::vector<ProgressState>& seen) {
    std::vector<std::string> steps;
    for (const ProgressState& state : seen) {
        if (!state.step.empty() && (steps.empty() || steps.back() != state.step)) {
            steps.push_back(state.step);
        }
    }
    return steps;
}

// Matches greedily: [a, c] in [a, b, c] is true, [c, a] is false, and an empty `part` is always
// true.
bool inOrder(const std::vector<std::string>& part, const std::vector<std::string>& whole) {
    std::size_t at = 0;
    for (const std::string& item : whole) {
        if (at < part.size() && part[at] == item) {
            ++at;
        }
    }
    return at == part.size();
}

} // namespace baulotse::test
