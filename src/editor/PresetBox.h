// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "UserPresets.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace zrui
{

// The header's preset selector: the factory programs under one heading, the
// user's presets under another (an unusable file greyed out, with its
// reason), and below them the menu of preset files. It lists and reports;
// the preset menu (PresetMenu) chooses, saves and tells it what is active.
//
// Item ids: factory program i is i + 1, so a factory item's index is its
// program; the user's preset k (in listing order, usable or not) is
// kUserIdBase + k. The menu's commands have ids of their own, never items.
class PresetBox : public juce::ComboBox
{
public:
    enum class Command
    {
        save = 1,
        rename,
        remove,
        import,
        exportFile,
    };

    static constexpr int kUserIdBase = 1000;
    static constexpr int kCommandIdBase = 100000;

    PresetBox();
    ~PresetBox() override;

    // Rebuilds the items. Keeps no selection: the preset menu sets it.
    void setPresets(const juce::StringArray& factoryNames, std::vector<zr::PresetEntry> userPresets);

    int numFactory() const { return factoryCount; }
    const std::vector<zr::PresetEntry>& userPresets() const { return user; }

    // The item id of the usable user preset `name`, or 0.
    int userIdOf(const juce::String& name) const;

    // Whether the commands that act on the active user preset (rename,
    // delete, export) have one to act on.
    void setActiveUserPresetExists(bool exists) { activeExists = exists; }

    // The menu as it opens: every item (the selected one ticked), then the
    // commands.
    juce::PopupMenu buildMenu() const;

    // Opens buildMenu() instead of the plain item list, after onMenuOpening
    // (where the preset menu reads the folder again).
    void showPopup() override;

    std::function<void()> onMenuOpening;
    std::function<void(Command)> onCommand;

private:
    void menuFinished(int result);

    int factoryCount = 0;
    std::vector<zr::PresetEntry> user;
    bool activeExists = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PresetBox)
};

} // namespace zrui
