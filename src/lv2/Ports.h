// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The LV2 plug-in's ports, in index order: two audio inputs and two outputs,
// one input control per parameter in table order (the id is the symbol),
// the host's bypass switch, the display values and the latency, then the two
// atom ports the editor talks through. The plug-in and the Turtle writer both
// take the layout from here; the indices of the ports before the atom ports
// are those sessions saved with the plug-in hold, and never move.

#include "Parameters.h"

#include <cstdint>

namespace zr::lv2
{

inline constexpr const char* kUri = "https://zarn.invalid/plugins/zarn";

enum Port : std::uint32_t
{
    kAudioIn1,
    kAudioIn2,
    kAudioOut1,
    kAudioOut2,
    kFirstParam, // parameter i is port kFirstParam + i
    kEnabled = kFirstParam + kNumParams,
    kInputLevel,
    kWetLevel,
    kCpuLoad,
    kLatency,
    kControl, // atom input: messages from the editor
    kNotify, // atom output: the plug-in's answers
    kNumPorts
};

// The ports that are not parameters: symbol and name.
struct OtherPort
{
    Port index;
    const char* symbol;
    const char* name;
};

inline constexpr OtherPort kAudioPorts[] = {
    { kAudioIn1, "audio_in_1", "Audio In 1" },
    { kAudioIn2, "audio_in_2", "Audio In 2" },
    { kAudioOut1, "audio_out_1", "Audio Out 1" },
    { kAudioOut2, "audio_out_2", "Audio Out 2" },
};

inline constexpr OtherPort kEnabledPort = { kEnabled, "enabled", "Enabled" };

// Output controls: the editor's input and wet meters (linear peak holds, the
// editor's bars fill at 1), the load it shows in percent, and the latency.
inline constexpr OtherPort kDisplayPorts[] = {
    { kInputLevel, "inputLevel", "Input Level" },
    { kWetLevel, "wetLevel", "Wet Level" },
    { kCpuLoad, "cpuLoad", "CPU Load" },
    { kLatency, "latency", "Latency" },
};

// The atom ports, both optional for a host (hosts without atom support run
// the plug-in as before): messages from the editor to the plug-in
// (patch:Set of kProgramKey with an atom:Int, or of kUserPresetKey with an
// atom:String; patch:Get asks for both, or for the one named by
// patch:property) and the plug-in's answers (patch:Set of each).
inline constexpr OtherPort kAtomPorts[] = {
    { kControl, "control", "Control" },
    { kNotify, "notify", "Notify" },
};

// The state properties JUCE's LV2 wrapper stored: the processor's state block
// (JUCE's MemoryBlock Base64) and the program number. Sessions saved with it
// hold one of them.
inline constexpr const char* kStateStringKey = "https://zarn.invalid/plugins/zarn:StateString";

// The name of the user preset last chosen in the editor (an atom:String),
// kept in the plug-in's state; empty when none is active.
inline constexpr const char* kUserPresetKey = "https://zarn.invalid/plugins/zarn#userPreset";

// Written by this plug-in's own state save (an atom:Int, 1): a state with it
// holds the held values explicitly (kHeldKeyPrefix), and its program number
// is only a number; a state without it comes from JUCE's wrapper or a
// factory preset, whose program stands for the program's values.
inline constexpr const char* kStateVersionKey = "https://zarn.invalid/plugins/zarn#stateVersion";
inline constexpr std::int32_t kStateVersion = 1;

// A value the plug-in still holds against its port, an atom:Float under this
// prefix followed by the parameter's id.
inline constexpr const char* kHeldKeyPrefix = "https://zarn.invalid/plugins/zarn#held-";

// The editor as the plug-in's X11 UI.
inline constexpr const char* kUiUri = "https://zarn.invalid/plugins/zarn#ui";

// The state property holding the factory program last chosen (an atom:Int):
// the name JUCE's LV2 wrapper gave it, so its presets and ours agree.
inline constexpr const char* kProgramKey = "https://zarn.invalid/plugins/zarn:Program";

} // namespace zr::lv2
