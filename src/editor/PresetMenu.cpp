// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "PresetMenu.h"
#include "PluginProcessor.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{
juce::String fromUtf8(const std::string& text)
{
    return juce::String::fromUTF8(text.c_str(), static_cast<int>(text.size()));
}

zr::PresetValues liveValues(ZarnProcessor& processor)
{
    zr::PresetValues values {};
    for (int i = 0; i < zr::kNumParams; ++i)
        if (auto* raw = processor.apvts.getRawParameterValue(zr::kParams[i].id))
            values[static_cast<std::size_t>(i)] = raw->load();
    return values;
}
} // namespace

namespace zrui
{

PresetMenu::PresetMenu(ZarnProcessor& processor, PresetBox& presetBox, juce::Component& parent)
    : processorRef(processor)
    , box(presetBox)
    , dialogParent(parent)
    , folder(zr::userPresetFolder())
{
    showDialog = [this](const DialogRequest& request, DialogAnswer answer) { openDialog(request, std::move(answer)); };
}

PresetMenu::~PresetMenu()
{
    close();
}

void PresetMenu::close()
{
    dialog.reset();
    fileChooser.reset();
}

void PresetMenu::rescan()
{
    juce::StringArray names;
    for (int i = 0; i < processorRef.getNumPrograms(); ++i)
        names.add(processorRef.getProgramName(i));
    box.setPresets(names, zr::listUserPresets(folder));
    syncBox();
}

void PresetMenu::syncBox()
{
    // Written only when it differs, and without notification: the refresh
    // never chooses anything.
    const auto& active = processorRef.userPreset;
    const int activeId = active.isNotEmpty() ? box.userIdOf(active) : 0;
    box.setActiveUserPresetExists(activeId != 0);
    if (active.isNotEmpty())
    {
        // A preset whose file has gone since (or a session from another
        // machine) still shows its name.
        if (activeId != 0 && box.getSelectedId() != activeId)
            box.setSelectedId(activeId, juce::dontSendNotification);
        else if (activeId == 0 && box.getText() != active)
            box.setText(active, juce::dontSendNotification);
        return;
    }
    // An out-of-range program selects no item, which clears the box.
    const int current = processorRef.getCurrentProgram();
    const int id = current >= 0 && current < box.numFactory() ? current + 1 : 0;
    if (box.getSelectedId() != id)
        box.setSelectedId(id, juce::dontSendNotification);
    else if (id == 0 && box.getText().isNotEmpty())
        box.setText({}, juce::dontSendNotification);
}

void PresetMenu::chosenInBox()
{
    const int id = box.getSelectedId();
    if (id <= 0)
        return;
    if (id <= box.numFactory())
    {
        // Re-choosing the current program must not undo the edits made since.
        if (id - 1 == processorRef.getCurrentProgram() && processorRef.userPreset.isEmpty())
            return;
        chooseFactory(id - 1);
        return;
    }
    chooseUser(static_cast<std::size_t>(id - PresetBox::kUserIdBase));
}

void PresetMenu::chooseFactory(int program)
{
    onEditStart();
    processorRef.selectProgram(program, keepsMix());
    onEditEnd();
}

void PresetMenu::chooseUser(std::size_t listIndex)
{
    const auto& list = box.userPresets();
    if (listIndex >= list.size())
        return;
    // The file as it is now: it may have changed since the list was read.
    const auto entry = zr::readPresetFile(list[listIndex].path);
    const auto name = fromUtf8(list[listIndex].name);
    if (! entry.usable)
    {
        rescan();
        tell("Preset not loaded", "\"" + name + "\" cannot be used: " + fromUtf8(entry.reason));
        return;
    }
    onEditStart();
    processorRef.applyUserPreset(name, entry.values, keepsMix());
    onEditEnd();
}

void PresetMenu::step(int delta)
{
    // The factory programs, then the user's usable presets, as one ring. A
    // restored state can carry any program index, so the step is taken in
    // 64 bits: near the ends of int it would overflow.
    std::vector<std::size_t> usable;
    const auto& list = box.userPresets();
    for (std::size_t k = 0; k < list.size(); ++k)
        if (list[k].usable)
            usable.push_back(k);
    const long long n = processorRef.getNumPrograms();
    const long long total = n + static_cast<long long>(usable.size());

    long long position = processorRef.getCurrentProgram();
    if (const int activeId = box.userIdOf(processorRef.userPreset); activeId != 0)
    {
        const auto k = static_cast<std::size_t>(activeId - PresetBox::kUserIdBase);
        position = n + (std::find(usable.begin(), usable.end(), k) - usable.begin());
    }
    const long long target = delta < 0 ? (position + total - 1) % total : (position + 1) % total;
    if (target >= n)
        chooseUser(usable[static_cast<std::size_t>(target - n)]);
    else
        chooseFactory(static_cast<int>(target)); // a negative one is ignored
}

void PresetMenu::run(PresetBox::Command command)
{
    using Command = PresetBox::Command;
    const auto active = processorRef.userPreset;
    const auto home = juce::File::getSpecialLocation(juce::File::userHomeDirectory);
    switch (command)
    {
        case Command::save:
            askForName("Save preset", "A name for the current settings:", active, "Save",
                [this](const juce::String& name) { saveAs(name, false); });
            break;
        case Command::rename:
            askForName("Rename preset", "A new name for \"" + active + "\":", active, "Rename",
                [this](const juce::String& name) { renameActive(name, false); });
            break;
        case Command::remove:
            confirm("Delete preset", "Delete the preset \"" + active + "\"? Its file is removed.", "Delete",
                [this] { deleteActive(); });
            break;
        case Command::import:
        case Command::exportFile:
        {
            const bool importing = command == Command::import;
            fileChooser = std::make_unique<juce::FileChooser>(importing ? "Import a preset" : "Export the preset",
                importing ? home : home.getChildFile(active + zr::kPresetExtension),
                juce::String("*") + zr::kPresetExtension);
            const int chooserFlags = juce::FileBrowserComponent::canSelectFiles
                | (importing ? juce::FileBrowserComponent::openMode
                             : juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::warnAboutOverwriting);
            fileChooser->launchAsync(chooserFlags,
                [safe = juce::WeakReference<PresetMenu>(this), importing](const juce::FileChooser& chooser)
                {
                    const auto file = chooser.getResult();
                    if (safe == nullptr || file == juce::File())
                        return;
                    if (importing)
                        safe->importFile(file, false);
                    else
                        safe->exportActive(file);
                });
            break;
        }
    }
}

void PresetMenu::saveAs(const juce::String& name, bool overwrite)
{
    const auto result = zr::savePreset(folder, name.toStdString(), liveValues(processorRef), overwrite);
    if (result.exists)
        confirm("Replace preset", "A preset named \"" + name + "\" exists. Replace it with the current settings?",
            "Replace", [this, name] { saveAs(name, true); });
    else if (! result.ok)
        tell("Preset not saved", fromUtf8(result.error));
    else
    {
        // The settings are that preset now.
        processorRef.userPreset = name;
        rescan();
    }
}

void PresetMenu::renameActive(const juce::String& newName, bool overwrite)
{
    const auto old = processorRef.userPreset;
    const auto result = zr::renamePreset(folder, old.toStdString(), newName.toStdString(), overwrite);
    if (result.exists)
        confirm("Replace preset", "A preset named \"" + newName + "\" exists. Replace it?", "Replace",
            [this, newName] { renameActive(newName, true); });
    else if (! result.ok)
        tell("Preset not renamed", fromUtf8(result.error));
    else
    {
        processorRef.userPreset = newName;
        rescan();
    }
}

void PresetMenu::deleteActive()
{
    const auto result = zr::deletePreset(folder, processorRef.userPreset.toStdString());
    if (! result.ok)
    {
        tell("Preset not deleted", fromUtf8(result.error));
        return;
    }
    // The settings stay as they are, under no preset name.
    processorRef.userPreset.clear();
    rescan();
}

void PresetMenu::importFile(const juce::File& file, bool overwrite)
{
    const auto name = zr::presetNameFromPath(file.getFullPathName().toStdString());
    const auto result = zr::importPreset(folder, file.getFullPathName().toStdString(), name, overwrite);
    if (result.exists)
        confirm("Replace preset", "A preset named \"" + fromUtf8(name) + "\" exists. Replace it with the imported one?",
            "Replace", [this, file] { importFile(file, true); });
    else if (! result.ok)
        tell("Preset not imported", fromUtf8(result.error));
    else
        rescan();
}

void PresetMenu::exportActive(const juce::File& file)
{
    const auto result
        = zr::exportPreset(folder, processorRef.userPreset.toStdString(), file.getFullPathName().toStdString());
    if (! result.ok)
        tell("Preset not exported", fromUtf8(result.error));
}

void PresetMenu::askForName(const juce::String& title, const juce::String& message, const juce::String& initial,
    const juce::String& okText, std::function<void(const juce::String&)> onOk)
{
    showDialog({ title, message, okText, true, initial },
        [onOk = std::move(onOk)](int result, const juce::String& text)
        {
            if (result == 1)
                onOk(text);
        });
}

void PresetMenu::confirm(
    const juce::String& title, const juce::String& message, const juce::String& okText, std::function<void()> onOk)
{
    showDialog({ title, message, okText, false, {} },
        [onOk = std::move(onOk)](int result, const juce::String&)
        {
            if (result == 1)
                onOk();
        });
}

void PresetMenu::tell(const juce::String& title, const juce::String& message)
{
    showDialog({ title, message, {}, false, {} }, [](int, const juce::String&) {});
}

void PresetMenu::openDialog(const DialogRequest& request, DialogAnswer answer)
{
    // A message has one button, OK; a question the request's and Cancel.
    const bool question = request.okText.isNotEmpty();
    auto window = std::make_unique<juce::AlertWindow>(request.title, request.message,
        request.asksForText
            ? juce::MessageBoxIconType::NoIcon
            : (question ? juce::MessageBoxIconType::QuestionIcon : juce::MessageBoxIconType::WarningIcon));
    if (request.asksForText)
        window->addTextEditor("text", request.initialText);
    window->addButton(
        question ? request.okText : juce::String("OK"), question ? 1 : 0, juce::KeyPress(juce::KeyPress::returnKey));
    if (question)
        window->addButton("Cancel", 0, juce::KeyPress(juce::KeyPress::escapeKey));

    // Inside the dialog parent, so the dialog has the editor's scale and
    // stays with the editor in a host. The menu owns it: one at a time (a
    // new one closes the last), and none outlives the menu.
    dialog = std::move(window);
    auto* shown = dialog.get();
    dialogParent.addAndMakeVisible(shown);
    shown->setCentrePosition(dialogParent.getLocalBounds().getCentre());
    shown->enterModalState(true,
        juce::ModalCallbackFunction::create(
            [safe = juce::WeakReference<PresetMenu>(this), shown, answer = std::move(answer)](int result)
            {
                if (safe == nullptr || safe->dialog.get() != shown)
                    return; // closed with the menu, or by the next dialog
                // Kept alive while the answer is handled, which may open the
                // next dialog (a confirmation after a name).
                const auto finished = std::move(safe->dialog);
                answer(result, finished->getTextEditorContents("text"));
                // The keys go back to the box whose menu asked, before the
                // dialog's text field goes: without a focused component the
                // window stops hearing them (Alt+F4 among them).
                if (safe->dialog == nullptr && safe->box.isShowing())
                    safe->box.grabKeyboardFocus();
            }),
        false);
    if (auto* editor = shown->getTextEditor("text"))
        editor->grabKeyboardFocus();
}

} // namespace zrui
