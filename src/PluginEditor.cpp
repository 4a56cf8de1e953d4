// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "PluginEditor.h"
#include "EditorSettings.h"
#include "Palette.h"
#include "PluginProcessor.h"
#include "Snapshot.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

using namespace zrui::palette;

namespace
{
// Written as UTF-8 escapes so the source stays plain ASCII.
const juce::String frozenCaption = juce::CharPointer_UTF8("\xe2\x9d\x84  FROZEN");
const juce::String frozenTitle = juce::CharPointer_UTF8("RT60  \xe2\x88\x9e  (frozen)");
const juce::String subtitle = juce::CharPointer_UTF8("lean algorithmic reverb  \xc2\xb7  8-line FDN");
} // namespace

namespace zrui
{

//==============================================================================
Look::Look()
{
    setColour(juce::ComboBox::backgroundColourId, kPanel2);
    setColour(juce::ComboBox::outlineColourId, kDim);
    setColour(juce::ComboBox::textColourId, kInk);
    setColour(juce::ComboBox::arrowColourId, kBlue);
    setColour(juce::PopupMenu::backgroundColourId, kPanel);
    setColour(juce::PopupMenu::textColourId, kInk);
    setColour(juce::PopupMenu::highlightedBackgroundColourId, kBlue.withAlpha(0.25f));
    setColour(juce::TextButton::textColourOffId, kText);
    setColour(juce::TextButton::textColourOnId, kBg);
    setColour(juce::Label::textColourId, kText);
}

Look::~Look() = default;

void Look::drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour&,
    bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const auto area = button.getLocalBounds().toFloat().reduced(1.0f);
    const bool on = button.getToggleState();

    // The colour JUCE passes in is ignored: the state alone picks the fill.
    juce::Colour fill = kPanel2;
    if (on)
        fill = kBlue;
    else if (shouldDrawButtonAsDown)
        fill = kBlue.withAlpha(0.3f);
    else if (shouldDrawButtonAsHighlighted)
        fill = kPanel2.brighter(0.1f);

    g.setColour(fill);
    g.fillRoundedRectangle(area, 6.0f);

    // A lit button is one solid shape; only the others carry an outline.
    if (! on)
    {
        g.setColour(kDim);
        g.drawRoundedRectangle(area, 6.0f, 1.0f);
    }
}

void Look::drawToggleButton(juce::Graphics& g, juce::ToggleButton& button, bool shouldDrawButtonAsHighlighted, bool)
{
    const auto area = button.getLocalBounds().toFloat().reduced(2.0f);
    const bool on = button.getToggleState();

    juce::Colour fill, outline, textColour;
    juce::String text;
    if (on)
    {
        fill = kBlue.withAlpha(0.25f);
        outline = kBlue;
        textColour = kInk;
        text = frozenCaption;
    }
    else
    {
        fill = shouldDrawButtonAsHighlighted ? kPanel2.brighter(0.08f) : kPanel2;
        outline = kDim;
        textColour = kText;
        text = button.getButtonText();
    }

    g.setColour(fill);
    g.fillRoundedRectangle(area, 6.0f);
    g.setColour(outline);
    g.drawRoundedRectangle(area, 6.0f, 1.2f);

    g.setColour(textColour);
    g.setFont(font(13.0f, on));
    g.drawText(text, area, juce::Justification::centred, true);
}

