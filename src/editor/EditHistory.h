// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The editor's session bookkeeping as plain data: the A/B slots and the undo
// history. None of it is ever part of the processor's state; it lives as long
// as the plug-in instance, so closing and reopening the editor keeps both.
// No JUCE here, so the rules are tested without a window.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zrui
{

// Every parameter's real value, in the processor's parameter order, and the
// program or user preset the values came from (empty: a factory program).
struct ParamSnapshot
{
    std::vector<float> values;
    int program = 0;
    std::string userPreset;

    bool operator==(const ParamSnapshot& other) const
    {
        return values == other.values && program == other.program && userPreset == other.userPreset;
    }
    bool operator!=(const ParamSnapshot& other) const { return ! (*this == other); }
};

// Two slots; the active one's contents are the live parameters, so it holds
// what they were when it was last left. A slot never filled is empty.
struct ABState
{
    std::array<std::optional<ParamSnapshot>, 2> slots;
    int active = 0;

    bool operator==(const ABState& other) const { return slots == other.slots && active == other.active; }
    bool operator!=(const ABState& other) const { return ! (*this == other); }

    // Stores `live` in the active slot and makes `slot` active. Gives the
    // values the parameters are to take: the slot's, or `live` itself when
    // the slot was never filled (a first switch to B starts B as a copy).
    // Switching to the active slot changes nothing and gives `live`.
    ParamSnapshot switchTo(int slot, const ParamSnapshot& live);

    // Copies slot `from` into slot `to`, reading the active slot as `live`.
    // Gives the values the parameters are to take when `to` is the active
    // slot; nothing when the live values stay as they are.
    std::optional<ParamSnapshot> copy(int from, int to, const ParamSnapshot& live);
};

// What undo and redo restore: the parameters and the A/B slots together, so
// undoing a switch also makes the other slot active again.
struct SessionState
{
    ParamSnapshot params;
    ABState ab;

    bool operator==(const SessionState& other) const { return params == other.params && ab == other.ab; }
    bool operator!=(const SessionState& other) const { return ! (*this == other); }
};

// One move of a control by the mouse wheel: which control (any number
// that tells the controls apart) and when, in milliseconds.
struct WheelTick
{
    int control = 0;
    std::int64_t timeMs = 0;
};

// Undo and redo over whole steps: one step per gesture, preset choice or
// A/B action, each kept as the state before and after it.
class EditHistory
{
public:
    static constexpr std::size_t kMaxSteps = 200;
    // Wheel ticks on one control closer together than this are one gesture.
    static constexpr std::int64_t kWheelGapMs = 500;

    // Adds a step and forgets whatever could have been redone. A step that
    // changed nothing is not kept. Past kMaxSteps the oldest goes.
    void record(const SessionState& before, const SessionState& after);

    // Records one wheel tick. The wheel has no press and release to bracket
    // a gesture, so its ticks make one step as a drag does: a tick on the
    // control of the tick before, less than kWheelGapMs after it, extends
    // that tick's step to `after` (and a turn that comes back to where it
    // began is no step). Any other record, undo or redo in between ends the
    // gesture.
    void recordTick(const SessionState& before, const SessionState& after, WheelTick tick);

    bool canUndo() const { return position > 0; }
    bool canRedo() const { return position < steps.size(); }
    std::size_t size() const { return steps.size(); }

    // The state to return to, or nothing when there is no step to take.
    std::optional<SessionState> undo();
    std::optional<SessionState> redo();

    void clear();

private:
    struct Step
    {
        SessionState before, after;
    };
    // The wheel gesture the next tick may continue: its last tick, and
    // whether the last step is its own.
    struct WheelGesture
    {
        WheelTick last;
        bool ownsLastStep = false;
    };

    // Adds the step unless it changed nothing; true when it did.
    bool add(const SessionState& before, const SessionState& after);

    std::vector<Step> steps;
    std::size_t position = 0; // steps before this one are done
    std::optional<WheelGesture> wheel;
};

// The editor's session, owned by the processor and never saved.
struct EditSession
{
    ABState ab;
    EditHistory history;
};

} // namespace zrui
