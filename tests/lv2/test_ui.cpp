// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The LV2 UI through lv2ui_descriptor, with a fake host: a real X11 parent
// window (the suite runs under Xvfb), a URID map, the write function and
// ui:touch and ui:resize captured. JUCE is not initialised here: the UI
// instances do that themselves.
#include "Ui.h"
#include "UserPresets.h"
#include "x11_window.h"

#include <lv2/atom/atom.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

// The editor's preset box, reached as a user reaches it.
struct ZarnEditorTestPeer
{
    // Held by reference, so a peer must not outlive the UI handle whose editor it reaches; the
    // tests build one per use or per test scope.
    ZarnEditor& editor;
    zrui::PresetBox& presetBox() { return editor.presetBox; }
    // Called after a preset file is saved, so that the box's user entries include it before
    // userIdOf looks it up.
    void rescan() { editor.presetMenu.rescan(); }
};

namespace
{

using namespace zr::lv2;

// One call to the UI's write function. Format 0 means a plain float control value; any other
// format is a mapped URID for an atom transfer.
struct Write
{
    std::uint32_t port, format;
    std::vector<std::uint8_t> data;
    // Only meaningful for format 0 writes, whose data is one float; memcpy avoids reading through
    // a misaligned or type-punned pointer.
    float value() const
    {
        float v = 0.0f;
        std::memcpy(&v, data.data(), sizeof v);
        return v;
    }
};

// State of the fake host, shared by all feature callbacks through their handle pointer; tests act
// on the UI, then inspect these vectors.
struct Host
{
    std::map<std::string, LV2_URID> urids;
    std::vector<Write> writes;
    std::vector<std::pair<std::uint32_t, bool>> touches;
    std::vector<std::pair<int, int>> sizes;

    // emplace inserts only a new URI, with id size + 1, so ids count up from 1 and 0 is never
    // handed out. For example "a" gets 1, "b" gets 2, and "a" again returns 1.
    LV2_URID map(const char* uri)
    {
        auto [it, added] = urids.emplace(uri, static_cast<LV2_URID>(urids.size() + 1));
        return it->second;
    }

    // Control-port writes only: those with format 0.
    std::vector<Write> floatWrites() const
    {
        std::vector<Write> found;
        for (const auto& w : writes)
            if (w.format == 0)
                found.push_back(w);
        return found;
    }
    // Atom writes only: every write whose format is non-zero.
    std::vector<Write> messages() const
    {
        std::vector<Write> found;
        for (const auto& w : writes)
            if (w.format != 0)
                found.push_back(w);
        return found;
    }
};

// One message as (kind, property, value): "Get" or "Set", the property's
// URI, the value as text; checks the atom is what the plug-in expects.
struct Message
{
    // kind is "?" for any other object type, property stays empty unless it is a URID atom, and
    // value stays empty unless it is an Int or a String.
    std::string kind, property, value;
};

class UiTest : public ::testing::Test
{
protected:
    // One X display for the whole suite; every test's parent window and UIs live on it.
    static void SetUpTestSuite() { ASSERT_TRUE(zr::test::openDisplay()) << "no X display: run under xvfb-run"; }
    static void TearDownTestSuite() { zr::test::closeDisplay(); }

    void SetUp() override
    {
        // Each test starts at the designed size: an editor that closes keeps
        // its scale in the settings file for the next one.
        std::remove(std::getenv("ZARN_SETTINGS_FILE"));
        // A parent larger than the editor's designed 1000 x 660 size, so each UI is embedded as a
        // child of this window.
        parent = zr::test::createWindow(1200, 900);
    }
    // close erases the handle from open, so the loop ends; UIs go in reverse order of opening and
    // before their parent window.
    void TearDown() override
    {
        while (! open.empty())
            close(open.back());
        zr::test::destroyWindow(parent);
    }