void Look::drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
    float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    const auto bounds = juce::Rectangle<int>(x, y, width, height).toFloat().reduced(3.0f);
    const float radius = std::min(bounds.getWidth(), bounds.getHeight()) * 0.5f;
    const float cx = bounds.getCentreX();
    const float cy = bounds.getCentreY();
    const float lineWidth = std::max(radius * 0.09f, 2.0f);
    // The whole line width, not half: the arc sits inside the bounds with room to spare.
    const float arcRadius = radius - lineWidth;
    const juce::PathStrokeType stroke(lineWidth, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    const float valueAngle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);

    if (arcRadius > 0.0f)
    {
        juce::Path track;
        track.addCentredArc(cx, cy, arcRadius, arcRadius, 0.0f, rotaryStartAngle, rotaryEndAngle, true);
        g.setColour(kDim);
        g.strokePath(track, stroke);

        juce::Path value;
        value.addCentredArc(cx, cy, arcRadius, arcRadius, 0.0f, rotaryStartAngle, valueAngle, true);
        g.setColour(slider.findColour(juce::Slider::rotarySliderFillColourId));
        g.strokePath(value, stroke);
    }

    const float bodyRadius = radius - 2.6f * lineWidth;
    if (bodyRadius > 0.0f)
    {
        g.setGradientFill(juce::ColourGradient(
            kPanel2.brighter(0.2f), cx, cy - bodyRadius, kPanel2.darker(0.3f), cx, cy + bodyRadius, false));
        g.fillEllipse(cx - bodyRadius, cy - bodyRadius, 2.0f * bodyRadius, 2.0f * bodyRadius);
    }

    const float dotX = cx + 0.72f * bodyRadius * std::sin(valueAngle);
    const float dotY = cy - 0.72f * bodyRadius * std::cos(valueAngle);
    g.setColour(kInk);
    g.fillEllipse(dotX - 2.0f, dotY - 2.0f, 4.0f, 4.0f);
}

//==============================================================================
DecayView::DecayView(ZarnProcessor& processor)
    : processorRef(processor)
{
}

DecayView::~DecayView() = default;

void DecayView::refresh()
{
    updateOwnCurve();
    repaint();
}

void DecayView::updateOwnCurve()
{
    // The rate the processor was prepared at; before any preparation, the
    // rate its engine starts with.
    const double hostRate = processorRef.getSampleRate();
    const double rate = hostRate > 0.0 ? hostRate : processorRef.sampleRate;
    bool stale = ! ownCurveValid;
    if (rate != ownRate)
    {
        ownEngine.prepare(static_cast<float>(rate)); // allocates: message thread only
        ownRate = rate;
        stale = true;
    }

    const auto params = processorRef.paramsOver(ownEngine.params);
    if (zr::coefficientInputsDiffer(params, ownEngine.params))
        stale = true;
    if (! stale)
        return;

    ownEngine.params = params;
    ownEngine.needsUpdate = true;
    // The coefficients are derived at the start of a block, exactly as on the
    // audio thread; one sample of silence is the smallest block.
    float left = 0.0f, right = 0.0f;
    ownEngine.process(&left, &right, 1);

    for (int j = 0; j < ZarnProcessor::kCurvePoints; ++j)
        ownCurve[static_cast<size_t>(j)] = ZarnProcessor::curvePoint(ownEngine, rate, j);
    ownCurveValid = true;
}

std::array<float, 64> DecayView::shownCurve() const
{
    static_assert(ZarnProcessor::kCurvePoints == 64);
    return ownCurve;
}

// A time-axis label: the value of its line with as many decimals as it has,
// at most two (0.25 s, 0.5 s, 1 s).
static juce::String timeLabel(double seconds)
{
    auto text = juce::String(seconds, 2);
    if (text.containsChar('.'))
        text = text.trimCharactersAtEnd("0").trimCharactersAtEnd(".");
    return text + " s";
}

