// Zarn — lean algorithmic reverb
// SPDX-License-Identifier: GPL-3.0-or-later
// The editor's A/B and undo rules as plain data, without an editor.
#include "EditHistory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace
{
using zrui::ABState;
using zrui::EditHistory;
using zrui::ParamSnapshot;
using zrui::SessionState;

ParamSnapshot values(float decay, int program = 0)
{
    return { { 1.0f, decay }, program, {} };
}

SessionState state(float decay)
{
    return { values(decay), {} };
}

TEST(EditHistory, StepsUndoRedoAndABranchForgetsTheRedo)
{
    EditHistory history;
    history.record(state(1), state(2));
    history.record(state(2), state(2)); // changed nothing: no step
    history.record(state(2), state(3));
    EXPECT_EQ(history.size(), 2u);

    EXPECT_EQ(history.undo(), state(2));
    EXPECT_EQ(history.undo(), state(1));
    EXPECT_EQ(history.undo(), std::nullopt);
    EXPECT_EQ(history.redo(), state(2));

    history.record(state(2), state(5)); // a new edit after an undo
    EXPECT_FALSE(history.canRedo());
    EXPECT_EQ(history.size(), 2u);
    EXPECT_EQ(history.undo(), state(2));
    EXPECT_EQ(history.undo(), state(1));
}

TEST(EditHistory, KeepsOnlyTheNewestSteps)
{
    EditHistory history;
    const int total = static_cast<int>(EditHistory::kMaxSteps) + 5;
    for (int i = 0; i < total; ++i)
        history.record(state(static_cast<float>(i)), state(static_cast<float>(i + 1)));
    EXPECT_EQ(history.size(), EditHistory::kMaxSteps);
    std::optional<SessionState> last;
    while (const auto s = history.undo())
        last = s;
    EXPECT_EQ(last, state(5.0f)) << "the five oldest steps are gone";
}

// Wheel ticks join into one step while they come on one control less than
// kWheelGapMs apart and nothing else is recorded in between. Each row is a
// series of edits from decay 0; `undoTo` is what each undo in turn gives.
TEST(EditHistory, WheelTicksOfOneTurnJoinIntoOneStep)
{
    struct Edit
    {
        float from, to;
        int control; // < 0: a step that is no tick
        std::int64_t timeMs;
    };
    const struct
    {
        const char* what;
        std::vector<Edit> edits;
        std::vector<float> undoTo;
    } cases[] {
        { "one turn", { { 0, 1, 7, 1000 }, { 1, 2, 7, 1100 }, { 2, 3, 7, 1599 } }, { 0 } },
        { "a pause", { { 0, 1, 7, 1000 }, { 1, 2, 7, 1500 } }, { 1, 0 } },
        { "another control", { { 0, 1, 7, 1000 }, { 1, 2, 8, 1100 }, { 2, 3, 7, 1200 } }, { 2, 1, 0 } },
        { "a step in between", { { 0, 1, 7, 1000 }, { 1, 2, -1, 0 }, { 2, 3, 7, 1100 } }, { 2, 1, 0 } },
        { "a clock that goes back", { { 0, 1, 7, 1000 }, { 1, 2, 7, 900 } }, { 1, 0 } },
        // Back where the turn began: no step, and the one before is kept.
        { "there and back", { { 0, 5, -1, 0 }, { 5, 6, 7, 1000 }, { 6, 5, 7, 1100 } }, { 0 } },
        { "there, back and on", { { 0, 5, -1, 0 }, { 5, 6, 7, 1000 }, { 6, 5, 7, 1100 }, { 5, 4, 7, 1200 } },
            { 5, 0 } },
        // A first tick at the end of the range moves nothing; the turn's step
        // starts with the tick that does, never joining the step before.
        { "a first tick that moves nothing", { { 0, 5, -1, 0 }, { 5, 5, 7, 1000 }, { 5, 4, 7, 1100 } }, { 5, 0 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EditHistory history;
        for (const auto& e : c.edits)
        {
            if (e.control < 0)
                history.record(state(e.from), state(e.to));
            else
                history.recordTick(state(e.from), state(e.to), { e.control, e.timeMs });
        }
        EXPECT_EQ(history.size(), c.undoTo.size());
        for (const float decay : c.undoTo)
            EXPECT_EQ(history.undo(), state(decay));
        EXPECT_FALSE(history.canUndo());
        EXPECT_EQ(history.redo(), state(c.undoTo.size() > 1 ? c.undoTo[c.undoTo.size() - 2] : c.edits.back().to));
    }
}

// After an undo the next tick is a new step, even on the same control at
// once: the turn it would have joined is undone.
TEST(EditHistory, AnUndoEndsTheWheelTurn)
{
    EditHistory history;
    history.recordTick(state(0), state(1), { 3, 1000 });
    EXPECT_EQ(history.undo(), state(0));
    history.recordTick(state(0), state(2), { 3, 1100 });
    history.recordTick(state(2), state(3), { 3, 1200 });
    EXPECT_EQ(history.size(), 1u);
    EXPECT_EQ(history.undo(), state(0));
    EXPECT_EQ(history.redo(), state(3));
}

TEST(ABState, SwitchAndCopyFollowTheLiveValues)
{
    ABState ab;
    // A first switch to B starts B as a copy of the live values.
    EXPECT_EQ(ab.switchTo(1, values(3)), values(3));
    EXPECT_EQ(ab.active, 1);
    EXPECT_EQ(ab.switchTo(0, values(7)), values(3)) << "A as it was left";
    EXPECT_EQ(ab.switchTo(0, values(4)), values(4)) << "the active slot: nothing moves";
    EXPECT_EQ(ab.slots[1], values(7));
    EXPECT_EQ(ab.switchTo(2, values(4)), values(4)) << "no third slot";
    EXPECT_EQ(ab.active, 0);

    // Copying into the inactive slot leaves the live values alone; copying
    // into the active one hands them the source.
    EXPECT_EQ(ab.copy(0, 1, values(4, 9)), std::nullopt);
    EXPECT_EQ(ab.slots[1], values(4, 9));
    ab.slots[1] = values(8, 2);
    EXPECT_EQ(ab.copy(1, 0, values(4, 9)), values(8, 2));
    EXPECT_EQ(ab.copy(0, 0, values(4, 9)), std::nullopt);
}
} // namespace