    // A UI with the host's features; `scale` > 0 gives the host's display
    // scale as an option.
    LV2UI_Handle instantiate(bool withMap = true, float scale = 0.0f)
    {
        // Rebuilt on each call because a test may open two UIs. featureList holds pointers into
        // features, so it is filled only after every push_back is done, when features can no
        // longer reallocate.
        features.clear();
        featureList.clear();
        options.clear();
        if (scale > 0.0f)
        {
            // The option points at this member, so the value must stay in the fixture for as long
            // as the UI may read it.
            scaleFactor = scale;
            options.push_back({ LV2_OPTIONS_INSTANCE, 0, host.map(LV2_UI__scaleFactor), sizeof(float),
                host.map(LV2_ATOM__Float), &scaleFactor });
            // An all-zero entry terminates the options array; options is complete before its
            // data() pointer is stored in the feature.
            options.push_back({ LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr });
            features.push_back({ LV2_OPTIONS__options, options.data() });
        }
        // The X11 window id travels as the pointer value of ui:parent.
        features.push_back({ LV2_UI__parent, reinterpret_cast<void*>(parent) });
        if (withMap)
            features.push_back({ LV2_URID__map, &mapFeature });
        features.push_back({ LV2_UI__touch, &touchFeature });
        features.push_back({ LV2_UI__resize, &resizeFeature });
        for (auto& f : features)
            featureList.push_back(&f);
        featureList.push_back(nullptr);
        // The library exposes only descriptor 0; the last test checks that index 1 gives null.
        const auto* d = lv2ui_descriptor(0);
        LV2UI_Widget widget = nullptr;
        // The host goes in as the controller, so writeFunction can recover it from the first
        // argument.
        auto handle = d->instantiate(d, kUri, "/nowhere/", &UiTest::writeFunction, &host, &widget, featureList.data());
        // A failed instantiation is not recorded, so TearDown never cleans up a null handle.
        if (handle != nullptr)
        {
            EXPECT_NE(widget, nullptr);
            open.push_back(handle);
        }
        return handle;
    }

    // The handle must be in open; cleanup runs first, then its record is dropped.
    void close(LV2UI_Handle handle)
    {
        lv2ui_descriptor(0)->cleanup(handle);
        open.erase(std::find(open.begin(), open.end(), handle));
    }

    static Ui& ui(LV2UI_Handle handle) { return *static_cast<Ui*>(handle); }

    // Looked up on each call. The idle callback must return 0, which means the UI is still open.
    void idle(LV2UI_Handle handle)
    {
        const auto* idleInterface
            = static_cast<const LV2UI_Idle_Interface*>(lv2ui_descriptor(0)->extension_data(LV2_UI__idleInterface));
        ASSERT_NE(idleInterface, nullptr);
        EXPECT_EQ(idleInterface->idle(handle), 0);
    }

    // Idle calls until `done` (the editor's timer runs every 33 ms), for at most two seconds.
    template <typename Done>
    bool idleUntil(LV2UI_Handle handle, Done done)
    {
        // 200 rounds of about 10 ms, roughly two seconds. The final call to done() lets a success
        // on the last round count.
        for (int i = 0; i < 200 && ! done(); ++i)
        {
            idle(handle);
            juce::Thread::sleep(10);
        }
        return done();
    }

    // A host's control value: format 0 with one float of payload, like the host sends for a
    // control port.
    void portEvent(LV2UI_Handle handle, std::uint32_t port, float value)
    {
        lv2ui_descriptor(0)->port_event(handle, port, sizeof value, 0, &value);
    }

    // Linear search over the host's map; "?" for an id that was never mapped.
    std::string unmap(LV2_URID id) const
    {
        for (const auto& [uri, urid] : host.urids)
            if (urid == id)
                return uri;
        return "?";
    }

