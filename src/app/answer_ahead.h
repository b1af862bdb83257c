#pragma once
/// One answer worked out before it is asked for.
///
/// The page asks for the tool check only once its script runs, tens of milliseconds after
/// the browser fetched the page itself (more in a slow app window), and the check is the
/// slowest of the page's first answers. The fetch of the page starts the check here, and the
/// page's own request takes its answer. One answer at a time; an answer is handed out once and only
/// while it is fresh, so that a later request (the page's "Erneut prüfen") works it out anew.

#include "base/context.h"

#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

namespace baulotse {

template <class T>
class AnswerAhead {
public:
    using Clock = std::chrono::steady_clock;

    /// Answers started longer than `freshFor` ago are no longer handed out.
    explicit AnswerAhead(Clock::duration freshFor) : freshFor_(freshFor) {}
    /// Stops work still running and waits for it.
    ~AnswerAhead() { drop(std::exchange(run_, std::nullopt)); }
    AnswerAhead(const AnswerAhead&) = delete;
    AnswerAhead& operator=(const AnswerAhead&) = delete;

    /// Starts `work` on a thread of its own, unless a fresh answer is already being worked
    /// out or waits to be taken. `work` must end soon once its context has ended. Where no
    /// thread can be had, nothing starts and the next request works the answer out itself.
    void start(std::function<T(const Context&)> work) {
        std::optional<Run> stale;
        {
            std::lock_guard lock(mu_);
            if (run_ && fresh(*run_)) {
                return;
            }
            stale = std::exchange(run_, std::nullopt);
            Context ctx = Context::background().withCancel();
            try {
                auto answer = std::async(std::launch::async,
                                         [work = std::move(work), ctx] { return work(ctx); });
                run_ = Run{.ctx = ctx, .answer = std::move(answer), .started = Clock::now()};
            } catch (const std::system_error&) {
            }
        }
        drop(std::move(stale));
    }

    /// The answer of work started at most `freshFor` ago, once the work is done; nothing
    /// when there is none (never started, taken already, or too old).
    std::optional<T> take() {
        std::optional<Run> run;
        {
            std::lock_guard lock(mu_);
            run = std::exchange(run_, std::nullopt);
        }
        if (!run) {
            return std::nullopt;
        }
        if (!fresh(*run)) {
            drop(std::move(run));
            return std::nullopt;
        }
        return run->answer.get();
    }

private:
    struct Run {
        Context ctx;
        std::future<T> answer;
        Clock::time_point started;
    };

    [[nodiscard]] bool fresh(const Run& run) const {
        return Clock::now() - run.started <= freshFor_;
    }

    /// Ends `run`'s work and waits for it, outside the lock.
    static void drop(std::optional<Run> run) {
        if (run) {
            run->ctx.cancel();
            run->answer.wait();
        }
    }

    const Clock::duration freshFor_;
    std::mutex mu_;
    std::optional<Run> run_; ///< guarded by `mu_`
};

} // namespace baulotse
