#pragma once
/// What the one exclusive action that runs is doing now, for the page to show and to stop.
///
/// The pipeline opens a `Report` for every exclusive action; the action names its steps and,
/// during a transfer, the bytes so far. The state has a small lock of its own, never held
/// together with any other lock, so that reading it never waits for the action.

#include "base/context.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace baulotse {

/// Whether the user may stop the action during a step.
enum class Cancel { no, allowed };

/// The running action as GET /api/progress reports it.
struct ProgressState {
    bool running = false;   ///< an exclusive action runs
    std::string step = {};  ///< its German step text; empty before its first step
    std::int64_t done = 0;  ///< bytes of the step's transfer so far; 0 when there is none
    std::int64_t total = 0; ///< the transfer's expected size; 0 when unknown
    bool cancellable = false;
};

class ActionProgress {
public:
    /// Reports for one action from construction to destruction: the state is cleared on
    /// every way out of the action.
    class Report {
    public:
        Report(ActionProgress& progress, const Context& action);
        ~Report();
        Report(const Report&) = delete;
        Report& operator=(const Report&) = delete;

    private:
        ActionProgress& progress_;
    };

    /// The running action now does `text`; the byte counts start again at zero. Without a
    /// running action (a direct call outside the server) nothing is recorded.
    void step(std::string_view text, Cancel cancel = Cancel::no);
    /// The bytes of the current step's transfer: `done` so far of `total` (0: unknown).
    void bytes(std::int64_t done, std::int64_t total);
    /// Ends the running action's context when its current step allows it; true when it did.
    bool cancel();
    /// True when `cancel` ended the running action.
    [[nodiscard]] bool cancelled() const;
    [[nodiscard]] ProgressState snapshot() const;

private:
    mutable std::mutex mu_;
    ProgressState state_;
    std::optional<Context> action_;
    bool cancelled_ = false;
};

} // namespace baulotse
