// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "Ui.h"
#include "Features.h"
#include "Palette.h"

#include <lv2/options/options.h>
#include <lv2/patch/patch.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

namespace juce
{
// juce_linux_Messaging.cpp: runs one pending message or X event, without
// waiting when `returnIfNoPendingMessages` is set. JUCE's own plug-in
// clients drive the loop with it where the host owns the thread.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace zr::lv2
{

namespace
{
std::mutex juceMutex;
int juceUsers = 0;

// The host's window holds this; the editor keeps its aspect inside it, and
// whatever a host's size leaves over is the editor's background.
struct Backdrop : juce::Component
{
    void paint(juce::Graphics& g) override { g.fillAll(zrui::palette::kBg); }
};
} // namespace

JuceScope::JuceScope()
{
    const std::lock_guard<std::mutex> lock(juceMutex);
    if (juceUsers++ == 0)
        juce::initialiseJuce_GUI();
    // The host's UI thread is JUCE's message thread while a UI is open.
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
}

JuceScope::~JuceScope()
{
    const std::lock_guard<std::mutex> lock(juceMutex);
    if (--juceUsers == 0)
        juce::shutdownJuce_GUI();
}

int JuceScope::count()
{
    const std::lock_guard<std::mutex> lock(juceMutex);
    return juceUsers;
}

//==============================================================================
Ui::Ui(LV2UI_Write_Function writeFunction, LV2UI_Controller hostController, void* parent,
    const LV2_Feature* const* features)
    : write(writeFunction)
    , controller(hostController)
{
    touch = findFeature<LV2UI_Touch>(features, LV2_UI__touch);
    resize = findFeature<LV2UI_Resize>(features, LV2_UI__resize);
    float hostScale = 0.0f;
    if (auto* map = findFeature<LV2_URID_Map>(features, LV2_URID__map))
    {
        const auto id = [map](const char* uri) { return map->map(map->handle, uri); };
        urids = { id(LV2_ATOM__eventTransfer), id(LV2_ATOM__Object), id(LV2_ATOM__Int), id(LV2_ATOM__String),
            id(LV2_ATOM__URID), id(LV2_PATCH__Set), id(LV2_PATCH__Get), id(LV2_PATCH__property), id(LV2_PATCH__value),
            id(kProgramKey), id(kUserPresetKey), id(LV2_UI__scaleFactor), id(LV2_ATOM__Float) };
        lv2_atom_forge_init(&forge, const_cast<LV2_URID_Map*>(map));
        // The host's display scale, where it gives one.
        for (auto o = findFeature<LV2_Options_Option>(features, LV2_OPTIONS__options); o != nullptr && o->key != 0; ++o)
            if (o->key == urids.scaleFactor && o->type == urids.atomFloat && o->size == sizeof(float))
                std::memcpy(&hostScale, o->value, sizeof hostScale);
    }

    proc = std::make_unique<ZarnProcessor>();
    const auto& params = proc->getParameters();
    rowOf.assign(static_cast<size_t>(params.size()), -1);
    for (int i = 0; i < params.size(); ++i)
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(params[i]))
            rowOf[static_cast<size_t>(i)] = findParam(ranged->getParameterID().toRawUTF8());
    for (int row = 0; row < kNumParams; ++row)
        portValue[static_cast<size_t>(row)] = proc->apvts.getRawParameterValue(kParams[row].id)->load();
    sentProgram = proc->currentProgram;
    proc->addListener(this);

    edit.reset(dynamic_cast<ZarnEditor*>(proc->createEditorIfNeeded()));
    if (std::isfinite(hostScale) && hostScale > 0.0f)
        edit->setScaleFactor(hostScale);
    window = std::make_unique<Backdrop>();
    window->setOpaque(true);
    window->addAndMakeVisible(*edit);
    edit->addComponentListener(this);
    tellHostSize();
    window->addToDesktop(0, parent);
    window->setVisible(true);
}

Ui::~Ui()
{
    edit->removeComponentListener(this);
    proc->removeListener(this);
    proc->editorBeingDeleted(edit.get());
    edit.reset();
    window.reset();
    proc.reset();
}

void* Ui::widget() const
{
    return window->getWindowHandle();
}

//==============================================================================
void Ui::portEvent(std::uint32_t port, std::uint32_t size, std::uint32_t format, const void* buffer)
{
    if (buffer == nullptr)
        return;
    if (format == 0 && size == sizeof(float))
    {
        float value = 0.0f;
        std::memcpy(&value, buffer, sizeof value);
        if (port >= kFirstParam && port < kEnabled)
            setFromPort(static_cast<int>(port - kFirstParam), value);
        // What the editor's meters and load figure read; the plug-in reports
        // the load in percent, the processor holds it as a fraction.
        else if (port == kInputLevel)
            proc->inputPeak.store(value);
        else if (port == kWetLevel)
            proc->wetPeak.store(value);
        else if (port == kCpuLoad)
            proc->cpuLoad.store(value / 100.0f);
        return;
    }
    if (port == kNotify && format != 0 && format == urids.eventTransfer && size >= sizeof(LV2_Atom))
    {
        const auto* atom = static_cast<const LV2_Atom*>(buffer);
        if (atom->size <= size - sizeof(LV2_Atom))
            readNotification(atom);
    }
}

void Ui::setFromPort(int row, float plain)
{
    // A value the host sent before the editor's own edit reached it would
    // pull a knob back while it is being turned.
    if (touching[static_cast<size_t>(row)] || std::isnan(plain))
        return;
    portValue[static_cast<size_t>(row)] = plain;
    auto* param = proc->apvts.getParameter(kParams[row].id);
    auto* raw = proc->apvts.getRawParameterValue(kParams[row].id);
    if (param == nullptr || raw == nullptr || raw->load() == plain)
        return;
    const juce::ScopedValueSetter<bool> hostValue(fromHost, true);
    param->setValueNotifyingHost(ZarnProcessor::exactNormalised(*param, plain));
}

void Ui::audioProcessorParameterChanged(juce::AudioProcessor*, int index, float normalised)
{
    if (fromHost || index < 0 || static_cast<size_t>(index) >= rowOf.size() || rowOf[static_cast<size_t>(index)] < 0)
        return;
    const int row = rowOf[static_cast<size_t>(index)];
    auto* param = proc->apvts.getParameter(kParams[row].id);
    // The value the processor now holds, in the parameter's own unit: what
    // the port carries.
    const float plain = param->convertFrom0to1(normalised);
    if (plain == portValue[static_cast<size_t>(row)])
        return;
    portValue[static_cast<size_t>(row)] = plain;
    write(controller, kFirstParam + static_cast<std::uint32_t>(row), sizeof plain, 0, &plain);
}

void Ui::audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index)
{
    gesture(index, true);
}

