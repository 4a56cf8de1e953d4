// Zarn — lean algorithmic reverb
// SPDX-License-Identifier: GPL-3.0-or-later
// The editor, headless: layout, handlers, timer refresh, texts and pixels.
// The published display values are set on the processor directly, so nothing
// here depends on the reverb engine's sound.
#include "EditorSettings.h"
#include "Palette.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "UserPresets.h"
#include "processor_helpers.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Reaches the editor's children and drives its timer by hand: no message
// loop runs in the tests, so the timer never fires on its own.
struct ZarnEditorTestPeer
{
    ZarnEditor& editor;

    void tick() { editor.timerCallback(); }
    juce::ComboBox& presetBox() { return editor.presetBox; }
    juce::TextButton& prevButton() { return editor.prevButton; }
    juce::TextButton& nextButton() { return editor.nextButton; }
    juce::TextButton& modeButton(int i) { return *editor.modeButtons[i]; }
    int numModeButtons() const { return editor.modeButtons.size(); }
    juce::ToggleButton& freezeButton() { return editor.freezeButton; }
    zrui::DecayView& decayView() { return editor.decayView; }
    const std::vector<zrui::Section>& sections() const { return editor.sections; }
    juce::Component& content() { return editor.content; }
    juce::Button& mixLock() { return editor.mixLock; }
    zrui::ABControls& abControls() { return editor.abControls; }
    zrui::PresetBox& userPresetBox() { return editor.presetBox; }
    // Answers the editor's dialogs in the user's place, one result each in
    // turn (then Cancel), typing `text` where a name is asked; notes each
    // title.
    void answerDialogs(std::vector<std::string>& asked, std::vector<int> results, const juce::String& text = {})
    {
        editor.presetMenu.showDialog = [&asked, results, text, next = size_t { 0 }](
                                           const zrui::DialogRequest& request, const zrui::DialogAnswer& answer) mutable
        {
            asked.push_back(request.title.toStdString());
            answer(next < results.size() ? results[next++] : 0, text);
        };
    }
    void runCommand(zrui::PresetBox::Command command) { editor.presetMenu.run(command); }
    // What the file choosers hand over once a file is chosen.
    void importFile(const juce::File& file) { editor.presetMenu.importFile(file, false); }
    void exportTo(const juce::File& file) { editor.presetMenu.exportActive(file); }
    void savePresetAs(const juce::String& name) { editor.presetMenu.saveAs(name, false); }
    void renameActivePreset(const juce::String& name) { editor.presetMenu.renameActive(name, false); }
    void deleteActivePreset() { editor.presetMenu.deleteActive(); }
    void rescan() { editor.presetMenu.rescan(); }

    zrui::Knob& knob(const juce::String& caption)
    {
        for (auto& k : editor.knobs)
            if (k->label.getText() == caption)
                return *k;
        ADD_FAILURE() << "no knob captioned " << caption;
        return *editor.knobs.front();
    }
};

namespace zrui
{
// Hands the view a curve to draw in place of the one of its settings.
struct DecayViewTestPeer
{
    static void setCurve(DecayView& view, const std::array<float, 64>& curve) { view.ownCurve = curve; }
};
} // namespace zrui

namespace
{
using zr::test::engineCurve;
using zr::test::setReal;

const juce::Colour kBg { 0xFF101418 };
const juce::Colour kPanel { 0xFF171D23 };
const juce::Colour kPanel2 { 0xFF222A32 };
const juce::Colour kInk { 0xFFE9EDF2 };
const juce::Colour kBlue { 0xFF9FB8FF };
const juce::Colour kWarm { 0xFFE8C79A };
const juce::Colour kText { 0xFF8C96A3 };
const juce::Colour kDim { 0xFF2F3843 };
const juce::Colour kGraphBg { 0xFF0C1014 };
const juce::Colour kLowCpu { 0xFF8FE3A8 };

// The font is the editor's own helper (the colours above are this test's
// own, written from the designed values).
juce::Font testFont(float size, bool bold)
{
    return zrui::palette::font(size, bold);
}

juce::String utf8(const char* text)
{
    return juce::String(juce::CharPointer_UTF8(text));
}

std::string hex(juce::Colour c)
{
    return c.toDisplayString(true).toStdString();
}

::testing::AssertionResult colourNear(juce::Colour actual, juce::Colour expected, int tolerance = 0)
{
    const auto off = [&](juce::uint8 a, juce::uint8 b) { return std::abs(int(a) - int(b)) > tolerance; };
    if (off(actual.getAlpha(), expected.getAlpha()) || off(actual.getRed(), expected.getRed())
        || off(actual.getGreen(), expected.getGreen()) || off(actual.getBlue(), expected.getBlue()))
        return ::testing::AssertionFailure()
            << hex(actual) << " is not " << hex(expected) << " (tolerance " << tolerance << ")";
    return ::testing::AssertionSuccess();
}

// Number of pixels that differ between two same-sized areas of two images.
int differingPixels(const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (a.getPixelAt(x, y).getARGB() != b.getPixelAt(x, y).getARGB())
                ++count;
    return count;
}

juce::Image snapshot(juce::Component& c)
{
    return c.createComponentSnapshot(c.getLocalBounds(), true, 1.0f);
}

juce::MouseEvent mouseEventFor(juce::Component& c, juce::Time now = juce::Time::getCurrentTime())
{
    const auto centre = c.getLocalBounds().getCentre().toFloat();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), centre, juce::ModifierKeys(),
        juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
        juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
        juce::MouseInputSource::defaultTiltY, &c, &c, now, centre, now, 1, false);
}

// A press and release over the button: the path a real click takes, with the
// button's own state handling (toggling or not) and its onClick.
void click(juce::Button& button)
{
    const auto e = mouseEventFor(button);
    juce::Component& asComponent = button; // Button's overrides are protected
    asComponent.mouseDown(e);
    asComponent.mouseUp(e);
}

std::vector<bool> toggleStatesOf(ZarnEditorTestPeer& peer)
{
    std::vector<bool> states;
    states.reserve(static_cast<size_t>(peer.numModeButtons()));
    for (int i = 0; i < peer.numModeButtons(); ++i)
        states.push_back(peer.modeButton(i).getToggleState());
    return states;
}

std::vector<bool> onlyOn(int index)
{
    std::vector<bool> states(6, false);
    states[static_cast<size_t>(index)] = true;
    return states;
}

float realValue(ZarnProcessor& p, const char* id)
{
    return p.apvts.getRawParameterValue(id)->load();
}

// Logs what a host would see of parameter changes, gestures included, while
// it exists.
struct HostLog : juce::AudioProcessorListener
{
    explicit HostLog(juce::AudioProcessor& p)
        : processor(p)
    {
        processor.addListener(this);
    }
    ~HostLog() override { processor.removeListener(this); }

    juce::AudioProcessor& processor;
    std::vector<std::string> events;

    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float value) override
    {
        events.push_back("change " + std::to_string(index) + " " + juce::String(value, 3).toStdString());
    }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override
    {
        events.push_back("begin " + std::to_string(index));
    }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override
    {
        events.push_back("end " + std::to_string(index));
    }
};

class EditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        editor.reset(dynamic_cast<ZarnEditor*>(processor.createEditor()));
        ASSERT_NE(editor, nullptr) << "createEditor must build the Zarn editor";
        // Visible but not on the desktop: mouse events hit-test against the
        // component tree, which skips invisible components.
        editor->setVisible(true);
        peer = std::make_unique<ZarnEditorTestPeer>(ZarnEditorTestPeer { *editor });
    }

    void TearDown() override
    {
        peer.reset();
        editor.reset();
    }

    std::vector<bool> toggleStates() { return toggleStatesOf(*peer); }

    ZarnProcessor processor;
    std::unique_ptr<ZarnEditor> editor;
    std::unique_ptr<ZarnEditorTestPeer> peer;
};

//==============================================================================
// Layout and composition

using Rect = juce::Rectangle<int>;

TEST_F(EditorTest, LayoutPlacesEveryControlAtItsFixedRectangle)
{
    ASSERT_EQ(editor->getWidth(), 1000);
    ASSERT_EQ(editor->getHeight(), 660);
    EXPECT_TRUE(editor->isResizable()) << "by its corner handle";

    const struct
    {
        const char* what;
        juce::Component* component;
        Rect expected;
    } controls[] {
        { "<", &peer->prevButton(), { 314, 10, 28, 30 } },
        { "preset box", &peer->presetBox(), { 346, 10, 220, 30 } },
        { ">", &peer->nextButton(), { 570, 10, 28, 30 } },
        { "Room", &peer->modeButton(0), { 17, 52, 130, 30 } },
        { "Chamber", &peer->modeButton(1), { 153, 52, 130, 30 } },
        { "Hall", &peer->modeButton(2), { 289, 52, 130, 30 } },
        { "Cathedral", &peer->modeButton(3), { 425, 52, 130, 30 } },
        { "Plate", &peer->modeButton(4), { 561, 52, 130, 30 } },
        { "Cloud", &peer->modeButton(5), { 697, 52, 130, 30 } },
        { "Freeze", &peer->freezeButton(), { 846, 52, 140, 30 } },
        { "decay view", &peer->decayView(), { 14, 92, 972, 230 } },
        { "mix lock", &peer->mixLock(), { 832, 541, 16, 16 } },
        { "A/B row", &peer->abControls(), { 612, 10, 192, 30 } },
        // Inside the A/B row; the gap between the pairs leaves the header's
        // background at 700, 30 free.
        { "A", &peer->abControls().slotA, { 0, 0, 28, 30 } },
        { "B", &peer->abControls().slotB, { 30, 0, 28, 30 } },
        { "copy A to B", &peer->abControls().copyAtoB, { 94, 0, 48, 30 } },
        { "copy B to A", &peer->abControls().copyBtoA, { 144, 0, 48, 30 } },
    };
    for (const auto& c : controls)
        EXPECT_EQ(c.component->getBounds(), c.expected) << c.what;

    // Per section: its rectangle, its knobs' captions and parameters in
    // left-to-right order, the first label and knob, and the step between knobs.
    const struct
    {
        const char* caption;
        Rect bounds;
        std::vector<std::pair<const char*, const char*>> knobs; // caption, parameter id
        Rect firstLabel, firstKnob;
        int step;
    } sections[] {
        { "SPACE", { 14, 332, 540, 153 },
            { { "Size", "size" }, { "Decay", "decay" }, { "Pre-Delay", "predelay" }, { "Diffusion", "diffusion" },
                { "Early", "early" } },
            { 25, 354, 98, 15 }, { 30, 380, 88, 88 }, 104 },
        { "TONE", { 562, 332, 424, 153 },
            { { "HF Decay", "hfRatio" }, { "Bass Decay", "bassRatio" }, { "Low Cut", "lowCut" },
                { "High Cut", "highCut" } },
            { 573, 354, 96, 15 }, { 577, 380, 88, 88 }, 102 },
        { "MOTION", { 14, 493, 416, 153 }, { { "Depth", "modDepth" }, { "Rate", "modRate" }, { "Width", "width" } },
            { 25, 515, 127, 15 }, { 44, 541, 88, 88 }, 133 },
        { "DYNAMICS", { 438, 493, 270, 153 }, { { "Ducking", "duck" }, { "Gate", "gate" } }, { 449, 515, 121, 15 },
            { 465, 541, 88, 88 }, 127 },
        { "OUTPUT", { 716, 493, 270, 153 }, { { "Mix", "mix" }, { "Output", "output" } }, { 727, 515, 121, 15 },
            { 743, 541, 88, 88 }, 127 },
    };

    const auto& actual = peer->sections();
    ASSERT_EQ(actual.size(), std::size(sections));
    for (size_t s = 0; s < actual.size(); ++s)
    {
        const auto& want = sections[s];
        const auto& have = actual[s];
        SCOPED_TRACE(want.caption);
        EXPECT_EQ(have.caption, want.caption);
        EXPECT_EQ(have.bounds, want.bounds);
        ASSERT_EQ(have.knobs.size(), want.knobs.size());
        for (size_t k = 0; k < want.knobs.size(); ++k)
        {
            auto* knob = have.knobs[k];
            const auto [caption, paramId] = want.knobs[k];
            SCOPED_TRACE(caption);
            const int dx = want.step * static_cast<int>(k);
            EXPECT_EQ(knob->label.getText(), caption);
            EXPECT_EQ(knob->label.getBounds(), want.firstLabel.translated(dx, 0));
            EXPECT_EQ(knob->slider.getBounds(), want.firstKnob.translated(dx, 0));

            // The knob follows its own parameter and no other.
            auto* param = processor.apvts.getParameter(paramId);
            param->setValueNotifyingHost(0.9f);
            EXPECT_NEAR(knob->slider.getValue(), realValue(processor, paramId), 1e-4) << paramId;
        }
    }
}