void DecayView::paint(juce::Graphics& g)
{
    const float w = static_cast<float>(getWidth());
    const float h = static_cast<float>(getHeight());

    g.setColour(juce::Colour(0xFF0C1014));
    g.fillRoundedRectangle(getLocalBounds().toFloat(), 10.0f);

    const float plotLeft = 44.0f;
    const float plotTop = 18.0f;
    const float plotWidth = std::max(w - 88.0f, 0.0f);
    const float plotHeight = std::max(h - 42.0f, 0.0f);
    const float plotRight = plotLeft + plotWidth;
    const float plotBottom = plotTop + plotHeight;

    const auto curve = shownCurve();
    float peak = 0.5f;
    for (const float value : curve)
        peak = std::max(peak, value);

    // One reading of "freeze" decides range, curve and title alike, so a paint
    // never mixes the frozen and the live picture.
    const auto* freeze = processorRef.apvts.getRawParameterValue(zr::paramId(zr::kFreeze));
    const bool frozen = freeze != nullptr && freeze->load() > 0.5f;
    const double range = frozen ? 10.0 : std::ceil(static_cast<double>(peak) * 1.15);

    auto timeToY
        = [&](float t) { return plotBottom - plotHeight * juce::jlimit(0.0f, 1.0f, t / static_cast<float>(range)); };

    g.setFont(font(10.0f, false));

    for (const int f : { 50, 100, 200, 500, 1000, 2000, 5000, 10000 })
    {
        const int x = static_cast<int>(plotLeft + plotWidth * std::log10(static_cast<float>(f) / 20.0f) / 3.0f);
        g.setColour(kDim.withAlpha(0.7f));
        g.drawVerticalLine(x, plotTop, plotBottom);

        g.setColour(kText);
        const juce::String label = f >= 1000 ? juce::String(f / 1000) + "k" : juce::String(f);
        const float labelTop = static_cast<float>(static_cast<int>(plotBottom)) + 2.0f;
        g.drawText(label, juce::Rectangle<float>(static_cast<float>(x) - 20.0f, labelTop, 40.0f, 12.0f),
            juce::Justification::centred, true);
    }

    for (int k = 0; k <= 4; ++k)
    {
        const int y = static_cast<int>(plotBottom - plotHeight * static_cast<float>(k) / 4.0f);
        g.setColour(kDim.withAlpha(0.7f));
        g.drawHorizontalLine(y, plotLeft, plotRight);

        g.setColour(kText);
        g.drawText(timeLabel(range * k / 4.0), juce::Rectangle<float>(0.0f, static_cast<float>(y) - 6.0f, 40.0f, 12.0f),
            juce::Justification::right, true);
    }

    juce::Path line, fill;
    fill.startNewSubPath(plotLeft, plotBottom);
    const int last = ZarnProcessor::kCurvePoints - 1;
    for (int j = 0; j <= last; ++j)
    {
        const float v = frozen ? 10.0f : curve[static_cast<size_t>(j)];
        const juce::Point<float> p(plotLeft + plotWidth * static_cast<float>(j) / static_cast<float>(last), timeToY(v));
        if (j == 0)
            line.startNewSubPath(p);
        else
            line.lineTo(p);
        fill.lineTo(p);
    }
    fill.lineTo(plotRight, plotBottom);
    fill.closeSubPath();

    // The fill brightens with the wet level, so the graph breathes with the tail.
    const float wet = processorRef.wetPeak.load();
    const float topAlpha = 0.18f + 0.35f * juce::jlimit(0.0f, 1.0f, 2.0f * wet);
    g.setGradientFill(juce::ColourGradient(
        kBlue.withAlpha(topAlpha), plotLeft, plotTop, kWarm.withAlpha(0.05f), plotLeft, plotBottom, false));
    g.fillPath(fill);

    g.setColour(kBlue);
    g.strokePath(line, juce::PathStrokeType(2.0f));

    g.setColour(kInk);
    g.setFont(font(12.0f, true));
    const auto* decayValue = processorRef.apvts.getRawParameterValue(zr::paramId(zr::kDecay));
    const float decay = decayValue != nullptr ? decayValue->load() : 0.0f;
    const juce::String title = frozen ? frozenTitle : "RT60 " + juce::String(decay, 2) + " s @ 1 kHz";
    g.drawText(title,
        juce::Rectangle<float>(52.0f, 22.0f, static_cast<float>(juce::roundToInt(plotWidth)),
            static_cast<float>(std::min(juce::roundToInt(plotHeight), 16))),
        juce::Justification::left, true);
}

} // namespace zrui

