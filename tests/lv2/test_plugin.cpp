// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The LV2 plug-in through its descriptor, as a host drives it: no features
// needed, buffers shared or crossed between inputs and outputs, the host's
// bypass, control values outside their ranges, the state's program number
// with and without a URID map, and the display ports.
#include "BlockControl.h"
#include "JuceState.h"
#include "Ports.h"
#include "sessions.h"
#include "test_support.h"

#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/core/lv2.h>
#include <lv2/patch/patch.h>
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

// The editor's side of the atom ports: messages forged into a sequence for
// `control`, and the plug-in's answers read back from `notify`.
struct Messages
{
    UridMap& urids;
    alignas(8) std::array<std::uint8_t, 4096> in {};
    alignas(8) std::array<std::uint8_t, 4096> out {};
    LV2_Atom_Forge forge {};
    LV2_Atom_Forge_Frame sequence {};

    explicit Messages(UridMap& u)
        : urids(u)
    {
        lv2_atom_forge_init(&forge, &urids.map);
        begin();
    }

    LV2_URID id(const char* uri) { return urids.map.map(&urids, uri); }

    void begin()
    {
        in.fill(0);
        lv2_atom_forge_set_buffer(&forge, in.data(), in.size());
        lv2_atom_forge_sequence_head(&forge, &sequence, 0);
        // The host hands the output's capacity in its size.
        out.fill(0xAB);
        auto* notify = reinterpret_cast<LV2_Atom*>(out.data());
        notify->size = static_cast<std::uint32_t>(out.size() - sizeof(LV2_Atom));
        notify->type = 0;
    }

    // A patch:Set of `property`, its value written by `value(forge)`.
    template <typename Value>
    void setWith(const char* property, Value&& value)
    {
        LV2_Atom_Forge_Frame frame;
        lv2_atom_forge_frame_time(&forge, 0);
        lv2_atom_forge_object(&forge, &frame, 0, id(LV2_PATCH__Set));
        lv2_atom_forge_key(&forge, id(LV2_PATCH__property));
        lv2_atom_forge_urid(&forge, id(property));
        lv2_atom_forge_key(&forge, id(LV2_PATCH__value));
        value(forge);
        lv2_atom_forge_pop(&forge, &frame);
    }

    void set(const char* property, std::int32_t value)
    {
        setWith(property, [value](LV2_Atom_Forge& f) { lv2_atom_forge_int(&f, value); });
    }

    void set(const char* property, const std::string& text)
    {
        setWith(property,
            [&text](LV2_Atom_Forge& f)
            { lv2_atom_forge_string(&f, text.data(), static_cast<std::uint32_t>(text.size())); });
    }

    void get(const char* property = nullptr)
    {
        LV2_Atom_Forge_Frame frame;
        lv2_atom_forge_frame_time(&forge, 0);
        lv2_atom_forge_object(&forge, &frame, 0, id(LV2_PATCH__Get));
        if (property != nullptr)
        {
            lv2_atom_forge_key(&forge, id(LV2_PATCH__property));
            lv2_atom_forge_urid(&forge, id(property));
        }
        lv2_atom_forge_pop(&forge, &frame);
    }

    // The sequence as written, for tests that damage it.
    LV2_Atom_Sequence* sequenceAtom() { return reinterpret_cast<LV2_Atom_Sequence*>(in.data()); }

    void connect(Instance& plugin)
    {
        plugin.d->connect_port(plugin.handle, kControl, in.data());
        plugin.d->connect_port(plugin.handle, kNotify, out.data());
    }

