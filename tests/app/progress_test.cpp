// The running action's progress: what it records, when it may be stopped, and that it is
// cleared when the action ends.
#include "app/progress.h"

#include <gtest/gtest.h>

namespace baulotse {
namespace {

// No Report exists yet, so step and bytes have no effect. The snapshot stays idle and empty, and
// cancel returns false.
TEST(ActionProgress, RecordsOnlyWhileAnActionRuns) {
    ActionProgress progress;
    progress.step("Vorlage wird geladen …", Cancel::allowed);
    progress.bytes(10, 20);
    EXPECT_FALSE(progress.snapshot().running);
    EXPECT_EQ(progress.snapshot().step, "");
    EXPECT_FALSE(progress.cancel());

    Context action = Context::background().withCancel();
    {
        // The Report binds the progress to the action for its scope. Leaving the block clears the
        // state, as the checks after it show.
        ActionProgress::Report report(progress, action);
        EXPECT_TRUE(progress.snapshot().running);
        progress.step("Vorlage wird geladen …", Cancel::allowed);
        progress.bytes(10, 20);
        ProgressState now = progress.snapshot();
        EXPECT_EQ(now.step, "Vorlage wird geladen …");
        EXPECT_EQ(now.done, 10);
        EXPECT_EQ(now.total, 20);
        EXPECT_TRUE(now.cancellable);
        // A new step starts its own count.
        progress.step("Vorlage wird geprüft …");
        now = progress.snapshot();
        EXPECT_EQ(now.done + now.total, 0);
        EXPECT_FALSE(now.cancellable);
    }
    ProgressState after = progress.snapshot();
    EXPECT_FALSE(after.running || after.cancellable);
    EXPECT_EQ(after.step, "");
    // Ending the report clears the progress but does not cancel the action's context.
    EXPECT_FALSE(action.done());
}

TEST(ActionProgress, CancelEndsTheActionOnlyDuringAStepThatAllowsIt) {
    ActionProgress progress;
    Context action = Context::background().withCancel();
    ActionProgress::Report report(progress, action);
    // cancel returns whether it ended the action. It refuses before the first step and during a
    // Cancel::no step, and then leaves the context running.
    EXPECT_FALSE(progress.cancel()) << "before any step";
    progress.step("Git wird eingerichtet …", Cancel::no);
    EXPECT_FALSE(progress.cancel());
    EXPECT_FALSE(action.done());
    EXPECT_FALSE(progress.cancelled());

    progress.step("Wird zu GitHub hochgeladen …", Cancel::allowed);
    EXPECT_TRUE(progress.cancel());
    EXPECT_TRUE(action.done());
    EXPECT_TRUE(progress.cancelled());

    // The next action starts afresh.
    Context next = Context::background().withCancel();
    // A new Report clears the cancelled flag left over from the previous action.
    ActionProgress::Report again(progress, next);
    EXPECT_FALSE(progress.cancelled());
}

} // namespace
} // namespace baulotse
