// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The engine's sample loop is split into passes and runs eight lines side by
// side for speed. This file holds the loop written the plain way, one sample
// at a time, top to bottom, and checks that the engine produces the same bits:
// any reordering of a rounding step, a lost fused multiply-add or a chunking
// mistake shows up as a difference.
#include "ZarnEngine.h"

#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// One sample-by-sample process() call on a copy of the engine's state. Uses the
// coefficients the engine derived (the derivation has its own tests) and runs
// the frame and loop exactly as written in the algorithm.
void referenceProcess(zr::ZarnEngine& e, float* left, float* right, int numSamples)
{
    // Flush-to-zero and denormals-are-zero on for the call, as in the engine.
    const unsigned callerCsr = _mm_getcsr();
    _mm_setcsr(callerCsr | 0x8040u);
    // A negative current delay is replaced by the target before anything else, so a fresh engine
    // starts at its derived lengths instead of gliding up from a negative value.
    for (int i = 0; i < 8; ++i)
        if (e.currentDelay[i] < 0.0f)
            e.currentDelay[i] = e.targetDelay[i];

    // With zero samples the loop is skipped, but the LFO renormalisation and the state flush below
    // still run; the test mirrors each zero-length engine call with such a call so both sides take
    // the same steps.
    if (numSamples >= 1)
    {
        const float blockLength = static_cast<float>(numSamples);
        float inc[8];
        // Each line glides 8 % of the way to its target per call, spread evenly over the block:
        // with current 1000, target 2000 and 512 samples, the fma gives 1080, so inc is 80 / 512 =
        // 0.15625 per sample. The fma and the subtraction after it stay as written because the
        // engine's result is compared bit for bit.
        for (int i = 0; i < 8; ++i)
            inc[i] = (std::fma(e.targetDelay[i] - e.currentDelay[i], 0.08f, e.currentDelay[i]) - e.currentDelay[i])
                / blockLength;
        // Square-root gains keep dry plus wet power constant: mix 0.5 gives about 0.7071 for each.
        const float wetGain = std::sqrt(e.params.mix);
        const float dryGain = std::sqrt(1.0f - e.params.mix);

        for (int n = 0; n < numSamples; ++n)
        {
            const float xL = left[n], xR = right[n];
            // The input is written before any tap reads, so a predelay or tap of zero samples
            // reads the current sample.
            e.inputBuf[0][e.inputPos] = xL;
            e.inputBuf[1][e.inputPos] = xR;
            const float pL = e.inputBuf[0][(e.inputPos - e.predelaySamples) & e.inputMask];
            const float pR = e.inputBuf[1][(e.inputPos - e.predelaySamples) & e.inputMask];
            float eL = 0.0f, eR = 0.0f;
            // Twelve taps per side are summed in order with fma; any other order would round
            // differently.
            for (int k = 0; k < 12; ++k)
            {
                eL = std::fma(e.inputBuf[0][(e.inputPos - e.earlyDelayL[k]) & e.inputMask], e.earlyGainL[k], eL);
                eR = std::fma(e.inputBuf[1][(e.inputPos - e.earlyDelayR[k]) & e.inputMask], e.earlyGainR[k], eR);
            }
            // Early reflections are added to the predelayed input at a fixed 0.35 before the
            // diffusers.
            float yL = std::fma(eL, 0.35f, pL);
            float yR = std::fma(eR, 0.35f, pR);
            // Four allpass stages per side share one gain per stage and one write position, and
            // the right side uses buffers 4 to 7. Each stage reads its delayed value z before
            // writing v at the current position and passes on z − g·v.
            for (int s = 0; s < 4; ++s)
            {
                const float g = e.allpassGain[s];
                float* bl = e.allpassBuf[s];
                const float zl = bl[(e.allpassPos - e.allpassLen[s]) & e.allpassMask];
                const float vl = g * zl + yL;
                bl[e.allpassPos] = vl;
                yL = zl - g * vl;
                float* br = e.allpassBuf[4 + s];
                const float zr = br[(e.allpassPos - e.allpassLen[4 + s]) & e.allpassMask];
                const float vr = g * zr + yR;
                br[e.allpassPos] = vr;
                yR = zr - g * vr;
            }

            // P is the write position plus the ring length (lineMask + 1), which keeps q positive
            // so the int cast truncates like a floor. Example: lineMask 4095, linePos 10 and a
            // delay of 100.25 with no modulation give P 4106, q 4005.75, k 4005 and f 0.75, a
            // blend of slots 4005 and 4006.
            const float P = static_cast<float>(e.linePos + 1 + e.lineMask);
            float o[8];
            for (int i = 0; i < 8; ++i)
            {
                const float c = e.lfoCos[i], s = e.lfoSin[i];
                // Each LFO advances by a complex rotation of its cosine and sine by the step; the
                // new lfoSin sets this sample's modulation.
                e.lfoCos[i] = c * e.lfoStepCos[i] - s * e.lfoStepSin[i];
                e.lfoSin[i] = c * e.lfoStepSin[i] + s * e.lfoStepCos[i];
                e.currentDelay[i] += inc[i];
                // The delay moves by inc before the read, so the last sample of a block reads at
                // the glide's end value for that call.
                const float q = P - std::fma(e.modDepthSamples, e.lfoSin[i], e.currentDelay[i]);
                const int k = static_cast<int>(q);
                const float f = q - static_cast<float>(k);
                const float a = e.lines[i][k & e.lineMask];
                const float b = e.lines[i][(k + 1) & e.lineMask];
                o[i] = std::fma(b - a, f, a);
            }
            // The eight outputs are mixed by three stages of sums and differences; the parentheses
            // fix the order of additions, which the bit-exact comparison depends on.
            const float a0 = o[0] + o[1], a1 = o[2] + o[3], a2 = o[4] + o[5], a3 = o[6] + o[7];
            const float b0 = o[0] - o[1], b1 = o[2] - o[3], b2 = o[4] - o[5], b3 = o[6] - o[7];
            const float h = 0.35355338f;
            const float m[8] = { ((a0 + a1) + (a2 + a3)) * h, ((b0 + b1) + (b2 + b3)) * h, ((a0 - a1) + (a2 - a3)) * h,
                ((b0 - b1) + (b2 - b3)) * h, ((a0 + a1) - (a2 + a3)) * h, ((b0 + b1) - (b2 + b3)) * h,
                ((a0 - a1) - (a2 - a3)) * h, ((b0 - b1) - (b2 - b3)) * h };
            for (int i = 0; i < 8; ++i)
            {
                // dampState is a one-pole filter of the mixed signal with pole dampPole and input
                // gain dampGain; bassState is a one-pole low-pass with coefficient bassCoef, added
                // back scaled by bassGain.
                e.dampState[i] = std::fma(e.dampGain[i], m[i], e.dampPole[i] * e.dampState[i]);
                e.bassState[i] = e.bassCoef * (m[i] - e.bassState[i]) + e.bassState[i];
                const float y = i < 4 ? yL : yR;
                e.lines[i][e.linePos]
                    = (e.bassGain[i] * e.bassState[i] + e.dampState[i]) + (y * e.inSign[i]) * e.inputGain;
            }
            // The wet stereo pair is a signed sum of all eight line outputs as read before this
            // sample's writes.
            float tL = 0.0f, tR = 0.0f;
            for (int i = 0; i < 8; ++i)
            {
                tL = std::fma(o[i], e.outSignL[i], tL);
                tR = std::fma(o[i], e.outSignR[i], tR);
            }

            const float wL = std::fma(tL, 0.5f, eL * e.earlyLevel);
            const float wR = std::fma(tR, 0.5f, eR * e.earlyLevel);
            // lowCutState is a one-pole low-pass and hL the input minus it, a high-pass; the high
            // cut that follows is a plain one-pole low-pass.
            e.lowCutState[0] = e.lowCutCoef * (wL - e.lowCutState[0]) + e.lowCutState[0];
            const float hL = wL - e.lowCutState[0];
            e.lowCutState[1] = e.lowCutCoef * (wR - e.lowCutState[1]) + e.lowCutState[1];
            const float hR = wR - e.lowCutState[1];
            const float lv = std::fabs(xL) + std::fabs(xR);
            // The envelope follows the summed absolute input, with envAttack when rising and
            // duckRelease when falling.
            e.duckEnv += (lv > e.duckEnv ? e.envAttack : e.duckRelease) * (lv - e.duckEnv);
            e.highCutState[0] = e.highCutCoef * (hL - e.highCutState[0]) + e.highCutState[0];
            e.highCutState[1] = e.highCutCoef * (hR - e.highCutState[1]) + e.highCutState[1];
            const float zL = e.highCutState[0], zR = e.highCutState[1];
            // The ducking gain is 1 − duck·min(4·env, 0.95): with duck 0.8 and an envelope of 0.5
            // the minimum is 0.95 and d = 0.24.
            float d = std::fma(-e.params.duck, std::fmin(4.0f * e.duckEnv, 0.95f), 1.0f);
            if (e.gateOn)
            {
                e.gateEnv += (lv > e.gateEnv ? e.envAttack : e.gateRelease) * (lv - e.gateEnv);
                float target = 0.0f;
                // Above 0.02 the hold counter reloads on every sample; once the envelope falls it
                // counts down and keeps the target at 1 while it stays above zero. With
                // gateHoldSamples 3, the samples after the fall give targets 1, 1, 0, and a hold
                // of zero keeps the target at 0 even while the envelope is high.
                if (e.gateEnv > 0.02f)
                {
                    e.gateHold = e.gateHoldSamples;
                    target = e.gateHoldSamples > 0 ? 1.0f : 0.0f;
                }
                else if (e.gateHold >= 1)
                {
                    --e.gateHold;
                    target = e.gateHold > 0 ? 1.0f : 0.0f;
                }
                // The gate gain moves toward its target at gateOpenCoef when opening and
                // gateCloseCoef when closing, then scales the ducking gain.
                e.gateGain += (target > e.gateGain ? e.gateOpenCoef : e.gateCloseCoef) * (target - e.gateGain);
                d = d * e.gateGain;
            }
            const float mid = (zL + zR) * 0.5f;
            // Width scales only the side: width 1 gives back zL and zR, width 0 gives both
            // channels the mid, and larger values widen.
            const float side = e.params.width * ((zL - zR) * 0.5f);
            const float oL = (mid + side) * d;
            const float oR = (mid - side) * d;
            // The peak hold decays by 0.9997 per sample unless the new L+R magnitude is larger.
            e.wetPeakHold = std::fmax(e.wetPeakHold * 0.9997f, std::fabs(oL) + std::fabs(oR));
            // Output overwrites the input buffer in place: dry and wet are mixed by fma and then
            // scaled by outputGain.
            left[n] = std::fma(xL, dryGain, oL * wetGain) * e.params.outputGain;
            right[n] = std::fma(xR, dryGain, oR * wetGain) * e.params.outputGain;

            // All three rings advance by masking, so each index wraps to zero after its last slot.
            e.inputPos = (e.inputPos + 1) & e.inputMask;
            e.allpassPos = (e.allpassPos + 1) & e.allpassMask;
            e.linePos = (e.linePos + 1) & e.lineMask;
        }
    }

    // Repeated rotations let the LFO radius drift through rounding; scaling by the reciprocal of
    // the radius once per call, in this order, puts it back to one as the engine does.
    for (int i = 0; i < 8; ++i)
    {
        const float r = std::sqrt(std::fma(e.lfoCos[i], e.lfoCos[i], e.lfoSin[i] * e.lfoSin[i]));
        e.lfoCos[i] *= 1.0f / r;
        e.lfoSin[i] *= 1.0f / r;
    }
    for (int i = 0; i < 8; ++i)
    {
        // Filter states smaller than 1e-18 are zeroed so that decaying tails do not linger at tiny
        // values.
        if (std::fabs(e.dampState[i]) < 1e-18f)
            e.dampState[i] = 0.0f;
        if (std::fabs(e.bassState[i]) < 1e-18f)
            e.bassState[i] = 0.0f;
    }
    // The caller's control register is restored, so the flush modes hold only within the call.
    _mm_setcsr(callerCsr);
}

