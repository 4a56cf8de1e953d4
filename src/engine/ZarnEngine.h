// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Parameters.h"

#include <vector>

namespace zr
{

// The fields of ZarnEngine (below): the reverb's whole signal state as plain
// data, which copies member by member.
struct ZarnEngineFields
{
    // Per-block parameter snapshot, real (denormalised) values, starting at
    // the parameters' defaults. Written through zr::setParam (Snapshot.h).
    struct Params
    {
        int mode = static_cast<int>(kParams[kMode].defaultValue);
        float size = kParams[kSize].defaultValue;
        float decay = kParams[kDecay].defaultValue;
        float predelay = kParams[kPredelay].defaultValue;
        float diffusion = kParams[kDiffusion].defaultValue;
        float early = kParams[kEarly].defaultValue;
        float hfRatio = kParams[kHfRatio].defaultValue;
        float bassRatio = kParams[kBassRatio].defaultValue;
        float lowCut = kParams[kLowCut].defaultValue;
        float highCut = kParams[kHighCut].defaultValue;
        float modDepth = kParams[kModDepth].defaultValue;
        float modRate = kParams[kModRate].defaultValue;
        float width = kParams[kWidth].defaultValue;
        float duck = kParams[kDuck].defaultValue;
        float gate = kParams[kGate].defaultValue;
        bool freeze = kParams[kFreeze].defaultValue > 0.5f;
        float mix = kParams[kMix].defaultValue;
        float outputGain = 1.0f; // "output" as a linear gain
    };
    static_assert(kParams[kOutput].defaultValue == 0.0f, "outputGain starts at the default level's gain");

    static constexpr int kNumLines = 8;
    static constexpr int kNumTaps = 12;

    float sampleRate = 48000.0f;
    Params params;
    bool needsUpdate = true;

    std::vector<float> memory;
    float* lines[kNumLines] = {};
    float* allpassBuf[8] = {};
    float* inputBuf[2] = {};
    int lineMask = 0;
    int allpassMask = 0;
    int inputMask = 0;
    int linePos = 0;
    int allpassPos = 0;
    int inputPos = 0;

    float currentDelay[kNumLines] = {};
    float targetDelay[kNumLines] = {};
    float dampState[kNumLines] = {};
    float bassState[kNumLines] = {};
    float dampPole[kNumLines] = {};
    float dampGain[kNumLines] = {};
    float bassGain[kNumLines] = {};
    float lfoCos[kNumLines] = {};
    float lfoSin[kNumLines] = {};
    float lfoStepCos[kNumLines] = {};
    float lfoStepSin[kNumLines] = {};
    float outSignL[kNumLines] = {};
    float outSignR[kNumLines] = {};
    float inSign[kNumLines] = {};
    float bassCoef = 0.03f;
    float inputGain = 0.5f;
    float modDepthSamples = 0.0f;
    int allpassLen[8] = {};
    float allpassGain[4] = {};
    int predelaySamples = 0;
    int earlyDelayL[kNumTaps] = {};
    int earlyDelayR[kNumTaps] = {};
    float earlyGainL[kNumTaps] = {};
    float earlyGainR[kNumTaps] = {};
    float earlyLevel = 0.0f;
    float lowCutCoef = 0.01f;
    float highCutCoef = 0.9f;
    float lowCutState[2] = {};
    float highCutState[2] = {};
    float duckEnv = 0.0f;
    float envAttack = 0.1f;
    float duckRelease = 0.001f;
    float gateEnv = 0.0f;
    float gateRelease = 0.01f;
    bool gateOn = false;
    int gateHold = 0;
    int gateHoldSamples = 0;
    float gateGain = 0.0f;
    float gateOpenCoef = 0.1f;
    float gateCloseCoef = 0.01f;
    float wetPeakHold = 0.0f;

