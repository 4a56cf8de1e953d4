// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A host feature's data by URI, for the plug-in and its UI.

#include <lv2/core/lv2.h>

#include <cstring>

namespace zr::lv2
{

// The data of the feature named `uri` in the host's null-terminated list, or
// nullptr when the host does not offer it.
template <typename T>
const T* findFeature(const LV2_Feature* const* features, const char* uri)
{
    for (auto f = features; f != nullptr && *f != nullptr; ++f)
        if (std::strcmp((*f)->URI, uri) == 0)
            return static_cast<const T*>((*f)->data);
    return nullptr;
}

} // namespace zr::lv2