    // Checks that the write went to the control port as an eventTransfer and that its byte count
    // is exactly the atom header plus its body, then decodes the patch object.
    Message read(const Write& w)
    {
        Message m;
        EXPECT_EQ(w.port, kControl);
        EXPECT_EQ(w.format, host.map(LV2_ATOM__eventTransfer));
        const auto* atom = reinterpret_cast<const LV2_Atom*>(w.data.data());
        EXPECT_EQ(w.data.size(), sizeof(LV2_Atom) + atom->size);
        EXPECT_EQ(atom->type, host.map(LV2_ATOM__Object));
        const auto* object = reinterpret_cast<const LV2_Atom_Object*>(atom);
        m.kind = unmap(object->body.otype) == LV2_PATCH__Get ? "Get"
            : unmap(object->body.otype) == LV2_PATCH__Set    ? "Set"
                                                             : "?";
        const LV2_Atom* property = nullptr;
        const LV2_Atom* value = nullptr;
        // Key and pointer pairs ended by 0; a pointer stays null when its key is absent from the
        // object.
        lv2_atom_object_get(object, host.map(LV2_PATCH__property), &property, host.map(LV2_PATCH__value), &value, 0);
        if (property != nullptr && property->type == host.map(LV2_ATOM__URID))
            m.property = unmap(reinterpret_cast<const LV2_Atom_URID*>(property)->body);
        if (value != nullptr && value->type == host.map(LV2_ATOM__Int))
            m.value = std::to_string(reinterpret_cast<const LV2_Atom_Int*>(value)->body);
        else if (value != nullptr && value->type == host.map(LV2_ATOM__String))
            m.value = static_cast<const char*>(LV2_ATOM_BODY_CONST(value));
        return m;
    }

    // What the plug-in answers on its notify port: patch:Set of `key`.
    void notify(LV2UI_Handle handle, const char* key, const std::string& text, int number, bool isText)
    {
        // Room for one patch:Set with a short key and string.
        std::vector<std::uint8_t> buffer(512);
        LV2_Atom_Forge forge;
        // The forge maps its types through the same host map, so its URIDs match those the UI
        // resolved.
        lv2_atom_forge_init(&forge, &mapFeature);
        lv2_atom_forge_set_buffer(&forge, buffer.data(), buffer.size());
        LV2_Atom_Forge_Frame frame;
        // Object id 0, otype patch:Set, then two key/value pairs: the property as a URID and the
        // value as a String or an Int.
        lv2_atom_forge_object(&forge, &frame, 0, host.map(LV2_PATCH__Set));
        lv2_atom_forge_key(&forge, host.map(LV2_PATCH__property));
        lv2_atom_forge_urid(&forge, host.map(key));
        lv2_atom_forge_key(&forge, host.map(LV2_PATCH__value));
        if (isText)
            lv2_atom_forge_string(&forge, text.c_str(), static_cast<std::uint32_t>(text.size()));
        else
            lv2_atom_forge_int(&forge, number);
        // Popping the frame closes the object and fixes its size, which the size passed below
        // depends on.
        lv2_atom_forge_pop(&forge, &frame);
        const auto* atom = reinterpret_cast<const LV2_Atom*>(buffer.data());
        // Delivered as the plug-in's output on the notify port, sized as header plus body.
        lv2ui_descriptor(0)->port_event(handle, kNotify, static_cast<std::uint32_t>(sizeof(LV2_Atom) + atom->size),
            host.map(LV2_ATOM__eventTransfer), atom);
    }

    // The processor's plain value, not normalised, for the parameter at this row of kParams.
    static float realValue(Ui& u, int row)
    {
        return u.processor().apvts.getRawParameterValue(zr::kParams[row].id)->load();
    }

    // Depth-first search of the editor's component tree; it returns the first Slider whose title
    // equals caption, or nullptr.
    static juce::Slider* knobOf(Ui& u, const char* caption)
    {
        std::vector<juce::Component*> todo { &u.editor() };
        while (! todo.empty())
        {
            auto* c = todo.back();
            todo.pop_back();
            if (auto* slider = dynamic_cast<juce::Slider*>(c); slider != nullptr && slider->getTitle() == caption)
                return slider;
            for (auto* child : c->getChildren())
                todo.push_back(child);
        }
        return nullptr;
    }

    // Copies the bytes so the record does not depend on the UI's buffer after the call returns.
    static void writeFunction(
        LV2UI_Controller controller, std::uint32_t port, std::uint32_t size, std::uint32_t format, const void* buffer)
    {
        auto* h = static_cast<Host*>(controller);
        const auto* bytes = static_cast<const std::uint8_t*>(buffer);
        h->writes.push_back({ port, format, std::vector<std::uint8_t>(bytes, bytes + size) });
    }

