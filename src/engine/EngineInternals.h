// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the engine's source files share and nobody else sees: a few constants
// and the entry points of the two implementations of the sample loop
// (docs/engine.md). Declarations and constants only: this header is also read
// by the vector path's files, which must not define any inline code that
// other files could end up calling.
#include "ZarnEngine.h"

namespace zr
{
namespace detail
{
constexpr float kTwoPi = 6.2831855f;
constexpr float kQuarterPi = 0.78539816f;

// How fast a line's delay glides to a new target: at most this many samples
// per sample, in either direction, so a move takes a time fixed in seconds
// whatever the host's block length (a size step of 1900 samples takes 1.3 s at
// 48 kHz) and bends the pitch of what the line holds by at most 1/32. The last
// step lands on the target exactly (the difference it adds is exact).
constexpr float kGlidePerSample = 0.03125f;

// 1/sqrt(8): scales the Hadamard butterflies to an orthonormal matrix.
constexpr float kHadamardScale = 0.35355338f;

// True when the network has nothing to move: no loop coefficient has a step
// left to take and every line's delay stands exactly on its target. Then
// nothing in the network moves until the next process() call, and both paths
// run their sample loops without any per-sample ramp or glide work.
bool networkAtRest(const ZarnEngine& e) noexcept;

// True when the output stage has nothing to move: no smoothed value has a step
// left to take, and a switched-off gate has finished opening.
bool outputAtRest(const ZarnEngine& e) noexcept;

// True when the input side is neither fading out nor back in.
bool inputAtRest(const ZarnEngine& e) noexcept;

// The input side's gain for the next sample while it fades (1 at rest), and
// the fade counters advanced by that sample. At the end of a fade-out the
// caller switches the input side with switchInputSide() once this sample's
// input side is done: `switchAfter` says so.
float nextInputFadeGain(ZarnEngine& e, bool& switchAfter) noexcept;

// Puts the input side's targets in use and starts the fade back in.
void switchInputSide(ZarnEngine& e) noexcept;

// Resting in silence (Rest.cpp, docs/engine.md "Resting").
//
// How many samples at the end of both buffers hold +0.0 (every bit clear) on
// both channels; numSamples when the whole call is silent.
int trailingSilence(const float* left, const float* right, int numSamples) noexcept;

// True when, for the whole of the coming call, silent input on all-zero
// state writes nothing but +0.0 into the lines, diffusers and filter states:
// every coefficient that multiplies them is finite, the read positions stay
// finite, and no line's damping gain and pole both carry a sign bit (their
// products with +0.0 would add up to −0.0).
bool zeroStaysZero(const ZarnEngine& e) noexcept;

// One stretch of a resting call (within one renormalisation period): moves
// the oscillators, glides, ramps, fades, envelopes and meter, advances the
// positions, and writes the output that silent input on silent state gives.
// Requires silent input and zeroStaysZero(). numSamples is at least 1.
void renderResting(ZarnEngine& e, float* left, float* right, int numSamples) noexcept;

// After a call rendered in full: follows how long the input has been silent
// and how long every line and diffuser has been written +0.0 (reading back
// what the call wrote), and starts the rest when all of the engine's memory
// and filter states hold +0.0.
void followSilence(ZarnEngine& e, int silentTail, int numSamples) noexcept;

// The portable path: the sample loop of one process() call written one sample
// at a time, in plain C++ for any CPU. numSamples is at least 1.
void renderPortable(ZarnEngine& e, float* left, float* right, int numSamples) noexcept;
} // namespace detail

#if defined(__x86_64__)
#define ZARN_HAS_VECTOR_PATH 1
// The vector path (src/engine/vector/): the same loop in three passes over
// chunks of samples, eight lines side by side in AVX registers. Compiled with
// -mavx2 -mfma; call it only on a CPU that has both. numSamples is at least 1.
namespace vec
{
void render(ZarnEngine& e, float* left, float* right, int numSamples) noexcept;
} // namespace vec
#else
#define ZARN_HAS_VECTOR_PATH 0
#endif
} // namespace zr