// A reference engine shares the prepared engine's coefficients but owns its
// own copy of the delay memory.
struct ReferenceEngine
{
    zr::ZarnEngine state;

    explicit ReferenceEngine(const zr::ZarnEngine& prepared)
        : state(prepared)
    {
        // The copied engine's pointers still point into the prepared engine's memory; each is
        // moved by the same offset into the copy's memory, so the reference reads and writes its
        // own buffers.
        auto rebase = [&](float*& p) { p = state.memory.data() + (p - prepared.memory.data()); };
        for (auto& p : state.lines)
            rebase(p);
        for (auto& p : state.allpassBuf)
            rebase(p);
        for (auto& p : state.inputBuf)
            rebase(p);
    }
};

// Copies every field that the coefficient update writes.
void takeCoefficients(zr::ZarnEngine& to, const zr::ZarnEngine& from)
{
    // sizeof dst copies a whole array at once, which needs dst and src to have the same type.
    auto copy = [](auto& dst, const auto& src) { std::memcpy(&dst, &src, sizeof dst); };
    // Only coefficients move over; the reference's own delays, LFO phases and filter states carry
    // on, so a size change glides from where it was.
    to.params = from.params;
    copy(to.targetDelay, from.targetDelay);
    copy(to.dampPole, from.dampPole);
    copy(to.dampGain, from.dampGain);
    copy(to.bassGain, from.bassGain);
    copy(to.lfoStepCos, from.lfoStepCos);
    copy(to.lfoStepSin, from.lfoStepSin);
    copy(to.outSignL, from.outSignL);
    copy(to.outSignR, from.outSignR);
    copy(to.inSign, from.inSign);
    copy(to.allpassLen, from.allpassLen);
    copy(to.allpassGain, from.allpassGain);
    copy(to.earlyDelayL, from.earlyDelayL);
    copy(to.earlyDelayR, from.earlyDelayR);
    copy(to.earlyGainL, from.earlyGainL);
    copy(to.earlyGainR, from.earlyGainR);
    to.bassCoef = from.bassCoef;
    to.inputGain = from.inputGain;
    to.modDepthSamples = from.modDepthSamples;
    to.predelaySamples = from.predelaySamples;
    to.earlyLevel = from.earlyLevel;
    to.lowCutCoef = from.lowCutCoef;
    to.highCutCoef = from.highCutCoef;
    to.envAttack = from.envAttack;
    to.duckRelease = from.duckRelease;
    to.gateRelease = from.gateRelease;
    to.gateOn = from.gateOn;
    to.gateHoldSamples = from.gateHoldSamples;
    to.gateOpenCoef = from.gateOpenCoef;
    to.gateCloseCoef = from.gateCloseCoef;
}