//==============================================================================
// Handlers

TEST_F(EditorTest, StepButtonsWrapAndTakeTheCurrentProgramUnchecked)
{
    enum Button
    {
        prev,
        next
    };
    const struct
    {
        int current;
        Button button;
        int expected;
    } cases[] {
        { 0, prev, 19 },
        { 19, next, 0 },
        { 7, prev, 6 },
        { 7, next, 8 },
        { 25, prev, 4 },
        { 25, next, 6 },
        { -3, prev, 16 },
        { -3, next, -3 }, // asks for -2, which the processor ignores
        // The ends of int must not overflow on the way.
        { INT_MAX, prev, 6 },
        { INT_MAX, next, 8 },
        { INT_MIN, prev, INT_MIN },
        { INT_MIN, next, INT_MIN },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "from " << c.current << (c.button == prev ? " <" : " >"));
        processor.currentProgram = c.current;
        peer->tick();
        const int shown = peer->presetBox().getSelectedItemIndex();

        click(c.button == prev ? peer->prevButton() : peer->nextButton());
        EXPECT_EQ(processor.getCurrentProgram(), c.expected);
        // The box is the timer's to correct, not the button's.
        EXPECT_EQ(peer->presetBox().getSelectedItemIndex(), shown);
    }
}

TEST_F(EditorTest, ChoosingTheCurrentProgramInTheBoxAppliesNothing)
{
    processor.setCurrentProgram(5);
    setReal(processor, "decay", 7.0f);
    ASSERT_EQ(peer->presetBox().getSelectedItemIndex(), 0); // not yet refreshed

    peer->presetBox().setSelectedItemIndex(5, juce::sendNotificationSync);
    EXPECT_EQ(processor.getCurrentProgram(), 5);
    EXPECT_NEAR(realValue(processor, "decay"), 7.0f, 1e-4f) << "the knob edit survives";

    peer->presetBox().setSelectedItemIndex(6, juce::sendNotificationSync);
    EXPECT_EQ(processor.getCurrentProgram(), 6);
    EXPECT_NEAR(realValue(processor, "decay"), 1.8f, 1e-4f) << "another program is applied";
}

int programNamed(ZarnProcessor& p, const char* name)
{
    for (int i = 0; i < p.getNumPrograms(); ++i)
        if (p.getProgramName(i) == name)
            return i;
    ADD_FAILURE() << "no program " << name;
    return 0;
}

// The lock keeps the mix through every preset choice made in the editor, and
// only there: the output is kept as always, the rest comes from the preset.
TEST_F(EditorTest, MixLockKeepsTheMixThroughTheEditorsPresetChoices)
{
    const int largeHall = programNamed(processor, "Large Hall");
    const int cathedral = programNamed(processor, "Cathedral");
    ASSERT_FALSE(peer->mixLock().getToggleState()) << "off by default";

    enum Action
    {
        box,
        next,
        prev,
        host
    };
    const struct
    {
        const char* what;
        bool locked;
        Action action;
        int program; // for box and host
        float mix, decay;
    } steps[] {
        { "locked, the box", true, box, largeHall, 0.6f, 4.5f },
        { "locked, >", true, next, 0, 0.6f, 9.0f }, // Cathedral's own mix is 0.4
        { "locked, <", true, prev, 0, 0.6f, 4.5f },
        { "locked, a host's program change", true, host, cathedral, 0.4f, 9.0f },
        { "open, the box", false, box, largeHall, 0.3f, 4.5f }, // Large Hall leaves the default
        { "open, >", false, next, 0, 0.4f, 9.0f },
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.what);
        setReal(processor, "mix", 0.6f);
        setReal(processor, "output", -6.0f);
        if (peer->mixLock().getToggleState() != step.locked)
            click(peer->mixLock());
        ASSERT_EQ(peer->mixLock().getToggleState(), step.locked);

        switch (step.action)
        {
            case box:
                peer->presetBox().setSelectedItemIndex(step.program, juce::sendNotificationSync);
                break;
            case next:
                click(peer->nextButton());
                break;
            case prev:
                click(peer->prevButton());
                break;
            case host:
                processor.setCurrentProgram(step.program);
                break;
        }
        peer->tick();
        EXPECT_NEAR(realValue(processor, "mix"), step.mix, 1e-5f);
        EXPECT_NEAR(realValue(processor, "decay"), step.decay, 1e-4f);
        EXPECT_NEAR(realValue(processor, "output"), -6.0f, 1e-4f);
    }
}

// The kept mix is never touched: the host sees no change of it at all, so
// the audio thread never plays a block at the preset's mix.
TEST_F(EditorTest, LockedMixIsNotSentToTheHostOnAPresetChoice)
{
    click(peer->mixLock());
    const int mixIndex = processor.apvts.getParameter("mix")->getParameterIndex();
    const int decayIndex = processor.apvts.getParameter("decay")->getParameterIndex();
    HostLog log(processor);
    peer->presetBox().setSelectedItemIndex(programNamed(processor, "Cathedral"), juce::sendNotificationSync);

    bool decaySent = false;
    for (const auto& e : log.events)
    {
        EXPECT_NE(e.rfind("change " + std::to_string(mixIndex) + " ", 0), 0u) << e;
        decaySent = decaySent || e.rfind("change " + std::to_string(decayIndex) + " ", 0) == 0;
    }
    EXPECT_TRUE(decaySent);
}

TEST_F(EditorTest, ModeButtonSetsModeInOneGestureAndLeavesTogglesToTheTimer)
{
    peer->tick();
    ASSERT_EQ(toggleStates(), onlyOn(2));

    HostLog log(processor);
    int lastShown = 2;
    for (const int i : { 0, 5, 2 })
    {
        SCOPED_TRACE(i);
        log.events.clear();
        click(peer->modeButton(i));

        const auto normalised = juce::String(static_cast<float>(i) / 5.0f, 3).toStdString();
        const std::vector<std::string> expected { "begin 0", "change 0 " + normalised, "end 0" };
        EXPECT_EQ(log.events, expected);
        EXPECT_EQ(realValue(processor, "mode"), static_cast<float>(i));
        EXPECT_EQ(toggleStates(), onlyOn(lastShown)) << "toggles wait for the timer";

        peer->tick();
        EXPECT_EQ(toggleStates(), onlyOn(i));
        lastShown = i;
    }
}

TEST_F(EditorTest, FreezeToggleFollowsTheParameterBothWays)
{
    auto& freeze = peer->freezeButton();
    ASSERT_FALSE(freeze.getToggleState());

    click(freeze);
    EXPECT_TRUE(freeze.getToggleState());
    EXPECT_EQ(realValue(processor, "freeze"), 1.0f);

    click(freeze);
    EXPECT_FALSE(freeze.getToggleState());
    EXPECT_EQ(realValue(processor, "freeze"), 0.0f);

    processor.apvts.getParameter("freeze")->setValueNotifyingHost(1.0f);
    EXPECT_TRUE(freeze.getToggleState()) << "set by the host";

    processor.setCurrentProgram(19); // every program switches freeze off
    EXPECT_FALSE(freeze.getToggleState()) << "cleared by a program change";
}

TEST_F(EditorTest, DoubleClickReturnsAKnobToItsDefault)
{
    const struct
    {
        const char* caption;
        const char* paramId;
        float away, expected;
    } cases[] { { "Decay", "decay", 11.0f, 2.2f }, { "Output", "output", -18.0f, 0.0f } };

    HostLog log(processor);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.caption);
        setReal(processor, c.paramId, c.away);
        log.events.clear();

        auto& slider = peer->knob(c.caption).slider;
        slider.mouseDoubleClick(mouseEventFor(slider));

        EXPECT_NEAR(realValue(processor, c.paramId), c.expected, 1e-4f);
        ASSERT_FALSE(log.events.empty());
        EXPECT_EQ(log.events.front().rfind("begin ", 0), 0u) << "reported to the host as a gesture";
        EXPECT_EQ(log.events.back().rfind("end ", 0), 0u);
    }
}

//==============================================================================
// Timer refresh

TEST_F(EditorTest, FirstTickLightsExactlyTheCurrentModesButton)
{
    for (const float mode : { 2.0f, 0.0f, 5.0f, 3.0f })
    {
        SCOPED_TRACE(mode);
        ZarnProcessor p;
        if (mode != 2.0f)
            setReal(p, "mode", mode);
        ZarnEditor e(p);
        ZarnEditorTestPeer pe { e };

        EXPECT_EQ(toggleStatesOf(pe), std::vector<bool>(6, false)) << "nothing is lit before the first tick";
        pe.tick();
        EXPECT_EQ(toggleStatesOf(pe), onlyOn(static_cast<int>(mode)));
    }
}

TEST_F(EditorTest, SteadyModeWritesNoToggleStates)
{
    peer->tick();
    // A stray toggle that only a write from the timer would clear.
    peer->modeButton(0).setToggleState(true, juce::dontSendNotification);
    for (int i = 0; i < 3; ++i)
        peer->tick();
    EXPECT_TRUE(peer->modeButton(0).getToggleState());
    EXPECT_TRUE(peer->modeButton(2).getToggleState());

    setReal(processor, "mode", 4.0f);
    peer->tick();
    EXPECT_EQ(toggleStates(), onlyOn(4));
}

TEST_F(EditorTest, PresetBoxFollowsTheCurrentProgram)
{
    const struct
    {
        int program;
        bool viaSetCurrentProgram;
        int shownIndex;
        const char* shownText;
    } cases[] {
        { 7, true, 7, "Snare Plate" },
        { 19, true, 19, "Freeze Canvas" },
        { 25, false, -1, "" }, // a restored state can carry any index
        { -3, false, -1, "" },
        { 0, true, 0, "Default Hall" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.program);
        if (c.viaSetCurrentProgram)
            processor.setCurrentProgram(c.program);
        else
            processor.currentProgram = c.program;
        setReal(processor, "mix", 0.77f); // re-applying the program would undo this

        for (int tick = 0; tick < 2; ++tick)
        {
            peer->tick();
            EXPECT_EQ(peer->presetBox().getSelectedItemIndex(), c.shownIndex);
            EXPECT_EQ(peer->presetBox().getText(), c.shownText);
        }
        EXPECT_EQ(processor.getCurrentProgram(), c.program);
        EXPECT_NEAR(realValue(processor, "mix"), 0.77f, 1e-5f);
    }
}

