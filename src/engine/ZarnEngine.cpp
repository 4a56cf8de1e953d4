// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZarnEngine.h"

namespace zr
{

void ZarnEngine::prepare(float newSampleRate)
{
    sampleRate = newSampleRate;
    needsUpdate = true;
}

void ZarnEngine::process(float*, float*, int) noexcept
{
    if (needsUpdate)
    {
        updateCoefficients();
        needsUpdate = false;
    }
}

void ZarnEngine::updateCoefficients() noexcept {}

float estimateRt60(const ZarnEngine&, float) noexcept
{
    return 0.0f;
}

} // namespace zr