std::uint32_t xorshift(std::uint32_t& s)
{
    // With this shift triple a zero state stays zero, so the seed must be nonzero.
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
}

// Uniform noise in [−amplitude, amplitude) with bursts of silence, so that
// both the loud and the decaying regimes are compared.
void fillNoise(std::vector<float>& v, std::uint32_t& seed, float amplitude)
{
    for (size_t n = 0; n < v.size(); ++n)
    {
        // Every third stretch of 4096 samples (8192 to 12287, 20480 to 24575, and so on) is
        // silent.
        const bool silent = (n / 4096) % 3 == 2;
        // The generator advances in silent stretches too, so the noise after a silence is the same
        // as without it; the top 24 bits times 2⁻²⁴ give values in [0, 1) exactly.
        const float r = static_cast<float>(xorshift(seed) >> 8) * (1.0f / 16777216.0f);
        v[n] = silent ? 0.0f : (r * 2.0f - 1.0f) * amplitude;
    }
}

bool sameBits(float a, float b)
{
    // Comparing bit patterns is stricter than ==: +0 and −0 differ, and NaNs with equal patterns
    // match.
    std::uint32_t x = 0, y = 0;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    return x == y;
}

struct ReferenceCase
{
    const char* name;
    float sampleRate;
    zr::ZarnEngine::Params params;
    std::vector<int> blocks; // block lengths, cycled
    int totalSamples;
    // The parameters from half-way on: a change there re-derives the
    // coefficients and, when the size changes, starts a glide.
    zr::ZarnEngine::Params secondHalf;
};