//==============================================================================
ZarnEditor::ZarnEditor(ZarnProcessor& p)
    : juce::AudioProcessorEditor(p)
    , processorRef(p)
    , decayView(p)
{
    setLookAndFeel(&look);
    content.onPaint = [this](juce::Graphics& g) { paintContent(g); };
    addAndMakeVisible(content);
    content.addAndMakeVisible(decayView);

    // Factory program i is item i + 1 (JUCE reserves 0), so a factory item's
    // index is its program; the user's presets follow (PresetBox). A preset
    // chosen here is one undo step, and keeps the mix while the lock is on.
    presetMenu.onEditStart = [this] { beginEdit(); };
    presetMenu.onEditEnd = [this] { endEdit(); };
    presetMenu.keepsMix = [this] { return mixLock.getToggleState(); };
    presetMenu.rescan();
    presetBox.onMenuOpening = [this] { presetMenu.rescan(); };
    presetBox.onCommand = [this](zrui::PresetBox::Command command) { presetMenu.run(command); };
    presetBox.onChange = [this] { presetMenu.chosenInBox(); };
    // The step buttons leave the combo box to the timer, which follows the
    // processor whoever changed the program.
    prevButton.onClick = [this] { presetMenu.step(-1); };
    nextButton.onClick = [this] { presetMenu.step(1); };

    content.addAndMakeVisible(presetBox);
    content.addAndMakeVisible(prevButton);
    content.addAndMakeVisible(nextButton);

    abControls.onSwitch = [this](int slot) { switchSlot(slot); };
    abControls.onCopy = [this](int from, int to) { copySlot(from, to); };
    abControls.setActiveSlot(processorRef.editSession.ab.active);
    content.addAndMakeVisible(abControls);

    for (int i = 0; i < zr::kNumModes; ++i)
    {
        auto* button = modeButtons.add(new juce::TextButton(zr::kModeNames[i]));
        // The lit button shows the parameter, not the last click: the timer sets it.
        button->setClickingTogglesState(false);
        button->onClick = [this, i]
        {
            auto* mode = processorRef.apvts.getParameter(zr::paramId(zr::kMode));
            if (mode == nullptr)
                return;
            beginEdit();
            mode->beginChangeGesture();
            mode->setValueNotifyingHost(mode->convertTo0to1(static_cast<float>(i)));
            mode->endChangeGesture();
            endEdit();
        };
        content.addAndMakeVisible(button);
    }

    freezeAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment>(
        processorRef.apvts, zr::paramId(zr::kFreeze), freezeButton);
    content.addAndMakeVisible(freezeButton);
    // A button calls its listeners newest first, so this one hears the click
    // before the attachment writes "freeze"; onClick comes after both.
    freezeButton.addListener(this);
    freezeButton.onClick = [this] { endEdit(); };

    // One knob per table row that has a section, in table order.
    for (int i = 0; i < zr::kNumSections; ++i)
        sections.push_back({ zr::kSectionCaptions[i], {}, {} });
    for (const auto& info : zr::kParams)
        if (info.section >= 0)
            sections[static_cast<size_t>(info.section)].knobs.push_back(knob(info.id, info.caption));

    for (auto* k : sections[4].knobs)
        k->slider.setColour(juce::Slider::rotarySliderFillColourId, kWarm);
    content.addAndMakeVisible(mixLock);

    // Names for screen readers, and the order Tab walks: the preset row,
    // the modes, freeze, then the knobs section by section. Sliders give
    // their value texts ("2.20 s") as their accessible values.
    prevButton.setTitle("Previous preset");
    presetBox.setTitle("Preset");
    nextButton.setTitle("Next preset");
    for (int i = 0; i < modeButtons.size(); ++i)
        modeButtons[i]->setTitle(juce::String(zr::kModeNames[i]) + " mode");
    freezeButton.setTitle("Freeze");
    decayView.setTitle("Decay time over frequency");
    // The A/B buttons take their places inside their own row, which itself
    // takes no focus.
    std::vector<juce::Component*> focusOrder { &prevButton, &presetBox, &nextButton, &abControls };
    for (auto* button : modeButtons)
        focusOrder.push_back(button);
    focusOrder.push_back(&freezeButton);
    for (auto& section : sections)
        for (auto* k : section.knobs)
        {
            focusOrder.push_back(&k->slider);
            if (k == mixKnob)
                focusOrder.push_back(&mixLock);
        }
    for (size_t i = 0; i < focusOrder.size(); ++i)
    {
        focusOrder[i]->setWantsKeyboardFocus(focusOrder[i] != &abControls);
        focusOrder[i]->setExplicitFocusOrder(static_cast<int>(i) + 1);
    }
    content.setFocusContainerType(juce::Component::FocusContainerType::keyboardFocusContainer);

    // Every child and all five sections exist by now. The layout is the
    // designed one, once; a size change only scales it.
    layoutContent();

    setResizable(true, true);
    setResizeLimits(juce::roundToInt(zrui::ScaledContent::kWidth * zrui::kMinScale),
        juce::roundToInt(zrui::ScaledContent::kHeight * zrui::kMinScale),
        juce::roundToInt(zrui::ScaledContent::kWidth * zrui::kMaxScale),
        juce::roundToInt(zrui::ScaledContent::kHeight * zrui::kMaxScale));
    if (auto* aspect = getConstrainer())
        aspect->setFixedAspectRatio(static_cast<double>(zrui::ScaledContent::kWidth) / zrui::ScaledContent::kHeight);

    settingsFile = zrui::editorSettingsFile();
    savedScale = zrui::loadEditorScale(settingsFile);
    setEditorScale(savedScale);
    savedMixLock = zrui::loadMixLock(settingsFile);
    mixLock.setToggleState(savedMixLock, juce::dontSendNotification);
    startTimer(33);
}