    // The answers on `notify`: property → value as text (ints in decimal).
    std::map<std::string, std::string> answers()
    {
        std::map<std::string, std::string> found;
        const auto* seq = reinterpret_cast<const LV2_Atom_Sequence*>(out.data());
        EXPECT_EQ(seq->atom.type, id(LV2_ATOM__Sequence));
        if (seq->atom.type != id(LV2_ATOM__Sequence))
            return found;
        LV2_ATOM_SEQUENCE_FOREACH(seq, event)
        {
            const auto* object = reinterpret_cast<const LV2_Atom_Object*>(&event->body);
            EXPECT_EQ(object->body.otype, id(LV2_PATCH__Set));
            const LV2_Atom* property = nullptr;
            const LV2_Atom* value = nullptr;
            lv2_atom_object_get(object, id(LV2_PATCH__property), &property, id(LV2_PATCH__value), &value, 0);
            if (property == nullptr || value == nullptr)
            {
                ADD_FAILURE() << "an answer without property or value";
                continue;
            }
            const auto key = reinterpret_cast<const LV2_Atom_URID*>(property)->body;
            std::string name;
            for (const auto& [uri, urid] : urids.ids)
                if (urid == key)
                    name = uri;
            if (value->type == id(LV2_ATOM__Int))
                found[name] = std::to_string(reinterpret_cast<const LV2_Atom_Int*>(value)->body);
            else if (value->type == id(LV2_ATOM__String))
                found[name] = static_cast<const char*>(LV2_ATOM_BODY_CONST(value));
            else
                ADD_FAILURE() << "an answer of an unexpected type";
        }
        return found;
    }
};

const LV2_State_Interface& stateInterface()
{
    return *static_cast<const LV2_State_Interface*>(lv2_descriptor(0)->extension_data(LV2_STATE__interface));
}

// The program and name the plug-in would save.
std::pair<std::int32_t, std::string> savedProgramAndName(Instance& plugin, UridMap& urids)
{
    Store saved;
    EXPECT_EQ(stateInterface().save(plugin.handle, Store::put, &saved, 0, nullptr), LV2_STATE_SUCCESS);
    std::int32_t program = -1;
    const auto& p = saved.values[urids.map.map(&urids, kProgramKey)].second;
    if (p.size() == sizeof program)
        std::memcpy(&program, p.data(), sizeof program);
    const auto found = saved.values.find(urids.map.map(&urids, kUserPresetKey));
    return { program, found == saved.values.end() ? std::string() : std::string(found->second.second.data()) };
}

// An instance with a URID map and the editor's ports connected.
struct Lv2Messages : ::testing::Test
{
    UridMap urids;
    const LV2_Feature* features[2] = { &urids.feature, nullptr };
    Instance plugin { features };
    Messages m { urids };

    Lv2Messages() { m.connect(plugin); }
};

TEST_F(Lv2Messages, TheEditorSetsTheProgramAndTheUserPresetAndAsksForBoth)
{

    m.set(kProgramKey, 7);
    m.set(kUserPresetKey, std::string("Warm Room"));
    plugin.d->run(plugin.handle, 16);
    EXPECT_TRUE(m.answers().empty()); // nothing asked, nothing said
    EXPECT_EQ(savedProgramAndName(plugin, urids), std::make_pair(7, std::string("Warm Room")));

    // Get without a property answers both; with one, that one.
    const std::pair<const char*, std::map<std::string, std::string>> asks[] = {
        { nullptr, { { kProgramKey, "7" }, { kUserPresetKey, "Warm Room" } } },
        { kProgramKey, { { kProgramKey, "7" } } },
        { kUserPresetKey, { { kUserPresetKey, "Warm Room" } } },
        { LV2_ATOM__Int, {} },
    };
    for (const auto& [property, expected] : asks)
    {
        m.begin();
        m.get(property);
        plugin.d->run(plugin.handle, 16);
        EXPECT_EQ(m.answers(), expected) << (property != nullptr ? property : "(all)");
    }

    // A restore is told to the editor in the next run, unasked.
    Store restoredState;
    const std::int32_t version = kStateVersion, four = 4;
    Store::put(&restoredState, urids.map.map(&urids, kStateVersionKey), &version, sizeof version,
        urids.map.map(&urids, LV2_ATOM__Int), 0);
    Store::put(&restoredState, urids.map.map(&urids, kProgramKey), &four, sizeof four,
        urids.map.map(&urids, LV2_ATOM__Int), 0);
    ASSERT_EQ(stateInterface().restore(plugin.handle, Store::get, &restoredState, 0, nullptr), LV2_STATE_SUCCESS);
    m.begin();
    plugin.d->run(plugin.handle, 16);
    EXPECT_EQ(m.answers(), (std::map<std::string, std::string> { { kProgramKey, "4" }, { kUserPresetKey, "" } }));
    m.begin();
    plugin.d->run(plugin.handle, 16);
    EXPECT_TRUE(m.answers().empty());

    // Bypassed, without audio ports: the messages still count.
    plugin.controls[kEnabled] = 0.0f;
    m.begin();
    m.set(kUserPresetKey, std::string());
    m.set(kProgramKey, 19);
    plugin.d->run(plugin.handle, 16);
    EXPECT_EQ(savedProgramAndName(plugin, urids), std::make_pair(19, std::string()));
}