    // Moving settings. The first process() after prepare() starts every
    // smoothed value at its target; later, a value whose target changes moves
    // there in a straight line over rampLength samples (15 ms) and lands on
    // the target exactly, so that settings that stand still cost nothing and
    // change no bit.
    bool startAtTargets = true;
    int rampLength = 720;

    // The output stage's smoothed values, in this order; their targets are the
    // equal-power wet and dry gains of the snapshot's mix, sqrt(mix) and
    // sqrt(1 − mix), its output gain, width and ducking depth, and the derived
    // early level and filter coefficients. The gains move rather than the
    // mix: a straight line in the mix bends sharply in sqrt(1 − mix) near
    // mix 1, which is heard as a click when the dry signal comes in.
    enum OutputRamp
    {
        rampWetGain,
        rampDryGain,
        rampOutputGain,
        rampWidth,
        rampDuck,
        rampEarlyLevel,
        rampLowCut,
        rampHighCut,
        kNumOutputRamps
    };
    float outputNow[kNumOutputRamps] = {};
    float outputStep[kNumOutputRamps] = {};
    float outputTarget[kNumOutputRamps] = {};
    int outputRampLeft = 0;

    // The network's smoothed loop coefficients, moving the same way: eight
    // damping gains, eight damping poles, eight bass gains, then the input
    // gain (so that freeze fades the input and the loop gain in and out).
    static constexpr int kNetworkRampDampGain = 0, kNetworkRampDampPole = 8, kNetworkRampBassGain = 16;
    static constexpr int kNetworkRampInputGain = 24, kNumNetworkRamps = 25;
    float networkNow[kNumNetworkRamps] = {};
    float networkStep[kNumNetworkRamps] = {};
    float networkTarget[kNumNetworkRamps] = {};
    int networkRampLeft = 0;

    // The modulation depth moves the same way: modDepthSamples is the depth
    // the line reads take, modDepthTarget the depth the coefficient update
    // derives (the mode's modulation scale times "modDepth", in samples). A
    // depth that jumped would move every read position at once, a click on
    // anything the lines hold.
    float modDepthTarget = 0.0f;
    float modDepthStep = 0.0f;
    int modDepthRampLeft = 0;

    // The gain the gate leaves behind when it is switched off, rising to 1 at
    // the gate's opening speed.
    float gateOffGain = 1.0f;

    // The input side's settings in use: pre-delay, early taps and diffusers.
    // updateCoefficients() writes predelaySamples, earlyDelayL… allpassGain
    // above as their targets. Their changes cannot glide (a delay read that
    // jumps, or a diffuser of another length, is a new signal), so a change
    // fades the diffused and early signals out over inputFadeLength samples
    // (5 ms), switches to the targets between two samples, and fades them
    // back in over as many. A change during the fade-in fades out from where
    // the gain stands; one during the fade-out is taken at its switch.
    struct InputSettings
    {
        int predelay;
        int earlyDelayL[kNumTaps], earlyDelayR[kNumTaps];
        float earlyGainL[kNumTaps], earlyGainR[kNumTaps];
        int allpassLen[8];
        float allpassGain[4];
    };
    InputSettings inputNow = {};
    int inputFadeLength = 240;
    int inputFadeOutLeft = 0;
    int inputFadeInLeft = 0;

    // The oscillators are pulled back onto the unit circle, and tiny loop
    // filter states zeroed, every kRenormaliseEvery samples counted from
    // prepare(), wherever the host's blocks begin and end: the same input
    // then gives the same bits at any buffer size. Every 512 samples keeps
    // the bits of 512-sample blocks as they were when this ran once per call.
    static constexpr int kRenormaliseEvery = 512;
    int samplesToRenormalise = kRenormaliseEvery;