ZarnEditor::~ZarnEditor()
{
    // No tick during teardown, and no child may still draw with `look` when
    // it goes (it is the first member to be constructed, the last to go).
    stopTimer();
    presetMenu.close();
    freezeButton.removeListener(this);
    setLookAndFeel(nullptr);

    // The size and the lock are remembered when the editor closes, not at
    // every step of a drag. A file that cannot be written leaves the next
    // editor with what it finds; the editor has no one to tell.
    const double scale = getEditorScale();
    const bool locked = mixLock.getToggleState();
    if (std::abs(scale - savedScale) > 1e-6 || locked != savedMixLock)
        (void)zrui::saveEditorSettings(settingsFile, scale, locked);
}

zrui::Knob* ZarnEditor::knob(const char* paramId, const char* caption)
{
    auto k = std::make_unique<zrui::Knob>();

    k->slider.setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
    k->slider.setTextBoxStyle(juce::Slider::TextBoxBelow, false, 72, 15);
    k->slider.setColour(juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    k->slider.setColour(juce::Slider::textBoxTextColourId, kInk);
    k->slider.setColour(juce::Slider::rotarySliderFillColourId, kBlue);

    // The attachment gives the slider the parameter's range and value texts.
    k->attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment>(
        processorRef.apvts, paramId, k->slider);

    if (auto* param = processorRef.apvts.getParameter(paramId))
        k->slider.setDoubleClickReturnValue(true, param->convertFrom0to1(param->getDefaultValue()));

    // Every edit of a knob (a drag from press to release, a key press, a
    // double click, a typed value, a wheel tick) is bracketed by these, so
    // each is one step; a turn of the wheel is one too, however many ticks.
    k->slider.onDragStart = [this] { beginEdit(); };
    k->slider.onDragEnd = [this, slider = &k->slider, control = static_cast<int>(knobs.size())]
    {
        if (const auto time = slider->wheelTickTime())
            endEdit(zrui::WheelTick { control, *time });
        else
            endEdit();
    };

    k->slider.setTitle(caption);
    k->label.setText(caption, juce::dontSendNotification);
    k->label.setJustificationType(juce::Justification::centred);
    k->label.setFont(font(11.5f, false));

    content.addAndMakeVisible(k->slider);
    content.addAndMakeVisible(k->label);

    if (juce::StringRef(paramId) == juce::StringRef(zr::paramId(zr::kMix)))
        mixKnob = k.get();
    knobs.push_back(std::move(k));
    return knobs.back().get();
}

//==============================================================================
// Undo records only what starts in this editor's own controls. A host's
// automation, or a host's own generic editor, reaches the parameters without
// passing here, so it never becomes a step, and the host's undo of it stays
// the host's.

namespace
{
float realValueOf(ZarnProcessor& processor, juce::AudioProcessorParameter* param)
{
    if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(param))
        if (auto* raw = processor.apvts.getRawParameterValue(ranged->getParameterID()))
            return raw->load();
    return param->getValue();
}
} // namespace

zrui::SessionState ZarnEditor::captureState()
{
    zrui::SessionState state;
    // Real values, as the audio thread reads them: what an undo must give back.
    const auto& params = processorRef.getParameters();
    state.params.values.reserve(static_cast<size_t>(params.size()));
    for (auto* param : params)
        state.params.values.push_back(realValueOf(processorRef, param));
    state.params.program = processorRef.getCurrentProgram();
    state.params.userPreset = processorRef.userPreset.toStdString();
    state.ab = processorRef.editSession.ab;
    return state;
}

