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

bool EditHistory::add(const SessionState& before, const SessionState& after)
{
    if (before == after)
        return false;
    steps.resize(position);
    steps.push_back({ before, after });
    if (steps.size() > kMaxSteps)
        steps.erase(steps.begin());
    position = steps.size();
    return true;
}

void EditHistory::record(const SessionState& before, const SessionState& after)
{
    wheel.reset();
    add(before, after);
}

void EditHistory::recordTick(const SessionState& before, const SessionState& after, WheelTick tick)
{
    const bool continues = wheel.has_value() && wheel->last.control == tick.control && tick.timeMs >= wheel->last.timeMs
        && tick.timeMs - wheel->last.timeMs < kWheelGapMs;
    if (! continues)
        wheel = WheelGesture {};
    wheel->last = tick;

    if (! wheel->ownsLastStep)
    {
        wheel->ownsLastStep = add(before, after);
        return;
    }
    // Nothing was recorded since this gesture's step, so it is the last one.
    auto& step = steps.back();
    step.after = after;
    if (step.before == step.after)
    {
        steps.pop_back();
        position = steps.size();
        wheel->ownsLastStep = false;
    }
}

std::optional<SessionState> EditHistory::undo()
{
    wheel.reset();
    if (! canUndo())
        return std::nullopt;
    --position;
    return steps[position].before;
}

std::optional<SessionState> EditHistory::redo()
{
    wheel.reset();
    if (! canRedo())
        return std::nullopt;
    return steps[position++].after;
}

void EditHistory::clear()
{
    steps.clear();
    position = 0;
    wheel.reset();
}

} // namespace zrui