//==============================================================================
// Texts

juce::String valueBoxText(juce::Slider& slider)
{
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*>(child))
            return label->getText();
    return "<no value box>";
}

TEST_F(EditorTest, ValueBoxesShowTheParameterTextsAtDefaults)
{
    const std::pair<const char*, const char*> cases[] {
        { "Decay", "2.20 s" },
        { "Pre-Delay", "20 ms" },
        { "Low Cut", "80 Hz" },
        { "Gate", "Off" },
        { "High Cut", "12.0 kHz" },
        { "Output", "0.0 dB" },
        { "Width", "100%" },
    };
    for (const auto& [caption, text] : cases)
        EXPECT_EQ(valueBoxText(peer->knob(caption).slider), text) << caption;
}

// A value typed into a knob's value box is read in its units and the box then
// shows what was typed; text it cannot read leaves the knob alone.
TEST_F(EditorTest, ValueBoxReadsTypedUnitsAndShowsThemBack)
{
    const struct
    {
        const char* caption;
        const char* typed;
        const char* shown;
    } cases[] {
        { "Decay", "1 s", "1.00 s" }, { "Decay", "450 ms", "450 ms" }, { "High Cut", "1.2 kHz", "1.2 kHz" },
        { "Low Cut", "999.9", "1000 Hz" }, { "Gate", "180 ms", "180 ms" }, { "Gate", "off", "Off" },
        { "Mix", "50%", "50%" }, { "Output", "-6 dB", "-6.0 dB" }, { "HF Decay", "x0.3", "x0.30" },
        { "Output", "loud", "-6.0 dB" }, // unreadable: unchanged
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.caption << " typed '" << c.typed << "'");
        auto& slider = peer->knob(c.caption).slider;
        juce::Label* box = nullptr;
        for (auto* child : slider.getChildren())
            if (auto* label = dynamic_cast<juce::Label*>(child))
                box = label;
        ASSERT_NE(box, nullptr);
        box->setText(c.typed, juce::sendNotificationSync);
        EXPECT_EQ(valueBoxText(slider), c.shown);
    }
}

// The status zone's CPU figure is compared with the same text drawn on the
// header background: equal pixels mean equal text, decimals and colour.
TEST_F(EditorTest, CpuFigureDecimalsAndColourAroundOnePercent)
{
    const struct
    {
        float load;
        const char* text;
        juce::Colour colour;
    } cases[] {
        { 0.0f, "0.00 %", kLowCpu },
        { 0.00374f, "0.37 %", kLowCpu },
        { 0.0099f, "0.99 %", kLowCpu },
        { 0.01f, "1.0 %", kWarm },
        { 0.12345f, "12.3 %", kWarm },
        { 1.5f, "150.0 %", kWarm },
    };

    const Rect figure { 830, 24, 70, 16 };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        processor.cpuLoad = c.load;
        const auto actual = snapshot(*editor);

        juce::Image expected(juce::Image::ARGB, 1000, 660, true);
        {
            juce::Graphics g(expected);
            g.fillAll(kBg);
            g.setColour(c.colour);
            g.setFont(testFont(15.0f, true));
            g.drawText(c.text, figure.toFloat(), juce::Justification::left, true);
        }
        EXPECT_EQ(differingPixels(actual, expected, figure), 0);
    }
}

// The title zone, from the left edge to the step buttons, holds the title and
// the subtitle on the header background and nothing else: compared with both
// drawn at their designed places, a text moved, recoloured or resized differs.
TEST_F(EditorTest, HeaderTitleAndSubtitle)
{
    const juce::Rectangle<float> titleBox { 16.0f, 10.0f, 90.0f, 30.0f };
    const juce::Rectangle<float> subtitleBox { 88.0f, 21.0f, 220.0f, 14.0f };
    const auto actual = snapshot(*editor);

    juce::Image expected(juce::Image::ARGB, 1000, 660, true);
    {
        juce::Graphics g(expected);
        g.fillAll(kBg);
        g.setColour(kInk);
        g.setFont(testFont(26.0f, true));
        g.drawText("Zarn", titleBox, juce::Justification::left, true);
        g.setColour(kBlue);
        g.setFont(testFont(11.0f, false));
        g.drawText(utf8("lean algorithmic reverb  \xc2\xb7  8-line FDN"), subtitleBox, juce::Justification::left, true);
    }

    // The fixture draws ink in both boxes, so a text that goes missing
    // cannot pass as background.
    juce::Image background(juce::Image::ARGB, 1000, 660, true);
    juce::Graphics(background).fillAll(kBg);
    ASSERT_GT(differingPixels(expected, background, titleBox.toNearestInt()), 100);
    ASSERT_GT(differingPixels(expected, background, subtitleBox.toNearestInt()), 100);

    EXPECT_EQ(differingPixels(actual, expected, { 0, 0, 314, 50 }), 0);
}

// The freeze pill, off and on: its fill sampled either side of the caption
// against the designed colours (on: blue at a quarter over the background),
// then the whole pill against the same pill drawn at its place.
TEST_F(EditorTest, FreezePillOffAndOn)
{
    const Rect pill { 846, 52, 140, 30 };
    const juce::Colour offFill = kPanel2;
    const juce::Colour onFill = kBg.overlaidWith(kBlue.withAlpha(0.25f));
    ASSERT_FALSE(colourNear(onFill, offFill, 8));

    for (const bool on : { false, true })
    {
        SCOPED_TRACE(on ? "on" : "off");
        processor.apvts.getParameter("freeze")->setValueNotifyingHost(on ? 1.0f : 0.0f);
        ASSERT_EQ(peer->freezeButton().getToggleState(), on);
        const auto actual = snapshot(*editor);

        for (const int x : { pill.getX() + 8, pill.getRight() - 9 })
            EXPECT_TRUE(colourNear(actual.getPixelAt(x, pill.getCentreY()), on ? onFill : offFill, 2)) << "x " << x;

        juce::Image expected(juce::Image::ARGB, 1000, 660, true);
        {
            juce::Graphics g(expected);
            g.fillAll(kBg);
            // Drawn from the pill's own origin, as the button paints itself:
            // the outline's anti-aliased corners then round alike.
            g.setOrigin(pill.getPosition());
            const auto area = pill.withZeroOrigin().toFloat().reduced(2.0f);
            g.setColour(on ? kBlue.withAlpha(0.25f) : kPanel2);
            g.fillRoundedRectangle(area, 6.0f);
            g.setColour(on ? kBlue : kDim);
            g.drawRoundedRectangle(area, 6.0f, 1.2f);
            g.setColour(on ? kInk : kText);
            g.setFont(testFont(13.0f, on));
            g.drawText(
                on ? utf8("\xe2\x9d\x84  FROZEN") : juce::String("Freeze"), area, juce::Justification::centred, true);
        }
        EXPECT_EQ(differingPixels(actual, expected, pill), 0);
    }
}

//==============================================================================
// Decay display

class EditorDecayViewTest : public ::testing::Test
{
protected:
    void setCurve(float everywhere, float peakAt40)
    {
        // The settings' own curve first, so that a refresh replaces this one
        // only when the settings change.
        view.refresh();
        std::array<float, 64> curve {};
        curve.fill(everywhere);
        curve[40] = peakAt40;
        zrui::DecayViewTestPeer::setCurve(view, curve);
    }

    void setFreeze(bool on) { processor.apvts.getParameter("freeze")->setValueNotifyingHost(on ? 1.0f : 0.0f); }

    juce::Image render(int width, int height)
    {
        view.setSize(width, height);
        return snapshot(view);
    }

    // The view's own background, as an empty view would show it.
    static juce::Image background(int width, int height)
    {
        juce::Image image(juce::Image::ARGB, width, height, true);
        juce::Graphics g(image);
        g.setColour(kGraphBg);
        g.fillRoundedRectangle(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height), 10.0f);
        return image;
    }

    ZarnProcessor processor;
    zrui::DecayView view { processor };
};

TEST_F(EditorDecayViewTest, TimeRangeScalesWithThePeakAndFreeze)
{
    const struct
    {
        const char* what;
        float level, peak;
        bool frozen;
        float range;
        float shownLevel; // where the curve crosses x 300
        const char* labels[5]; // bottom to top
    } cases[] {
        // Each label reads the value of its line, with the decimals it needs.
        { "silence", 0.0f, 0.0f, false, 1.0f, 0.0f, { "0 s", "0.25 s", "0.5 s", "0.75 s", "1 s" } },
        { "under the 0.5 s floor", 0.25f, 0.45f, false, 1.0f, 0.25f, { "0 s", "0.25 s", "0.5 s", "0.75 s", "1 s" } },
        { "3.0 s peak, whole labels", 1.0f, 3.0f, false, 4.0f, 1.0f, { "0 s", "1 s", "2 s", "3 s", "4 s" } },
        { "2.6 s peak, quarters", 1.5f, 2.6f, false, 3.0f, 1.5f, { "0 s", "0.75 s", "1.5 s", "2.25 s", "3 s" } },
        { "5.2 s peak", 3.0f, 5.2f, false, 6.0f, 3.0f, { "0 s", "1.5 s", "3 s", "4.5 s", "6 s" } },
        { "70 s peak, widest labels", 20.25f, 70.0f, false, 81.0f, 20.25f,
            { "0 s", "20.25 s", "40.5 s", "60.75 s", "81 s" } },
        { "frozen, flat at the top", 0.4f, 0.4f, true, 10.0f, 10.0f, { "0 s", "2.5 s", "5 s", "7.5 s", "10 s" } },
    };

    const int width = 972, height = 230;
    const float plotBottom = 206.0f, plotHeight = 188.0f;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        setCurve(c.level, c.peak);
        setFreeze(c.frozen);
        const auto actual = render(width, height);

        auto expected = background(width, height);
        {
            juce::Graphics g(expected);
            g.setColour(kText);
            g.setFont(testFont(10.0f, false));
            for (int k = 0; k < 5; ++k)
            {
                const int y = static_cast<int>(plotBottom - plotHeight * static_cast<float>(k) / 4.0f);
                // Not shortened: the widest label fits in the margin.
                g.drawText(c.labels[k], juce::Rectangle<float>(0.0f, static_cast<float>(y) - 6.0f, 40.0f, 12.0f),
                    juce::Justification::right, false);
            }
        }
        // The left margin holds the time labels and nothing else.
        EXPECT_EQ(differingPixels(actual, expected, { 0, 0, 44, height }), 0);

        // The curve's 2-pixel line lies where the same range puts its level.
        const int y = juce::roundToInt(plotBottom - plotHeight * c.shownLevel / c.range);
        EXPECT_TRUE(colourNear(actual.getPixelAt(300, y - 1), kBlue)) << "row " << y - 1;
        EXPECT_TRUE(colourNear(actual.getPixelAt(300, y), kBlue)) << "row " << y;
    }
}