void ZarnEditor::beginEdit()
{
    if (editDepth++ == 0)
        editStart = captureState();
}

void ZarnEditor::endEdit(std::optional<zrui::WheelTick> wheelTick)
{
    if (editDepth == 0 || --editDepth > 0)
        return;
    auto& history = processorRef.editSession.history;
    if (wheelTick.has_value())
        history.recordTick(editStart, captureState(), *wheelTick);
    else
        history.record(editStart, captureState());
}

void ZarnEditor::applySnapshot(const zrui::ParamSnapshot& snapshot, bool includeOutput)
{
    const auto& params = processorRef.getParameters();
    if (snapshot.values.size() != static_cast<size_t>(params.size()))
        return;
    for (int i = 0; i < params.size(); ++i)
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(params[i]);
        if (ranged == nullptr || (! includeOutput && ranged->getParameterID() == zr::paramId(zr::kOutput)))
            continue;
        const float value = snapshot.values[static_cast<size_t>(i)];
        if (realValueOf(processorRef, ranged) == value)
            continue;
        ranged->beginChangeGesture();
        ranged->setValueNotifyingHost(ZarnProcessor::exactNormalised(*ranged, value));
        ranged->endChangeGesture();
    }
    // The index only: the values above are the program as it was edited.
    if (snapshot.program != processorRef.currentProgram)
    {
        processorRef.currentProgram = snapshot.program;
        processorRef.updateHostDisplay(juce::AudioProcessor::ChangeDetails().withProgramChanged(true));
    }
    processorRef.userPreset = juce::String::fromUTF8(snapshot.userPreset.c_str());
}

void ZarnEditor::restoreState(const zrui::SessionState& state)
{
    applySnapshot(state.params, true);
    processorRef.editSession.ab = state.ab;
    abControls.setActiveSlot(state.ab.active);
}

// A slot holds every parameter but Output, which stays where the listener set
// it, as it does through a preset change: A and B are compared at one level.
void ZarnEditor::switchSlot(int slot)
{
    beginEdit();
    auto& ab = processorRef.editSession.ab;
    applySnapshot(ab.switchTo(slot, captureState().params), false);
    abControls.setActiveSlot(ab.active);
    endEdit();
}

void ZarnEditor::copySlot(int from, int to)
{
    beginEdit();
    if (const auto live = processorRef.editSession.ab.copy(from, to, captureState().params))
        applySnapshot(*live, false);
    endEdit();
}

void ZarnEditor::undo()
{
    // Not in the middle of a gesture: its step is not complete yet.
    if (editDepth > 0)
        return;
    if (const auto state = processorRef.editSession.history.undo())
        restoreState(*state);
}

void ZarnEditor::redo()
{
    if (editDepth > 0)
        return;
    if (const auto state = processorRef.editSession.history.redo())
        restoreState(*state);
}

void ZarnEditor::buttonClicked(juce::Button* button)
{
    if (button == &freezeButton)
        beginEdit();
}

//==============================================================================
void ZarnEditor::paint(juce::Graphics& g)
{
    // Only seen where rounding leaves the scaled content a pixel short.
    g.fillAll(kBg);
}

void ZarnEditor::resized()
{
    const float scale = static_cast<float>(getWidth()) / static_cast<float>(zrui::ScaledContent::kWidth);
    content.setTransform(juce::AffineTransform::scale(scale));
}

double ZarnEditor::getEditorScale() const
{
    return static_cast<double>(getWidth()) / zrui::ScaledContent::kWidth;
}

void ZarnEditor::setEditorScale(double scale)
{
    if (! std::isfinite(scale))
        return;
    scale = juce::jlimit(zrui::kMinScale, zrui::kMaxScale, scale);
    setSize(
        juce::roundToInt(zrui::ScaledContent::kWidth * scale), juce::roundToInt(zrui::ScaledContent::kHeight * scale));
}

