// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Per-sample steps that the portable loop and the resting loop both take, so
// that a resting engine moves its smoothed values, oscillators and delays by
// exactly the operations the full loop would. Inline code: included only by
// files built without the vector path's instruction sets (the vector files
// must define no inline code, see EngineInternals.h).
#include "EngineInternals.h"
#include "ZarnEngine.h"

#include <algorithm>

namespace zr::detail
{

// The network's smoothed values take one step and land on their targets.
inline void stepNetworkRamps(ZarnEngine& e) noexcept
{
    if (e.networkRampLeft <= 0)
        return;
    for (int j = 0; j < ZarnEngine::kNumNetworkRamps; ++j)
        e.networkNow[j] = e.networkNow[j] + e.networkStep[j];
    if (--e.networkRampLeft == 0)
        std::copy(e.networkTarget, e.networkTarget + ZarnEngine::kNumNetworkRamps, e.networkNow);
}

// The output stage's the same; true when they moved.
inline bool stepOutputRamps(ZarnEngine& e) noexcept
{
    if (e.outputRampLeft <= 0)
        return false;
    for (int j = 0; j < ZarnEngine::kNumOutputRamps; ++j)
        e.outputNow[j] = e.outputNow[j] + e.outputStep[j];
    if (--e.outputRampLeft == 0)
        std::copy(e.outputTarget, e.outputTarget + ZarnEngine::kNumOutputRamps, e.outputNow);
    return true;
}

// Oscillator i advances by one rotation step.
inline void advanceOscillator(ZarnEngine& e, int i) noexcept
{
    const float c = e.lfoCos[i], s = e.lfoSin[i];
    e.lfoCos[i] = c * e.lfoStepCos[i] - s * e.lfoStepSin[i];
    e.lfoSin[i] = c * e.lfoStepSin[i] + s * e.lfoStepCos[i];
}

// Line i's delay glides towards its target by at most kGlidePerSample
// (written as the vector path's max and min, NaN included).
inline void glideDelay(ZarnEngine& e, int i) noexcept
{
    float glide = e.targetDelay[i] - e.currentDelay[i];
    glide = glide > -kGlidePerSample ? glide : -kGlidePerSample;
    glide = glide < kGlidePerSample ? glide : kGlidePerSample;
    e.currentDelay[i] = e.currentDelay[i] + glide;
}

} // namespace zr::detail