TEST_F(EditorDecayViewTest, TitleStatesDecayOrFrozen)
{
    const struct
    {
        float decay;
        bool frozen;
        juce::String title;
    } cases[] {
        { 2.2f, false, "RT60 2.20 s @ 1 kHz" },
        { 2.5f, false, "RT60 2.50 s @ 1 kHz" },
        { 0.35f, false, "RT60 0.35 s @ 1 kHz" },
        { 2.2f, true, utf8("RT60  \xe2\x88\x9e  (frozen)") },
    };

    // Wide enough that the 50 Hz grid line (x 244) stays clear of the title.
    const int width = 1600, height = 230;
    const float plotWidth = 1512.0f, plotHeight = 188.0f;
    setCurve(0.0f, 0.0f);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.title);
        setReal(processor, "decay", c.decay);
        setFreeze(c.frozen);
        const auto actual = render(width, height);

        auto expected = background(width, height);
        {
            juce::Graphics g(expected);
            if (c.frozen) // the fill then covers the whole plot
            {
                g.setGradientFill(juce::ColourGradient(
                    kBlue.withAlpha(0.18f), 44.0f, 18.0f, kWarm.withAlpha(0.05f), 44.0f, 206.0f, false));
                g.fillRect(juce::Rectangle<float>(44.0f, 18.0f, plotWidth, plotHeight));
            }
            g.setColour(kInk);
            g.setFont(testFont(12.0f, true));
            g.drawText(
                c.title, juce::Rectangle<float>(52.0f, 22.0f, plotWidth, 16.0f), juce::Justification::left, true);
        }
        EXPECT_EQ(differingPixels(actual, expected, { 46, 20, 194, 20 }), 0);
    }
}

TEST_F(EditorDecayViewTest, FillBrightensWithTheWetLevel)
{
    const struct
    {
        float wetPeak, topAlpha;
    } cases[] { { 0.0f, 0.18f }, { 0.25f, 0.355f }, { 0.5f, 0.53f }, { 3.0f, 0.53f }, { -1.0f, 0.18f } };

    setCurve(1.8f, 1.8f); // range 3 s; the fill reaches y 93 at x 300
    const int x = 300, y = 120;
    const float t = (static_cast<float>(y) + 0.5f - 18.0f) / 188.0f;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.wetPeak);
        processor.wetPeak = c.wetPeak;
        const auto actual = render(972, 230).getPixelAt(x, y);

        // The gradient blends premultiplied colours, then lies over the background.
        const float topA = c.topAlpha, bottomA = 0.05f;
        const float a = (1.0f - t) * topA + t * bottomA;
        auto channel = [&](juce::uint8 top, juce::uint8 bottom, juce::uint8 bg)
        {
            const float premultiplied = (1.0f - t) * topA * top + t * bottomA * bottom;
            return static_cast<juce::uint8>(juce::roundToInt(premultiplied + (1.0f - a) * bg));
        };
        const juce::Colour expected(channel(kBlue.getRed(), kWarm.getRed(), kGraphBg.getRed()),
            channel(kBlue.getGreen(), kWarm.getGreen(), kGraphBg.getGreen()),
            channel(kBlue.getBlue(), kWarm.getBlue(), kGraphBg.getBlue()));
        EXPECT_TRUE(colourNear(actual, expected, 3));
    }
}

