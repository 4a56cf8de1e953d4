// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// libFuzzer target: arbitrary bytes as what a session saved with JUCE's LV2
// wrapper holds under `<URI>:StateString`, read both as that text and as the
// decoded state block. Session files are damaged, truncated and hand-edited;
// whatever they hold, the reader must not crash or read outside the input,
// and every value it hands the plug-in must be one a parameter can hold.
#include "JuceState.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace
{

// A restored value is either "left alone" (NaN) or inside its range; the
// program is one of the factory programs.
void checkSettings(const std::optional<zr::lv2::RestoredSettings>& settings)
{
    if (! settings)
        return;
    for (int i = 0; i < zr::kNumParams; ++i)
    {
        const float v = settings->values[static_cast<std::size_t>(i)];
        const auto& info = zr::kParams[i];
        if (! std::isnan(v) && ! (v >= info.minimum && v <= info.maximum))
        {
            std::fprintf(stderr, "%s restored as %.9g, outside [%g, %g]\n", info.id, double(v), double(info.minimum),
                double(info.maximum));
            std::abort();
        }
    }
    if (settings->userPreset.size() > zr::lv2::kMaxStateBytes)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    checkSettings(zr::lv2::readStateString(text));
    checkSettings(zr::lv2::readStateBlock(data, size));
    if (const auto bytes = zr::lv2::decodeJuceBase64(text))
        checkSettings(zr::lv2::readStateBlock(bytes->data(), bytes->size()));
    (void)zr::lv2::readJuceNumber(text);
    return 0;
}
