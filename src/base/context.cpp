/*
 * Implements cancellable contexts as shared `State` records, each with a stop source, a reason
 * that is set once, and a deadline. A child links to its parent's stop token, so ending the parent
 * ends every descendant with the parent's reason. Deadlines are fired by one detached timer thread
 * that holds only weak references, so a context that has gone away is simply dropped from the
 * queue. `sleepFor` waits on the stop token.
 */
#include "base/context.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace baulotse {

// `running` is the only state that can change; the first reason stored wins.
enum class EndReason : int { running, canceled, deadline };

struct Context::State {
    std::stop_source source;
    std::atomic<EndReason> reason{EndReason::running};
    Clock::time_point deadline = Clock::time_point::max();
    std::shared_ptr<State> parent; // keeps the chain alive while a child lives
    // A stop callback on the parent's token. It deregisters when this state is destroyed, which
    // keeps the raw `this` pointer it captures valid.
    std::optional<std::stop_callback<std::function<void()>>> link;

    // The compare-exchange lets only the first ending set the reason and request the stop; later
    // calls do nothing.
    void end(EndReason why) {
        EndReason expected = EndReason::running;
        if (reason.compare_exchange_strong(expected, why)) {
            source.request_stop();
        }
    }
};

namespace {

/// Fires the deadlines of all contexts from one thread, started on first use.
class DeadlineTimer {
public:
    static DeadlineTimer& instance() {
        // Never destroyed: contexts may outlive static destruction at process end.
        static DeadlineTimer* timer = new DeadlineTimer();
        return *timer;
    }

    // Notifying wakes the loop, so a deadline earlier than the one it waits for is noticed.
    void schedule(Context::Clock::time_point when, const std::shared_ptr<Context::State>& state) {
        std::lock_guard lock(mu_);
        pending_.emplace(when, state);
        cv_.notify_one();
    }

private:
    DeadlineTimer() : thread_([this] { loop(); }) { thread_.detach(); }

    void loop() {
        std::unique_lock lock(mu_);
        for (;;) {
            if (pending_.empty()) {
                cv_.wait(lock);
                continue;
            }
            auto first = pending_.begin();
            if (Context::Clock::now() < first->first) {
                cv_.wait_until(lock, first->first);
                continue;
            }
            // A weak reference keeps the timer from prolonging a context's life; an expired entry
            // is erased without effect.
            std::weak_ptr<Context::State> weak = first->second;
            pending_.erase(first);
            if (auto state = weak.lock()) {
                // Ending runs stop callbacks synchronously. Unlocking first lets those callbacks
                // schedule new deadlines without deadlocking on `mu_`.
                lock.unlock();
                state->end(EndReason::deadline);
                lock.lock();
            }
        }
    }

    std::mutex mu_;
    std::condition_variable cv_;
    std::multimap<Context::Clock::time_point, std::weak_ptr<Context::State>> pending_;
    std::thread thread_;
};

} // namespace

Context Context::background() {
    return Context(std::make_shared<State>());
}

Context Context::child(std::optional<Clock::time_point> deadline) const {
    auto state = std::make_shared<State>();
    state->parent = state_;
    // The earliest deadline wins. For example, a parent deadline 5 s away and a child timeout of
    // 10 s leave the child at 5 s. The parent's own ending then reaches the child through the link
    // rather than through a second timer entry.
    state->deadline = state_->deadline;
    if (deadline && *deadline < state->deadline) {
        state->deadline = *deadline;
    }
    // The parent's end becomes the child's, with the parent's reason.
    State* raw = state.get();
    State* parent = state_.get();
    // If the parent has already ended, the callback runs during this construction, so the child is
    // born ended.
    state->link.emplace(state_->source.get_token(), std::function<void()>([raw, parent] {
                            EndReason why = parent->reason.load();
                            // The child copies the parent's reason; for example, a parent that
                            // passed its deadline gives the child "context deadline exceeded".
                            raw->end(why == EndReason::running ? EndReason::canceled : why);
                        }));
    if (deadline) {
        // A deadline that has already passed ends the child at once; `withTimeout` with zero or a
        // negative duration returns an ended context.
        if (*deadline <= Clock::now()) {
            state->end(EndReason::deadline);
        } else {
            DeadlineTimer::instance().schedule(*deadline, state);
        }
    }
    return Context(std::move(state));
}

Context Context::withTimeout(Clock::duration timeout) const {
    return child(Clock::now() + timeout);
}

Context Context::withCancel() const {
    return child(std::nullopt);
}

void Context::cancel() const {
    state_->end(EndReason::canceled);
}

bool Context::done() const {
    return state_->source.stop_requested();
}

std::optional<Error> Context::err() const {
    switch (state_->reason.load()) {
    case EndReason::running:
        return std::nullopt;
    case EndReason::deadline:
        return Error::technical("context deadline exceeded");
    case EndReason::canceled:
        break;
    }
    // `canceled` breaks out of the switch to reach this return.
    return Error::technical("context canceled");
}

std::stop_token Context::token() const {
    return state_->source.get_token();
}

Context::Clock::time_point Context::deadline() const {
    return state_->deadline;
}

bool Context::sleepFor(Clock::duration duration) const {
    std::mutex mu;
    std::condition_variable_any cv;
    std::unique_lock lock(mu);
    std::stop_token stop = token();
    // The predicate is always false, so the wait ends only when the duration passes or a stop is
    // requested. An already-ended context returns false without waiting.
    cv.wait_for(lock, stop, duration, [] { return false; });
    return !stop.stop_requested();
}

} // namespace baulotse