// The audio thread computes no curve: the view draws the curve of the current
// settings from its own engine, before any audio and while audio runs, and it
// is exactly the curve of the engine that runs those settings; it follows the
// settings and the prepared rate.
TEST(EditorDecayCurve, TheViewDrawsTheCurveOfTheRunningEngine)
{
    const struct
    {
        const char* what;
        double preparedRate; // 0: not prepared before the editor opens
        int program;
        float decay; // < 0: the program's own
    } cases[] {
        { "defaults, never prepared", 0.0, 0, -1.0f },
        { "long decay at 44.1 kHz", 44100.0, 0, 9.0f },
        { "a plate at 96 kHz", 96000.0, 7, -1.0f },
        { "a short room at 48 kHz", 48000.0, 2, 0.4f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        ZarnProcessor p;
        p.setCurrentProgram(c.program);
        if (c.decay > 0.0f)
            setReal(p, "decay", c.decay);
        if (c.preparedRate > 0.0)
            p.prepareToPlay(c.preparedRate, 512);

        zrui::DecayView view(p);
        view.refresh();
        const auto before = view.shownCurve();
        ASSERT_GT(before[0], 0.1f) << "not the flat line of an engine that never ran";

        // The same settings through the audio thread's path.
        const double rate = c.preparedRate > 0.0 ? c.preparedRate : 48000.0;
        p.prepareToPlay(rate, 512);
        juce::AudioBuffer<float> buffer(2, 512);
        buffer.clear();
        juce::MidiBuffer midi;
        p.processBlock(buffer, midi);
        const auto running = engineCurve(p);
        for (size_t j = 0; j < before.size(); ++j)
            EXPECT_EQ(before[j], running[j]) << "point " << j;

        // A new decay is drawn at the next refresh, as the engine will run it.
        setReal(p, "decay", 5.0f);
        view.refresh();
        const auto after = view.shownCurve();
        EXPECT_NE(after, before) << "drawn for the new decay";
        p.processBlock(buffer, midi);
        EXPECT_EQ(after, engineCurve(p));

        // So is a new rate.
        const double otherRate = rate == 96000.0 ? 44100.0 : 96000.0;
        p.prepareToPlay(otherRate, 512);
        view.refresh();
        p.processBlock(buffer, midi);
        EXPECT_EQ(view.shownCurve(), engineCurve(p)) << "at " << otherRate;
    }
}

//==============================================================================
// Scale

// Every designed rectangle, scaled: the children keep their designed bounds
// inside the content, and the editor shows each at that rectangle times the
// scale, wholly inside its own bounds.
TEST_F(EditorTest, LayoutScalesEveryDesignedRectangle)
{
    std::vector<std::pair<juce::Component*, Rect>> designed;
    for (auto* child : peer->content().getChildren())
        designed.emplace_back(child, child->getBounds());
    ASSERT_EQ(designed.size(), 45u)
        << "11 buttons, box and graph; 16 knobs and their captions; the mix lock and the A/B row";

    for (const double scale : { 0.5, 1.0, 1.5, 2.0 })
    {
        SCOPED_TRACE(testing::Message() << scale * 100 << " %");
        editor->setEditorScale(scale);
        EXPECT_EQ(editor->getWidth(), juce::roundToInt(1000 * scale));
        EXPECT_EQ(editor->getHeight(), juce::roundToInt(660 * scale));
        EXPECT_DOUBLE_EQ(editor->getEditorScale(), scale);

        for (const auto& [child, rect] : designed)
        {
            EXPECT_EQ(child->getBounds(), rect) << "the designed layout stays as it is";
            const auto shown = editor->getLocalArea(child, child->getLocalBounds().toFloat());
            const auto want = rect.toFloat() * static_cast<float>(scale);
            EXPECT_NEAR(shown.getX(), want.getX(), 1e-3f);
            EXPECT_NEAR(shown.getY(), want.getY(), 1e-3f);
            EXPECT_NEAR(shown.getWidth(), want.getWidth(), 1e-3f);
            EXPECT_NEAR(shown.getHeight(), want.getHeight(), 1e-3f);
            EXPECT_TRUE(editor->getLocalBounds().toFloat().contains(shown)) << "clipped: " << rect.toString();
        }
    }
}

TEST_F(EditorTest, ScaleStaysBetweenHalfAndDouble)
{
    const std::pair<double, double> cases[] { { 0.25, 0.5 }, { 3.0, 2.0 }, { 1.25, 1.25 }, { 0.75, 0.75 } };
    for (const auto& [asked, got] : cases)
    {
        editor->setEditorScale(asked);
        EXPECT_DOUBLE_EQ(editor->getEditorScale(), got) << asked;
    }
    editor->setEditorScale(std::nan(""));
    EXPECT_DOUBLE_EQ(editor->getEditorScale(), 0.75) << "a NaN changes nothing";

    // The corner handle's limits and aspect ratio.
    auto* constrainer = editor->getConstrainer();
    ASSERT_NE(constrainer, nullptr);
    EXPECT_EQ(constrainer->getMinimumWidth(), 500);
    EXPECT_EQ(constrainer->getMaximumWidth(), 2000);
    EXPECT_DOUBLE_EQ(constrainer->getFixedAspectRatio(), 1000.0 / 660.0);
}

TEST_F(EditorTest, CtrlPlusMinusAndZeroStepTheScale)
{
    const auto ctrl = juce::ModifierKeys::commandModifier;
    const struct
    {
        double from;
        juce::KeyPress key;
        double to;
        bool used;
    } cases[] {
        { 1.0, juce::KeyPress('=', ctrl, '='), 1.25, true },
        { 1.0, juce::KeyPress('+', ctrl | juce::ModifierKeys::shiftModifier, '+'), 1.25, true },
        { 1.1, juce::KeyPress('=', ctrl, '='), 1.25, true },
        { 2.0, juce::KeyPress('=', ctrl, '='), 2.0, true },
        { 1.0, juce::KeyPress('-', ctrl, '-'), 0.75, true },
        { 1.1, juce::KeyPress('-', ctrl, '-'), 1.0, true },
        { 0.5, juce::KeyPress('-', ctrl, '-'), 0.5, true },
        { 1.75, juce::KeyPress('0', ctrl, '0'), 1.0, true },
        { 1.0, juce::KeyPress('=', {}, '='), 1.0, false }, // without Ctrl: not ours
        { 1.5, juce::KeyPress('9', ctrl, '9'), 1.5, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.from << " " << c.key.getTextDescription());
        editor->setEditorScale(c.from);
        EXPECT_EQ(editor->keyPressed(c.key), c.used);
        EXPECT_NEAR(editor->getEditorScale(), c.to, 1e-3);
    }
}

// The size is the user's: kept in the settings file when the editor closes,
// read by the next editor, and never part of the processor's state.
TEST(EditorScaleSettings, RememberedPerUserOutsideTheState)
{
    const auto file = zrui::editorSettingsFile();
    ASSERT_TRUE(file.getFullPathName().contains("zarn-editor")) << "the tests' own file, not the user's";
    file.deleteFile();

    ZarnProcessor p;
    juce::MemoryBlock stateBefore, stateAfter;
    p.getStateInformation(stateBefore);
    {
        ZarnEditor e(p);
        EXPECT_EQ(e.getWidth(), 1000) << "no file: the designed size";
        e.setEditorScale(1.5);
        e.setScaleFactor(1.25f); // the host's, not the user's
    }
    p.getStateInformation(stateAfter);
    EXPECT_EQ(stateBefore, stateAfter);
    EXPECT_DOUBLE_EQ(zrui::loadEditorScale(file), 1.5);
    {
        ZarnEditor e(p);
        EXPECT_EQ(e.getWidth(), 1500);
        EXPECT_EQ(e.getHeight(), 990);
        e.setEditorScale(1.0);
    }
    EXPECT_DOUBLE_EQ(zrui::loadEditorScale(file), 1.0);
    file.deleteFile();
}

// The lock is the user's too: remembered with the size, outside the state.
TEST(EditorScaleSettings, MixLockRememberedAcrossEditors)
{
    const auto file = zrui::editorSettingsFile();
    ASSERT_TRUE(file.getFullPathName().contains("zarn-editor")) << "the tests' own file, not the user's";
    file.deleteFile();

    ZarnProcessor p;
    juce::MemoryBlock stateBefore, stateAfter;
    p.getStateInformation(stateBefore);
    const auto lockOf = [](ZarnEditor& e) -> juce::Button& { return ZarnEditorTestPeer { e }.mixLock(); };

    // Each editor: the lock it opens with, and the lock it is closed with.
    const std::pair<bool, bool> editors[] { { false, true }, { true, true }, { true, false }, { false, false } };
    for (const auto& [opened, closed] : editors)
    {
        ZarnEditor e(p);
        auto& lock = lockOf(e);
        EXPECT_EQ(lock.getToggleState(), opened);
        if (closed != opened)
            click(lock);
    }
    p.getStateInformation(stateAfter);
    EXPECT_EQ(stateBefore, stateAfter);

    // A size change keeps the lock, and the lock's save keeps the size.
    ASSERT_TRUE(zrui::saveEditorSettings(file, 1.5, true));
    ASSERT_TRUE(zrui::saveEditorScale(file, 1.25));
    EXPECT_TRUE(zrui::loadMixLock(file));
    {
        ZarnEditor e(p);
        EXPECT_EQ(e.getWidth(), 1250);
        click(lockOf(e));
    }
    EXPECT_FALSE(zrui::loadMixLock(file));
    EXPECT_DOUBLE_EQ(zrui::loadEditorScale(file), 1.25);
    file.deleteFile();
}

TEST(EditorScaleSettings, MixLockIsOnOnlyWhenTheFileSaysSo)
{
    const juce::TemporaryFile temporary;
    const auto& file = temporary.getFile();
    const std::pair<const char*, bool> cases[] {
        { "<ZARN_EDITOR scale=\"1\" mixLock=\"on\"/>", true },
        { "<ZARN_EDITOR mixLock=\"off\"/>", false },
        { "<ZARN_EDITOR mixLock=\"1\"/>", false },
        { "<ZARN_EDITOR scale=\"1.5\"/>", false },
        { "<OTHER mixLock=\"on\"/>", false },
        { "not xml", false },
    };
    for (const auto& [text, locked] : cases)
    {
        ASSERT_TRUE(file.replaceWithText(text));
        EXPECT_EQ(zrui::loadMixLock(file), locked) << text;
    }
    file.deleteFile();
    EXPECT_FALSE(zrui::loadMixLock(file)) << "missing";
}

TEST(EditorScaleSettings, UnreadableFilesGiveTheDesignedSize)
{
    const juce::TemporaryFile temporary;
    const auto& file = temporary.getFile();
    const std::pair<const char*, double> cases[] {
        { "<ZARN_EDITOR scale=\"1.75\"/>", 1.75 },
        { "<ZARN_EDITOR scale=\"9\"/>", 2.0 },
        { "<ZARN_EDITOR scale=\"0.1\"/>", 0.5 },
        { "<ZARN_EDITOR scale=\"nan\"/>", 1.0 },
        { "<ZARN_EDITOR/>", 1.0 },
        { "<OTHER scale=\"1.5\"/>", 1.0 },
        { "not xml", 1.0 },
        { "", 1.0 },
    };
    for (const auto& [text, scale] : cases)
    {
        ASSERT_TRUE(file.replaceWithText(text));
        EXPECT_DOUBLE_EQ(zrui::loadEditorScale(file), scale) << text;
    }
    file.deleteFile();
    EXPECT_DOUBLE_EQ(zrui::loadEditorScale(file), 1.0) << "missing";

    // A file that cannot be written is reported, and nothing is left behind.
    const juce::TemporaryFile notAFolder;
    ASSERT_TRUE(notAFolder.getFile().replaceWithText("x"));
    const auto inside = notAFolder.getFile().getChildFile("editor.settings");
    EXPECT_FALSE(zrui::saveEditorScale(inside, 1.5));
    EXPECT_FALSE(inside.exists());

    EXPECT_TRUE(zrui::saveEditorScale(file, 1.25));
    EXPECT_DOUBLE_EQ(zrui::loadEditorScale(file), 1.25);
    // Only the settings file itself is left in its folder: no temporary file.
    const auto left
        = file.getParentDirectory().findChildFiles(juce::File::findFiles, false, "." + file.getFileName() + "*");
    EXPECT_TRUE(left.isEmpty()) << left.size() << " temporary files left beside " << file.getFileName();
}

// At 200 % the editor is drawn, not stretched: its panels sit at the scaled
// rectangles, and the title zone equals the title and subtitle drawn by the
// test through the same transform.
TEST_F(EditorTest, TwoHundredPercentIsDrawnAtTheScaledGeometry)
{
    editor->setEditorScale(2.0);
    const auto actual = snapshot(*editor);
    ASSERT_EQ(actual.getWidth(), 2000);
    ASSERT_EQ(actual.getHeight(), 1320);

    for (const auto& section : peer->sections())
    {
        const auto r = section.bounds * 2;
        EXPECT_TRUE(colourNear(actual.getPixelAt(r.getX() + 8, r.getCentreY()), kPanel)) << section.caption;
        EXPECT_TRUE(colourNear(actual.getPixelAt(r.getRight() - 10, r.getBottom() - 20), kPanel)) << section.caption;
    }
    for (const auto& p : { juce::Point<int> { 10, 10 }, { 14, 800 }, { 1000, 1306 }, { 1990, 400 } })
        EXPECT_TRUE(colourNear(actual.getPixelAt(p.x, p.y), kBg)) << "background at " << p.toString();

    juce::Image expected(juce::Image::ARGB, 2000, 1320, true);
    {
        juce::Graphics g(expected);
        g.addTransform(juce::AffineTransform::scale(2.0f));
        g.fillAll(kBg);
        g.setColour(kInk);
        g.setFont(testFont(26.0f, true));
        g.drawText("Zarn", juce::Rectangle<float>(16.0f, 10.0f, 90.0f, 30.0f), juce::Justification::left, true);
        g.setColour(kBlue);
        g.setFont(testFont(11.0f, false));
        g.drawText(utf8("lean algorithmic reverb  \xc2\xb7  8-line FDN"),
            juce::Rectangle<float>(88.0f, 21.0f, 220.0f, 14.0f), juce::Justification::left, true);
    }
    juce::Image background(juce::Image::ARGB, 2000, 1320, true);
    juce::Graphics(background).fillAll(kBg);
    ASSERT_GT(differingPixels(expected, background, { 32, 20, 180, 60 }), 400) << "the title has ink";

    EXPECT_EQ(differingPixels(actual, expected, { 0, 0, 628, 100 }), 0);

    // A 100 % picture stretched to the size is not what is drawn.
    editor->setEditorScale(1.0);
    const auto small = snapshot(*editor).rescaled(2000, 1320, juce::Graphics::mediumResamplingQuality);
    EXPECT_GT(differingPixels(small, expected, { 0, 0, 628, 100 }), 100) << "a stretched bitmap would differ";
}

//==============================================================================
// A/B slots and undo

const auto kCtrl = juce::ModifierKeys::commandModifier;
const juce::KeyPress kUndo('z', kCtrl, 'z');
const juce::KeyPress kRedo('z', kCtrl | juce::ModifierKeys::shiftModifier, 'Z');
const juce::KeyPress kRedoY('y', kCtrl, 'y');

// A knob drag as the mouse makes it: press, values while moving, release.
void dragKnob(zrui::Knob& k, std::initializer_list<double> values)
{
    const auto e = mouseEventFor(k.slider);
    juce::Component& asComponent = k.slider;
    asComponent.mouseDown(e);
    for (const double v : values)
        k.slider.setValue(v, juce::sendNotificationSync);
    asComponent.mouseUp(e);
}

// One notch of the mouse wheel over the knob, up, at `time`.
void wheelTick(zrui::Knob& k, juce::Time time)
{
    juce::MouseWheelDetails wheel {};
    wheel.deltaY = 0.1f;
    juce::Component& asComponent = k.slider;
    asComponent.mouseWheelMove(mouseEventFor(k.slider, time), wheel);
}

// Real values match to a few float steps: a parameter keeps its value as a
// real number set through a normalised one, and on a steep range (Pre-Delay)
// not every real float can be set again exactly.
::testing::AssertionResult sameValues(
    const std::map<std::string, float>& actual, const std::map<std::string, float>& expected)
{
    if (actual.size() != expected.size())
        return ::testing::AssertionFailure() << "different parameter sets";
    for (const auto& [id, value] : expected)
        if (std::abs(actual.at(id) - value) > 4e-6f * std::max(1.0f, std::abs(value)))
            return ::testing::AssertionFailure() << id << " is " << actual.at(id) << ", not " << value;
    return ::testing::AssertionSuccess();
}

std::map<std::string, float> valuesOf(ZarnProcessor& p)
{
    return zr::test::realValues(p);
}

TEST_F(EditorTest, ABSwitchKeepsEachSlotAndCopiesEitherWay)
{
    auto& ab = peer->abControls();
    EXPECT_TRUE(ab.slotA.getToggleState());
    EXPECT_FALSE(ab.slotB.getToggleState());

    // Each step: what is done, then decay, Output and the lit slot.
    const struct
    {
        const char* what;
        std::function<void()> action;
        float decay, output;
        bool onB;
    } steps[] {
        { "A: decay 3", [&] { setReal(processor, "decay", 3.0f); }, 3.0f, 0.0f, false },
        { "copy A to B", [&] { click(ab.copyAtoB); }, 3.0f, 0.0f, false },
        { "switch to B", [&] { click(ab.slotB); }, 3.0f, 0.0f, true },
        { "B: decay 7", [&] { setReal(processor, "decay", 7.0f); }, 7.0f, 0.0f, true },
        { "output -6 on B", [&] { setReal(processor, "output", -6.0f); }, 7.0f, -6.0f, true },
        { "switch to A", [&] { click(ab.slotA); }, 3.0f, -6.0f, false },
        { "switch to B", [&] { click(ab.slotB); }, 7.0f, -6.0f, true },
        { "B again changes nothing", [&] { click(ab.slotB); }, 7.0f, -6.0f, true },
        { "copy A to B, B active", [&] { click(ab.copyAtoB); }, 3.0f, -6.0f, true },
        { "B: decay 5", [&] { setReal(processor, "decay", 5.0f); }, 5.0f, -6.0f, true },
        { "copy B to A, A not active", [&] { click(ab.copyBtoA); }, 5.0f, -6.0f, true },
        { "switch to A", [&] { click(ab.slotA); }, 5.0f, -6.0f, false },
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.what);
        step.action();
        peer->tick();
        EXPECT_NEAR(realValue(processor, "decay"), step.decay, 1e-4f);
        EXPECT_NEAR(realValue(processor, "output"), step.output, 1e-4f) << "Output is never a slot's";
        EXPECT_EQ(ab.slotB.getToggleState(), step.onB);
        EXPECT_EQ(ab.slotA.getToggleState(), ! step.onB);
    }
}

// A slot brings back every parameter (but Output) and its program.
TEST_F(EditorTest, ABSwitchRestoresEveryParameterAndTheProgram)
{
    auto& ab = peer->abControls();
    peer->presetBox().setSelectedItemIndex(programNamed(processor, "Cathedral"), juce::sendNotificationSync);
    setReal(processor, "width", 0.4f);
    const auto onA = zr::test::realValues(processor);

    click(ab.slotB);
    peer->presetBox().setSelectedItemIndex(programNamed(processor, "Small Room"), juce::sendNotificationSync);
    click(peer->freezeButton());
    const auto onB = zr::test::realValues(processor);
    ASSERT_NE(onA, onB);

    click(ab.slotA);
    EXPECT_TRUE(sameValues(valuesOf(processor), onA));
    EXPECT_EQ(processor.getCurrentProgram(), programNamed(processor, "Cathedral"));
    click(ab.slotB);
    EXPECT_TRUE(sameValues(valuesOf(processor), onB));
    EXPECT_EQ(processor.getCurrentProgram(), programNamed(processor, "Small Room"));
}

