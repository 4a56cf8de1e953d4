// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PresetBox.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

class ZarnProcessor;

namespace zrui
{

// A question or message of the preset menu: a name to type, an overwrite
// or deletion to confirm (okText names the button that agrees), or a
// failure to report (no okText).
struct DialogRequest
{
    juce::String title, message, okText;
    bool asksForText = false;
    juce::String initialText;
};

// The answer: 1 when the user agreed, 0 otherwise, and the text typed.
using DialogAnswer = std::function<void(int result, const juce::String& text)>;

// The editor's presets: keeps the preset box in step with the processor,
// chooses factory and user presets (from the box or a step through them),
// and runs the box's menu of preset files (save, rename, delete, import,
// export) with its dialogs and file choosers. The files themselves are
// UserPresets' business (docs/user-presets.md).
//
// Of the header's controls it owns none: the editor hands it the box, wires
// the box's and the step buttons' callbacks to it, and supplies the hooks
// below.
class PresetMenu
{
public:
    // `dialogParent` is where the dialogs open: the editor's scaled content,
    // so a dialog has the editor's scale and stays with it in a host.
    PresetMenu(ZarnProcessor& processor, PresetBox& box, juce::Component& dialogParent);
    ~PresetMenu();

    // Reads the user's folder again and rebuilds the box's list. The box
    // lists the folder as it was when this last ran; a preset is read again
    // when chosen.
    void rescan();
    // Shows the active user preset, or else the factory program.
    void syncBox();

    // The box's selection, as the user changed it.
    void chosenInBox();
    void chooseFactory(int program);
    // The user preset at `listIndex` of the box's list.
    void chooseUser(std::size_t listIndex);
    // -1 and +1 through the factory programs, then the user's, as one ring.
    void step(int delta);

    // A command of the box's menu: asks what it needs, then runs it.
    void run(PresetBox::Command command);
    // The commands once their questions are answered. Each reports failure
    // in a message and asks before replacing a preset.
    void saveAs(const juce::String& name, bool overwrite);
    void renameActive(const juce::String& newName, bool overwrite);
    void deleteActive();
    void importFile(const juce::File& file, bool overwrite);
    void exportActive(const juce::File& file);

    // Closes an open dialog and file chooser; neither answers.
    void close();

    // Every choice of a preset is one edit of the editor's: it happens
    // between these two calls.
    std::function<void()> onEditStart = [] {};
    std::function<void()> onEditEnd = [] {};
    // Whether a chosen preset keeps the current mix (the editor's lock).
    std::function<bool()> keepsMix = [] { return false; };
    // How the menu asks and tells: an AlertWindow in the dialog parent,
    // unless something else answers in the user's place.
    std::function<void(const DialogRequest&, DialogAnswer)> showDialog;

private:
    void askForName(const juce::String& title, const juce::String& message, const juce::String& initial,
        const juce::String& okText, std::function<void(const juce::String&)> onOk);
    void confirm(
        const juce::String& title, const juce::String& message, const juce::String& okText, std::function<void()> onOk);
    void tell(const juce::String& title, const juce::String& message);
    void openDialog(const DialogRequest& request, DialogAnswer answer);

    ZarnProcessor& processorRef;
    PresetBox& box;
    juce::Component& dialogParent;
    std::string folder;
    std::unique_ptr<juce::FileChooser> fileChooser;
    std::unique_ptr<juce::AlertWindow> dialog;

    JUCE_DECLARE_WEAK_REFERENCEABLE(PresetMenu)
    JUCE_DECLARE_NON_COPYABLE(PresetMenu)
};

} // namespace zrui
