// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The LV2 plug-in: the engine behind block control (src/control/), with one
// input control port per parameter. It asks the host for nothing: the URID
// map (for the state's program number) and the options (for the longest
// block) are used when a host offers them. run() takes any block length,
// changing from call to call; it never allocates, locks or logs.
#include "BlockControl.h"
#include "Features.h"
#include "HeldValues.h"
#include "Ports.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

namespace
{

using namespace zr::lv2;

// The mono scratch buffer is never used (the ports are stereo); without a
// host's word on the longest block, block control gets its smallest size.
constexpr int kDefaultMaxBlock = 64;

struct Plugin
{
    zr::BlockControl control;
    double rate = 48000.0;
    int maxBlock = kDefaultMaxBlock;
    const LV2_URID_Map* map = nullptr;
    LV2_URID programKey = 0;
    LV2_URID atomInt = 0;

    const float* in[2] = {};
    float* out[2] = {};
    const float* params[zr::kNumParams] = {};
    const float* enabled = nullptr;
    float* display[4] = {}; // input level, wet level, load, latency

    // The factory program last chosen: written by a state restore, read by a
    // state save (the host's threads, never run()).
    std::atomic<int> program { 0 };

    // Each control's last port value and the value it stands for: the search
    // for the held value runs only when a port moves. run() only.
    struct Held
    {
        bool valid;
        std::uint32_t bits;
        float value;
    };
    std::array<Held, zr::kNumParams> held {};

    float portValue(int index) noexcept;

