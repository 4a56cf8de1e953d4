// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Shared by the vector path's files, and only by them: every file in this
// folder is compiled with -mavx2 -mfma (docs/engine.md, "Two paths").
//
// Any function such a file defines with external linkage that is inline, a
// template or a library helper (std::fma, std::min, std::copy, a lambda in a
// header…) would become a weak symbol holding AVX instructions, and the linker
// is free to pick that copy for a call from baseline code, which then fails
// on a CPU without AVX. So these files call no inline library function; the
// few scalar helpers they need are defined below with internal linkage, and
// everything else they define lives in an anonymous namespace, apart from the
// four entry points in zr::vec. They are built without exceptions, so the
// compilers add no terminate handler of their own either. A unit test
// (scripts/check-vector-symbols.sh) runs nm over the compiled objects and
// fails on any weak symbol or any global one outside zr::vec.
#include "../EngineInternals.h"
#include "../Maths.h"
#include "../ZarnEngine.h"

#include <immintrin.h>

#if ! defined(__AVX2__) || ! defined(__FMA__)
#error "The vector path is compiled with -mavx2 -mfma."
#endif

namespace zr::vec
{

// The sample loop runs in chunks of at most this many samples, in three
// passes per chunk. The passes split the loop where no value feeds back into
// an earlier step within the chunk, so each sample sees exactly the operands,
// and each operation rounds exactly as, in the portable path's
// sample-by-sample loop:
//   1. input side: input history, pre-delay, early reflections and the two
//      allpass diffusers depend only on the dry input, never on the network,
//      and are computed sample-parallel;
//   2. network: the modulated line reads, the mix and the feedback, sample by
//      sample, eight lines side by side;
//   3. output stage: filters, ducking, gate, width, meter and mix, sample by
//      sample.
constexpr int kChunk = 256;

// What the passes hand each other for one chunk.
struct Chunk
{
    alignas(32) float diffusedL[kChunk]; // pre-delay + 0.35 × early, then through the diffuser
    alignas(32) float diffusedR[kChunk];
    alignas(32) float earlyL[kChunk]; // sums of the twelve early taps
    alignas(32) float earlyR[kChunk];
    alignas(32) float wetL[kChunk]; // signed sums of the eight line outputs
    alignas(32) float wetR[kChunk];
};

// Pass 1 for one channel (0 left, 1 right): writes `count` dry samples into
// the input history at the current position, fills `early` with the early
// sums and `diffused` with the diffusers' output. Leaves the positions alone.
// With `fade` (while the input side fades), the diffusers' input and output
// and the early sums are scaled by it, sample by sample.
void inputSide(const ZarnEngine& e, int channel, const float* dry, int count, float* diffused, float* early,
    const float* fade) noexcept;

// Pass 2: the feedback delay network over one chunk, the delays gliding
// towards their targets. Advances the line position.
void network(ZarnEngine& e, Chunk& c, int count) noexcept;

// Pass 3: the wet output stage and the dry/wet mix, in place, with the
// output stage's smoothed values moving per sample.
void outputStage(ZarnEngine& e, const Chunk& c, float* left, float* right, int count) noexcept;

namespace
{
// The portable path's fused multiply-add (Maths.h, internal linkage there
// too), which in these files is the FMA instruction.
using maths::fma;

// Scalar helpers with internal linkage (see above): the same operations as
// std::sqrt, std::fabs, std::min and std::max on floats and ints.

inline float sqrt(float x) noexcept
{
    return __builtin_sqrtf(x);
}

inline float fabs(float x) noexcept
{
    return __builtin_fabsf(x);
}

// As std::max: the first argument unless the second is greater.
inline float max(float a, float b) noexcept
{
    return a < b ? b : a;
}

inline int max(int a, int b) noexcept
{
    return a < b ? b : a;
}

inline int min(int a, int b) noexcept
{
    return b < a ? b : a;
}
} // namespace

} // namespace zr::vec
