// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The vector path's sample loop for one process() call: the three passes,
// chunk by chunk.
#include "VectorPath.h"

namespace zr::vec
{

void render(ZarnEngine& e, float* left, float* right, int numSamples) noexcept
{
    // The input side writes a whole chunk of history before reading it, which
    // is exact only while no read reaches back to a position that a later
    // sample of the same chunk overwrites: the chunk must not be longer than
    // the ring minus the longest input delay.
    int longestInputDelay = e.predelaySamples;
    for (int k = 0; k < ZarnEngine::kNumTaps; ++k)
        longestInputDelay = max(longestInputDelay, max(e.earlyDelayL[k], e.earlyDelayR[k]));
    const int chunkLimit = max(min(kChunk, e.inputMask + 1 - longestInputDelay), 1);

    Chunk chunk;
    for (int start = 0; start < numSamples;)
    {
        const int count = min(numSamples - start, chunkLimit);
        float* const l = left + start;
        float* const r = right + start;

        inputSide(e, 0, l, count, chunk.diffusedL, chunk.earlyL);
        inputSide(e, 1, r, count, chunk.diffusedR, chunk.earlyR);
        e.inputPos = (e.inputPos + count) & e.inputMask;
        e.allpassPos = (e.allpassPos + count) & e.allpassMask;

        network(e, chunk, count);
        outputStage(e, chunk, l, r, count);
        start += count;
    }
}

} // namespace zr::vec