    void mapUrids(const LV2_URID_Map* newMap)
    {
        map = newMap;
        programKey = map->map(map->handle, kProgramKey);
        atomInt = map->map(map->handle, LV2_ATOM__Int);
    }
};

LV2_Handle instantiate(const LV2_Descriptor*, double rate, const char*, const LV2_Feature* const* features)
{
    if (! (rate > 0.0))
        return nullptr;
    auto* plugin = new (std::nothrow) Plugin;
    if (plugin == nullptr)
        return nullptr;
    plugin->rate = rate;
    if (const auto* map = findFeature<LV2_URID_Map>(features, LV2_URID__map))
        plugin->mapUrids(map);
    if (const auto* options = findFeature<LV2_Options_Option>(features, LV2_OPTIONS__options);
        options != nullptr && plugin->map != nullptr)
    {
        const LV2_URID maxLength = plugin->map->map(plugin->map->handle, LV2_BUF_SIZE__maxBlockLength);
        for (auto o = options; o->key != 0 || o->value != nullptr; ++o)
            if (o->key == maxLength && o->type == plugin->atomInt && o->size == sizeof(std::int32_t))
                plugin->maxBlock = std::max(*static_cast<const std::int32_t*>(o->value), 1);
    }
    try
    {
        plugin->control.prepare(plugin->rate, plugin->maxBlock);
    }
    catch (const std::bad_alloc&)
    {
        delete plugin;
        return nullptr;
    }
    return plugin;
}

void connectPort(LV2_Handle instance, std::uint32_t port, void* data)
{
    auto* p = static_cast<Plugin*>(instance);
    if (port >= kFirstParam && port < kEnabled)
        p->params[port - kFirstParam] = static_cast<const float*>(data);
    else if (port == kAudioIn1 || port == kAudioIn2)
        p->in[port - kAudioIn1] = static_cast<const float*>(data);
    else if (port == kAudioOut1 || port == kAudioOut2)
        p->out[port - kAudioOut1] = static_cast<float*>(data);
    else if (port == kEnabled)
        p->enabled = static_cast<const float*>(data);
    else if (port >= kInputLevel && port < kNumPorts)
        p->display[port - kInputLevel] = static_cast<float*>(data);
}

void activate(LV2_Handle instance)
{
    // Every activation starts afresh, as a new processor would: the delay
    // memory is already the rate's size, so this only clears it.
    auto* p = static_cast<Plugin*>(instance);
    p->control.prepare(p->rate, p->maxBlock);
}

// A port value as the processor's parameter would hold it after a host set
// it (HeldValues.h), so that the engine hears what it hears in the app and in
// zarn-render for the same settings. A NaN stays NaN, and block control keeps
// the value in use instead.
float Plugin::portValue(int index) noexcept
{
    const float* port = params[index];
    const float v = port != nullptr ? *port : zr::kParams[index].defaultValue;
    std::uint32_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    auto& cached = held[static_cast<size_t>(index)];
    if (! cached.valid || cached.bits != bits)
        cached = { true, bits, std::isnan(v) ? v : zr::heldAfterSet(zr::kParams[index], v) };
    return cached.value;
}

void run(LV2_Handle instance, std::uint32_t sampleCount)
{
    auto* p = static_cast<Plugin*>(instance);
    if (p->display[3] != nullptr)
        *p->display[3] = 0.0f; // no latency
    if (p->in[0] == nullptr || p->in[1] == nullptr || p->out[0] == nullptr || p->out[1] == nullptr)
        return;
    const auto n = static_cast<int>(std::min<std::uint32_t>(sampleCount, 1u << 30));

    // The engine works in place on the outputs. A host may hand the same
    // buffer for input and output; a host that crosses them (left in, right
    // out) gets the inputs saved first through the other output.
    if (p->out[0] == p->in[1] && p->out[1] == p->in[0])
    {
        for (int i = 0; i < n; ++i)
            std::swap(p->out[0][i], p->out[1][i]);
    }
    else if (p->out[0] == p->in[1])
    {
        std::copy(p->in[1], p->in[1] + n, p->out[1]);
        std::copy(p->in[0], p->in[0] + n, p->out[0]);
    }
    else
    {
        if (p->out[0] != p->in[0])
            std::copy(p->in[0], p->in[0] + n, p->out[0]);
        if (p->out[1] != p->in[1])
            std::copy(p->in[1], p->in[1] + n, p->out[1]);
    }

    // Bypassed by the host: the audio passes untouched and the reverb stands
    // still (its oscillators included), as if the block had not happened.
    if (p->enabled != nullptr && ! (*p->enabled > 0.5f))
        return;

    p->control.process(p->out, 2, n, false, [p](int i) { return p->portValue(i); });

    if (p->display[0] != nullptr)
        *p->display[0] = p->control.inputPeak.load(std::memory_order_relaxed);
    if (p->display[1] != nullptr)
        *p->display[1] = p->control.wetPeak.load(std::memory_order_relaxed);
    if (p->display[2] != nullptr)
        *p->display[2] = p->control.cpuLoad.load(std::memory_order_relaxed) * 100.0f;
}

void deactivate(LV2_Handle) {}

void cleanup(LV2_Handle instance)
{
    delete static_cast<Plugin*>(instance);
}

// The state holds the factory program last chosen; the parameters are ports,
// which the host saves itself. Without a URID map (from instantiation or from
// the call) nothing can be named, and nothing is stored.
const LV2_URID_Map* stateMap(Plugin* p, const LV2_Feature* const* features)
{
    if (p->map == nullptr)
        if (const auto* map = findFeature<LV2_URID_Map>(features, LV2_URID__map))
            p->mapUrids(map);
    return p->map;
}

LV2_State_Status save(LV2_Handle instance, LV2_State_Store_Function store, LV2_State_Handle handle, std::uint32_t,
    const LV2_Feature* const* features)
{
    auto* p = static_cast<Plugin*>(instance);
    if (stateMap(p, features) == nullptr)
        return LV2_STATE_ERR_NO_FEATURE;
    const std::int32_t program = p->program.load();
    return store(handle, p->programKey, &program, sizeof program, p->atomInt, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
}

LV2_State_Status restore(LV2_Handle instance, LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle,
    std::uint32_t, const LV2_Feature* const* features)
{
    auto* p = static_cast<Plugin*>(instance);
    if (stateMap(p, features) == nullptr)
        return LV2_STATE_ERR_NO_FEATURE;
    std::size_t size = 0;
    std::uint32_t type = 0, flags = 0;
    const void* value = retrieve(handle, p->programKey, &size, &type, &flags);
    // A state without a program (or of another type) names Default Hall, as
    // a processor state without one does.
    std::int32_t program = 0;
    if (value != nullptr && type == p->atomInt && size == sizeof program)
        std::memcpy(&program, value, sizeof program);
    p->program.store(program);
    return LV2_STATE_SUCCESS;
}

const void* extensionData(const char* uri)
{
    static const LV2_State_Interface state = { save, restore };
    return std::strcmp(uri, LV2_STATE__interface) == 0 ? &state : nullptr;
}

const LV2_Descriptor descriptor = { kUri, instantiate, connectPort, activate, run, deactivate, cleanup, extensionData };

} // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(std::uint32_t index)
{
    return index == 0 ? &descriptor : nullptr;
}
