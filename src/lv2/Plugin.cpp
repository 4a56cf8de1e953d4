// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The LV2 plug-in: the engine behind block control (src/control/), with one
// input control port per parameter. It asks the host for nothing: the URID
// map (for the state and the editor's messages) and the options (for the
// longest block) are used when a host offers them. run() takes any block
// length, changing from call to call; it never allocates, locks or logs.
//
// Sessions saved with JUCE's LV2 wrapper hold their settings in the state,
// not in these ports, which the host then sets to their defaults. The
// plug-in restores such settings and holds each value against its port until
// the host moves that port; the values still held go into its own state.
#include "BlockControl.h"
#include "Features.h"
#include "HeldValues.h"
#include "JuceState.h"
#include "Ports.h"
#include "Presets.h"
#include "SeqLock.h"

#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <string_view>

namespace
{

using namespace zr::lv2;

// The mono scratch buffer is never used (the ports are stereo); without a
// host's word on the longest block, block control gets its smallest size.
constexpr int kDefaultMaxBlock = 64;

// The active user preset's name, NUL-terminated in a fixed buffer, so that
// run() can take it from a message without allocating. Longer names (the
// editor makes none over 100 bytes) are refused.
struct PresetName
{
    char text[256];
};
constexpr std::size_t kMaxNameBytes = sizeof(PresetName::text) - 1;

// The values held against their ports (NaN: none) and the restore they came
// from.
struct Holds
{
    std::array<float, zr::kNumParams> values;
    std::uint32_t restore;
};

Holds noHolds(std::uint32_t restore) noexcept
{
    Holds h {};
    h.values.fill(std::numeric_limits<float>::quiet_NaN());
    h.restore = restore;
    return h;
}

struct Urids
{
    LV2_URID atomInt, atomFloat, atomString, atomUrid, atomObject, atomBlank, atomSequence;
    LV2_URID patchSet, patchGet, patchProperty, patchValue;
    LV2_URID program, userPreset, stateString, stateVersion;
    std::array<LV2_URID, zr::kNumParams> held;
};

struct Plugin
{
    zr::BlockControl control;
    double rate = 48000.0;
    int maxBlock = kDefaultMaxBlock;
    const LV2_URID_Map* map = nullptr;
    Urids urid {};
    // Messages need the map from instantiation: one handed to a state call
    // later arrives on another thread while run() may be reading.
    bool messages = false;
    int numPrograms = 0;
    LV2_Atom_Forge forge {};

    const float* in[2] = {};
    float* out[2] = {};
    const float* params[zr::kNumParams] = {};
    const float* enabled = nullptr;
    float* display[4] = {}; // input level, wet level, load, latency
    const LV2_Atom_Sequence* controlIn = nullptr;
    LV2_Atom_Sequence* notify = nullptr;

    // The factory program last chosen and the active user preset: set by the
    // editor's messages (run()) and by a state restore, read by a state save.
    std::atomic<int> program { 0 };
    SeqLock<PresetName> userPreset;

    // Restored values travel from restore() to run() in `restored`; run()
    // publishes the ones it still holds in `holding` for save(). restore()
    // writes both, so a save straight after a restore keeps them.
    SeqLock<Holds> restored;
    SeqLock<Holds> holding;
    std::uint32_t restoreCount = 0; // restore() only

    // run() only: the holds in force, and each held port's value when the
    // restore was taken (the host moving the port away from it ends the hold).
    Holds holds = noHolds(0);
    std::array<std::uint32_t, zr::kNumParams> reference {};
    bool announce = false; // tell the editor the program and name on `notify`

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
    std::uint32_t portBits(int index) const noexcept;
    void takeRestoredHolds() noexcept;
    void readMessages(bool& answerProgram, bool& answerName) noexcept;
    void readMessage(const LV2_Atom& atom, bool& answerProgram, bool& answerName) noexcept;
    void writeAnswers(bool answerProgram, bool answerName) noexcept;