void PrintTo(const ReferenceCase& c, std::ostream* os)
{
    *os << c.name;
}

zr::ZarnEngine::Params with(std::initializer_list<std::pair<const char*, float>> values)
{
    zr::ZarnEngine::Params p;
    // Decay is set to 2.2 before the overrides, so every case starts from it unless a value names
    // decay.
    p.decay = 2.2f;
    for (const auto& [id, v] : values)
    {
        const std::string key = id;
        // mode is truncated toward zero from the float, freeze is on above 0.5, and an unknown key
        // records a failure while the remaining keys are still applied.
        if (key == "mode")
            p.mode = static_cast<int>(v);
        else if (key == "size")
            p.size = v;
        else if (key == "decay")
            p.decay = v;
        else if (key == "predelay")
            p.predelay = v;
        else if (key == "diffusion")
            p.diffusion = v;
        else if (key == "early")
            p.early = v;
        else if (key == "hfRatio")
            p.hfRatio = v;
        else if (key == "bassRatio")
            p.bassRatio = v;
        else if (key == "lowCut")
            p.lowCut = v;
        else if (key == "highCut")
            p.highCut = v;
        else if (key == "modDepth")
            p.modDepth = v;
        else if (key == "modRate")
            p.modRate = v;
        else if (key == "width")
            p.width = v;
        else if (key == "duck")
            p.duck = v;
        else if (key == "gate")
            p.gate = v;
        else if (key == "freeze")
            p.freeze = v > 0.5f;
        else if (key == "mix")
            p.mix = v;
        else if (key == "outputGain")
            p.outputGain = v;
        else
            ADD_FAILURE() << "unknown parameter " << key;
    }
    return p;
}

