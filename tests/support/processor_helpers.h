// Zarn — lean algorithmic reverb
// SPDX-License-Identifier: GPL-3.0-or-later
// Small helpers the processor-level tests share: parameters set and read in
// their real units, the way a host's automation and the audio thread see them.
#pragma once

#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>

namespace zr::test
{
// Sets a parameter to a real value (seconds, Hz, dB, an index) through its
// parameter object, as a host or an attachment would.
inline void setReal(ZarnProcessor& p, const char* id, float value)
{
    auto* param = p.apvts.getParameter(id);
    ASSERT_NE(param, nullptr) << id;
    param->setValueNotifyingHost(param->convertTo0to1(value));
}

// The real value the audio thread reads.
inline float realValue(ZarnProcessor& p, const char* id)
{
    return p.apvts.getRawParameterValue(id)->load();
}

// Every parameter's real value by id.
inline std::map<std::string, float> realValues(ZarnProcessor& p)
{
    std::map<std::string, float> result;
    for (auto* param : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(param))
            result[ranged->getParameterID().toStdString()] = realValue(p, ranged->getParameterID().toRawUTF8());
    return result;
}

// The RT60 curve of the processor's own engine, at the rate it was prepared
// at: what the editor draws for the settings the last block ran with (the
// engine's coefficients are those of its last block).
inline std::array<float, ZarnProcessor::kCurvePoints> engineCurve(const ZarnProcessor& p)
{
    std::array<float, ZarnProcessor::kCurvePoints> curve {};
    for (int j = 0; j < ZarnProcessor::kCurvePoints; ++j)
        curve[static_cast<size_t>(j)] = ZarnProcessor::curvePoint(p.engine, p.sampleRate, j);
    return curve;
}
} // namespace zr::test
