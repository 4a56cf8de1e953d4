// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The StateString values of the Ardour sessions saved with JUCE's LV2 wrapper
// (tests/fixtures/juce-lv2-sessions), read from their state files.

#include <fstream>
#include <sstream>
#include <string>

namespace zr::test
{

inline std::string sessionStateString(const std::string& stateFile)
{
    std::ifstream file(std::string(ZARN_JUCE_SESSIONS) + "/" + stateFile);
    std::stringstream text;
    text << file.rdbuf();
    const std::string all = text.str();
    const std::string key = "zarn:StateString> \"";
    const auto start = all.find(key);
    if (start == std::string::npos)
        return {};
    const auto end = all.find('"', start + key.size());
    return all.substr(start + key.size(), end - start - key.size());
}

inline const std::string& settingsSessionString()
{
    static const std::string s = sessionStateString("settings/plugins/191/state2/state.ttl");
    return s;
}

inline const std::string& programSessionString()
{
    static const std::string s = sessionStateString("program/plugins/191/state1/state.ttl");
    return s;
}

} // namespace zr::test