    std::uintptr_t parent = 0;
    Host host;
    // Captureless lambdas convert to the plain function pointers these C structs need; each gets
    // the host as its handle.
    LV2_URID_Map mapFeature { &host,
        [](LV2_URID_Map_Handle h, const char* uri) { return static_cast<Host*>(h)->map(uri); } };
    LV2UI_Touch touchFeature { &host, [](LV2UI_Feature_Handle h, std::uint32_t port, bool grabbed) {
                                  static_cast<Host*>(h)->touches.emplace_back(port, grabbed);
                              } };
    // Returning 0 reports the resize as accepted.
    LV2UI_Resize resizeFeature { &host,
        [](LV2UI_Feature_Handle h, int width, int height)
        {
            static_cast<Host*>(h)->sizes.emplace_back(width, height);
            return 0;
        } };
    std::vector<LV2_Options_Option> options;
    float scaleFactor = 1.0f;
    std::vector<LV2_Feature> features;
    std::vector<const LV2_Feature*> featureList;
    // Handles still open, in order of opening, for close and TearDown.
    std::vector<LV2UI_Handle> open;
};

// Each row: a port, the plain value a host sends, the knob's text after it.
struct HostValue
{
    // The parameter id, the plain value sent to its port, the knob's title and its expected text.
    const char* id;
    float value;
    const char* caption;
    const char* shown;
};

TEST_F(UiTest, HostValuesMoveTheKnobsAndAreNotWrittenBack)
{
    auto h = instantiate();
    ASSERT_NE(h, nullptr);
    // One idle first lets the opening request and any startup writes happen, so the clear leaves
    // only what host values cause.
    idle(h);
    host.writes.clear();
    const HostValue cases[] = { { "decay", 8.0f, "Decay", "8.00 s" }, { "lowCut", 180.0f, "Low Cut", "180 Hz" },
        { "mix", 0.45f, "Mix", "45%" }, { "output", -6.0f, "Output", "-6.0 dB" } };
    for (const auto& c : cases)
    {
        const int row = zr::findParam(c.id);
        // A parameter's port is kFirstParam plus its row in kParams.
        portEvent(h, kFirstParam + static_cast<std::uint32_t>(row), c.value);
        EXPECT_FLOAT_EQ(realValue(ui(h), row), c.value) << c.id;
        auto* knob = knobOf(ui(h), c.caption);
        ASSERT_NE(knob, nullptr) << c.caption;
        EXPECT_FLOAT_EQ(static_cast<float>(knob->getValue()), c.value) << c.id;
        EXPECT_EQ(knob->getTextFromValue(knob->getValue()).toStdString(), c.shown) << c.id;
    }
    // The mode and freeze as a host sets them: the processor takes them.
    portEvent(h, kFirstParam + zr::kMode, 3.0f);
    portEvent(h, kFirstParam + zr::kFreeze, 1.0f);
    EXPECT_EQ(realValue(ui(h), zr::kMode), 3.0f);
    EXPECT_EQ(realValue(ui(h), zr::kFreeze), 1.0f);
    // The meters and the load figure read the display ports (the load in
    // percent on the port, a fraction in the processor).
    portEvent(h, kInputLevel, 0.25f);
    portEvent(h, kWetLevel, 0.5f);
    // 12.5 percent on the port becomes 12.5 / 100 = 0.125 in the processor.
    portEvent(h, kCpuLoad, 12.5f);
    EXPECT_EQ(ui(h).processor().inputPeak.load(), 0.25f);
    EXPECT_EQ(ui(h).processor().wetPeak.load(), 0.5f);
    EXPECT_EQ(ui(h).processor().cpuLoad.load(), 0.125f);
    idle(h);
    // Idle once more so any deferred write would show up. gtest evaluates the streamed text only
    // when the expectation fails, and writes[0] exists in that case.
    EXPECT_TRUE(host.writes.empty()) << host.writes.size() << " writes, the first to port " << host.writes[0].port;
}

TEST_F(UiTest, AKnobMovedWritesItsPortOnceWithThePlainValueInsideItsGesture)
{
    auto h = instantiate();
    ASSERT_NE(h, nullptr);
    idle(h);
    host.writes.clear();
    auto* knob = knobOf(ui(h), "Decay");
    ASSERT_NE(knob, nullptr);
    auto* param = ui(h).processor().apvts.getParameter("decay");
    // The gesture brackets the change the way a drag does; the synchronous notification makes the
    // write happen before endChangeGesture.
    param->beginChangeGesture();
    knob->setValue(5.5, juce::sendNotificationSync);
    param->endChangeGesture();
    const auto writes = host.floatWrites();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].port, kFirstParam + zr::kDecay);
    EXPECT_EQ(writes[0].data.size(), sizeof(float));
    // The port carries the processor's plain value exactly, not the knob's normalised position.
    EXPECT_EQ(writes[0].value(), realValue(ui(h), zr::kDecay));
    EXPECT_NEAR(writes[0].value(), 5.5f, 1e-5f);
    // Exactly one grab and one release, both on the Decay port, in that order.
    const std::vector<std::pair<std::uint32_t, bool>> touched { { kFirstParam + zr::kDecay, true },
        { kFirstParam + zr::kDecay, false } };
    EXPECT_EQ(host.touches, touched);

    // A mode button and the freeze switch write their ports in their units.
    host.writes.clear();
    // setValueNotifyingHost takes a normalised value, so mode 5 is converted first; the port must
    // still receive the plain 5.
    ui(h).processor().apvts.getParameter("mode")->setValueNotifyingHost(
        ui(h).processor().apvts.getParameter("mode")->convertTo0to1(5.0f));
    ui(h).processor().apvts.getParameter("freeze")->setValueNotifyingHost(1.0f);
    ASSERT_EQ(host.floatWrites().size(), 2u);
    EXPECT_EQ(host.floatWrites()[0].port, kFirstParam + zr::kMode);
    EXPECT_EQ(host.floatWrites()[0].value(), 5.0f);
    EXPECT_EQ(host.floatWrites()[1].port, kFirstParam + zr::kFreeze);
    EXPECT_EQ(host.floatWrites()[1].value(), 1.0f);
}

