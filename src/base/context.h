#pragma once
/// Cancellation for actions: a `Context` is a stop signal plus an optional deadline.
///
/// A child context ends when its parent ends, when it is cancelled, or when its own
/// deadline passes. A passing deadline actively fires the stop signal (a shared timer
/// thread does this), so code that waits on something else only has to watch `token()`,
/// for example with a `std::stop_callback` that ends a child process.
///
/// Contexts are cheap handles to shared state; copies refer to the same context.

#include "base/error.h"

#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>

namespace baulotse {

class Context {
public:
    using Clock = std::chrono::steady_clock;

    /// A context that never ends by itself (it can still be cancelled).
    static Context background();

    /// A child that also ends `timeout` from now.
    [[nodiscard]] Context withTimeout(Clock::duration timeout) const;
    /// A child that ends only with its parent or through `cancel()`.
    [[nodiscard]] Context withCancel() const;

    /// Ends this context and all of its children; later calls do nothing.
    void cancel() const;

    /// True once the context has ended, for whatever reason.
    [[nodiscard]] bool done() const;
    /// Why the context ended: "context canceled" or "context deadline exceeded";
    /// nothing while it runs.
    [[nodiscard]] std::optional<Error> err() const;
    /// The stop signal; requested when the context ends.
    [[nodiscard]] std::stop_token token() const;
    /// The effective deadline (the earliest of this context and its ancestors);
    /// `Clock::time_point::max()` when there is none.
    [[nodiscard]] Clock::time_point deadline() const;

    /// Sleeps for `duration` or until the context ends; true when the full time passed.
    bool sleepFor(Clock::duration duration) const;

    struct State;

private:
    explicit Context(std::shared_ptr<State> state) : state_(std::move(state)) {}
    [[nodiscard]] Context child(std::optional<Clock::time_point> deadline) const;

    std::shared_ptr<State> state_;
};

} // namespace baulotse