zr::ZarnEngine::Params ambientCloud()
{
    return with({ { "mode", 5 }, { "size", 0.9f }, { "decay", 12 }, { "predelay", 90 }, { "modDepth", 0.8f },
        { "modRate", 0.3f }, { "hfRatio", 0.5f }, { "lowCut", 200 }, { "width", 1.4f }, { "mix", 0.5f } });
}

class EngineMatchesReference : public ::testing::TestWithParam<ReferenceCase>
{
};

TEST_P(EngineMatchesReference, SameBitsSampleBySample)
{
    const ReferenceCase& c = GetParam();
    // The seed depends on the total length, so each case gets its own noise, and the trace prints
    // it on failure.
    std::uint32_t seed = 0x1234567u + static_cast<std::uint32_t>(c.totalSamples);
    SCOPED_TRACE("noise seed " + std::to_string(seed));

    zr::ZarnEngine engine;
    engine.params = c.params;
    engine.prepare(c.sampleRate);
    // The reference borrows the derived coefficients, so derive them first.
    engine.process(nullptr, nullptr, 0);
    // The reference copies the engine after the first derivation, so both start from the same
    // state and coefficients.
    ReferenceEngine reference(engine);

    std::vector<float> inL(static_cast<size_t>(c.totalSamples)), inR(inL.size());
    fillNoise(inL, seed, 0.8f);
    fillNoise(inR, seed, 0.5f);
    // Outputs start as copies of the input because processing happens in place.
    std::vector<float> outL = inL, outR = inR, refL = inL, refR = inR;

    int start = 0;
    size_t blockIndex = 0;
    bool changed = false;
    while (start < c.totalSamples)
    {
        // The change lands on the first block boundary at or past the half, not exactly at the
        // half.
        if (! changed && start >= c.totalSamples / 2)
        {
            changed = true;
            engine.params = c.secondHalf;
            // needsUpdate makes the following zero-length call re-derive the coefficients from the
            // new parameters.
            engine.needsUpdate = true;
            engine.process(nullptr, nullptr, 0);
            // The update changes coefficients only; the reference takes them.
            takeCoefficients(reference.state, engine);
            // The zero-length reference call matches the engine's: it renormalises the LFOs and
            // flushes small states, which changes bits the next block sees.
            referenceProcess(reference.state, nullptr, nullptr, 0);
        }
        // Block lengths are taken in turn and wrap around, and the last block is cut to what is
        // left.
        const int n = std::min(c.blocks[blockIndex++ % c.blocks.size()], c.totalSamples - start);
        engine.process(outL.data() + start, outR.data() + start, n);
        referenceProcess(reference.state, refL.data() + start, refR.data() + start, n);

        for (int j = start; j < start + n; ++j)
        {
            // FAIL returns from the test, so only the first differing sample is reported.
            if (! sameBits(outL[j], refL[j]) || ! sameBits(outR[j], refR[j]))
            {
                FAIL() << "first difference at sample " << j << ": engine " << outL[j] << ", " << outR[j]
                       << "; reference " << refL[j] << ", " << refR[j];
            }
        }
        start += n;
    }

    const zr::ZarnEngine& r = reference.state;
    // The whole delay memory is compared, including ring slots that no output has read yet.
    EXPECT_EQ(engine.memory, r.memory);
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_TRUE(sameBits(engine.currentDelay[i], r.currentDelay[i])) << "line " << i;
        EXPECT_TRUE(sameBits(engine.lfoSin[i], r.lfoSin[i])) << "line " << i;
        EXPECT_TRUE(sameBits(engine.dampState[i], r.dampState[i])) << "line " << i;
        EXPECT_TRUE(sameBits(engine.bassState[i], r.bassState[i])) << "line " << i;
    }
    EXPECT_TRUE(sameBits(engine.wetPeakHold, r.wetPeakHold));
    EXPECT_TRUE(sameBits(engine.duckEnv, r.duckEnv));
    EXPECT_TRUE(sameBits(engine.gateGain, r.gateGain));
    EXPECT_EQ(engine.gateHold, r.gateHold);
    EXPECT_EQ(engine.linePos, r.linePos);
    EXPECT_EQ(engine.allpassPos, r.allpassPos);
    EXPECT_EQ(engine.inputPos, r.inputPos);
}

