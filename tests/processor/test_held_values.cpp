// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The JUCE-free account of the values the processor's parameters hold
// (src/control/HeldValues.h) against the processor itself: the LV2 plug-in
// and its presets rest on it to give the app's bits.
#include "HeldValues.h"
#include "Snapshot.h"
#include "processor_helpers.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

using zr::test::realValue;
using zr::test::sameBits;

TEST(HeldValues, EveryProgramLeavesTheValuesComputedWithoutJuce)
{
    ZarnProcessor p;
    for (int program = 0; program < p.getNumPrograms(); ++program)
    {
        p.setCurrentProgram(program);
        const auto wanted = zr::presetParams(program);
        for (int i = 0; i < zr::kNumParams; ++i)
        {
            if (zr::presetLeavesAlone(i, false))
                continue;
            float value = 0.0f;
            zr::visitField(
                i, [&value](const auto& field) { value = static_cast<float>(field); }, wanted);
            const float held = zr::heldAfterProgram(zr::kParams[i], value);
            EXPECT_TRUE(sameBits(realValue(p, zr::kParams[i].id), held))
                << "program " << program << ", " << zr::kParams[i].id << ": " << realValue(p, zr::kParams[i].id)
                << " held, " << held << " computed";
            // A preset carrying the held value sets exactly that again.
            EXPECT_TRUE(sameBits(zr::heldAfterSet(zr::kParams[i], held), held))
                << "program " << program << ", " << zr::kParams[i].id;
        }
    }
}

TEST(HeldValues, ExactSettingsLandWhereComputedWithoutJuce)
{
    // Across each range and beyond its ends, with the awkward values of the
    // steps (halves, the switch's threshold).
    ZarnProcessor p;
    for (int i = 0; i < zr::kNumParams; ++i)
    {
        const auto& info = zr::kParams[i];
        std::vector<float> values { info.minimum, info.maximum, info.defaultValue, info.minimum - 1.0f,
            info.maximum + 1.0f, 0.5f, 2.5f, 2.49f, 4.51f };
        for (int k = 1; k < 200; ++k)
            values.push_back(info.minimum + (info.maximum - info.minimum) * static_cast<float>(k) / 199.0f * 0.999f);
        auto* param = p.apvts.getParameter(info.id);
        for (const float v : values)
        {
            param->setValueNotifyingHost(ZarnProcessor::exactNormalised(*param, v));
            const float held = zr::heldAfterSet(info, v);
            EXPECT_TRUE(sameBits(realValue(p, info.id), held))
                << info.id << " set to " << v << ": " << realValue(p, info.id) << " held, " << held << " computed";
        }
    }
}

} // namespace