TEST_F(Lv2Messages, MessagesThatDoNotFitAreIgnored)
{
    m.set(kProgramKey, 3);
    m.set(kUserPresetKey, std::string("Kept"));
    plugin.d->run(plugin.handle, 16);

    struct Case
    {
        const char* what;
        void (*damage)(Messages&);
    };
    const Case cases[] = {
        { "a program that names none", [](Messages& s) { s.set(kProgramKey, 20); } },
        { "a negative program", [](Messages& s) { s.set(kProgramKey, -1); } },
        { "a name longer than the buffer", [](Messages& s) { s.set(kUserPresetKey, std::string(300, 'x')); } },
        { "a program as text", [](Messages& s) { s.set(kProgramKey, std::string("5")); } },
        { "a name as a number", [](Messages& s) { s.set(kUserPresetKey, 5); } },
        { "an unknown property", [](Messages& s) { s.set(LV2_ATOM__Int, 5); } },
        { "a name without its NUL",
            [](Messages& s)
            {
                s.set(kUserPresetKey, std::string("Gone"));
                // The string's last byte (its NUL) becomes text; its size
                // stays, so the NUL lies outside the atom.
                auto* seq = s.sequenceAtom();
                auto* bytes = reinterpret_cast<std::uint8_t*>(seq + 1);
                const auto end = seq->atom.size - sizeof(LV2_Atom_Sequence_Body);
                for (std::size_t i = 0; i < end; ++i)
                    if (bytes[i] == 'G' && bytes[i + 1] == 'o' && bytes[i + 4] == 0)
                        bytes[i + 4] = 'n';
            } },
        { "an event larger than the sequence",
            [](Messages& s)
            {
                s.set(kProgramKey, 9);
                auto* event = lv2_atom_sequence_begin(&s.sequenceAtom()->body);
                event->body.size = 5000;
            } },
        { "a property larger than its object",
            [](Messages& s)
            {
                s.set(kProgramKey, 9);
                auto* event = lv2_atom_sequence_begin(&s.sequenceAtom()->body);
                auto* object = reinterpret_cast<LV2_Atom_Object*>(&event->body);
                lv2_atom_object_begin(&object->body)->value.size = 4000;
            } },
        { "an object too short for its header",
            [](Messages& s)
            {
                s.set(kProgramKey, 9);
                lv2_atom_sequence_begin(&s.sequenceAtom()->body)->body.size = 4;
            } },
        { "a sequence of another type",
            [](Messages& s)
            {
                s.set(kProgramKey, 9);
                s.sequenceAtom()->atom.type = s.id(LV2_ATOM__Tuple);
            } },
        { "a sequence shorter than its header",
            [](Messages& s)
            {
                s.set(kProgramKey, 9);
                s.sequenceAtom()->atom.size = 4;
            } },
    };
    for (const auto& c : cases)
    {
        m.begin();
        c.damage(m);
        plugin.d->run(plugin.handle, 16);
        EXPECT_EQ(savedProgramAndName(plugin, urids), std::make_pair(3, std::string("Kept"))) << c.what;
    }

    // Without a URID map nothing can be read or answered: the ports stay as
    // the host left them.
    Instance unmapped;
    Messages other(urids);
    other.connect(unmapped);
    other.get();
    const auto before = other.out;
    unmapped.d->run(unmapped.handle, 16);
    EXPECT_EQ(other.out, before);
}

