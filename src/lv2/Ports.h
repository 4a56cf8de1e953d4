// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The LV2 plug-in's ports, in index order: two audio inputs and two outputs,
// one input control per parameter in table order (the id is the symbol),
// the host's bypass switch, then the display values and the latency. The
// plug-in and the Turtle writer both take the layout from here.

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

// The atom ports after the controls, both optional for a host: messages from
// the editor to the plug-in (patch:Set of kProgramKey with an atom:Int, or of
// kUserPresetKey with an atom:String; patch:Get asks for both) and the
// plug-in's answers (patch:Set of each). Not yet part of the port layout.
inline constexpr std::uint32_t kControl = kNumPorts;
inline constexpr std::uint32_t kNotify = kNumPorts + 1;

// The state properties JUCE's LV2 wrapper stored: the processor's state block
// (JUCE's MemoryBlock Base64) and the program number. Sessions saved with it
// hold one of them.
inline constexpr const char* kStateStringKey = "https://zarn.invalid/plugins/zarn:StateString";

// The name of the user preset last chosen in the editor (an atom:String),
// kept in the plug-in's state; empty when none is active.
inline constexpr const char* kUserPresetKey = "https://zarn.invalid/plugins/zarn#userPreset";

// The editor as the plug-in's X11 UI.
inline constexpr const char* kUiUri = "https://zarn.invalid/plugins/zarn#ui";

// The state property holding the factory program last chosen (an atom:Int):
// the name JUCE's LV2 wrapper gave it, so its presets and ours agree.
inline constexpr const char* kProgramKey = "https://zarn.invalid/plugins/zarn:Program";

} // namespace zr::lv2