bool ZarnEditor::keyPressed(const juce::KeyPress& key)
{
    // Ctrl (Cmd on a Mac) with = or +, - or 0: a quarter larger, smaller, or
    // the designed size. Hosts usually keep these keys; the app has them.
    // Space presses the focused button, as Return does in JUCE.
    if (key.isKeyCode(juce::KeyPress::spaceKey) && ! key.getModifiers().isAnyModifierKeyDown())
    {
        auto* focused = dynamic_cast<juce::Button*>(juce::Component::getCurrentlyFocusedComponent());
        if (focused != nullptr && isParentOf(focused) && focused->isEnabled())
        {
            focused->triggerClick();
            return true;
        }
        return false;
    }
    if (! key.getModifiers().isCommandDown())
        return false;
    const auto c = key.getTextCharacter();
    const int code = key.getKeyCode();

    // Ctrl+Z undoes, Ctrl+Shift+Z and Ctrl+Y redo. While the editor has the
    // keys they are its own, with or without a step to take.
    const auto letter = juce::CharacterFunctions::toUpperCase(static_cast<juce::juce_wchar>(code));
    const bool shift = key.getModifiers().isShiftDown();
    if (letter == 'Z')
    {
        if (shift)
            redo();
        else
            undo();
        return true;
    }
    if (letter == 'Y' && ! shift)
    {
        redo();
        return true;
    }
    const double current = getEditorScale();
    if (c == '=' || c == '+' || code == '=' || code == '+')
        setEditorScale(std::floor(current * 4.0 + 1e-6) / 4.0 + 0.25);
    else if (c == '-' || code == '-')
        setEditorScale(std::ceil(current * 4.0 - 1e-6) / 4.0 - 0.25);
    else if (c == '0' || code == '0')
        setEditorScale(1.0);
    else
        return false;
    return true;
}

void ZarnEditor::paintContent(juce::Graphics& g)
{
    const float w = static_cast<float>(zrui::ScaledContent::kWidth);

    g.fillAll(kBg);

    g.setColour(kInk);
    g.setFont(font(26.0f, true));
    g.drawText("Zarn", juce::Rectangle<float>(16.0f, 10.0f, 90.0f, 30.0f), juce::Justification::left, true);

    g.setColour(kBlue);
    g.setFont(font(11.0f, false));
    g.drawText(subtitle, juce::Rectangle<float>(88.0f, 21.0f, 220.0f, 14.0f), juce::Justification::left, true);

    const float load = processorRef.cpuLoad.load();

    g.setColour(kText);
    g.setFont(font(10.5f, false));
    g.drawText("CPU", juce::Rectangle<float>(w - 170.0f, 13.0f, 40.0f, 12.0f), juce::Justification::left, true);

    // Below 1 % the second decimal still says something; above it, it is noise.
    const float percent = load * 100.0f;
    const bool light = percent < 1.0f;
    g.setColour(light ? juce::Colour(0xFF8FE3A8) : kWarm);
    g.setFont(font(15.0f, true));
    g.drawText(juce::String(percent, light ? 2 : 1) + " %", juce::Rectangle<float>(w - 170.0f, 24.0f, 70.0f, 16.0f),
        juce::Justification::left, true);

    auto meterLength = [](float level) { return 78.0f * juce::jlimit(0.0f, 1.0f, level); };
    const float inputLength = meterLength(processorRef.inputPeak.load());
    const float wetLength = meterLength(processorRef.wetPeak.load());

    g.setColour(kDim);
    g.fillRoundedRectangle(w - 94.0f, 18.0f, 78.0f, 5.0f, 2.5f);
    g.setColour(kInk.withAlpha(0.7f));
    g.fillRoundedRectangle(w - 94.0f, 18.0f, inputLength, 5.0f, 2.5f);

    g.setColour(kDim);
    g.fillRoundedRectangle(w - 94.0f, 30.0f, 78.0f, 5.0f, 2.5f);
    g.setColour(kBlue);
    g.fillRoundedRectangle(w - 94.0f, 30.0f, wetLength, 5.0f, 2.5f);

    g.setFont(font(11.0f, true));
    for (const auto& section : sections)
    {
        const auto& r = section.bounds;
        g.setColour(kPanel);
        g.fillRoundedRectangle(r.toFloat(), 8.0f);

        g.setColour(section.caption == "OUTPUT" ? kWarm : kBlue);
        const juce::Rectangle<int> captionBox(
            r.getX() + 12, r.getY() + 6, std::max(r.getWidth() - 24, 0), std::min(std::max(r.getHeight() - 12, 0), 14));
        g.drawText(section.caption, captionBox.toFloat(), juce::Justification::left, true);
    }
}