TEST_F(UiTest, AHostValueDuringTheEditorsGestureDoesNotPullTheKnobBack)
{
    auto h = instantiate();
    ASSERT_NE(h, nullptr);
    auto* param = ui(h).processor().apvts.getParameter("size");
    param->beginChangeGesture();
    param->setValueNotifyingHost(param->convertTo0to1(0.8f));
    // A stale host value arriving inside the editor's gesture is ignored.
    portEvent(h, kFirstParam + zr::kSize, 0.5f); // the host's value from before
    EXPECT_FLOAT_EQ(realValue(ui(h), zr::kSize), 0.8f);
    param->endChangeGesture();
    // Once the gesture has ended, host values apply again.
    portEvent(h, kFirstParam + zr::kSize, 0.6f);
    EXPECT_FLOAT_EQ(realValue(ui(h), zr::kSize), 0.6f);
}

TEST_F(UiTest, OnOpenThePlugInIsAskedOnceAndItsAnswerShows)
{
    auto h = instantiate();
    ASSERT_NE(h, nullptr);
    idle(h);
    // A second idle checks that the request is sent once, not once per idle.
    idle(h);
    ASSERT_EQ(host.messages().size(), 1u);
    EXPECT_EQ(read(host.messages()[0]).kind, "Get");
    EXPECT_TRUE(host.floatWrites().empty());

    // The plug-in's answer: its program and the user preset's name, shown in
    // the box and not sent back.
    host.writes.clear();
    notify(h, kProgramKey, {}, 7, false);
    notify(h, kUserPresetKey, "My Room", 0, true);
    idle(h);
    EXPECT_EQ(ui(h).processor().currentProgram, 7);
    EXPECT_EQ(ui(h).processor().userPreset.toStdString(), "My Room");
    auto& box = ZarnEditorTestPeer { ui(h).editor() }.presetBox();
    // The box follows the processor on the editor's timer, hence the polling.
    EXPECT_TRUE(idleUntil(h, [&box] { return box.getText() == "My Room"; })) << box.getText();
    EXPECT_TRUE(host.writes.empty());
}

