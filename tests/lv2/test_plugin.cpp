// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The LV2 plug-in through its descriptor, as a host drives it: no features
// needed, buffers shared or crossed between inputs and outputs, the host's
// bypass, control values outside their ranges, the state's program number
// with and without a URID map, and the display ports.
#include "BlockControl.h"
#include "Ports.h"
#include "test_support.h"

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

extern "C" const LV2_Descriptor* lv2_descriptor(std::uint32_t index);

namespace
{

using namespace zr::lv2;
using zr::test::Noise;
using zr::test::sameBits;

constexpr int kFrames = 4096;

// A URID map of the host's: URIs numbered from 1 in the order asked.
struct UridMap
{
    std::map<std::string, LV2_URID> ids;
    LV2_URID_Map map { this,
        [](LV2_URID_Map_Handle h, const char* uri) -> LV2_URID
        {
            auto& known = static_cast<UridMap*>(h)->ids;
            return known.emplace(uri, static_cast<LV2_URID>(known.size() + 1)).first->second;
        } };
    LV2_Feature feature { LV2_URID__map, &map };
};

// One instance with every control port connected to a value of its own.
struct Instance
{
    const LV2_Descriptor* d = lv2_descriptor(0);
    LV2_Handle handle = nullptr;
    std::array<float, kNumPorts> controls {};

    explicit Instance(const LV2_Feature* const* features = nullptr, double rate = 48000.0)
    {
        const LV2_Feature* const none[] = { nullptr };
        handle = d->instantiate(d, rate, "/nowhere/", features != nullptr ? features : none);
        if (handle == nullptr)
            return;
        for (std::uint32_t port = kFirstParam; port <= kLatency; ++port)
            d->connect_port(handle, port, &controls[port]);
        for (int i = 0; i < zr::kNumParams; ++i)
            controls[kFirstParam + static_cast<size_t>(i)] = zr::kParams[i].defaultValue;
        controls[kEnabled] = 1.0f;
        d->activate(handle);
    }
    ~Instance()
    {
        if (handle != nullptr)
            d->cleanup(handle);
    }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    float& param(int index) { return controls[kFirstParam + static_cast<size_t>(index)]; }

