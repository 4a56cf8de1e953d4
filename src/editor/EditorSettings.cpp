// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "EditorSettings.h"

#include "SafeFile.h"

#include <cmath>

namespace zrui
{

juce::File editorSettingsFile()
{
    const auto overridden = juce::SystemStats::getEnvironmentVariable("ZARN_SETTINGS_FILE", {});
    if (overridden.isNotEmpty())
        return juce::File(overridden);
    return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
        .getChildFile("Zarn")
        .getChildFile("editor.settings");
}

double loadEditorScale(const juce::File& file)
{
    const auto xml = juce::parseXMLIfTagMatches(file, "ZARN_EDITOR");
    if (xml == nullptr || ! xml->hasAttribute("scale"))
        return 1.0;
    const double scale = xml->getDoubleAttribute("scale", 1.0);
    if (! std::isfinite(scale))
        return 1.0;
    return juce::jlimit(kMinScale, kMaxScale, scale);
}

bool loadMixLock(const juce::File& file)
{
    const auto xml = juce::parseXMLIfTagMatches(file, "ZARN_EDITOR");
    // Only the exact word turns it on: a damaged file leaves the presets
    // whole, which is what a user who never touched the lock expects.
    return xml != nullptr && xml->getStringAttribute("mixLock") == "on";
}

bool saveEditorScale(const juce::File& file, double scale)
{
    return saveEditorSettings(file, scale, loadMixLock(file));
}

bool saveEditorSettings(const juce::File& file, double scale, bool mixLock)
{
    juce::XmlElement xml("ZARN_EDITOR");
    xml.setAttribute("scale", scale);
    xml.setAttribute("mixLock", mixLock ? "on" : "off");
    const auto text = xml.toString();

    if (! file.getParentDirectory().createDirectory())
        return false;
    std::string error;
    return zr::files::writeFileSafely(
        file.getFullPathName().toStdString(), text.toRawUTF8(), text.getNumBytesAsUTF8(), error);
}

} // namespace zrui