TEST_F(UiTest, WithoutAUridMapNoMessageIsSent)
{
    auto h = instantiate(false);
    ASSERT_NE(h, nullptr);
    idle(h);
    // Id 4, which by the program + 1 numbering used below is factory program 3; without a map only
    // the float ports can be written.
    ZarnEditorTestPeer { ui(h).editor() }.presetBox().setSelectedId(4, juce::sendNotificationSync);
    idle(h);
    EXPECT_TRUE(host.messages().empty());
    EXPECT_FALSE(host.floatWrites().empty());
}

TEST_F(UiTest, AFactoryProgramWritesThePortsItChangesAndTheProgram)
{
    auto h = instantiate();
    ASSERT_NE(h, nullptr);
    idle(h);
    host.writes.clear();
    // Output is set before the program, and the check below shows the program leaves it at -3.
    portEvent(h, kFirstParam + zr::kOutput, -3.0f); // the listener's level stays
    std::vector<float> before;
    for (int row = 0; row < zr::kNumParams; ++row)
        before.push_back(realValue(ui(h), row));

    const int program = 11;
    // Box ids are program + 1, so id 12 selects program 11.
    ZarnEditorTestPeer { ui(h).editor() }.presetBox().setSelectedId(program + 1, juce::sendNotificationSync);
    idle(h);

    std::map<std::uint32_t, float> written;
    for (const auto& w : host.floatWrites())
        written[w.port] = w.value();
    for (int row = 0; row < zr::kNumParams; ++row)
    {
        const auto port = kFirstParam + static_cast<std::uint32_t>(row);
        const float now = realValue(ui(h), row);
        // Exact comparison: every row that moved must be written once with exactly its new value,
        // and rows that did not move must not be written.
        if (now != before[static_cast<size_t>(row)])
        {
            ASSERT_EQ(written.count(port), 1u) << zr::kParams[row].id;
            EXPECT_EQ(written[port], now) << zr::kParams[row].id;
        }
        else
            EXPECT_EQ(written.count(port), 0u) << zr::kParams[row].id << " did not change but was written";
    }
    // The map keeps one entry per port, so a size difference means some port was written twice.
    EXPECT_EQ(host.floatWrites().size(), written.size()) << "a port was written twice";
    EXPECT_GT(written.size(), 5u);
    EXPECT_EQ(realValue(ui(h), zr::kOutput), -3.0f);
    const auto messages = host.messages();
    ASSERT_EQ(messages.size(), 1u);
    const auto m = read(messages[0]);
    EXPECT_EQ(m.kind, "Set");
    EXPECT_EQ(m.property, kProgramKey);
    EXPECT_EQ(m.value, std::to_string(program));
}

