// Zarn — lean algorithmic reverb
// SPDX-License-Identifier: GPL-3.0-or-later
// The editor's A/B and undo rules as plain data, without an editor.
#include "EditHistory.h"

#include <gtest/gtest.h>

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
