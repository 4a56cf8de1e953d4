// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// zarn-engine-fingerprint [--path automatic|portable|vector]
//
// Runs a second of seeded noise through the engine for a few settings and
// block lengths at 48 kHz and prints one hash per case: of every output
// sample and of the engine's delay memory and running state at the end. The
// first line names the path that ran. Then one hash per skewed parameter of
// its conversions over a dense sweep of the travel and of the real range
// (ParameterRange.h), which hold every setting's value: the same hashes
// mean the same bits for any setting, not only the recorded ones. The output is the same text on every
// CPU and in every build, so comparing it between a native run, a run under an
// emulated CPU without AVX and a run of an aarch64 build shows whether the
// portable and the vector path really give the same bits everywhere
// (scripts/emulation.sh). Needs nothing but the engine and the C++ library,
// so that it cross-compiles with the engine sources alone.
#include "ParameterRange.h"
#include "Parameters.h"
#include "Presets.h"
#include "ZarnEngine.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{
using Params = zr::ZarnEngine::Params;
using Path = zr::ZarnEngine::Path;

constexpr float kSampleRate = 48000.0f;
constexpr int kLength = 48000;
constexpr int kDamageAt = 19200;

// 64-bit FNV-1a over the bytes of whatever is fed to it.
struct Hash
{
    std::uint64_t value = 14695981039346656037ull;

    void bytes(const void* data, size_t size)
    {
        const auto* p = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < size; ++i)
            value = (value ^ p[i]) * 1099511628211ull;
    }

    template <typename T>
    void add(const T& x)
    {
        bytes(&x, sizeof x);
    }
};

struct Setting
{
    const char* name;
    Params first;
    Params second; // from half-way on
    // For the block at 0.4 s, a damaged modulation depth of 5·10⁹ samples
    // throws every read position out of the int range, both ways: every CPU
    // must convert them the way the vector path does.
    bool damagedRead = false;
};

std::vector<Setting> settings()
{
    Params hall = Params {};

    const Params cloud = zr::presetParams(11); // "Ambient Cloud"

    Params plate = Params {};
    plate.mode = 4;
    plate.gate = 0.3f;
    plate.duck = 0.8f;
    plate.predelay = 0.0f;
    plate.width = 0.0f;
    plate.outputGain = 2.0f;

    // The size change half-way re-derives the coefficients and starts a glide
    // of every line.
    Params room = Params {};
    room.mode = 0;
    room.size = 0.2f;
    Params biggerRoom = room;
    biggerRoom.size = 0.9f;
    biggerRoom.hfRatio = 1.0f;
    biggerRoom.bassRatio = 0.5f;

    Params cathedral = Params {};
    cathedral.mode = 3;
    Params frozen = cathedral;
    frozen.freeze = true;

    return { { "default-hall", hall, hall }, { "ambient-cloud", cloud, cloud }, { "gate-duck-plate", plate, plate },
        { "room-glide", room, biggerRoom }, { "freeze-cathedral", cathedral, frozen },
        { "damaged-read", hall, hall, true } };
}

// Uniform noise, the last quarter silent so that the tail is in the hash too.
void fillNoise(std::vector<float>& left, std::vector<float>& right)
{
    std::uint32_t s = 0x2545f491u;
    auto next = [&s]
    {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return static_cast<float>(s >> 8) * (1.0f / 16777216.0f) * 1.6f - 0.8f;
    };
    for (size_t n = 0; n < left.size(); ++n)
    {
        const bool silent = n >= left.size() * 3 / 4;
        left[n] = silent ? 0.0f : next();
        right[n] = silent ? 0.0f : next();
    }
}