TEST_F(UiTest, AUserPresetWritesItsPortsAndItsNameAndAFactoryProgramClearsTheName)
{
    const std::string folder = zr::userPresetFolder();
    // Defaults for every row, then three values changed so the preset differs from the defaults.
    zr::PresetValues values {};
    for (int row = 0; row < zr::kNumParams; ++row)
        values[static_cast<size_t>(row)] = zr::kParams[row].defaultValue;
    values[zr::kDecay] = 4.25f;
    values[zr::kSize] = 0.8f;
    values[zr::kMode] = 4.0f;
    ASSERT_TRUE(zr::savePreset(folder, "Long Room", values, true).ok);

    auto h = instantiate();
    ASSERT_NE(h, nullptr);
    idle(h);
    host.writes.clear();
    std::vector<float> before;
    for (int row = 0; row < zr::kNumParams; ++row)
        before.push_back(realValue(ui(h), row));
    ZarnEditorTestPeer peer { ui(h).editor() };
    peer.rescan();
    // userIdOf gives 0 for a name that is not in the box.
    const int id = peer.presetBox().userIdOf("Long Room");
    ASSERT_NE(id, 0);
    peer.presetBox().setSelectedId(id, juce::sendNotificationSync);
    idle(h);

    std::map<std::uint32_t, float> written;
    for (const auto& w : host.floatWrites())
        written[w.port] = w.value();
    // Every value that moved (the preset's own, and any its exact values
    // moved by the last bits), each once, and nothing else.
    std::map<std::uint32_t, float> moved;
    for (int row = 0; row < zr::kNumParams; ++row)
        if (realValue(ui(h), row) != before[static_cast<size_t>(row)])
            moved[kFirstParam + static_cast<std::uint32_t>(row)] = realValue(ui(h), row);
    // The written ports must be exactly the moved rows, with the same values.
    EXPECT_EQ(written, moved);
    EXPECT_EQ(host.floatWrites().size(), written.size()) << "a port was written twice";
    EXPECT_EQ(written[kFirstParam + zr::kDecay], 4.25f);
    EXPECT_EQ(written[kFirstParam + zr::kSize], 0.8f);
    EXPECT_EQ(written[kFirstParam + zr::kMode], 4.0f);
    ASSERT_EQ(host.messages().size(), 1u);
    auto m = read(host.messages()[0]);
    EXPECT_EQ(m.kind, "Set");
    EXPECT_EQ(m.property, kUserPresetKey);
    EXPECT_EQ(m.value, "Long Room");

    // Back to a factory program: the program and an empty name.
    host.writes.clear();
    // Id 1 is factory program 0.
    peer.presetBox().setSelectedId(1, juce::sendNotificationSync);
    idle(h);
    const auto messages = host.messages();
    // Two messages, in order: the program, then an empty user preset name.
    ASSERT_EQ(messages.size(), 2u);
    m = read(messages[0]);
    EXPECT_EQ(m.property, kProgramKey);
    EXPECT_EQ(m.value, "0");
    m = read(messages[1]);
    EXPECT_EQ(m.property, kUserPresetKey);
    EXPECT_EQ(m.value, "");
    (void)zr::deletePreset(folder, "Long Room");
}

TEST_F(UiTest, TheHostLearnsTheSizeAndItsResizeScalesTheEditor)
{
    auto h = instantiate();
    ASSERT_NE(h, nullptr);
    ASSERT_FALSE(host.sizes.empty());
    // The designed size, 1000 x 660, reported at instantiation.
    EXPECT_EQ(host.sizes.back(), std::make_pair(1000, 660));
    const auto* resize = static_cast<const LV2UI_Resize*>(lv2ui_descriptor(0)->extension_data(LV2_UI__resize));
    ASSERT_NE(resize, nullptr);
    host.sizes.clear();
    // Scale 1.5 matches the width ratio 1500 / 1000; the height ratio, 1200 / 660 ≈ 1.82, is
    // larger.
    EXPECT_EQ(resize->ui_resize(h, 1500, 1200), 0);
    EXPECT_DOUBLE_EQ(ui(h).editor().getEditorScale(), 1.5);
    EXPECT_TRUE(host.sizes.empty()) << "a size the host set was sent back to it";
    // The editor's own resize (its keys, its corner) tells the host.
    ui(h).editor().setEditorScale(0.75);
    ASSERT_FALSE(host.sizes.empty());
    // 0.75 of 1000 x 660 is 750 x 495.
    EXPECT_EQ(host.sizes.back(), std::make_pair(750, 495));
}

TEST_F(UiTest, TheHostsDisplayScaleComesOnTopOfTheEditorsOwn)
{
    auto h = instantiate(true, 1.5f);
    ASSERT_NE(h, nullptr);
    ASSERT_FALSE(host.sizes.empty());
    // The host's 1.5 applied to 1000 x 660 gives 1500 x 990, while the editor's own scale stays
    // 1.0.
    EXPECT_EQ(host.sizes.back(), std::make_pair(1500, 990));
    EXPECT_DOUBLE_EQ(ui(h).editor().getEditorScale(), 1.0);
    // The host's resize takes both into account.
    const auto* resize = static_cast<const LV2UI_Resize*>(lv2ui_descriptor(0)->extension_data(LV2_UI__resize));
    EXPECT_EQ(resize->ui_resize(h, 750, 495), 0);
    // 750 / (1000 × 1.5) = 0.5: the host's display factor is divided out before the editor's scale
    // is set.
    EXPECT_DOUBLE_EQ(ui(h).editor().getEditorScale(), 0.5);
}