    void connectAudio(const float* inL, const float* inR, float* outL, float* outR)
    {
        d->connect_port(handle, kAudioIn1, const_cast<float*>(inL));
        d->connect_port(handle, kAudioIn2, const_cast<float*>(inR));
        d->connect_port(handle, kAudioOut1, outL);
        d->connect_port(handle, kAudioOut2, outR);
    }
};

struct Stereo
{
    std::vector<float> left, right;
};

Stereo noise(std::uint32_t seed)
{
    Noise n { seed };
    Stereo s { std::vector<float>(kFrames), std::vector<float>(kFrames) };
    n.fill(s.left, 0.5f);
    n.fill(s.right, 0.5f);
    return s;
}

// The plug-in's output for `input` with separate buffers, in one block, after
// `setUp` has set its controls.
template <typename SetUp>
Stereo render(const Stereo& input, SetUp&& setUp)
{
    Instance plugin;
    setUp(plugin);
    Stereo out { std::vector<float>(kFrames), std::vector<float>(kFrames) };
    plugin.connectAudio(input.left.data(), input.right.data(), out.left.data(), out.right.data());
    plugin.d->run(plugin.handle, kFrames);
    return out;
}

bool same(const Stereo& a, const Stereo& b)
{
    return sameBits(a.left.data(), b.left.data(), kFrames) && sameBits(a.right.data(), b.right.data(), kFrames);
}

TEST(Lv2Plugin, RunsWithoutAnyHostFeatureAndRefusesNoRate)
{
    const Instance plain;
    EXPECT_NE(plain.handle, nullptr);
    for (const double rate : { 0.0, -44100.0, std::numeric_limits<double>::quiet_NaN() })
    {
        const Instance refused(nullptr, rate);
        EXPECT_EQ(refused.handle, nullptr) << rate;
    }
    EXPECT_EQ(lv2_descriptor(1), nullptr);
    EXPECT_STREQ(lv2_descriptor(0)->URI, kUri);
}

TEST(Lv2Plugin, SharedAndCrossedBuffersGiveTheOutputOfSeparateOnes)
{
    const auto input = noise(7);
    const auto expected = render(input, [](Instance&) {});

    // in place: each output is its own input; crossed: each output is the
    // other side's input; half: only the left output is the right input.
    for (const char* layout : { "in place", "crossed", "half" })
    {
        Instance plugin;
        Stereo a = input, b { std::vector<float>(kFrames), std::vector<float>(kFrames) };
        Stereo out;
        if (std::strcmp(layout, "in place") == 0)
        {
            plugin.connectAudio(a.left.data(), a.right.data(), a.left.data(), a.right.data());
            plugin.d->run(plugin.handle, kFrames);
            out = a;
        }
        else if (std::strcmp(layout, "crossed") == 0)
        {
            plugin.connectAudio(a.left.data(), a.right.data(), a.right.data(), a.left.data());
            plugin.d->run(plugin.handle, kFrames);
            out = { a.right, a.left };
        }
        else
        {
            plugin.connectAudio(a.left.data(), a.right.data(), a.right.data(), b.right.data());
            plugin.d->run(plugin.handle, kFrames);
            out = { a.right, b.right };
        }
        EXPECT_TRUE(same(out, expected)) << layout;
    }
}

TEST(Lv2Plugin, BypassPassesTheAudioAndStopsTheReverbsClock)
{
    // Bypassed for a block, then on: the same as a plug-in that starts where
    // the bypass ends (the oscillators did not run meanwhile).
    const auto input = noise(9);
    Instance plugin;
    plugin.param(zr::kModDepth) = 1.0f;
    Stereo out { std::vector<float>(kFrames), std::vector<float>(kFrames) };
    plugin.connectAudio(input.left.data(), input.right.data(), out.left.data(), out.right.data());
    plugin.controls[kEnabled] = 0.0f;
    plugin.d->run(plugin.handle, kFrames);
    EXPECT_TRUE(same(out, input));
    plugin.controls[kEnabled] = 1.0f;
    plugin.d->run(plugin.handle, kFrames);

    const auto fresh = render(input, [](Instance& p) { p.param(zr::kModDepth) = 1.0f; });
    EXPECT_TRUE(same(out, fresh));
}

TEST(Lv2Plugin, ControlValuesAreTakenAsTheParametersHoldThem)
{
    // A host may send anything: values beyond a range sound like its end, a
    // choice between steps like the nearest step, and a NaN changes nothing.
    const auto input = noise(3);
    const struct
    {
        int index;
        float sent, heard;
    } cases[] = {
        { zr::kDecay, 100.0f, 30.0f },
        { zr::kDecay, -5.0f, 0.1f },
        { zr::kMode, 7.6f, 5.0f },
        { zr::kMode, 2.6f, 3.0f },
        { zr::kMode, 0.4f, 0.0f },
        { zr::kOutput, 40.0f, 12.0f },
        { zr::kFreeze, 0.7f, 1.0f },
        { zr::kSize, std::numeric_limits<float>::quiet_NaN(), zr::kParams[zr::kSize].defaultValue },
    };
    for (const auto& c : cases)
    {
        const auto sent = render(input, [&c](Instance& p) { p.param(c.index) = c.sent; });
        const auto heard = render(input, [&c](Instance& p) { p.param(c.index) = c.heard; });
        EXPECT_TRUE(same(sent, heard)) << zr::kParams[c.index].id << " " << c.sent;
    }
}

TEST(Lv2Plugin, DisplayPortsShowTheMetersTheLoadAndNoLatency)
{
    const auto input = noise(5);
    Instance plugin;
    plugin.controls[kLatency] = 99.0f;
    Stereo out { std::vector<float>(kFrames), std::vector<float>(kFrames) };
    plugin.connectAudio(input.left.data(), input.right.data(), out.left.data(), out.right.data());
    plugin.d->run(plugin.handle, kFrames);
    EXPECT_EQ(plugin.controls[kLatency], 0.0f);
    EXPECT_GT(plugin.controls[kInputLevel], 0.0f);
    EXPECT_LE(plugin.controls[kInputLevel], 0.5f);
    EXPECT_GT(plugin.controls[kWetLevel], 0.0f);
    EXPECT_GT(plugin.controls[kCpuLoad], 0.0f); // percent of real time
    // A block of no samples leaves everything where it was.
    const auto before = plugin.controls;
    plugin.d->run(plugin.handle, 0);
    EXPECT_EQ(plugin.controls, before);
}

// What a host's state store holds: key → (type, bytes).
struct Store
{
    std::map<std::uint32_t, std::pair<std::uint32_t, std::vector<char>>> values;

