// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The editor as the LV2 plug-in's X11 UI (zarn_ui.so, whose one exported
// symbol is lv2ui_descriptor). Each UI instance keeps a ZarnProcessor of its
// own that plays no audio: it mirrors the plug-in's ports, and the editor
// sits on it as it sits on the processor in the VST3. Ports the host moves
// set the parameters; parameters the editor moves are written to their
// ports through the host. JUCE runs inside the host's process: the first
// instance initialises it, the last shuts it down, and the host's idle calls
// drive its message loop on the host's UI thread.
//
// The handle lv2ui_descriptor's instantiate returns is a zr::lv2::Ui; the
// unit tests reach the processor and the editor through it.

#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "Ports.h"

// The shared code's include path puts JUCE's copy of the LV2 headers first;
// its atom/util.h (which forge.h includes) trips -Wparentheses.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wparentheses"
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#pragma GCC diagnostic pop
#include <lv2/core/lv2.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace zr::lv2
{

// Initialises JUCE for the host's process while any UI instance exists.
class JuceScope
{
public:
    JuceScope();
    ~JuceScope();
    JuceScope(const JuceScope&) = delete;
    JuceScope& operator=(const JuceScope&) = delete;

    // How many instances hold JUCE now.
    static int count();
};

class Ui : private juce::AudioProcessorListener, private juce::ComponentListener
{
public:
    Ui(LV2UI_Write_Function write, LV2UI_Controller controller, void* parent, const LV2_Feature* const* features);
    ~Ui() override;

    // The host's X11 window holding the editor.
    void* widget() const;

    void portEvent(std::uint32_t port, std::uint32_t size, std::uint32_t format, const void* buffer);
    // Runs JUCE's pending messages (timers, repaints, X events), then tells
    // the plug-in what the editor chose since the last call.
    int idle();
    // The host resized the window: the editor takes the largest scale that fits.
    int hostResize(int width, int height);

    ZarnProcessor& processor() { return *proc; }
    ZarnEditor& editor() { return *edit; }

private:
    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float) override;
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override;
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override;
    void componentMovedOrResized(juce::Component& component, bool wasMoved, bool wasResized) override;
    // The editor's gesture on the parameter at `index`, told through ui:touch.
    void gesture(int index, bool grabbed);

    void setFromPort(int row, float plain);
    void readNotification(const LV2_Atom* atom);
    void sendChoices();
    // patch:Set of `key` on the control port, its value forged by `value`
    // (at most `valueSize` bytes of body).
    void sendSet(LV2_URID key, const std::function<void(LV2_Atom_Forge&)>& value, std::size_t valueSize);
    void sendAtom(const LV2_Atom* atom);
    void tellHostSize();

    JuceScope juce; // first in, last out
    LV2UI_Write_Function write;
    LV2UI_Controller controller;
    const LV2UI_Touch* touch = nullptr;
    const LV2UI_Resize* resize = nullptr;

    // URIDs, all 0 without the host's map: no messages then.
    struct Urids
    {
        LV2_URID eventTransfer = 0, object = 0, atomInt = 0, atomString = 0, atomUrid = 0, patchSet = 0, patchGet = 0,
                 patchProperty = 0, patchValue = 0, program = 0, userPreset = 0, scaleFactor = 0, atomFloat = 0;
    } urids;
    LV2_Atom_Forge forge {};

    std::unique_ptr<ZarnProcessor> proc;
    std::unique_ptr<juce::Component> window;
    std::unique_ptr<ZarnEditor> edit;

    // The processor's parameter index to its table row (-1: none).
    std::vector<int> rowOf;
    // Each parameter port's value as last sent by either side: a parameter
    // set to the value its port has (a program's unchanged values) writes
    // nothing.
    std::array<float, kNumParams> portValue {};
    // A host value is being set: not written back.
    bool fromHost = false;
    // Rows inside a gesture of the editor's: the host's stale values of them
    // are not taken until it ends.
    std::array<bool, kNumParams> touching {};
    // What the plug-in was last told (or told us) of the choices.
    bool askedPlugin = false;
    int sentProgram = 0;
    juce::String sentUserPreset;
    bool hostResizing = false;
};

} // namespace zr::lv2