void Ui::audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index)
{
    gesture(index, false);
}

void Ui::gesture(int index, bool grabbed)
{
    if (index < 0 || static_cast<size_t>(index) >= rowOf.size() || rowOf[static_cast<size_t>(index)] < 0)
        return;
    const int row = rowOf[static_cast<size_t>(index)];
    touching[static_cast<size_t>(row)] = grabbed;
    if (touch != nullptr && touch->touch != nullptr)
        touch->touch(touch->handle, kFirstParam + static_cast<std::uint32_t>(row), grabbed);
}

//==============================================================================
// The plug-in's answers on its notify port: patch:Set of the program or of
// the active user preset's name. Taken as what the plug-in already knows, so
// they are not sent back.
void Ui::readNotification(const LV2_Atom* atom)
{
    if (urids.object == 0 || atom->type != urids.object || atom->size < sizeof(LV2_Atom_Object_Body))
        return;
    const auto* object = reinterpret_cast<const LV2_Atom_Object*>(atom);
    if (object->body.otype != urids.patchSet)
        return;
    const LV2_Atom* property = nullptr;
    const LV2_Atom* value = nullptr;
    lv2_atom_object_get(object, urids.patchProperty, &property, urids.patchValue, &value, 0);
    if (property == nullptr || value == nullptr || property->type != urids.atomUrid
        || property->size != sizeof(LV2_URID))
        return;
    const LV2_URID key = reinterpret_cast<const LV2_Atom_URID*>(property)->body;
    if (key == urids.program && value->type == urids.atomInt && value->size == sizeof(std::int32_t))
    {
        const auto program = reinterpret_cast<const LV2_Atom_Int*>(value)->body;
        proc->currentProgram = program;
        sentProgram = program;
    }
    else if (key == urids.userPreset && value->type == urids.atomString)
    {
        const auto* text = static_cast<const char*>(LV2_ATOM_BODY_CONST(value));
        const auto name = juce::String::fromUTF8(text, static_cast<int>(strnlen(text, value->size)));
        proc->userPreset = name;
        sentUserPreset = name;
    }
}

// The editor's choices reach the processor's program and preset name on the
// message thread; after the messages run, what changed is told to the
// plug-in: a factory program chosen (or the user preset given up), the user
// preset chosen.
void Ui::sendChoices()
{
    if (urids.patchSet == 0)
        return;
    if (! askedPlugin)
    {
        askedPlugin = true;
        std::array<std::uint8_t, 128> buffer {};
        lv2_atom_forge_set_buffer(&forge, buffer.data(), buffer.size());
        LV2_Atom_Forge_Frame frame;
        const auto ref = lv2_atom_forge_object(&forge, &frame, 0, urids.patchGet);
        lv2_atom_forge_pop(&forge, &frame);
        if (ref != 0)
            sendAtom(reinterpret_cast<const LV2_Atom*>(buffer.data()));
    }
    const int program = proc->currentProgram;
    const auto user = proc->userPreset;
    const bool userMoved = user != sentUserPreset;
    if (program != sentProgram || (userMoved && user.isEmpty()))
    {
        sentProgram = program;
        sendSet(
            urids.program, [program](LV2_Atom_Forge& f) { lv2_atom_forge_int(&f, program); }, 0);
    }
    if (userMoved)
    {
        sentUserPreset = user;
        const auto text = user.toStdString();
        sendSet(
            urids.userPreset,
            [&text](LV2_Atom_Forge& f)
            { lv2_atom_forge_string(&f, text.c_str(), static_cast<std::uint32_t>(text.size())); },
            text.size());
    }
}