void ZarnEditor::layoutContent()
{
    auto area = content.getLocalBounds().reduced(14, 0);
    const int contentWidth = area.getWidth();

    auto header = area.removeFromTop(50).reduced(0, 10);
    header.removeFromLeft(300); // title zone, painted
    header.removeFromRight(170); // status zone, painted
    prevButton.setBounds(header.removeFromLeft(28));
    header.removeFromLeft(4);
    presetBox.setBounds(header.removeFromLeft(220));
    header.removeFromLeft(4);
    nextButton.setBounds(header.removeFromLeft(28));
    header.removeFromLeft(14);
    abControls.setBounds(header.removeFromLeft(192));

    auto modeRow = area.removeFromTop(34);
    freezeButton.setBounds(modeRow.removeFromRight(140).reduced(0, 2));
    modeRow.removeFromRight(12);
    const int buttonWidth = modeRow.getWidth() / modeButtons.size();
    for (auto* button : modeButtons)
        button->setBounds(modeRow.removeFromLeft(buttonWidth).reduced(3, 2));

    area.removeFromTop(8);
    decayView.setBounds(area.removeFromTop(230));
    area.removeFromTop(10);

    // 8 between the rows, 14 of empty margin at the bottom.
    const int rowHeight = (area.getHeight() - 22) / 2;
    auto topRow = area.removeFromTop(rowHeight);
    area.removeFromTop(8);
    auto bottomRow = area.removeFromTop(rowHeight);

    auto layoutSection = [](zrui::Section& section, juce::Rectangle<int> r)
    {
        section.bounds = r;
        auto inner = r.reduced(8, 6);
        inner.removeFromTop(16); // the painted caption
        if (section.knobs.empty())
            return;
        const int cellWidth = inner.getWidth() / static_cast<int>(section.knobs.size());
        for (auto* k : section.knobs)
        {
            auto cell = inner.removeFromLeft(cellWidth).reduced(3, 0);
            k->label.setBounds(cell.removeFromTop(15));
            const int side = std::min({ cell.getWidth(), cell.getHeight(), 88 });
            k->slider.setBounds(cell.withSizeKeepingCentre(std::max(side, 64), side));
        }
    };

    layoutSection(sections[0], topRow.removeFromLeft(contentWidth * 5 / 9));
    topRow.removeFromLeft(8);
    layoutSection(sections[1], topRow);

    layoutSection(sections[2], bottomRow.removeFromLeft(contentWidth * 3 / 7));
    bottomRow.removeFromLeft(8);
    layoutSection(sections[3], bottomRow.removeFromLeft((bottomRow.getWidth() - 8) / 2));
    bottomRow.removeFromLeft(8);
    layoutSection(sections[4], bottomRow);

    // The lock sits in the gap right of the Mix knob, level with its top.
    if (mixKnob != nullptr)
    {
        const auto mix = mixKnob->slider.getBounds();
        mixLock.setBounds(mix.getRight() + 1, mix.getY(), 16, 16);
    }
}

void ZarnEditor::timerCallback()
{
    decayView.refresh();
    content.repaint(juce::Rectangle<int>(zrui::ScaledContent::kWidth - 175, 8, 170, 36));

    // Toggle states are written only when "mode" moves, so a steady mode costs
    // no repaints of the buttons.
    if (auto* modeValue = processorRef.apvts.getRawParameterValue(zr::paramId(zr::kMode)))
    {
        const int m = static_cast<int>(modeValue->load());
        if (m != lastMode)
        {
            lastMode = m;
            for (int i = 0; i < modeButtons.size(); ++i)
                modeButtons[i]->setToggleState(i == m, juce::dontSendNotification);
        }
    }

    // Another editor of the same instance may have switched the slot.
    abControls.setActiveSlot(processorRef.editSession.ab.active);

    presetMenu.syncBox();
}