// Block lengths cover the single sample, lengths that are not multiples of the
// eight-sample vectors, and blocks longer than the engine's internal chunk.
INSTANTIATE_TEST_SUITE_P(Settings, EngineMatchesReference,
    ::testing::Values(ReferenceCase { "HallDefaults", 48000.0f, with({}), { 512 }, 48000, with({ { "size", 0.7f } }) },
        ReferenceCase { "OddBlocks", 44100.0f, with({ { "mode", 0 }, { "size", 0.2f } }), { 1, 7, 13, 300, 1031 },
            30000, with({ { "mode", 0 }, { "size", 0.9f }, { "hfRatio", 1 }, { "bassRatio", 0.5f } }) },
        ReferenceCase { "AmbientCloud", 48000.0f, ambientCloud(), { 64 }, 40000,
            []
            {
                // The second half keeps the ambient settings and changes only the size, which
                // re-derives the delays and starts a glide.
                auto p = ambientCloud();
                p.size = 0.5f;
                return p;
            }() },
        ReferenceCase { "GateDuckPlate", 96000.0f,
            with({ { "mode", 4 }, { "gate", 0.3f }, { "duck", 0.8f }, { "predelay", 0 }, { "width", 0 },
                { "outputGain", 2.0f } }),
            { 2048, 5 }, 60000, with({ { "mode", 4 }, { "gate", 0.0f }, { "duck", 0.3f } }) },
        ReferenceCase { "FreezeHalfWay", 48000.0f, with({ { "mode", 3 } }), { 256 }, 40000,
            with({ { "mode", 3 }, { "freeze", 1 } }) },
        // Taps pile up at the far end of the input ring (at 52 kHz the ring is
        // barely longer than 0.62 s): the engine then has to work in chunks of
        // two samples to read the history before overwriting it.
        ReferenceCase { "TapsAtRingEnd", 52000.0f,
            with({ { "mode", 3 }, { "size", 1 }, { "predelay", 500 }, { "mix", 1 } }), { 700 }, 70000,
            with({ { "mode", 3 }, { "size", 0.99f }, { "predelay", 500 }, { "mix", 1 } }) },
        // A rate so low that the diffuser delays fall below eight samples.
        ReferenceCase { "TinyDiffusers", 1500.0f, with({ { "mode", 0 }, { "size", 0 } }), { 100, 3 }, 8000,
            with({ { "mode", 0 }, { "size", 0.3f } }) },
        ReferenceCase { "OutOfRangeMode", 22050.0f, with({ { "mode", -3 }, { "modRate", 5 }, { "modDepth", 1 } }),
            { 128 }, 20000, with({ { "mode", 9 }, { "modRate", 0.1f }, { "modDepth", 1 } }) }),
    [](const ::testing::TestParamInfo<ReferenceCase>& p) { return std::string(p.param.name); });

} // namespace
