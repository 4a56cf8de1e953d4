// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "PresetBox.h"

namespace zrui
{

namespace
{
// Written as UTF-8 escapes so the source stays plain ASCII.
const juce::String ellipsis = juce::CharPointer_UTF8("\xe2\x80\xa6");

// The byte count is passed so the conversion reads exactly text.size() bytes of UTF-8, not up to a
// terminator.
juce::String fromUtf8(const std::string& text)
{
    return juce::String::fromUTF8(text.c_str(), static_cast<int>(text.size()));
}

// What the list shows for a user preset: its name, and why it cannot be
// chosen when it cannot.
juce::String itemText(const zr::PresetEntry& entry)
{
    const auto name = fromUtf8(entry.name);
    // An unusable preset reads as its name, two spaces and the reason in parentheses.
    return entry.usable ? name : name + "  (" + fromUtf8(entry.reason) + ")";
}
} // namespace

PresetBox::PresetBox() = default;

PresetBox::~PresetBox() = default;

void PresetBox::setPresets(const juce::StringArray& factoryNames, std::vector<zr::PresetEntry> userPresets)
{
    // Cleared without notification, so rebuilding the list never reports a choice.
    clear(juce::dontSendNotification);
    factoryCount = factoryNames.size();
    user = std::move(userPresets);

    addSectionHeading("Factory");
    for (int i = 0; i < factoryNames.size(); ++i)
        addItem(factoryNames[i], i + 1);
    if (user.empty())
        return;
    addSectionHeading("User");
    for (size_t k = 0; k < user.size(); ++k)
    {
        // Unusable presets get ids too, so id minus kUserIdBase is always an index into user; the
        // third preset is 1002.
        const int id = kUserIdBase + static_cast<int>(k);
        addItem(itemText(user[k]), id);
        setItemEnabled(id, user[k].usable);
    }
}

int PresetBox::userIdOf(const juce::String& name) const
{
    // The first usable preset with that name wins; an empty or unknown name gives 0.
    for (size_t k = 0; k < user.size(); ++k)
        if (user[k].usable && fromUtf8(user[k].name) == name)
            return kUserIdBase + static_cast<int>(k);
    return 0;
}

juce::PopupMenu PresetBox::buildMenu() const
{
    const int selected = getSelectedId();
    juce::PopupMenu menu;
    menu.addSectionHeader("Factory");
    for (int i = 0; i < factoryCount; ++i)
        menu.addItem(i + 1, getItemText(i), true, selected == i + 1);
    if (! user.empty())
    {
        menu.addSectionHeader("User");
        for (size_t k = 0; k < user.size(); ++k)
        {
            const int id = kUserIdBase + static_cast<int>(k);
            menu.addItem(id, itemText(user[k]), user[k].usable, selected == id);
        }
    }
    menu.addSeparator();
    // Save becomes kCommandIdBase + 1; menuFinished subtracts the base to get the Command back.
    const auto command = [](Command c) { return kCommandIdBase + static_cast<int>(c); };
    menu.addItem(command(Command::save), "Save preset" + ellipsis);
    // Rename, delete and export stay greyed until setActiveUserPresetExists(true).
    menu.addItem(command(Command::rename), "Rename" + ellipsis, activeExists);
    menu.addItem(command(Command::remove), "Delete" + ellipsis, activeExists);
    menu.addItem(command(Command::import), "Import" + ellipsis);
    menu.addItem(command(Command::exportFile), "Export" + ellipsis, activeExists);
    return menu;
}

void PresetBox::showPopup()
{
    if (onMenuOpening)
        onMenuOpening();
    auto menu = buildMenu();
    menu.setLookAndFeel(&getLookAndFeel());
    const auto options = juce::PopupMenu::Options()
                             .withTargetComponent(this)
                             .withItemThatMustBeVisible(getSelectedId())
                             .withMinimumWidth(getWidth())
                             .withMaximumNumColumns(1)
                             .withStandardItemHeight(getHeight() - 6);
    menu.showMenuAsync(options,
        [safe = juce::Component::SafePointer<PresetBox>(this)](int result)
        {
            // The box may be destroyed while the menu is open; the answer is then dropped.
            if (safe != nullptr)
                safe->menuFinished(result);
        });
}

void PresetBox::menuFinished(int result)
{
    hidePopup();
    if (result >= kCommandIdBase)
    {
        if (onCommand)
            onCommand(static_cast<Command>(result - kCommandIdBase));
    }
    else if (result != 0)
    {
        // Result 0 means the menu was dismissed. Any other item id is set with the default
        // notification, so the box's listeners hear the change.
        setSelectedId(result);
    }
}

} // namespace zrui