void Ui::sendSet(LV2_URID key, const std::function<void(LV2_Atom_Forge&)>& value, std::size_t valueSize)
{
    std::vector<std::uint8_t> buffer(valueSize + 128);
    lv2_atom_forge_set_buffer(&forge, buffer.data(), buffer.size());
    LV2_Atom_Forge_Frame frame;
    if (lv2_atom_forge_object(&forge, &frame, 0, urids.patchSet) == 0)
        return;
    lv2_atom_forge_key(&forge, urids.patchProperty);
    lv2_atom_forge_urid(&forge, key);
    lv2_atom_forge_key(&forge, urids.patchValue);
    value(forge);
    lv2_atom_forge_pop(&forge, &frame);
    sendAtom(reinterpret_cast<const LV2_Atom*>(buffer.data()));
}

void Ui::sendAtom(const LV2_Atom* atom)
{
    write(controller, kControl, static_cast<std::uint32_t>(sizeof(LV2_Atom) + atom->size), urids.eventTransfer, atom);
}

//==============================================================================
int Ui::idle()
{
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    // Everything pending now; the bound only keeps a flood from holding the
    // host's thread.
    for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue(true); ++i)
    {
    }
    sendChoices();
    return 0;
}

void Ui::tellHostSize()
{
    const auto bounds = window->getLocalArea(edit.get(), edit->getLocalBounds());
    window->setSize(bounds.getWidth(), bounds.getHeight());
    if (resize != nullptr && resize->ui_resize != nullptr)
        resize->ui_resize(resize->handle, bounds.getWidth(), bounds.getHeight());
}

void Ui::componentMovedOrResized(juce::Component&, bool, bool wasResized)
{
    // The editor's own resizer or keys: the host's window follows.
    if (wasResized && ! hostResizing)
        tellHostSize();
}

int Ui::hostResize(int width, int height)
{
    if (width <= 0 || height <= 0)
        return 1;
    const juce::ScopedValueSetter<bool> fromHostSide(hostResizing, true);
    const double factor = std::max(static_cast<double>(edit->getTransform().mat00), 1e-3);
    edit->setEditorScale(
        std::min(width / (zrui::ScaledContent::kWidth * factor), height / (zrui::ScaledContent::kHeight * factor)));
    window->setSize(width, height);
    return 0;
}

//==============================================================================
namespace
{
LV2UI_Handle instantiate(const LV2UI_Descriptor*, const char* pluginUri, const char*, LV2UI_Write_Function write,
    LV2UI_Controller controller, LV2UI_Widget* widget, const LV2_Feature* const* features)
{
    // The editor goes into the host's X11 window (the feature's data is its
    // id); without one it has nowhere to be.
    void* parent = const_cast<void*>(findFeature<void>(features, LV2_UI__parent));
    if (pluginUri == nullptr || std::strcmp(pluginUri, kUri) != 0 || parent == nullptr || write == nullptr
        || widget == nullptr)
        return nullptr;
    try
    {
        auto ui = std::make_unique<Ui>(write, controller, parent, features);
        *widget = ui->widget();
        return ui.release();
    }
    catch (const std::exception&)
    {
        return nullptr;
    }
}

void cleanup(LV2UI_Handle handle)
{
    delete static_cast<Ui*>(handle);
}

void portEvent(LV2UI_Handle handle, std::uint32_t port, std::uint32_t size, std::uint32_t format, const void* buffer)
{
    static_cast<Ui*>(handle)->portEvent(port, size, format, buffer);
}

int idle(LV2UI_Handle handle)
{
    return static_cast<Ui*>(handle)->idle();
}

int resizeFromHost(LV2UI_Feature_Handle handle, int width, int height)
{
    return static_cast<Ui*>(handle)->hostResize(width, height);
}

const void* extensionData(const char* uri)
{
    static const LV2UI_Idle_Interface idleInterface = { idle };
    static const LV2UI_Resize resizeInterface = { nullptr, resizeFromHost };
    if (std::strcmp(uri, LV2_UI__idleInterface) == 0)
        return &idleInterface;
    if (std::strcmp(uri, LV2_UI__resize) == 0)
        return &resizeInterface;
    return nullptr;
}

const LV2UI_Descriptor descriptor = { kUiUri, instantiate, cleanup, portEvent, extensionData };
} // namespace

} // namespace zr::lv2

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(std::uint32_t index)
{
    return index == 0 ? &zr::lv2::descriptor : nullptr;
}