// Plays a chunk of noise through each instance in blocks of 256 and tells
// whether their outputs are the same bits.
bool playTheSame(Instance& a, Instance& b, std::uint32_t seed)
{
    const auto input = noise(seed);
    Stereo outA { std::vector<float>(kFrames), std::vector<float>(kFrames) };
    Stereo outB = outA;
    for (int at = 0; at < kFrames; at += 256)
    {
        const auto offset = static_cast<size_t>(at);
        a.connectAudio(&input.left[offset], &input.right[offset], &outA.left[offset], &outA.right[offset]);
        b.connectAudio(&input.left[offset], &input.right[offset], &outB.left[offset], &outB.right[offset]);
        a.d->run(a.handle, 256);
        b.d->run(b.handle, 256);
    }
    return same(outA, outB);
}

// An instance whose ports are set to `values` (NaN: left at the default).
void setPorts(Instance& plugin, const std::array<float, zr::kNumParams>& values)
{
    for (int i = 0; i < zr::kNumParams; ++i)
        if (! std::isnan(values[static_cast<size_t>(i)]))
            plugin.param(i) = values[static_cast<size_t>(i)];
}

struct StateKeys
{
    UridMap& urids;
    LV2_URID id(const std::string& uri) { return urids.map.map(&urids, uri.c_str()); }
    LV2_URID held(int param) { return id(std::string(kHeldKeyPrefix) + zr::kParams[param].id); }

    void putString(Store& store, const char* key, const std::string& text)
    {
        Store::put(&store, id(key), text.c_str(), text.size() + 1, id(LV2_ATOM__String), 0);
    }
    void putInt(Store& store, const char* key, std::int32_t value)
    {
        Store::put(&store, id(key), &value, sizeof value, id(LV2_ATOM__Int), 0);
    }
};

TEST(Lv2Plugin, ASessionOfJucesWrapperIsHeldUntilEachPortMoves)
{
    UridMap urids;
    StateKeys keys { urids };
    const LV2_Feature* const features[] = { &urids.feature, nullptr };
    const auto& state = stateInterface();
    const auto settings = zr::lv2::readStateString(zr::test::settingsSessionString());
    ASSERT_TRUE(settings);
    const int mix = zr::findParam("mix");

    // The session's state; the host leaves every port at its default.
    Instance restored(features);
    Store juce;
    keys.putString(juce, kStateStringKey, zr::test::settingsSessionString());
    ASSERT_EQ(state.restore(restored.handle, Store::get, &juce, 0, nullptr), LV2_STATE_SUCCESS);
    Instance expected;
    setPorts(expected, settings->values);
    EXPECT_TRUE(playTheSame(restored, expected, 1));
    EXPECT_TRUE(playTheSame(restored, expected, 2)); // ports at their defaults stay held

    // The host moves Mix: that hold ends, the others stay.
    restored.param(mix) = 0.2f;
    expected.param(mix) = 0.2f;
    EXPECT_TRUE(playTheSame(restored, expected, 3));

    // A save keeps the values still held and marks the state as the plug-in's.
    Store saved;
    ASSERT_EQ(state.save(restored.handle, Store::put, &saved, 0, nullptr), LV2_STATE_SUCCESS);
    EXPECT_EQ(saved.values.count(keys.id(kStateVersionKey)), 1u);
    EXPECT_EQ(saved.values.count(keys.id(kStateStringKey)), 0u);
    for (int i = 0; i < zr::kNumParams; ++i)
    {
        const auto found = saved.values.find(keys.held(i));
        ASSERT_EQ(found != saved.values.end(), i != mix) << zr::kParams[i].id;
        if (i == mix)
            continue;
        float value = 0.0f;
        ASSERT_EQ(found->second.second.size(), sizeof value);
        std::memcpy(&value, found->second.second.data(), sizeof value);
        EXPECT_EQ(value, settings->values[static_cast<size_t>(i)]) << zr::kParams[i].id;
    }

    // Reopened: the host sets the ports it saved (Mix moved, the rest at
    // their defaults) and restores the state; the same values play, and a
    // second save stores the same.
    Instance reopened(features);
    reopened.param(mix) = 0.2f;
    ASSERT_EQ(state.restore(reopened.handle, Store::get, &saved, 0, nullptr), LV2_STATE_SUCCESS);
    Instance expectedAgain;
    setPorts(expectedAgain, settings->values);
    expectedAgain.param(mix) = 0.2f;
    EXPECT_TRUE(playTheSame(reopened, expectedAgain, 4));
    Store savedAgain;
    ASSERT_EQ(state.save(reopened.handle, Store::put, &savedAgain, 0, nullptr), LV2_STATE_SUCCESS);
    EXPECT_EQ(savedAgain.values, saved.values);

    // A save before any run after the restore keeps the restored values too.
    Instance unplayed(features);
    ASSERT_EQ(state.restore(unplayed.handle, Store::get, &juce, 0, nullptr), LV2_STATE_SUCCESS);
    Store early;
    ASSERT_EQ(state.save(unplayed.handle, Store::put, &early, 0, nullptr), LV2_STATE_SUCCESS);
    for (int i = 0; i < zr::kNumParams; ++i)
        EXPECT_EQ(early.values.count(keys.held(i)), 1u) << zr::kParams[i].id;
}