    static LV2_State_Status put(
        LV2_State_Handle h, std::uint32_t key, const void* value, size_t size, std::uint32_t type, std::uint32_t)
    {
        const auto* bytes = static_cast<const char*>(value);
        static_cast<Store*>(h)->values[key] = { type, std::vector<char>(bytes, bytes + size) };
        return LV2_STATE_SUCCESS;
    }
    static const void* get(
        LV2_State_Handle h, std::uint32_t key, size_t* size, std::uint32_t* type, std::uint32_t* flags)
    {
        auto& values = static_cast<Store*>(h)->values;
        const auto found = values.find(key);
        if (found == values.end())
            return nullptr;
        *size = found->second.second.size();
        *type = found->second.first;
        *flags = LV2_STATE_IS_POD;
        return found->second.second.data();
    }
};

TEST(Lv2Plugin, StateKeepsTheFactoryProgramWhereTheHostMapsUrids)
{
    UridMap urids;
    const LV2_Feature* const features[] = { &urids.feature, nullptr };
    const auto* state
        = static_cast<const LV2_State_Interface*>(lv2_descriptor(0)->extension_data(LV2_STATE__interface));
    ASSERT_NE(state, nullptr);
    const LV2_URID programKey = urids.map.map(&urids, kProgramKey);
    const LV2_URID atomInt = urids.map.map(&urids, LV2_ATOM__Int);

    // Through the map given at instantiation, and through the one given to
    // the calls only.
    for (const bool atInstantiation : { true, false })
    {
        Instance plugin(atInstantiation ? features : nullptr);
        const auto* callFeatures = atInstantiation ? nullptr : features;
        Store preset;
        const std::int32_t seven = 7;
        Store::put(&preset, programKey, &seven, sizeof seven, atomInt, 0);
        EXPECT_EQ(state->restore(plugin.handle, Store::get, &preset, 0, callFeatures), LV2_STATE_SUCCESS);

        Store saved;
        EXPECT_EQ(state->save(plugin.handle, Store::put, &saved, 0, callFeatures), LV2_STATE_SUCCESS);
        ASSERT_EQ(saved.values.count(programKey), 1u);
        EXPECT_EQ(saved.values[programKey].first, atomInt);
        std::int32_t program = -1;
        ASSERT_EQ(saved.values[programKey].second.size(), sizeof program);
        std::memcpy(&program, saved.values[programKey].second.data(), sizeof program);
        EXPECT_EQ(program, 7) << atInstantiation;

        // A state without a program (or of another type) is Default Hall.
        Store foreign;
        const float notAnInt = 3.0f;
        Store::put(&foreign, programKey, &notAnInt, sizeof notAnInt, urids.map.map(&urids, LV2_ATOM__Float), 0);
        state->restore(plugin.handle, Store::get, &foreign, 0, callFeatures);
        state->save(plugin.handle, Store::put, &saved, 0, callFeatures);
        std::memcpy(&program, saved.values[programKey].second.data(), sizeof program);
        EXPECT_EQ(program, 0);
    }

    // No map anywhere: nothing can be named, and the host hears why.
    Instance plugin;
    Store nothing;
    EXPECT_EQ(state->save(plugin.handle, Store::put, &nothing, 0, nullptr), LV2_STATE_ERR_NO_FEATURE);
    EXPECT_TRUE(nothing.values.empty());
}

} // namespace