    // Resting in silence (docs/engine.md, "Resting"). When the input has been
    // exact silence (+0.0 on both channels) for longer than the input history
    // holds, and every line, diffuser and loop filter holds +0.0, the input
    // side and the network can only give +0.0 again: the engine then runs
    // only what moves on its own (oscillators, glides, ramps, fades, the
    // output stage's filters, envelopes and meter) and writes the output that
    // silence gives, to the bit. The first block with any other input sample ends the rest.
    // The delay memory belongs to the engine: a resting engine relies on
    // nobody else writing it.
    bool restEnabled = true; // false: never rest (the tests and benchmarks compare)
    bool resting = false; // set at the end of a call, cleared when rest ends
    long long samplesRested = 0; // samples rendered at rest since prepare()
    int silentRun = 0; // trailing samples of +0.0 input on both channels
    int lineZeroRun = 0; // trailing samples in which every line was written +0.0
    int allpassZeroRun = 0; // the same for the diffusers; -1 while the lines ring (not counted)
};

// The reverb's whole signal state as plain data. One lifecycle:
//   prepare()  – the only place that allocates; sizes and clears delay memory;
//   updateCoefficients() – derives everything the sample loop needs from
//                          `params`, run lazily behind `needsUpdate`;
//   process()  – the per-sample loop, in place, allocation- and lock-free.
// Fields are public because block control reads and writes them directly.
// Signal flow and rounding rules: docs/engine.md.
//
// The buffer pointers aim into the engine's own `memory`, so a copy takes a
// copy of the delay memory and aims its pointers at the same places in it: it
// then runs on its own, to the same bits as the original. Copying allocates,
// so it belongs off the audio thread. A move hands the memory over, pointers
// and all; the engine moved from is left without memory, as one never
// prepared.
class ZarnEngine : public ZarnEngineFields
{
public:
    ZarnEngine() = default;
    ZarnEngine(const ZarnEngine& other);
    ZarnEngine(ZarnEngine&& other) noexcept;
    ZarnEngine& operator=(const ZarnEngine& other);
    ZarnEngine& operator=(ZarnEngine&& other) noexcept;
    ~ZarnEngine() = default;

    // Sizes, allocates, carves and clears the delay memory for a sample rate,
    // resets every running state and marks the coefficients stale. Leaves
    // `params` alone.
    void prepare(float newSampleRate);

    // Processes numSamples samples of two distinct buffers in place, with
    // flush-to-zero and denormals-are-zero on for the call whatever the
    // caller's setting. Requires a prior prepare().
    void process(float* left, float* right, int numSamples) noexcept;

    // The two implementations of the sample loop, which give the same bits
    // (docs/engine.md): the portable path, plain C++ for any CPU, and the
    // vector path for x86-64 CPUs with AVX2 and FMA.
    enum class Path
    {
        automatic, // the vector path where the CPU has it, else the portable one
        portable,
        vector, // on a CPU or in a build without it, the portable path runs
    };

    // process() on a chosen path, for the tests and benchmarks that compare
    // the two; process() above is this with Path::automatic.
    void process(float* left, float* right, int numSamples, Path path) noexcept;

    // The path Path::automatic takes in this program: Path::vector or
    // Path::portable. Found out once (prepare() asks first), then a load.
    static Path automaticPath() noexcept;

private:
    void updateCoefficients() noexcept;
    // The oscillators back onto the unit circle, tiny loop filter states to 0.
    void renormalise() noexcept;
    // Aims the buffer pointers at the places in `memory` where `from`'s aim
    // in its own; null where `from`'s are.
    void aimLike(const ZarnEngine& from) noexcept;
    // No memory, no pointers into it: as an engine never prepared.
    void forgetMemory() noexcept;
};

// Display estimate of the reverberation time (seconds) at one frequency, from
// the current loop-gain coefficients: the mean over the eight lines of the
// time each line needs to fall by 60 dB. 0 at or above 0.45 × the host rate
// is left to the caller, which knows the double-precision rate.
float estimateRt60(const ZarnEngine& engine, float frequencyHz) noexcept;

} // namespace zr
