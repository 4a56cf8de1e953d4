// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "Presets.h"

#include "Snapshot.h"

namespace zr
{

// Builds the factory preset table once, on the first call, as a function-local static, and returns
// it by reference. Each entry pairs a display name with only the parameter ids it changes;
// "Default Hall" lists none.
const std::vector<Preset>& presets()
{
    // Values are given per parameter id, and ids a preset leaves out keep whatever a
    // default-constructed ZarnEngine::Params holds. For example, "Chamber" sets no mix, so its mix
    // is the default. The order here is the index presetParams takes, and it holds 20 entries,
    // from "Default Hall" at 0 to "Freeze Canvas" at 19.
    static const std::vector<Preset> table {
        { "Default Hall", {} },
        { "Small Room",
            { { "mode", 0 }, { "size", 0.3f }, { "decay", 0.45f }, { "predelay", 3 }, { "early", 0.6f },
                { "hfRatio", 0.5f }, { "mix", 0.2f } } },
        { "Studio Room",
            { { "mode", 0 }, { "size", 0.55f }, { "decay", 0.8f }, { "predelay", 8 }, { "early", 0.5f },
                { "hfRatio", 0.55f }, { "mix", 0.22f } } },
        { "Drum Room",
            { { "mode", 0 }, { "size", 0.7f }, { "decay", 1.1f }, { "predelay", 5 }, { "early", 0.75f },
                { "diffusion", 0.8f }, { "lowCut", 150 }, { "hfRatio", 0.6f }, { "mix", 0.25f } } },
        { "Chamber",
            { { "mode", 1 }, { "size", 0.5f }, { "decay", 1.6f }, { "predelay", 12 }, { "early", 0.4f },
                { "hfRatio", 0.5f } } },
        { "Vocal Plate",
            { { "mode", 4 }, { "size", 0.55f }, { "decay", 2.2f }, { "predelay", 35 }, { "diffusion", 0.85f },
                { "hfRatio", 0.7f }, { "lowCut", 180 }, { "highCut", 11000 }, { "duck", 0.35f }, { "mix", 0.25f } } },
        { "Bright Plate",
            { { "mode", 4 }, { "size", 0.45f }, { "decay", 1.8f }, { "predelay", 15 }, { "diffusion", 0.9f },
                { "hfRatio", 0.9f }, { "highCut", 18000 }, { "lowCut", 250 } } },
        { "Snare Plate",
            { { "mode", 4 }, { "size", 0.35f }, { "decay", 1.3f }, { "predelay", 0 }, { "diffusion", 1 },
                { "hfRatio", 0.75f }, { "lowCut", 300 }, { "mix", 0.3f } } },
        { "Concert Hall",
            { { "mode", 2 }, { "size", 0.65f }, { "decay", 2.6f }, { "predelay", 28 }, { "early", 0.35f },
                { "hfRatio", 0.45f }, { "bassRatio", 1.3f } } },
        { "Large Hall",
            { { "mode", 2 }, { "size", 0.95f }, { "decay", 4.5f }, { "predelay", 45 }, { "early", 0.3f },
                { "hfRatio", 0.4f }, { "bassRatio", 1.4f } } },
        { "Cathedral",
            { { "mode", 3 }, { "size", 0.9f }, { "decay", 9 }, { "predelay", 70 }, { "early", 0.25f },
                { "hfRatio", 0.35f }, { "bassRatio", 1.5f }, { "mix", 0.4f } } },
        { "Ambient Cloud",
            { { "mode", 5 }, { "size", 0.9f }, { "decay", 12 }, { "predelay", 90 }, { "modDepth", 0.8f },
                { "modRate", 0.3f }, { "hfRatio", 0.5f }, { "lowCut", 200 }, { "width", 1.4f }, { "mix", 0.5f } } },
        { "Endless",
            { { "mode", 5 }, { "size", 1 }, { "decay", 30 }, { "modDepth", 0.6f }, { "hfRatio", 0.6f },
                { "lowCut", 250 }, { "mix", 0.55f } } },
        { "Dark Wash",
            { { "mode", 2 }, { "size", 0.8f }, { "decay", 6 }, { "hfRatio", 0.12f }, { "highCut", 3500 },
                { "bassRatio", 1.2f }, { "modDepth", 0.5f }, { "mix", 0.45f } } },
        { "80s Gated Snare",
            { { "mode", 0 }, { "size", 0.8f }, { "decay", 2.5f }, { "early", 0.8f }, { "diffusion", 0.9f },
                { "gate", 0.25f }, { "lowCut", 200 }, { "mix", 0.45f } } },
        { "Ducked Vocal Hall",
            { { "mode", 2 }, { "size", 0.6f }, { "decay", 2.8f }, { "predelay", 60 }, { "duck", 0.7f },
                { "lowCut", 220 }, { "mix", 0.35f } } },
        { "Guitar Spring-ish",
            { { "mode", 4 }, { "size", 0.2f }, { "decay", 1.9f }, { "diffusion", 0.4f }, { "modDepth", 0.9f },
                { "modRate", 2.8f }, { "hfRatio", 0.8f }, { "lowCut", 300 }, { "highCut", 6000 }, { "mix", 0.3f } } },
        { "Tiny Booth",
            { { "mode", 0 }, { "size", 0 }, { "decay", 0.25f }, { "early", 0.9f }, { "hfRatio", 0.35f },
                { "mix", 0.18f } } },
        { "Wide Pad Verb",
            { { "mode", 5 }, { "size", 0.7f }, { "decay", 5 }, { "predelay", 40 }, { "modDepth", 0.7f },
                { "width", 1.5f }, { "lowCut", 250 }, { "mix", 0.4f } } },
        { "Freeze Canvas",
            { { "mode", 5 }, { "size", 0.85f }, { "decay", 8 }, { "modDepth", 0.4f }, { "lowCut", 150 },
                { "mix", 0.5f } } },
    };
    // The static lives until the program ends, so callers may keep the returned reference or
    // pointers to its entries.
    return table;
}

// Turns a table index into a full engine parameter set by applying that preset's listed values
// over the defaults.
ZarnEngine::Params presetParams(int index)
{
    // The starting point for every preset, and the whole result for "Default Hall" or any index
    // out of range.
    ZarnEngine::Params p;
    // The cast to unsigned sends a negative index to a huge value, so one comparison rejects both
    // ends. For example, -1 becomes 4294967295 and 20 equals the size, and both return the
    // defaults.
    if (static_cast<unsigned>(index) >= presets().size())
        return p;
    // Each listed id/value pair goes through setParam in the order the table lists it, changing
    // only the fields named.
    for (const auto& [id, value] : presets()[static_cast<size_t>(index)].values)
        setParam(p, id, value);
    return p;
}

} // namespace zr