// Reads the VmRSS line of /proc/self/status; atol skips the spaces after the six-character prefix
// and stops at " kB". Returns -1 when the line or the file is absent.
long residentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

TEST_F(UiTest, OpenedAndClosedTwentyTimesTwoAtOnceLeavesNothingBehind)
{
    // Before any UI exists there is neither a JuceScope nor a MessageManager.
    EXPECT_EQ(JuceScope::count(), 0);
    EXPECT_EQ(juce::MessageManager::getInstanceWithoutCreating(), nullptr);
    long afterFirst = 0;
    for (int i = 0; i < 20; ++i)
    {
        auto a = instantiate();
        ASSERT_NE(a, nullptr);
        auto b = instantiate();
        ASSERT_NE(b, nullptr);
        // Two open UIs give two JuceScope instances.
        EXPECT_EQ(JuceScope::count(), 2);
        portEvent(a, kFirstParam + zr::kDecay, 3.0f);
        idle(a);
        idle(b);
        // Each UI adds one child window to the shared parent.
        EXPECT_EQ(zr::test::childWindows(parent), 2u);
        close(a);
        // b must still idle after a is cleaned up while b is open.
        idle(b);
        close(b);
        EXPECT_EQ(JuceScope::count(), 0);
        EXPECT_EQ(juce::MessageManager::getInstanceWithoutCreating(), nullptr);
        EXPECT_EQ(zr::test::childWindows(parent), 0u);
        // The baseline is taken after the first round, so one-time allocations are not counted.
        if (i == 0)
            afterFirst = residentKiB();
    }
    // What a leak of an editor, a processor or JUCE's singletons per opening
    // would add up to over 19 more: several MB.
    EXPECT_LT(residentKiB() - afterFirst, 4096);
}

TEST_F(UiTest, AnotherPlugInOrNoParentWindowGetsNoUi)
{
    const auto* d = lv2ui_descriptor(0);
    EXPECT_STREQ(d->URI, kUiUri);
    EXPECT_EQ(lv2ui_descriptor(1), nullptr);
    LV2UI_Widget widget = nullptr;
    const LV2_Feature* none[] = { nullptr };
    // With no features there is no parent window, so no UI.
    EXPECT_EQ(d->instantiate(d, kUri, "/", &UiTest::writeFunction, &host, &widget, none), nullptr);
    LV2_Feature parentFeature { LV2_UI__parent, reinterpret_cast<void*>(parent) };
    const LV2_Feature* withParent[] = { &parentFeature, nullptr };
    // A parent is given, but the plug-in URI is not this UI's.
    EXPECT_EQ(d->instantiate(d, "urn:another", "/", &UiTest::writeFunction, &host, &widget, withParent), nullptr);
    // Refused instantiations leave no JuceScope behind.
    EXPECT_EQ(JuceScope::count(), 0);
}

} // namespace

int main(int argc, char** argv)
{
    // The editors' settings and the user presets in folders of their own.
    char settings[] = "/tmp/zarn-ui-settings-XXXXXX";
    char data[] = "/tmp/zarn-ui-data-XXXXXX";
    if (mkdtemp(settings) == nullptr || mkdtemp(data) == nullptr)
        return 1;
    // Set before any test runs, so SetUp's getenv finds a path to remove.
    setenv("ZARN_SETTINGS_FILE", (std::string(settings) + "/editor.settings").c_str(), 1);
    // Anything stored under XDG_DATA_HOME goes into the temporary folder.
    setenv("XDG_DATA_HOME", data, 1);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // Both temporary folders are removed whatever the result.
    juce::File(settings).deleteRecursively();
    juce::File(data).deleteRecursively();
    return result;
}
