// Zarn — lean algorithmic reverb
// SPDX-License-Identifier: GPL-3.0-or-later
#include <juce_events/juce_events.h>

#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>

// The processor's parameter state and the editor need JUCE's message manager;
// one initialiser for the whole test binary.
int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    // Editors opened here read and write their settings in a file of their
    // own, never the user's: the layout tests expect the designed size.
    const auto settings = juce::File::createTempFile("zarn-editor.settings");
    settings.deleteFile();
    zr::test::setEnv("ZARN_SETTINGS_FILE", settings.getFullPathName().toRawUTF8());
    // Nor the user's presets: the preset box lists this folder's, which the
    // tests fill and empty themselves.
    const auto data = juce::File::createTempFile("zarn-data");
    data.createDirectory();
#ifdef _WIN32
    zr::test::setEnv("APPDATA", data.getFullPathName().toRawUTF8());
#else
    zr::test::setEnv("XDG_DATA_HOME", data.getFullPathName().toRawUTF8());
#endif
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    settings.deleteFile();
    data.deleteRecursively();
    return result;
}