std::uint64_t runCase(const Setting& setting, int blockSize, Path path)
{
    zr::ZarnEngine engine;
    engine.params = setting.first;
    engine.prepare(kSampleRate);

    std::vector<float> left(kLength), right(kLength);
    fillNoise(left, right);

    bool changed = false;
    for (int start = 0; start < kLength; start += blockSize)
    {
        if (! changed && start >= kLength / 2)
        {
            changed = true;
            engine.params = setting.second;
            engine.needsUpdate = true;
        }
        const int n = blockSize < kLength - start ? blockSize : kLength - start;
        const float depth = engine.modDepthSamples;
        const bool damaged = setting.damagedRead && start <= kDamageAt && kDamageAt < start + n;
        if (damaged)
            engine.modDepthSamples = 5.0e9f;
        engine.process(left.data() + start, right.data() + start, n, path);
        if (damaged)
            engine.modDepthSamples = depth;
    }

    Hash h;
    for (int n = 0; n < kLength; ++n)
    {
        h.add(left[static_cast<size_t>(n)]);
        h.add(right[static_cast<size_t>(n)]);
    }
    h.bytes(engine.memory.data(), engine.memory.size() * sizeof(float));
    h.add(engine.currentDelay);
    h.add(engine.lfoCos);
    h.add(engine.lfoSin);
    h.add(engine.dampState);
    h.add(engine.bassState);
    h.add(engine.lowCutState);
    h.add(engine.highCutState);
    h.add(engine.duckEnv);
    h.add(engine.gateEnv);
    h.add(engine.gateHold);
    h.add(engine.gateGain);
    h.add(engine.wetPeakHold);
    h.add(engine.linePos);
    h.add(engine.allpassPos);
    h.add(engine.inputPos);
    return h.value;
}

// The steps of each sweep: 2^17 + 1 points, ends included.
constexpr int kRangeSteps = 1 << 17;

// A skewed parameter's skew, and for every normalised value i / 2^17 the real
// value, its normalised value and the value the parameter then holds, and for
// real values evenly spaced over the range their normalised values and what
// a parameter set to them holds.
std::uint64_t hashRange(const zr::ParamInfo& info)
{
    const zr::ParameterRange range(info);
    Hash h;
    h.add(range.skew);
    for (int i = 0; i <= kRangeSteps; ++i)
    {
        const float step = static_cast<float>(i) / static_cast<float>(kRangeSteps); // exact
        const float real = range.real(step);
        h.add(real);
        h.add(range.normalised(real));
        h.add(range.landsOn(step));
        const float set = range.start + (range.end - range.start) * step;
        h.add(range.normalised(set));
        h.add(range.landsOn(range.normalised(set)));
    }
    return h.value;
}

const char* pathName(Path path)
{
    switch (path)
    {
        case Path::portable:
            return "portable";
        case Path::vector:
            return "vector";
        case Path::automatic:
            break;
    }
    return "automatic";
}

// Reads [--path automatic|portable|vector]; false on anything else.
bool parsePath(int argc, char** argv, Path& path)
{
    if (argc == 1)
        return true;
    if (argc != 3 || std::strcmp(argv[1], "--path") != 0)
        return false;
    for (Path candidate : { Path::automatic, Path::portable, Path::vector })
    {
        if (std::strcmp(argv[2], pathName(candidate)) == 0)
        {
            path = candidate;
            return true;
        }
    }
    return false;
}
} // namespace

int main(int argc, char** argv)
{
    Path path = Path::automatic;
    if (! parsePath(argc, argv, path))
    {
        static_cast<void>(std::fprintf(stderr, "usage: %s [--path automatic|portable|vector]\n", argv[0]));
        return 2;
    }

    // What actually runs: `automatic` is whatever this CPU takes, and a
    // requested vector path without the CPU (or the build) for it runs the
    // portable one.
    const Path automatic = zr::ZarnEngine::automaticPath();
    const Path ran = path == Path::automatic || path == Path::vector ? automatic : Path::portable;
    std::printf("path %s\n", pathName(ran));

    for (const Setting& setting : settings())
        for (int blockSize : { 1, 64, 4096 })
            std::printf("%-16s block %4d  %016llx\n", setting.name, blockSize,
                static_cast<unsigned long long>(runCase(setting, blockSize, path)));
    for (const zr::ParamInfo& info : zr::kParams)
        if (info.skewed)
            std::printf("range %-10s %d values %016llx\n", info.id, kRangeSteps + 1,
                static_cast<unsigned long long>(hashRange(info)));
    return 0;
}
