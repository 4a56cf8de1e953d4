// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The vector path's sample loop for one process() call: the three passes,
// chunk by chunk.
#include "VectorPath.h"

namespace zr::vec
{

namespace
{
// The input side writes a whole chunk of history before reading it, which is
// exact only while no read reaches back to a position that a later sample of
// the same chunk overwrites: the chunk must not be longer than the ring minus
// the longest input delay in use.
int chunkLimitOf(const ZarnEngine& e) noexcept
{
    const ZarnEngine::InputSettings& in = e.inputNow;
    int longestInputDelay = in.predelay;
    for (int k = 0; k < ZarnEngine::kNumTaps; ++k)
        longestInputDelay = max(longestInputDelay, max(in.earlyDelayL[k], in.earlyDelayR[k]));
    return max(min(kChunk, e.inputMask + 1 - longestInputDelay), 1);
}

// The input side's fade gains for the next `count` samples, as the portable
// path takes them sample by sample. Returns true when the last of them ends a
// fade-out: the input side switches after the chunk's input side is done.
bool takeFadeGains(ZarnEngine& e, float* fade, int count) noexcept
{
    bool switchAfter = false;
    for (int n = 0; n < count; ++n)
        fade[n] = detail::nextInputFadeGain(e, switchAfter);
    return switchAfter;
}
} // namespace

void render(ZarnEngine& e, float* left, float* right, int numSamples) noexcept
{
    int chunkLimit = chunkLimitOf(e);
    Chunk chunk;
    alignas(32) float fade[kChunk];
    for (int start = 0; start < numSamples;)
    {
        int count = min(numSamples - start, chunkLimit);
        // The input side switches between two samples, after a fade-out:
        // the chunk ends there, and the next one runs with the new settings.
        if (e.inputFadeOutLeft > 0)
            count = min(count, e.inputFadeOutLeft);
        float* const l = left + start;
        float* const r = right + start;

        // (A fade-out ends only on a chunk's last sample, see above.)
        const bool fading = ! detail::inputAtRest(e);
        const bool switches = fading && takeFadeGains(e, fade, count);
        inputSide(e, 0, l, count, chunk.diffusedL, chunk.earlyL, fading ? fade : nullptr);
        inputSide(e, 1, r, count, chunk.diffusedR, chunk.earlyR, fading ? fade : nullptr);
        e.inputPos = (e.inputPos + count) & e.inputMask;
        e.allpassPos = (e.allpassPos + count) & e.allpassMask;
        if (switches)
        {
            detail::switchInputSide(e);
            chunkLimit = chunkLimitOf(e);
        }

        network(e, chunk, count);
        outputStage(e, chunk, l, r, count);
        start += count;
    }
}

} // namespace zr::vec
