// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "ABControls.h"
#include "EditHistory.h"
#include "KnobSlider.h"
#include "MixLockButton.h"
#include "PresetBox.h"
#include "PresetMenu.h"
#include "ScaledContent.h"
#include "ZarnEngine.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class ZarnProcessor;

namespace zrui
{

// The one look of the editor: rotary knobs, push buttons and the freeze pill
// are drawn here; everything else is LookAndFeel_V4 with the palette's colours.
class Look : public juce::LookAndFeel_V4
{
public:
    Look();
    ~Look() override;

    void drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
        bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawToggleButton(juce::Graphics& g, juce::ToggleButton& button, bool shouldDrawButtonAsHighlighted,
        bool shouldDrawButtonAsDown) override;
    void drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
        float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;
};

// The RT60-over-frequency graph of the current settings at the rate the
// processor was prepared at. The curve comes from an engine of the view's
// own, whose coefficients are derived on the message thread by the same code
// the audio thread runs, so the graph is there before any audio and without
// a device. The audio thread's engine is never touched; of what the audio
// thread publishes, the view reads only the wet level, which tints the fill.
class DecayView : public juce::Component
{
public:
    explicit DecayView(ZarnProcessor& processor);
    ~DecayView() override;

    void paint(juce::Graphics& g) override;

    // Called by the editor's timer: brings the curve up to date with the
    // settings and the prepared rate (recomputed only when either changed)
    // and repaints.
    void refresh();

    // The curve the next paint draws.
    std::array<float, 64> shownCurve() const;

private:
    void updateOwnCurve();

    ZarnProcessor& processorRef;
    zr::ZarnEngine ownEngine;
    double ownRate = 0.0;
    bool ownCurveValid = false;
    std::array<float, 64> ownCurve {};

    // The headless tests draw curves of their own through this.
    friend struct DecayViewTestPeer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(DecayView)
};

// One knob: the slider, its caption and the attachment that binds the slider
// to a parameter. The attachment is last so it goes before the slider it
// listens to.
struct Knob
{
    KnobSlider slider;
    juce::Label label;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
};

// A titled group of knobs. Not a component: the editor paints its panel and
// caption into `bounds`, which the layout fills in.
struct Section
{
    juce::String caption;
    std::vector<Knob*> knobs;
    juce::Rectangle<int> bounds;
};

} // namespace zrui

class ZarnEditor : public juce::AudioProcessorEditor, private juce::Timer, private juce::Button::Listener
{
public:
    explicit ZarnEditor(ZarnProcessor& p);
    ~ZarnEditor() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    bool keyPressed(const juce::KeyPress& key) override;

    // The user's scale: 0.5 to 2 of the designed 1000 x 660. The host's own
    // scale factor (setScaleFactor) comes on top, as a transform of the
    // editor.
    void setEditorScale(double scale);
    double getEditorScale() const;

private:
    void timerCallback() override;
    void paintContent(juce::Graphics& g);
    void layoutContent();

    zrui::Knob* knob(const char* paramId, const char* caption);

    // Undo steps: an edit opens with beginEdit and closes with endEdit, and
    // the state before and after becomes one step. Edits may nest; only the
    // outermost counts.
    void beginEdit();
    // With a wheel tick, the step may join the tick before (EditHistory).
    void endEdit(std::optional<zrui::WheelTick> wheelTick = std::nullopt);
    zrui::SessionState captureState();
    // Sets the parameters (Output only with includeOutput) and the program
    // index to `snapshot`, each change a gesture of its own to the host.
    void applySnapshot(const zrui::ParamSnapshot& snapshot, bool includeOutput);
    void restoreState(const zrui::SessionState& state);
    void switchSlot(int slot);
    void copySlot(int from, int to);
    void undo();
    void redo();

    // The freeze button's click, seen before its attachment sets the parameter.
    void buttonClicked(juce::Button* button) override;

    ZarnProcessor& processorRef;
    zrui::Look look;
    zrui::ScaledContent content;
    zrui::DecayView decayView;
    zrui::PresetBox presetBox;
    zrui::PresetMenu presetMenu { processorRef, presetBox, content };
    juce::TextButton prevButton { "<" };
    juce::TextButton nextButton { ">" };
    zrui::ABControls abControls;
    juce::OwnedArray<juce::TextButton> modeButtons;
    juce::ToggleButton freezeButton { "Freeze" };
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> freezeAttachment;
    std::vector<std::unique_ptr<zrui::Knob>> knobs;
    std::vector<zrui::Section> sections;
    zrui::Knob* mixKnob = nullptr;
    zrui::MixLockButton mixLock;
    int lastMode = -1;
    juce::File settingsFile;
    double savedScale = 1.0;
    bool savedMixLock = false;
    int editDepth = 0;
    zrui::SessionState editStart;

    // The headless tests reach the children and drive the timer through this.
    friend struct ZarnEditorTestPeer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ZarnEditor)
};