TEST_F(EditorTest, AKnobDragIsOneUndoStep)
{
    auto& decay = peer->knob("Decay");
    auto* param = processor.apvts.getParameter("decay");
    setReal(processor, "decay", 2.345f); // a host's value, not a step
    const float before = param->getValue();

    dragKnob(decay, { 3.0, 4.0, 5.5 });
    const float after = param->getValue();
    EXPECT_NEAR(realValue(processor, "decay"), 5.5f, 1e-4f);
    EXPECT_EQ(processor.editSession.history.size(), 1u) << "the whole drag";

    // Each key, and the exact normalised value it leaves.
    const std::pair<const juce::KeyPress*, float> keys[] {
        { &kUndo, before },
        { &kUndo, before }, // nothing more to undo
        { &kRedo, after },
        { &kRedo, after },
        { &kUndo, before },
        { &kRedoY, after },
    };
    for (const auto& [key, want] : keys)
    {
        SCOPED_TRACE(key->getTextDescription());
        EXPECT_TRUE(editor->keyPressed(*key));
        EXPECT_EQ(param->getValue(), want);
        EXPECT_NEAR(decay.slider.getValue(), realValue(processor, "decay"), 1e-4) << "the knob follows";
    }
}

// A turn of the wheel is one step, as a drag is: ticks on one knob less than
// half a second apart. A pause, or a tick on another knob, starts the next
// step; each undo returns to the values before its step's first tick.
TEST_F(EditorTest, AWheelTurnIsOneUndoStep)
{
    struct Tick
    {
        const char* knob;
        int ms;
    };
    const struct
    {
        const char* what;
        std::vector<Tick> ticks;
        std::vector<size_t> stepStarts; // the ticks that begin a step
    } cases[] {
        { "ticks 100 ms apart", { { "Decay", 0 }, { "Decay", 100 }, { "Decay", 200 }, { "Decay", 300 } }, { 0 } },
        { "a pause of 600 ms", { { "Decay", 0 }, { "Decay", 100 }, { "Decay", 700 }, { "Decay", 800 } }, { 0, 2 } },
        { "499 ms is still the same turn", { { "Decay", 0 }, { "Decay", 499 } }, { 0 } },
        { "500 ms is not", { { "Decay", 0 }, { "Decay", 500 } }, { 0, 1 } },
        { "a tick on another knob", { { "Decay", 0 }, { "Size", 100 }, { "Decay", 200 } }, { 0, 1, 2 } },
    };
    // Every case at times of its own: a slider ignores a tick at the time of
    // its last one.
    juce::int64 caseStart = juce::Time(2026, 0, 5, 12, 0).toMilliseconds();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        caseStart += 60000;
        processor.editSession.history.clear();
        setReal(processor, "size", 0.5f);
        setReal(processor, "decay", 2.2f);

        std::vector<std::map<std::string, float>> beforeTick;
        for (const auto& tick : c.ticks)
        {
            beforeTick.push_back(valuesOf(processor));
            wheelTick(peer->knob(tick.knob), juce::Time(caseStart + tick.ms));
        }
        const auto turned = valuesOf(processor);
        ASSERT_FALSE(sameValues(turned, beforeTick.front())) << "the wheel moves the knob";
        EXPECT_EQ(processor.editSession.history.size(), c.stepStarts.size());

        for (auto start = c.stepStarts.rbegin(); start != c.stepStarts.rend(); ++start)
        {
            SCOPED_TRACE("undo to tick " + std::to_string(*start));
            ASSERT_TRUE(editor->keyPressed(kUndo));
            EXPECT_TRUE(sameValues(valuesOf(processor), beforeTick[*start]));
        }
        EXPECT_FALSE(processor.editSession.history.canUndo());
        while (processor.editSession.history.canRedo())
            editor->keyPressed(kRedo);
        EXPECT_TRUE(sameValues(valuesOf(processor), turned)) << "redone, the turn is back whole";
    }
}

// Between two ticks, anything else made a step of its own ends the turn: a
// tick after an undo, or after a drag of the same knob, is a new step.
TEST_F(EditorTest, AnEditBetweenTicksEndsTheWheelTurn)
{
    auto& decay = peer->knob("Decay");
    const juce::int64 t0 = juce::Time(2026, 0, 5, 13, 0).toMilliseconds();
    wheelTick(decay, juce::Time(t0));
    wheelTick(decay, juce::Time(t0 + 100));
    editor->keyPressed(kUndo);
    const auto undone = valuesOf(processor);
    wheelTick(decay, juce::Time(t0 + 200));
    EXPECT_EQ(processor.editSession.history.size(), 1u) << "the undone step is gone, a new one taken";
    editor->keyPressed(kUndo);
    EXPECT_TRUE(sameValues(valuesOf(processor), undone));

    dragKnob(decay, { 4.0 });
    const auto dragged = valuesOf(processor);
    wheelTick(decay, juce::Time(t0 + 300));
    EXPECT_EQ(processor.editSession.history.size(), 2u);
    editor->keyPressed(kUndo);
    EXPECT_TRUE(sameValues(valuesOf(processor), dragged)) << "the drag stays its own step";
}

