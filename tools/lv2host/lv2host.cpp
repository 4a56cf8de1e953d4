// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// zarn-lv2-host: the smallest LV2 host that drives the project's plug-in the
// way any host may, for the tests on x86-64 and, cross-built, on aarch64
// under qemu. It loads BUNDLE/zarn.so with dlopen, takes the port indices
// from the port list that the bundle's Turtle was written with, offers the
// plug-in no feature at all, sets the controls and runs a stereo 32-bit
// float WAV file through it in blocks of the lengths asked for:
//
//   zarn-lv2-host BUNDLE PORT_LIST [--rate R] [--blocks N[,N...]] [--set SYMBOL=VALUE]...
//                 INPUT.wav OUTPUT.wav
//
// --blocks takes one length, or a pattern of lengths used in turn until the
// file ends (the last block is cut to what is left). Control values are the
// port values themselves (the parameter's own unit, Mode as its index).
// The output file holds the input's frames, written whole or not at all
// (src/presets/SafeFile.h).
#include "SafeFile.h"

#include <lv2/core/lv2.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace
{

[[noreturn]] void fail(const std::string& message)
{
    std::cerr << "zarn-lv2-host: " << message << "\n";
    std::exit(1);
}

std::uint32_t readU32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8
        | static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint16_t readU16(const unsigned char* p)
{
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

struct Audio
{
    std::uint32_t rate = 0;
    std::vector<float> left, right;
};

// A stereo WAV file of 32-bit floats (plain or extensible format).
Audio readWav(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (data.size() < 12 || std::memcmp(data.data(), "RIFF", 4) != 0 || std::memcmp(data.data() + 8, "WAVE", 4) != 0)
        fail(path + " is not a WAV file");
    Audio audio;
    const unsigned char* body = nullptr;
    std::size_t bodySize = 0;
    bool formatOk = false;
    for (std::size_t pos = 12; pos + 8 <= data.size();)
    {
        const std::uint32_t size = readU32(&data[pos + 4]);
        const unsigned char* chunk = &data[pos + 8];
        const std::size_t available = std::min<std::size_t>(size, data.size() - pos - 8);
        if (std::memcmp(&data[pos], "fmt ", 4) == 0 && available >= 16)
        {
            std::uint16_t tag = readU16(chunk);
            if (tag == 0xFFFE && available >= 26)
                tag = readU16(chunk + 24);
            audio.rate = readU32(chunk + 4);
            formatOk = tag == 3 && readU16(chunk + 2) == 2 && readU16(chunk + 14) == 32;
        }
        else if (std::memcmp(&data[pos], "data", 4) == 0)
        {
            body = chunk;
            bodySize = available;
        }
        pos += 8 + static_cast<std::size_t>(size) + (size & 1u);
    }
    if (! formatOk || body == nullptr)
        fail(path + " is not stereo 32-bit float");
    const std::size_t frames = bodySize / 8;
    audio.left.resize(frames);
    audio.right.resize(frames);
    for (std::size_t i = 0; i < frames; ++i)
    {
        std::memcpy(&audio.left[i], body + 8 * i, 4);
        std::memcpy(&audio.right[i], body + 8 * i + 4, 4);
    }
    return audio;
}

void put32(std::string& s, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s += static_cast<char>((v >> (8 * i)) & 0xFFu);
}

void put16(std::string& s, std::uint16_t v)
{
    s += static_cast<char>(v & 0xFFu);
    s += static_cast<char>(v >> 8);
}

void writeWav(const std::string& path, const Audio& audio)
{
    const auto frames = static_cast<std::uint32_t>(audio.left.size());
    std::string file = "RIFF";
    put32(file, 36 + frames * 8);
    file += "WAVEfmt ";
    put32(file, 16);
    put16(file, 3);
    put16(file, 2);
    put32(file, audio.rate);
    put32(file, audio.rate * 8);
    put16(file, 8);
    put16(file, 32);
    file += "data";
    put32(file, frames * 8);
    for (std::uint32_t i = 0; i < frames; ++i)
    {
        char sample[8];
        std::memcpy(sample, &audio.left[i], 4);
        std::memcpy(sample + 4, &audio.right[i], 4);
        file.append(sample, 8);
    }
    std::string error;
    if (! zr::files::writeFileSafely(path, file.data(), file.size(), error))
        fail(error);
}

struct PortEntry
{
    std::uint32_t index;
    std::string kind; // audio-in, audio-out, control-in, control-out
    float value; // a control input's default
};

std::map<std::string, PortEntry> readPortList(const std::string& path)
{
    std::ifstream in(path);
    if (! in)
        fail("cannot read the port list " + path);
    std::map<std::string, PortEntry> ports;
    std::string symbol;
    PortEntry entry;
    while (in >> entry.index >> symbol >> entry.kind >> entry.value)
        ports[symbol] = entry;
    for (const char* audio : { "audio_in_1", "audio_in_2", "audio_out_1", "audio_out_2" })
        if (ports.count(audio) == 0)
            fail(path + " lists no port " + audio);
    return ports;
}

std::vector<std::uint32_t> readBlocks(const std::string& text)
{
    std::vector<std::uint32_t> blocks;
    std::stringstream list(text);
    for (std::string item; std::getline(list, item, ',');)
    {
        char* end = nullptr;
        const long n = std::strtol(item.c_str(), &end, 10);
        if (end == item.c_str() || *end != '\0' || n < 1 || n > 65536)
            fail("--blocks takes lengths from 1 to 65536, not '" + text + "'");
        blocks.push_back(static_cast<std::uint32_t>(n));
    }
    if (blocks.empty())
        fail("--blocks needs at least one length");
    return blocks;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> positional;
    std::vector<std::pair<std::string, float>> settings;
    std::vector<std::uint32_t> blocks { 512 };
    double rate = 0.0;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if ((arg == "--set" || arg == "--blocks" || arg == "--rate") && i + 1 >= argc)
            fail(arg + " needs a value");
        if (arg == "--set")
        {
            const std::string item = argv[++i];
            const auto equals = item.find('=');
            char* end = nullptr;
            const float value = equals == std::string::npos ? 0.0f : std::strtof(item.c_str() + equals + 1, &end);
            if (equals == std::string::npos || end == item.c_str() + equals + 1 || *end != '\0')
                fail("--set takes SYMBOL=VALUE, not '" + item + "'");
            settings.emplace_back(item.substr(0, equals), value);
        }
        else if (arg == "--blocks")
            blocks = readBlocks(argv[++i]);
        else if (arg == "--rate")
            rate = std::strtod(argv[++i], nullptr);
        else
            positional.push_back(arg);
    }
    if (positional.size() != 4)
        fail("usage: zarn-lv2-host BUNDLE PORT_LIST [--rate R] [--blocks N[,N...]] [--set SYMBOL=VALUE]... "
             "INPUT.wav OUTPUT.wav");
    const std::string bundle = positional[0];
    const auto ports = readPortList(positional[1]);
    Audio audio = readWav(positional[2]);
    if (rate <= 0.0)
        rate = audio.rate;

    void* library = dlopen((bundle + "/zarn.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        fail(std::string("dlopen: ") + dlerror());
    using DescriptorFunction = const LV2_Descriptor* (*)(std::uint32_t);
    auto descriptorOf = reinterpret_cast<DescriptorFunction>(dlsym(library, "lv2_descriptor"));
    if (descriptorOf == nullptr)
        fail(bundle + "/zarn.so exports no lv2_descriptor");
    const LV2_Descriptor* descriptor = descriptorOf(0);
    if (descriptor == nullptr)
        fail("the plug-in has no descriptor 0");

    // No features: the plug-in must run without any.
    const LV2_Feature* const noFeatures[] = { nullptr };
    const std::string bundlePath = bundle + "/";
    LV2_Handle plugin = descriptor->instantiate(descriptor, rate, bundlePath.c_str(), noFeatures);
    if (plugin == nullptr)
        fail("the plug-in refused to instantiate at " + std::to_string(rate) + " Hz");

    // Every control port is connected to a value of its own: the inputs at
    // their defaults unless set, the outputs for the plug-in to write.
    auto entries = ports;
    for (const auto& [symbol, value] : settings)
    {
        const auto port = entries.find(symbol);
        if (port == entries.end() || port->second.kind != "control-in")
            fail("no control input '" + symbol + "' in the port list");
        port->second.value = value;
    }
    std::vector<float> controls(entries.size());
    std::vector<float> inL(65536), inR(65536), outL(65536), outR(65536);
    std::size_t slot = 0;
    for (const auto& [symbol, port] : entries)
    {
        float* buffer = nullptr;
        if (symbol == "audio_in_1")
            buffer = inL.data();
        else if (symbol == "audio_in_2")
            buffer = inR.data();
        else if (symbol == "audio_out_1")
            buffer = outL.data();
        else if (symbol == "audio_out_2")
            buffer = outR.data();
        else
        {
            buffer = &controls[slot++];
            *buffer = port.value;
        }
        descriptor->connect_port(plugin, port.index, buffer);
    }
    if (descriptor->activate != nullptr)
        descriptor->activate(plugin);

    const std::size_t frames = audio.left.size();
    std::size_t next = 0;
    for (std::size_t start = 0; start < frames; next = (next + 1) % blocks.size())
    {
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(blocks[next], frames - start));
        std::copy_n(audio.left.begin() + static_cast<std::ptrdiff_t>(start), n, inL.begin());
        std::copy_n(audio.right.begin() + static_cast<std::ptrdiff_t>(start), n, inR.begin());
        descriptor->run(plugin, n);
        std::copy_n(outL.begin(), n, audio.left.begin() + static_cast<std::ptrdiff_t>(start));
        std::copy_n(outR.begin(), n, audio.right.begin() + static_cast<std::ptrdiff_t>(start));
        start += n;
    }

    if (descriptor->deactivate != nullptr)
        descriptor->deactivate(plugin);
    descriptor->cleanup(plugin);
    dlclose(library);
    writeWav(positional[3], audio);
    return 0;
}
