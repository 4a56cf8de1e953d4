// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "EditHistory.h"

namespace zrui
{

static bool isSlot(int slot)
{
    return slot == 0 || slot == 1;
}

ParamSnapshot ABState::switchTo(int slot, const ParamSnapshot& live)
{
    if (! isSlot(slot) || slot == active)
        return live;
    slots[static_cast<std::size_t>(active)] = live;
    active = slot;
    auto& target = slots[static_cast<std::size_t>(slot)];
    if (! target.has_value())
        target = live;
    return *target;
}

std::optional<ParamSnapshot> ABState::copy(int from, int to, const ParamSnapshot& live)
{
    if (! isSlot(from) || ! isSlot(to) || from == to)
        return std::nullopt;
    // The source as it is now: the live values when it is the active slot;
    // a slot never filled copies as the live values too, as a switch fills it.
    const auto& stored = slots[static_cast<std::size_t>(from)];
    const ParamSnapshot source = from == active || ! stored.has_value() ? live : *stored;
    slots[static_cast<std::size_t>(to)] = source;
    if (to != active)
        return std::nullopt;
    return source;
}

void EditHistory::record(const SessionState& before, const SessionState& after)
{
    if (before == after)
        return;
    steps.resize(position);
    steps.push_back({ before, after });
    if (steps.size() > kMaxSteps)
        steps.erase(steps.begin());
    position = steps.size();
}

std::optional<SessionState> EditHistory::undo()
{
    if (! canUndo())
        return std::nullopt;
    --position;
    return steps[position].before;
}

std::optional<SessionState> EditHistory::redo()
{
    if (! canRedo())
        return std::nullopt;
    return steps[position++].after;
}

void EditHistory::clear()
{
    steps.clear();
    position = 0;
}

} // namespace zrui