// Every edit made in the editor is one step; what a host does is none.
TEST_F(EditorTest, OnlyTheEditorsOwnEditsBecomeSteps)
{
    const struct
    {
        const char* what;
        std::function<void()> action;
        size_t steps;
    } cases[] {
        { "a knob drag",
            [&] {
                dragKnob(peer->knob("Size"), { 0.2, 0.8 });
            },
            1 },
        { "an arrow key on a knob",
            [&] { peer->knob("Size").slider.keyPressed(juce::KeyPress(juce::KeyPress::upKey)); }, 1 },
        { "a wheel tick on a knob", [&] { wheelTick(peer->knob("Size"), juce::Time::getCurrentTime()); }, 1 },
        { "a mode button", [&] { click(peer->modeButton(4)); }, 1 },
        { "freeze", [&] { click(peer->freezeButton()); }, 1 },
        { "a preset from the box", [&] { peer->presetBox().setSelectedItemIndex(3, juce::sendNotificationSync); }, 1 },
        { ">", [&] { click(peer->nextButton()); }, 1 },
        { "switch to B", [&] { click(peer->abControls().slotB); }, 1 },
        { "a drag that ends where it began",
            [&] {
                dragKnob(peer->knob("Size"), { 0.9, 0.5 });
            },
            0 },
        { "host automation", [&] { setReal(processor, "decay", 6.0f); }, 0 },
        { "a host's gesture",
            [&]
            {
                auto* p = processor.apvts.getParameter("mix");
                p->beginChangeGesture();
                p->setValueNotifyingHost(0.9f);
                p->endChangeGesture();
            },
            0 },
        { "a host's program change", [&] { processor.setCurrentProgram(7); }, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        processor.editSession.history.clear();
        setReal(processor, "size", 0.5f);
        const auto values = valuesOf(processor);
        c.action();
        EXPECT_EQ(processor.editSession.history.size(), c.steps);
        if (c.steps == 0)
            continue;
        editor->keyPressed(kUndo);
        EXPECT_TRUE(sameValues(valuesOf(processor), values)) << "one undo takes it all back";
        EXPECT_FALSE(processor.editSession.history.canUndo());
        EXPECT_EQ(processor.editSession.ab.active, 0);
    }
}

TEST_F(EditorTest, UndoingAPresetRestoresEveryParameterAndRedoReappliesIt)
{
    setReal(processor, "decay", 3.3f);
    setReal(processor, "mix", 0.55f);
    setReal(processor, "gate", -40.0f);
    setReal(processor, "output", -3.0f);
    processor.currentProgram = 4;
    const auto before = zr::test::realValues(processor);

    peer->presetBox().setSelectedItemIndex(programNamed(processor, "Large Hall"), juce::sendNotificationSync);
    const auto after = zr::test::realValues(processor);
    EXPECT_NEAR(after.at("decay"), 4.5f, 1e-4f);

    editor->keyPressed(kUndo);
    EXPECT_TRUE(sameValues(valuesOf(processor), before));
    EXPECT_EQ(processor.getCurrentProgram(), 4);
    editor->keyPressed(kRedo);
    EXPECT_TRUE(sameValues(valuesOf(processor), after));
    EXPECT_EQ(processor.getCurrentProgram(), programNamed(processor, "Large Hall"));
}

// Undo of a switch makes the other slot active again with its values, so
// switching afterwards still finds each slot as it was.
TEST_F(EditorTest, UndoingAnABSwitchReturnsToTheOtherSlot)
{
    auto& ab = peer->abControls();
    setReal(processor, "decay", 3.0f);
    click(ab.slotB);
    dragKnob(peer->knob("Decay"), { 7.0 });
    click(ab.slotA);
    ASSERT_NEAR(realValue(processor, "decay"), 3.0f, 1e-4f);

    const struct
    {
        const juce::KeyPress* key;
        float decay;
        bool onB;
    } keys[] {
        { &kUndo, 7.0f, true }, // the switch to A
        { &kUndo, 3.0f, true }, // the drag on B
        { &kUndo, 3.0f, false }, // the switch to B
        { &kRedo, 3.0f, true },
        { &kRedo, 7.0f, true },
        { &kRedo, 3.0f, false },
    };
    for (const auto& k : keys)
    {
        SCOPED_TRACE(k.key->getTextDescription());
        editor->keyPressed(*k.key);
        EXPECT_NEAR(realValue(processor, "decay"), k.decay, 1e-4f);
        EXPECT_EQ(ab.slotB.getToggleState(), k.onB);
    }
    click(ab.slotB);
    EXPECT_NEAR(realValue(processor, "decay"), 7.0f, 1e-4f) << "B kept its drag";
}

// Slots and history are the editor's session: the state block is the same
// bytes as a fresh processor's with the same values, and outlives a closed
// editor without being saved.
TEST_F(EditorTest, ABAndUndoLeaveTheStateBlockAlone)
{
    juce::MemoryBlock before, after;
    processor.getStateInformation(before);

    auto& ab = peer->abControls();
    click(ab.copyAtoB);
    click(ab.slotB);
    dragKnob(peer->knob("Decay"), { 8.0 });
    click(ab.slotA);
    dragKnob(peer->knob("Mix"), { 0.9 });
    editor->keyPressed(kUndo);
    ASSERT_GT(processor.editSession.history.size(), 0u);
    processor.getStateInformation(after);
    EXPECT_EQ(before, after);

    // A new editor of the same instance finds B where it was left.
    editor.reset();
    ZarnEditor second(processor);
    ZarnEditorTestPeer secondPeer { second };
    click(secondPeer.abControls().slotB);
    EXPECT_NEAR(realValue(processor, "decay"), 8.0f, 1e-4f);

    ZarnProcessor fresh;
    setReal(fresh, "decay", 8.0f);
    juce::MemoryBlock mine, theirs;
    processor.getStateInformation(mine);
    fresh.getStateInformation(theirs);
    EXPECT_EQ(mine, theirs);
}

//==============================================================================
// Keyboard and screen readers

TEST_F(EditorTest, EveryControlHasATitleAValueAndAPlaceInTheFocusOrder)
{
    const struct
    {
        juce::Component* component;
        const char* title;
        const char* value; // nullptr: a control without a value text
    } order[] {
        { &peer->prevButton(), "Previous preset", nullptr },
        { &peer->presetBox(), "Preset", nullptr },
        { &peer->nextButton(), "Next preset", nullptr },
        { &peer->abControls().slotA, "Slot A", nullptr },
        { &peer->abControls().slotB, "Slot B", nullptr },
        { &peer->abControls().copyAtoB, "Copy A to B", nullptr },
        { &peer->abControls().copyBtoA, "Copy B to A", nullptr },
        { &peer->modeButton(0), "Room mode", nullptr },
        { &peer->modeButton(1), "Chamber mode", nullptr },
        { &peer->modeButton(2), "Hall mode", nullptr },
        { &peer->modeButton(3), "Cathedral mode", nullptr },
        { &peer->modeButton(4), "Plate mode", nullptr },
        { &peer->modeButton(5), "Cloud mode", nullptr },
        { &peer->freezeButton(), "Freeze", nullptr },
        { &peer->knob("Size").slider, "Size", "50%" },
        { &peer->knob("Decay").slider, "Decay", "2.20 s" },
        { &peer->knob("Pre-Delay").slider, "Pre-Delay", "20 ms" },
        { &peer->knob("Diffusion").slider, "Diffusion", "70%" },
        { &peer->knob("Early").slider, "Early", "30%" },
        { &peer->knob("HF Decay").slider, "HF Decay", "x0.45" },
        { &peer->knob("Bass Decay").slider, "Bass Decay", "x1.10" },
        { &peer->knob("Low Cut").slider, "Low Cut", "80 Hz" },
        { &peer->knob("High Cut").slider, "High Cut", "12.0 kHz" },
        { &peer->knob("Depth").slider, "Depth", "30%" },
        { &peer->knob("Rate").slider, "Rate", "0.60 Hz" },
        { &peer->knob("Width").slider, "Width", "100%" },
        { &peer->knob("Ducking").slider, "Ducking", "0%" },
        { &peer->knob("Gate").slider, "Gate", "Off" },
        { &peer->knob("Mix").slider, "Mix", "30%" },
        { &peer->mixLock(), "Mix lock", nullptr },
        { &peer->knob("Output").slider, "Output", "0.0 dB" },
    };

    auto traverser = peer->content().createKeyboardFocusTraverser();
    ASSERT_NE(traverser, nullptr);
    // Each knob's value box (where a value is typed) follows its knob.
    std::vector<juce::Component*> focusable;
    for (auto* c : traverser->getAllComponents(&peer->content()))
    {
        // The A/B buttons sit in a row of their own, which takes no focus.
        if (c->getParentComponent() == &peer->content() || c->getParentComponent() == &peer->abControls())
            focusable.push_back(c);
        else
            EXPECT_TRUE(dynamic_cast<juce::Label*>(c) != nullptr && focusable.back() == c->getParentComponent())
                << "only a knob's own value box joins the order";
    }
    ASSERT_EQ(focusable.size(), std::size(order));
    for (size_t i = 0; i < std::size(order); ++i)
    {
        const auto& c = order[i];
        SCOPED_TRACE(c.title);
        EXPECT_EQ(focusable[i], c.component) << "place " << i;
        EXPECT_TRUE(c.component->getWantsKeyboardFocus());
        // Headless there is no window, so JUCE builds no accessibility
        // handler; it takes the title from the component and a slider's
        // value from its value text, which is what is checked here.
        EXPECT_TRUE(c.component->isAccessible());
        EXPECT_EQ(c.component->getTitle(), c.title);
        if (c.value != nullptr)
        {
            auto* slider = dynamic_cast<juce::Slider*>(c.component);
            ASSERT_NE(slider, nullptr);
            EXPECT_EQ(slider->getTextFromValue(slider->getValue()), c.value);
        }
    }
}

TEST_F(EditorTest, ArrowKeysMoveAKnobByAHundredthOrAThousandthWithShift)
{
    const auto shift = juce::ModifierKeys::shiftModifier;
    const struct
    {
        const char* caption;
        const char* paramId;
        juce::KeyPress key;
        float from, by; // normalised
    } cases[] {
        { "Decay", "decay", juce::KeyPress(juce::KeyPress::upKey), 0.5f, 0.01f },
        { "Decay", "decay", juce::KeyPress(juce::KeyPress::rightKey), 0.5f, 0.01f },
        { "Decay", "decay", juce::KeyPress(juce::KeyPress::downKey), 0.5f, -0.01f },
        { "Low Cut", "lowCut", juce::KeyPress(juce::KeyPress::leftKey), 0.5f, -0.01f },
        { "Low Cut", "lowCut", juce::KeyPress(juce::KeyPress::upKey, shift, 0), 0.5f, 0.001f },
        { "Mix", "mix", juce::KeyPress(juce::KeyPress::downKey, shift, 0), 0.3f, -0.001f },
        { "Mix", "mix", juce::KeyPress(juce::KeyPress::upKey), 1.0f, 0.0f }, // held at the end
        { "Output", "output", juce::KeyPress(juce::KeyPress::downKey), 0.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.caption << " " << c.key.getTextDescription());
        auto* param = processor.apvts.getParameter(c.paramId);
        param->setValueNotifyingHost(c.from);
        const float start = param->getValue();
        HostLog log(processor);
        EXPECT_TRUE(peer->knob(c.caption).slider.keyPressed(c.key));
        EXPECT_NEAR(param->getValue(), start + c.by, 1e-5f);
        // Reported to the host as one gesture.
        ASSERT_GE(log.events.size(), 2u);
        EXPECT_EQ(log.events.front().rfind("begin ", 0), 0u);
        EXPECT_EQ(log.events.back().rfind("end ", 0), 0u);
    }

    // Other keys, and Ctrl with an arrow, are left to the editor and the host.
    auto& slider = peer->knob("Decay").slider;
    EXPECT_FALSE(slider.keyPressed(juce::KeyPress('a')));
    EXPECT_FALSE(slider.keyPressed(juce::KeyPress(juce::KeyPress::upKey, juce::ModifierKeys::commandModifier, 0)));
}

//==============================================================================
// Pixels of the editor

TEST_F(EditorTest, FramePaintsBackgroundPanelsAndMeters)
{
    const struct
    {
        float level;
        float barLength;
    } cases[] { { 0.0f, 0.0f }, { 0.5f, 39.0f }, { 2.0f, 78.0f }, { -0.5f, 0.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.level);
        processor.inputPeak = c.level;
        processor.wetPeak = c.level;
        const auto image = snapshot(*editor);

        for (const auto& p : { juce::Point<int> { 5, 5 }, { 7, 400 }, { 500, 653 }, { 995, 200 }, { 700, 30 } })
            EXPECT_TRUE(colourNear(image.getPixelAt(p.x, p.y), kBg)) << "background at " << p.toString();

        for (const auto& section : peer->sections())
        {
            const auto& r = section.bounds;
            EXPECT_TRUE(colourNear(image.getPixelAt(r.getX() + 4, r.getCentreY()), kPanel)) << section.caption;
            EXPECT_TRUE(colourNear(image.getPixelAt(r.getRight() - 5, r.getBottom() - 10), kPanel)) << section.caption;
        }

        // Sample the middle row of each meter away from its rounded ends.
        const juce::Colour inputBar = kDim.overlaidWith(kInk.withAlpha(0.7f));
        for (const int offset : { 4, 30, 50, 73 })
        {
            const bool onBar = static_cast<float>(offset) + 1.0f <= c.barLength - 2.5f;
            EXPECT_TRUE(colourNear(image.getPixelAt(906 + offset, 20), onBar ? inputBar : kDim, 2))
                << "input meter at +" << offset;
            EXPECT_TRUE(colourNear(image.getPixelAt(906 + offset, 32), onBar ? kBlue : kDim))
                << "wet meter at +" << offset;
        }
        EXPECT_TRUE(colourNear(image.getPixelAt(988, 20), kBg)) << "the input bar stays in its trough";
        EXPECT_TRUE(colourNear(image.getPixelAt(988, 32), kBg)) << "the wet bar stays in its trough";
    }
}

// The pixel of a caption box that stands out most from the panel: the core of
// a glyph stroke, drawn in the caption's colour.
juce::Colour strongestInk(const juce::Image& image, Rect box)
{
    juce::Colour best = kPanel;
    int bestDistance = -1;
    for (int y = box.getY(); y < box.getBottom(); ++y)
        for (int x = box.getX(); x < box.getRight(); ++x)
        {
            const auto c = image.getPixelAt(x, y);
            const int d = std::abs(c.getRed() - kPanel.getRed()) + std::abs(c.getGreen() - kPanel.getGreen())
                + std::abs(c.getBlue() - kPanel.getBlue());
            if (d > bestDistance)
            {
                bestDistance = d;
                best = c;
            }
        }
    return best;
}

TEST_F(EditorTest, OutputSectionIsDrawnWarmAndTheRestBlue)
{
    const auto image = snapshot(*editor);

    for (const auto& section : peer->sections())
    {
        const auto& r = section.bounds;
        const juce::Colour want = section.caption == "OUTPUT" ? kWarm : kBlue;
        EXPECT_TRUE(colourNear(strongestInk(image, { r.getX() + 12, r.getY() + 6, r.getWidth() - 24, 14 }), want, 12))
            << section.caption << " caption";
    }

    // At nine o'clock a knob shows its value arc once the value is past a
    // fifth of the travel, otherwise the track.
    const std::pair<const char*, juce::Colour> arcs[] {
        { "Size", kBlue },
        { "Decay", kBlue },
        { "Pre-Delay", kBlue },
        { "Diffusion", kBlue },
        { "Early", kBlue },
        { "HF Decay", kBlue },
        { "Bass Decay", kBlue },
        { "Low Cut", kBlue },
        { "High Cut", kBlue },
        { "Depth", kBlue },
        { "Rate", kBlue },
        { "Width", kBlue },
        { "Ducking", kDim },
        { "Gate", kDim },
        { "Mix", kWarm },
        { "Output", kWarm },
    };
    for (const auto& [caption, colour] : arcs)
    {
        auto& slider = peer->knob(caption).slider;
        const auto face = slider.getLookAndFeel().getSliderLayout(slider).sliderBounds.toFloat().reduced(3.0f);
        const float radius = std::min(face.getWidth(), face.getHeight()) / 2.0f;
        const float arcRadius = radius - std::max(radius * 0.09f, 2.0f);
        const auto pos = slider.getPosition().toFloat() + face.getCentre() - juce::Point<float>(arcRadius, 0.0f);
        EXPECT_TRUE(colourNear(image.getPixelAt(static_cast<int>(pos.x), static_cast<int>(pos.y)), colour, 1))
            << caption;
    }
}

TEST_F(EditorTest, SelectedModeButtonIsSolidBlue)
{
    for (const float mode : { 2.0f, 5.0f, 0.0f })
    {
        SCOPED_TRACE(mode);
        setReal(processor, "mode", mode);
        peer->tick();
        const auto image = snapshot(*editor);

        for (int i = 0; i < peer->numModeButtons(); ++i)
        {
            const auto b = peer->modeButton(i).getBounds();
            const bool selected = i == static_cast<int>(mode);
            // Inside the fill, clear of the caption.
            EXPECT_TRUE(colourNear(image.getPixelAt(b.getX() + 5, b.getCentreY()), selected ? kBlue : kPanel2)) << i;
            if (selected) // no outline: the fill runs to 1 pixel from the edge
            {
                EXPECT_TRUE(colourNear(image.getPixelAt(b.getX() + 1, b.getCentreY()), kBlue));
                EXPECT_TRUE(colourNear(image.getPixelAt(b.getRight() - 2, b.getCentreY()), kBlue));
            }
        }
    }
}

//==============================================================================
// User presets in the preset box

class EditorUserPresetTest : public EditorTest
{
protected:
    void SetUp() override
    {
        folder = zr::userPresetFolder();
        ASSERT_TRUE(juce::File(folder).createDirectory());
        auto values = zr::defaultPresetValues();
        values[zr::kMode] = 4.0f;
        values[zr::kDecay] = 7.5f;
        values[zr::kMix] = 0.9f;
        values[zr::kOutput] = 9.0f;
        mine = values;
        ASSERT_TRUE(zr::savePreset(folder, "Mine", mine, false).ok);
        ASSERT_TRUE(juce::File(zr::presetPath(folder, "Broken")).replaceWithText("zarn-preset 1.0\nsize = 1\n"));
        EditorTest::SetUp();
    }

    void TearDown() override
    {
        EditorTest::TearDown();
        juce::File(folder).deleteRecursively();
    }

    int mineId() { return peer->userPresetBox().userIdOf("Mine"); }

    std::string folder;
    zr::PresetValues mine {};
};

// Factory programs first, the user's after them, each under a heading; an
// unusable file greyed out with its reason; then the commands, those that
// act on the active user preset only while there is one.
TEST_F(EditorUserPresetTest, MenuListsFactoryThenUserThenCommands)
{
    const juce::String dots = juce::CharPointer_UTF8("\xe2\x80\xa6");
    auto listMenu = [&]
    {
        std::vector<std::string> rows;
        const auto menu = peer->userPresetBox().buildMenu();
        for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        {
            const auto& item = it.getItem();
            if (item.isSeparator)
                rows.push_back("----");
            else if (item.isSectionHeader)
                rows.push_back("[" + item.text.toStdString() + "]");
            else
                rows.push_back(
                    item.text.toStdString() + (item.isEnabled ? "" : " (off)") + (item.isTicked ? " *" : ""));
        }
        return rows;
    };

    peer->tick();
    auto rows = listMenu();
    ASSERT_EQ(rows.size(), 30u);
    EXPECT_EQ(rows[0], "[Factory]");
    EXPECT_EQ(rows[1], "Default Hall *");
    EXPECT_EQ(rows[20], "Freeze Canvas");
    const std::vector<std::string> rest(rows.begin() + 21, rows.end());
    EXPECT_EQ(rest,
        (std::vector<std::string> { "[User]", "Broken  (the file is cut short (no \"end\" line)) (off)", "Mine", "----",
            ("Save preset" + dots).toStdString(), ("Rename" + dots + " (off)").toStdString(),
            ("Delete" + dots + " (off)").toStdString(), ("Import" + dots).toStdString(),
            ("Export" + dots + " (off)").toStdString() }));

    peer->userPresetBox().setSelectedId(mineId(), juce::sendNotificationSync);
    peer->tick();
    rows = listMenu();
    EXPECT_EQ(rows[1], "Default Hall");
    EXPECT_EQ(rows[23], "Mine *");
    EXPECT_EQ(rows[26], ("Rename" + dots).toStdString());
    EXPECT_EQ(rows[27], ("Delete" + dots).toStdString());
    EXPECT_EQ(rows[29], ("Export" + dots).toStdString());
}

// Choosing a user preset is one undo step; it keeps Output (and Mix under
// the lock); the refresh keeps showing its name; a factory program ends it.
TEST_F(EditorUserPresetTest, ChoosingAUserPresetIsOneStepAndStaysShown)
{
    setReal(processor, "output", -5.0f);
    setReal(processor, "mix", 0.2f);
    processor.setCurrentProgram(8);
    setReal(processor, "mix", 0.2f);
    peer->tick();
    const auto before = zr::test::realValues(processor);

    for (const bool locked : { false, true })
    {
        SCOPED_TRACE(locked);
        if (peer->mixLock().getToggleState() != locked)
            click(peer->mixLock());
        auto& box = peer->userPresetBox();
        box.setSelectedId(mineId(), juce::sendNotificationSync);
        EXPECT_EQ(processor.userPreset, "Mine");
        EXPECT_EQ(processor.getCurrentProgram(), 8);
        EXPECT_FLOAT_EQ(realValue(processor, "decay"), 7.5f);
        EXPECT_EQ(realValue(processor, "mode"), 4.0f);
        EXPECT_EQ(realValue(processor, "output"), -5.0f);
        EXPECT_EQ(realValue(processor, "mix"), locked ? 0.2f : 0.9f);
        for (int i = 0; i < 5; ++i)
            peer->tick();
        EXPECT_EQ(box.getText(), "Mine") << "the refresh must not snap back to the factory program";

        ASSERT_TRUE(editor->keyPressed(kUndo));
        EXPECT_TRUE(processor.userPreset.isEmpty());
        EXPECT_EQ(zr::test::realValues(processor), before);
        peer->tick();
        EXPECT_EQ(box.getText(), "Concert Hall");
        ASSERT_TRUE(editor->keyPressed(kRedo));
        EXPECT_EQ(processor.userPreset, "Mine");
        peer->tick();
        EXPECT_EQ(box.getText(), "Mine");

        // A factory program from the box ends it, even the one last chosen.
        box.setSelectedItemIndex(8, juce::sendNotificationSync);
        EXPECT_TRUE(processor.userPreset.isEmpty());
        EXPECT_FLOAT_EQ(realValue(processor, "decay"), 2.6f);
        peer->tick();
        EXPECT_EQ(box.getText(), "Concert Hall");
        setReal(processor, "mix", 0.2f);
    }
}

// "<" and ">" run through the factory programs and then the usable user
// presets, as one ring.
TEST_F(EditorUserPresetTest, StepButtonsRunThroughBothLists)
{
    processor.setCurrentProgram(19);
    click(peer->nextButton());
    EXPECT_EQ(processor.userPreset, "Mine");
    click(peer->nextButton());
    EXPECT_TRUE(processor.userPreset.isEmpty());
    EXPECT_EQ(processor.getCurrentProgram(), 0);
    click(peer->prevButton());
    EXPECT_EQ(processor.userPreset, "Mine");
    click(peer->prevButton());
    EXPECT_EQ(processor.getCurrentProgram(), 19);
    EXPECT_TRUE(processor.userPreset.isEmpty());
}

// A session that names a preset this machine does not have still shows the
// name; a restored session without one shows the factory program.
TEST_F(EditorUserPresetTest, RestoredSessionShowsItsUserPreset)
{
    ZarnProcessor other;
    other.setCurrentProgram(3);
    other.applyUserPreset("Elsewhere", mine, false);
    juce::MemoryBlock named, plain;
    other.getStateInformation(named);
    other.setCurrentProgram(3);
    other.getStateInformation(plain);

    processor.setStateInformation(named.getData(), static_cast<int>(named.getSize()));
    peer->tick();
    EXPECT_EQ(peer->presetBox().getText(), "Elsewhere");
    EXPECT_EQ(peer->presetBox().getSelectedId(), 0);
    processor.setStateInformation(plain.getData(), static_cast<int>(plain.getSize()));
    peer->tick();
    EXPECT_EQ(peer->presetBox().getText(), "Drum Room");
}

// Save, rename and delete from the menu's dialogs: the files change, the box
// follows, and replacing a preset waits for a confirmation.
TEST_F(EditorUserPresetTest, SaveRenameDeleteFollowTheFolder)
{
    using Command = zrui::PresetBox::Command;
    std::vector<std::string> asked;
    processor.setCurrentProgram(11);
    peer->answerDialogs(asked, { 1 }, "Cloudy");
    peer->runCommand(Command::save);
    EXPECT_EQ(asked, std::vector<std::string> { "Save preset" });
    EXPECT_EQ(processor.userPreset, "Cloudy");
    const auto saved = zr::readPresetFile(zr::presetPath(folder, "Cloudy"));
    ASSERT_TRUE(saved.usable) << saved.reason;
    EXPECT_EQ(saved.values[zr::kDecay], realValue(processor, "decay"));
    peer->tick();
    EXPECT_EQ(peer->presetBox().getText(), "Cloudy");

    // Onto an existing name: nothing is written unless the user agrees.
    const auto minePath = juce::File(zr::presetPath(folder, "Mine"));
    const auto mineBytes = minePath.loadFileAsString();
    asked.clear();
    peer->answerDialogs(asked, { 1, 0 }, "Mine"); // the name is given, the replacement declined
    peer->runCommand(Command::save);
    EXPECT_EQ(asked, (std::vector<std::string> { "Save preset", "Replace preset" }));
    EXPECT_EQ(minePath.loadFileAsString(), mineBytes);
    EXPECT_EQ(processor.userPreset, "Cloudy");

    // A name that cannot be a file name is refused, with the reason.
    asked.clear();
    peer->answerDialogs(asked, { 1, 0 }, "a/b");
    peer->runCommand(Command::save);
    EXPECT_EQ(asked, (std::vector<std::string> { "Save preset", "Preset not saved" }));
    EXPECT_EQ(juce::File(folder).getNumberOfChildFiles(juce::File::findFilesAndDirectories), 3);

    asked.clear();
    peer->answerDialogs(asked, { 1 }, "Cloud Nine");
    peer->runCommand(Command::rename);
    EXPECT_EQ(asked, std::vector<std::string> { "Rename preset" });
    EXPECT_EQ(processor.userPreset, "Cloud Nine");
    EXPECT_FALSE(juce::File(zr::presetPath(folder, "Cloudy")).exists());
    EXPECT_TRUE(juce::File(zr::presetPath(folder, "Cloud Nine")).exists());
    peer->tick();
    EXPECT_EQ(peer->presetBox().getText(), "Cloud Nine");

    // Agreeing to replace: "Mine" now holds these settings.
    asked.clear();
    peer->answerDialogs(asked, { 1, 1 }, "Mine");
    peer->runCommand(Command::save);
    EXPECT_EQ(asked, (std::vector<std::string> { "Save preset", "Replace preset" }));
    EXPECT_NE(minePath.loadFileAsString(), mineBytes);
    EXPECT_EQ(processor.userPreset, "Mine");

    asked.clear();
    peer->answerDialogs(asked, { 1 });
    peer->runCommand(Command::remove);
    EXPECT_EQ(asked, std::vector<std::string> { "Delete preset" });
    EXPECT_FALSE(minePath.exists());
    EXPECT_TRUE(processor.userPreset.isEmpty());
    peer->tick();
    EXPECT_EQ(peer->presetBox().getText(), "Ambient Cloud");
}

// Import takes a usable file in under its own name (asking before it
// replaces one); a damaged file is refused with a message. Export writes the
// active preset's file where the user chose.
TEST_F(EditorUserPresetTest, ImportAndExport)
{
    std::vector<std::string> asked;
    peer->answerDialogs(asked, { 0 });
    const auto outside = juce::File::createTempFile("zarn-import");
    ASSERT_TRUE(outside.createDirectory());
    const auto shared = outside.getChildFile("Shared Hall.zarnpreset");
    const auto text = "# from a friend\n" + zr::formatPreset(mine);
    ASSERT_TRUE(shared.replaceWithText(text, false, false, "\n"));

    peer->importFile(shared);
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(juce::File(zr::presetPath(folder, "Shared Hall")).loadFileAsString().toStdString(), text);
    EXPECT_NE(peer->userPresetBox().userIdOf("Shared Hall"), 0) << "listed at once";
    peer->importFile(shared);
    EXPECT_EQ(asked, std::vector<std::string> { "Replace preset" });

    asked.clear();
    const auto damaged = outside.getChildFile("Damaged.zarnpreset");
    ASSERT_TRUE(damaged.replaceWithText(text.substr(0, 60), false, false, "\n"));
    peer->importFile(damaged);
    EXPECT_EQ(asked, std::vector<std::string> { "Preset not imported" });
    EXPECT_FALSE(juce::File(zr::presetPath(folder, "Damaged")).exists());

    peer->userPresetBox().setSelectedId(mineId(), juce::sendNotificationSync);
    const auto exported = outside.getChildFile("out.zarnpreset");
    peer->exportTo(exported);
    EXPECT_EQ(exported.loadFileAsString(), juce::File(zr::presetPath(folder, "Mine")).loadFileAsString());
    asked.clear();
    peer->exportTo(outside.getChildFile("no/such/folder.zarnpreset"));
    EXPECT_EQ(asked, std::vector<std::string> { "Preset not exported" });
    outside.deleteRecursively();
}

} // namespace