    void mapUrids(const LV2_URID_Map* newMap)
    {
        map = newMap;
        const auto id = [this](const char* uri) { return map->map(map->handle, uri); };
        urid.atomInt = id(LV2_ATOM__Int);
        urid.atomFloat = id(LV2_ATOM__Float);
        urid.atomString = id(LV2_ATOM__String);
        urid.atomUrid = id(LV2_ATOM__URID);
        urid.atomObject = id(LV2_ATOM__Object);
        urid.atomBlank = id(LV2_ATOM__Blank);
        urid.atomSequence = id(LV2_ATOM__Sequence);
        urid.patchSet = id(LV2_PATCH__Set);
        urid.patchGet = id(LV2_PATCH__Get);
        urid.patchProperty = id(LV2_PATCH__property);
        urid.patchValue = id(LV2_PATCH__value);
        urid.program = id(kProgramKey);
        urid.userPreset = id(kUserPresetKey);
        urid.stateString = id(kStateStringKey);
        urid.stateVersion = id(kStateVersionKey);
        for (int i = 0; i < zr::kNumParams; ++i)
            urid.held[static_cast<size_t>(i)] = id((std::string(kHeldKeyPrefix) + zr::kParams[i].id).c_str());
        lv2_atom_forge_init(&forge, const_cast<LV2_URID_Map*>(map));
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
    try
    {
        plugin->numPrograms = static_cast<int>(zr::presets().size());
        plugin->restored.write(noHolds(0));
        plugin->holding.write(noHolds(0));
        plugin->userPreset.write(PresetName {});
        if (const auto* map = findFeature<LV2_URID_Map>(features, LV2_URID__map))
        {
            plugin->mapUrids(map);
            plugin->messages = true;
        }
        if (const auto* options = findFeature<LV2_Options_Option>(features, LV2_OPTIONS__options);
            options != nullptr && plugin->map != nullptr)
        {
            const LV2_URID maxLength = plugin->map->map(plugin->map->handle, LV2_BUF_SIZE__maxBlockLength);
            for (auto o = options; o->key != 0 || o->value != nullptr; ++o)
                if (o->key == maxLength && o->type == plugin->urid.atomInt && o->size == sizeof(std::int32_t))
                    plugin->maxBlock = std::max(*static_cast<const std::int32_t*>(o->value), 1);
        }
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
    else if (port >= kInputLevel && port <= kLatency)
        p->display[port - kInputLevel] = static_cast<float*>(data);
    else if (port == kControl)
        p->controlIn = static_cast<const LV2_Atom_Sequence*>(data);
    else if (port == kNotify)
        p->notify = static_cast<LV2_Atom_Sequence*>(data);
}

void activate(LV2_Handle instance)
{
    // Every activation starts afresh, as a new processor would: the delay
    // memory is already the rate's size, so this only clears it.
    auto* p = static_cast<Plugin*>(instance);
    p->control.prepare(p->rate, p->maxBlock);
}

std::uint32_t Plugin::portBits(int index) const noexcept
{
    const float* port = params[index];
    const float v = port != nullptr ? *port : zr::kParams[index].defaultValue;
    std::uint32_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

// A port value as the processor's parameter would hold it after a host set
// it (HeldValues.h), so that the engine hears what it hears in the app and in
// zarn-render for the same settings. A NaN stays NaN, and block control keeps
// the value in use instead. A restored value is held until the port moves
// away from the value it had when the restore was taken.
float Plugin::portValue(int index) noexcept
{
    const auto i = static_cast<size_t>(index);
    const std::uint32_t bits = portBits(index);
    if (! std::isnan(holds.values[i]))
    {
        if (bits == reference[i])
            return holds.values[i];
        holds.values[i] = std::numeric_limits<float>::quiet_NaN();
        holding.write(holds);
    }
    auto& cached = held[i];
    if (! cached.valid || cached.bits != bits)
    {
        float v = 0.0f;
        std::memcpy(&v, &bits, sizeof v);
        cached = { true, bits, std::isnan(v) ? v : zr::heldAfterSet(zr::kParams[index], v) };
    }
    return cached.value;
}

// The first run() after a restore takes its values; the ports as they are
// now are the reference each hold is measured against.
void Plugin::takeRestoredHolds() noexcept
{
    Holds latest {};
    if (! restored.tryRead(latest) || latest.restore == holds.restore)
        return;
    holds = latest;
    for (int i = 0; i < zr::kNumParams; ++i)
        reference[static_cast<size_t>(i)] = portBits(i);
    announce = true;
}

// The messages on `control`, read with every size checked against the
// sequence the host handed over: an event or a property that claims more
// than is left ends the reading.
void Plugin::readMessages(bool& answerProgram, bool& answerName) noexcept
{
    if (controlIn == nullptr || ! messages || controlIn->atom.type != urid.atomSequence)
        return;
    const std::uint64_t size = controlIn->atom.size;
    const auto* body = reinterpret_cast<const std::uint8_t*>(&controlIn->body);
    std::uint64_t offset = sizeof(LV2_Atom_Sequence_Body);
    while (offset + sizeof(LV2_Atom_Event) <= size)
    {
        const auto* event = reinterpret_cast<const LV2_Atom_Event*>(body + offset);
        const std::uint64_t total = sizeof(LV2_Atom_Event) + std::uint64_t { event->body.size };
        if (offset + total > size)
            return;
        readMessage(event->body, answerProgram, answerName);
        offset += (total + 7u) & ~std::uint64_t { 7u };
    }
}

void Plugin::readMessage(const LV2_Atom& atom, bool& answerProgram, bool& answerName) noexcept
{
    if ((atom.type != urid.atomObject && atom.type != urid.atomBlank) || atom.size < sizeof(LV2_Atom_Object_Body))
        return;
    const auto* object = reinterpret_cast<const LV2_Atom_Object_Body*>(&atom + 1);
    if (object->otype != urid.patchSet && object->otype != urid.patchGet)
        return;

    const LV2_Atom* property = nullptr;
    const LV2_Atom* value = nullptr;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(object);
    std::uint64_t offset = sizeof(LV2_Atom_Object_Body);
    while (offset + sizeof(LV2_Atom_Property_Body) <= atom.size)
    {
        const auto* p = reinterpret_cast<const LV2_Atom_Property_Body*>(bytes + offset);
        const std::uint64_t total = sizeof(LV2_Atom_Property_Body) + std::uint64_t { p->value.size };
        if (offset + total > atom.size)
            return;
        if (p->key == urid.patchProperty)
            property = &p->value;
        else if (p->key == urid.patchValue)
            value = &p->value;
        offset += (total + 7u) & ~std::uint64_t { 7u };
    }

    LV2_URID key = 0;
    if (property != nullptr)
    {
        if (property->type != urid.atomUrid || property->size != sizeof(LV2_URID))
            return;
        std::memcpy(&key, property + 1, sizeof key);
    }

    if (object->otype == urid.patchGet)
    {
        answerProgram = answerProgram || key == 0 || key == urid.program;
        answerName = answerName || key == 0 || key == urid.userPreset;
        return;
    }
    if (value == nullptr)
        return;
    if (key == urid.program && value->type == urid.atomInt && value->size == sizeof(std::int32_t))
    {
        std::int32_t chosen = 0;
        std::memcpy(&chosen, value + 1, sizeof chosen);
        if (chosen >= 0 && chosen < numPrograms)
            program.store(chosen);
    }
    else if (key == urid.userPreset && value->type == urid.atomString)
    {
        // The text up to its terminating NUL, which must lie inside the atom.
        const char* text = reinterpret_cast<const char*>(value + 1);
        const void* end = std::memchr(text, '\0', value->size);
        if (end == nullptr)
            return;
        const auto length = static_cast<std::size_t>(static_cast<const char*>(end) - text);
        if (length > kMaxNameBytes)
            return;
        PresetName name {};
        std::memcpy(name.text, text, length);
        userPreset.write(name);
    }
}

// patch:Set of the program and of the user preset's name on `notify`, as far
// as the host's buffer holds them.
void Plugin::writeAnswers(bool answerProgram, bool answerName) noexcept
{
    for (int which = 0; which < 2; ++which)
    {
        if (! (which == 0 ? answerProgram : answerName))
            continue;
        PresetName name {};
        if (which == 1 && ! userPreset.tryRead(name))
            continue;
        LV2_Atom_Forge_Frame frame;
        if (lv2_atom_forge_frame_time(&forge, 0) == 0 || lv2_atom_forge_object(&forge, &frame, 0, urid.patchSet) == 0)
            return;
        lv2_atom_forge_key(&forge, urid.patchProperty);
        lv2_atom_forge_urid(&forge, which == 0 ? urid.program : urid.userPreset);
        lv2_atom_forge_key(&forge, urid.patchValue);
        if (which == 0)
            lv2_atom_forge_int(&forge, program.load());
        else
            lv2_atom_forge_string(&forge, name.text, static_cast<std::uint32_t>(std::strlen(name.text)));
        lv2_atom_forge_pop(&forge, &frame);
    }
}

void run(LV2_Handle instance, std::uint32_t sampleCount)
{
    auto* p = static_cast<Plugin*>(instance);
    if (p->display[3] != nullptr)
        *p->display[3] = 0.0f; // no latency

    // The editor's messages and the answers, whether or not audio flows.
    bool answerProgram = false, answerName = false;
    p->readMessages(answerProgram, answerName);
    p->takeRestoredHolds();
    if (p->notify != nullptr && p->messages)
    {
        const std::uint32_t capacity = p->notify->atom.size;
        lv2_atom_forge_set_buffer(&p->forge, reinterpret_cast<std::uint8_t*>(p->notify), capacity);
        LV2_Atom_Forge_Frame sequence;
        if (lv2_atom_forge_sequence_head(&p->forge, &sequence, 0) != 0)
        {
            p->writeAnswers(answerProgram || p->announce, answerName || p->announce);
            p->announce = false;
            lv2_atom_forge_pop(&p->forge, &sequence);
        }
    }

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

// Without a URID map (from instantiation or from the call) nothing can be
// named, and the state is neither saved nor restored.
const LV2_URID_Map* stateMap(Plugin* p, const LV2_Feature* const* features)
{
    if (p->map == nullptr)
        if (const auto* map = findFeature<LV2_URID_Map>(features, LV2_URID__map))
            p->mapUrids(map);
    return p->map;
}

// The state: the factory program last chosen, the active user preset's name
// (when there is one), the values still held against their ports, and the
// version that marks the state as this plug-in's own. The parameters are
// ports, which the host saves itself.
LV2_State_Status save(LV2_Handle instance, LV2_State_Store_Function store, LV2_State_Handle handle, std::uint32_t,
    const LV2_Feature* const* features)
{
    auto* p = static_cast<Plugin*>(instance);
    if (stateMap(p, features) == nullptr)
        return LV2_STATE_ERR_NO_FEATURE;
    constexpr std::uint32_t flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
    const std::int32_t version = kStateVersion;
    const std::int32_t program = p->program.load();
    auto status = store(handle, p->urid.stateVersion, &version, sizeof version, p->urid.atomInt, flags);
    if (status == LV2_STATE_SUCCESS)
        status = store(handle, p->urid.program, &program, sizeof program, p->urid.atomInt, flags);
    const PresetName name = p->userPreset.read();
    if (status == LV2_STATE_SUCCESS && name.text[0] != '\0')
        status = store(handle, p->urid.userPreset, name.text, std::strlen(name.text) + 1, p->urid.atomString, flags);
    const Holds holds = p->holding.read();
    for (size_t i = 0; i < holds.values.size() && status == LV2_STATE_SUCCESS; ++i)
        if (! std::isnan(holds.values[i]))
            status = store(handle, p->urid.held[i], &holds.values[i], sizeof(float), p->urid.atomFloat, flags);
    return status;
}

// A retrieved value of the type and size asked for, or nothing.
template <typename T>
bool retrieveValue(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle, LV2_URID key, LV2_URID type, T& out)
{
    std::size_t size = 0;
    std::uint32_t foundType = 0, flags = 0;
    const void* value = retrieve(handle, key, &size, &foundType, &flags);
    if (value == nullptr || foundType != type || size != sizeof(T))
        return false;
    std::memcpy(&out, value, sizeof(T));
    return true;
}

// A retrieved atom:String as text, up to its first NUL and inside its size.
std::string_view retrieveText(
    LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle, LV2_URID key, LV2_URID stringType, bool& found)
{
    std::size_t size = 0;
    std::uint32_t type = 0, flags = 0;
    const void* value = retrieve(handle, key, &size, &type, &flags);
    found = value != nullptr && type == stringType;
    if (! found)
        return {};
    const std::string_view text(static_cast<const char*>(value), size);
    return text.substr(0, text.find('\0'));
}

// A value kept in this plug-in's own state, as the parameter can hold it.
float sanitisedHeld(const zr::ParamInfo& info, float v) noexcept
{
    if (std::isnan(v))
        return v;
    if (info.kind != zr::ParamKind::real)
        return zr::heldStep(info, v);
    return std::clamp(v, info.minimum, info.maximum);
}

// A state of this plug-in's own holds its program as a number and its held
// values explicitly. A state without the version comes from JUCE's wrapper
// (or is a factory preset): its program number stands for the program's
// values, as JUCE's wrapper applied it, and otherwise the processor's state
// block gives the values. Whatever the source, the restore replaces the
// values held before.
LV2_State_Status restore(LV2_Handle instance, LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle,
    std::uint32_t, const LV2_Feature* const* features)
{
    auto* p = static_cast<Plugin*>(instance);
    if (stateMap(p, features) == nullptr)
        return LV2_STATE_ERR_NO_FEATURE;
    const auto& u = p->urid;
    Holds holds = noHolds(++p->restoreCount);
    PresetName name {};
    std::int32_t program = 0;
    const bool hasProgram = retrieveValue(retrieve, handle, u.program, u.atomInt, program);

    std::int32_t version = 0;
    bool found = false;
    if (retrieveValue(retrieve, handle, u.stateVersion, u.atomInt, version))
    {
        const auto text = retrieveText(retrieve, handle, u.userPreset, u.atomString, found);
        if (text.size() <= kMaxNameBytes)
            std::copy(text.begin(), text.end(), name.text);
        for (int i = 0; i < zr::kNumParams; ++i)
        {
            float v = std::numeric_limits<float>::quiet_NaN();
            if (retrieveValue(retrieve, handle, u.held[static_cast<size_t>(i)], u.atomFloat, v))
                holds.values[static_cast<size_t>(i)] = sanitisedHeld(zr::kParams[i], v);
        }
    }
    else if (hasProgram)
    {
        // A number naming no program changes nothing, as in the processor.
        if (const auto settings = readProgram(program))
            holds.values = settings->values;
        else
            program = 0;
    }
    else
    {
        const auto text = retrieveText(retrieve, handle, u.stateString, u.atomString, found);
        if (const auto settings = found ? readStateString(text) : std::nullopt)
        {
            holds.values = settings->values;
            program = settings->program;
            if (settings->userPreset.size() <= kMaxNameBytes)
                std::copy(settings->userPreset.begin(), settings->userPreset.end(), name.text);
        }
    }

    // A state without a program (or of another type) names Default Hall, as
    // a processor state without one does.
    p->program.store(program);
    p->userPreset.write(name);
    p->holding.write(holds);
    p->restored.write(holds);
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