// A program number stands for the program's values only in a state without
// the plug-in's version: JUCE's wrapper stored sessions so, and the factory
// presets hold only the number (their ports carry the same values).
TEST(Lv2Plugin, OnlyAForeignProgramNumberIsTakenAsValues)
{
    UridMap urids;
    StateKeys keys { urids };
    const LV2_Feature* const features[] = { &urids.feature, nullptr };
    const auto& state = stateInterface();
    const auto program = zr::lv2::readProgram(5);
    ASSERT_TRUE(program);

    Instance plugin(features);
    const float output = -6.0f; // a program leaves Output alone
    plugin.param(zr::findParam("output")) = output;
    Store foreign;
    keys.putInt(foreign, kProgramKey, 5);
    ASSERT_EQ(state.restore(plugin.handle, Store::get, &foreign, 0, nullptr), LV2_STATE_SUCCESS);
    Instance expected;
    setPorts(expected, program->values);
    expected.param(zr::findParam("output")) = output;
    EXPECT_TRUE(playTheSame(plugin, expected, 5));

    // The plug-in's own state with the same number: the user chose the
    // program and turned knobs afterwards, which the ports hold. The restore
    // replaces the holds above with none.
    Store own;
    keys.putInt(own, kStateVersionKey, kStateVersion);
    keys.putInt(own, kProgramKey, 5);
    ASSERT_EQ(state.restore(plugin.handle, Store::get, &own, 0, nullptr), LV2_STATE_SUCCESS);
    plugin.d->activate(plugin.handle); // the tail of the program's sound goes
    Instance defaults;
    defaults.param(zr::findParam("output")) = output;
    EXPECT_TRUE(playTheSame(plugin, defaults, 6));
    EXPECT_EQ(savedProgramAndName(plugin, urids).first, 5);

    // A factory preset as a host applies it: ports at the program's values
    // and the number as state. Holding those values changes nothing, and a
    // knob turned afterwards is heard.
    Instance preset(features);
    setPorts(preset, program->values);
    ASSERT_EQ(state.restore(preset.handle, Store::get, &foreign, 0, nullptr), LV2_STATE_SUCCESS);
    Instance presetExpected;
    setPorts(presetExpected, program->values);
    EXPECT_TRUE(playTheSame(preset, presetExpected, 7));
    preset.param(zr::findParam("decay")) = 9.0f;
    presetExpected.param(zr::findParam("decay")) = 9.0f;
    EXPECT_TRUE(playTheSame(preset, presetExpected, 8));

    // Held values in the plug-in's own state outside their ranges are taken
    // as the parameters can hold them.
    Store odd;
    keys.putInt(odd, kStateVersionKey, kStateVersion);
    const float tooMuch = 7.0f, between = 2.6f;
    Store::put(&odd, keys.held(zr::findParam("mix")), &tooMuch, sizeof tooMuch, keys.id(LV2_ATOM__Float), 0);
    Store::put(&odd, keys.held(zr::findParam("mode")), &between, sizeof between, keys.id(LV2_ATOM__Float), 0);
    Instance oddPlugin(features);
    ASSERT_EQ(state.restore(oddPlugin.handle, Store::get, &odd, 0, nullptr), LV2_STATE_SUCCESS);
    Instance oddExpected;
    oddExpected.param(zr::findParam("mix")) = 1.0f;
    oddExpected.param(zr::findParam("mode")) = 3.0f;
    EXPECT_TRUE(playTheSame(oddPlugin, oddExpected, 9));
}

} // namespace
