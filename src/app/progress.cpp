/*
 * Keeps the shared progress state of the one exclusive action and serves it to the page. A
 * `Report` scope marks the action as running and stores its context. `step` and `bytes` update the
 * state only while that scope is open. `cancel` stops the stored context, but only during a step
 * that allows it. Every member takes the one mutex `mu_`.
 */
#include "app/progress.h"

#include "server/endpoints.h"
#include "server/records.h"

namespace baulotse {

// Starts a fresh state and clears any earlier cancel flag, so `cancelled()` speaks only of this
// action.
ActionProgress::Report::Report(ActionProgress& progress, const Context& action)
    : progress_(progress) {
    std::lock_guard lock(progress_.mu_);
    progress_.state_ = ProgressState{.running = true};
    progress_.action_ = action;
    progress_.cancelled_ = false;
}

// Dropping the stored context makes `cancel` return false until the next action opens a `Report`.
ActionProgress::Report::~Report() {
    std::lock_guard lock(progress_.mu_);
    progress_.state_ = ProgressState{};
    progress_.action_.reset();
}

void ActionProgress::step(std::string_view text, Cancel cancel) {
    std::lock_guard lock(mu_);
    if (!state_.running) {
        return;
    }
    state_.step = text;
    // A new step resets its byte counts, so the page never shows the previous transfer's numbers
    // under new text.
    state_.done = 0;
    state_.total = 0;
    state_.cancellable = cancel == Cancel::allowed;
}

void ActionProgress::bytes(std::int64_t done, std::int64_t total) {
    std::lock_guard lock(mu_);
    if (!state_.running) {
        return;
    }
    state_.done = done;
    state_.total = total;
}

bool ActionProgress::cancel() {
    std::lock_guard lock(mu_);
    // Refused when no action runs or when the current step was named with `Cancel::no`.
    if (!action_ || !state_.cancellable) {
        return false;
    }
    // Under the lock: once a step has said it may no longer be stopped, no cancel slips in.
    cancelled_ = true;
    action_->cancel();
    return true;
}

bool ActionProgress::cancelled() const {
    std::lock_guard lock(mu_);
    return cancelled_;
}

ProgressState ActionProgress::snapshot() const {
    std::lock_guard lock(mu_);
    return state_;
}

Result<boost::json::value> apiProgress(App& app, const Context&, const ApiRequest&) {
    ProgressState now = app.progress.snapshot();
    return sortedObject({{"running", now.running},
                         {"step", boost::json::string(now.step)},
                         {"done", now.done},
                         {"total", now.total},
                         {"cancellable", now.cancellable}});
}

Result<boost::json::value> apiCancel(App& app, const Context&, const ApiRequest&) {
    (void)app.progress.cancel();
    return boost::json::value("");
}

} // namespace baulotse
