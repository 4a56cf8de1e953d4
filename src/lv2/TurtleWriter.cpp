// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// zarn-lv2-turtle BUNDLE PORT_LIST: writes the LV2 bundle's description from
// the parameter table, the port layout and the factory presets, so that none
// of it is written twice by hand:
//   BUNDLE/manifest.ttl  the plug-in and its presets, for hosts' discovery;
//   BUNDLE/zarn.ttl      the plug-in: ports, units, ranges, features;
//   BUNDLE/presets.ttl   the twenty factory presets;
//   BUNDLE/ui.ttl        the editor as the plug-in's X11 UI (zarn_ui.so);
//   PORT_LIST            every port's index, symbol, kind and default, for the
//                        project's test host.
// Each file is written whole or not at all (src/presets/SafeFile.h). Run at build
// time; the output is the same on every build machine.
#include "JuceState.h"
#include "Ports.h"
#include "Presets.h"
#include "SafeFile.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using namespace zr::lv2;

// The shortest fixed-point decimal (with at least one decimal) that reads
// back as the same float, so that Turtle reads it as a decimal number.
std::string number(float v)
{
    char text[64] = {};
    for (int decimals = 1; decimals <= 9; ++decimals)
    {
        std::snprintf(text, sizeof text, "%.*f", decimals, static_cast<double>(v));
        if (std::strtof(text, nullptr) == v)
            return text;
    }
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(v));
    return text;
}

std::string quoted(const char* text)
{
    std::string s = "\"";
    for (const char* c = text; *c != '\0'; ++c)
    {
        if (*c == '"' || *c == '\\')
            s += '\\';
        s += *c;
    }
    return s + "\"";
}

// The LV2 unit of a parameter where one fits its values; fractions (shown as
// percentages by the editor, but 0 to 1 here) have none.
const char* unitOf(zr::InputUnit unit)
{
    switch (unit)
    {
        case zr::InputUnit::seconds:
            return "units:s";
        case zr::InputUnit::milliseconds:
            return "units:ms";
        case zr::InputUnit::hertz:
            return "units:hz";
        case zr::InputUnit::decibels:
            return "units:db";
        case zr::InputUnit::ratio:
            return "units:coef";
        default:
            return nullptr;
    }
}

// A skewed range feels logarithmic when a logarithmic travel puts its centre
// near the middle too (within 15 % of the travel): Decay, Low Cut, High Cut
// and Mod Rate; a range from 0 (Pre-Delay) cannot be.
bool feelsLogarithmic(const zr::ParamInfo& info)
{
    if (! info.skewed || info.minimum <= 0.0f)
        return false;
    const double position = std::log(info.centre / info.minimum) / std::log(info.maximum / info.minimum);
    return std::abs(position - 0.5) <= 0.15;
}

const char* const kPrefixes = "@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n"
                              "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
                              "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                              "@prefix opts: <http://lv2plug.in/ns/ext/options#> .\n"
                              "@prefix patch: <http://lv2plug.in/ns/ext/patch#> .\n"
                              "@prefix pprops: <http://lv2plug.in/ns/ext/port-props#> .\n"
                              "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                              "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
                              "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
                              "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
                              "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
                              "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n"
                              "@prefix xsd: <http://www.w3.org/2001/XMLSchema#> .\n\n";

std::string presetUri(size_t index)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02zu", index);
    return std::string("<") + kUri + "#preset-" + text + ">";
}

std::string manifest()
{
    std::ostringstream t;
    t << kPrefixes;
    t << "<" << kUri << ">\n\ta lv2:Plugin ;\n\tlv2:binary <zarn.so> ;\n\trdfs:seeAlso <zarn.ttl> , <ui.ttl> .\n";
    for (size_t i = 0; i < zr::presets().size(); ++i)
        t << "\n"
          << presetUri(i) << "\n\ta pset:Preset ;\n\tlv2:appliesTo <" << kUri << "> ;\n\trdfs:label "
          << quoted(zr::presets()[i].name) << " ;\n\trdfs:seeAlso <presets.ttl> .\n";
    return t.str();
}

void controlPort(
    std::ostringstream& t, const char* direction, std::uint32_t index, const char* symbol, const char* name)
{
    t << "\t\ta lv2:" << direction << " , lv2:ControlPort ;\n\t\tlv2:index " << index << " ;\n\t\tlv2:symbol \""
      << symbol << "\" ;\n\t\tlv2:name " << quoted(name) << " ;\n";
}

std::string plugin()
{
    std::ostringstream t;
    t << kPrefixes;
    // The program number in the state, under the name JUCE's wrapper used.
    t << "<" << kProgramKey << ">\n\ta rdf:Property ;\n\trdfs:label \"Program\" ;\n"
      << "\trdfs:comment \"Number of the factory program chosen last.\" ;\n\trdfs:range atom:Int .\n\n";
    t << "<" << kUserPresetKey << ">\n\ta rdf:Property ;\n\trdfs:label \"User Preset\" ;\n"
      << "\trdfs:comment \"Name of the active user preset, empty when none is.\" ;\n\trdfs:range atom:String .\n\n";
    t << "<" << kUri << ">\n\ta lv2:Plugin , lv2:ReverbPlugin , doap:Project ;\n"
      << "\tdoap:name \"Zarn\" ;\n"
      << "\trdfs:comment \"Lean stereo algorithmic reverb\" ;\n"
      << "\tdoap:license <https://spdx.org/licenses/GPL-3.0-or-later> ;\n"
      << "\tlv2:minorVersion 0 ;\n\tlv2:microVersion 0 ;\n"
      << "\tlv2:optionalFeature lv2:hardRTCapable , urid:map , opts:options ;\n"
      << "\tlv2:extensionData state:interface ;\n";

    std::vector<std::string> ports;
    for (const auto& audio : kAudioPorts)
    {
        std::ostringstream p;
        p << "\t\ta lv2:" << (audio.index <= kAudioIn2 ? "InputPort" : "OutputPort") << " , lv2:AudioPort ;\n"
          << "\t\tlv2:index " << audio.index << " ;\n\t\tlv2:symbol \"" << audio.symbol << "\" ;\n\t\tlv2:name "
          << quoted(audio.name) << " ;\n";
        ports.push_back(p.str());
    }
    for (int i = 0; i < zr::kNumParams; ++i)
    {
        const auto& info = zr::kParams[i];
        std::ostringstream p;
        controlPort(p, "InputPort", kFirstParam + static_cast<std::uint32_t>(i), info.id, info.name);
        p << "\t\tlv2:default " << number(info.defaultValue) << " ;\n\t\tlv2:minimum " << number(info.minimum)
          << " ;\n\t\tlv2:maximum " << number(info.maximum) << " ;\n";
        if (info.kind == zr::ParamKind::choice)
        {
            p << "\t\tlv2:portProperty lv2:integer , lv2:enumeration ;\n";
            for (int c = 0; c <= static_cast<int>(info.maximum); ++c)
                p << "\t\tlv2:scalePoint [ rdfs:label " << quoted(info.choices[c]) << " ; rdf:value "
                  << number(static_cast<float>(c)) << " ] ;\n";
        }
        else if (info.kind == zr::ParamKind::toggle)
            p << "\t\tlv2:portProperty lv2:toggled ;\n";
        else
        {
            if (const char* unit = unitOf(info.unit))
                p << "\t\tunits:unit " << unit << " ;\n";
            if (feelsLogarithmic(info))
                p << "\t\tlv2:portProperty pprops:logarithmic ;\n";
        }
        ports.push_back(p.str());
    }
    {
        std::ostringstream p;
        controlPort(p, "InputPort", kEnabledPort.index, kEnabledPort.symbol, kEnabledPort.name);
        p << "\t\tlv2:designation lv2:enabled ;\n\t\tlv2:default 1 ;\n\t\tlv2:minimum 0 ;\n\t\tlv2:maximum 1 ;\n"
          << "\t\tlv2:portProperty lv2:toggled , lv2:integer ;\n";
        ports.push_back(p.str());
    }
    for (const auto& display : kDisplayPorts)
    {
        std::ostringstream p;
        controlPort(p, "OutputPort", display.index, display.symbol, display.name);
        if (display.index == kLatency)
            p << "\t\tlv2:designation lv2:latency ;\n\t\tlv2:minimum 0 ;\n\t\tlv2:maximum 0 ;\n"
              << "\t\tlv2:portProperty lv2:reportsLatency , lv2:integer , pprops:notOnGUI ;\n";
        else if (display.index == kCpuLoad)
            p << "\t\tlv2:minimum 0.0 ;\n\t\tlv2:maximum 100.0 ;\n\t\tunits:unit units:pc ;\n";
        else
            p << "\t\tlv2:minimum 0.0 ;\n\t\tlv2:maximum 1.0 ;\n";
        ports.push_back(p.str());
    }
    // The editor's messages and the answers; a host that feeds no atoms
    // leaves them unconnected.
    for (const auto& atom : kAtomPorts)
    {
        std::ostringstream p;
        p << "\t\ta lv2:" << (atom.index == kControl ? "InputPort" : "OutputPort") << " , atom:AtomPort ;\n"
          << "\t\tatom:bufferType atom:Sequence ;\n\t\tatom:supports patch:Message ;\n"
          << "\t\tlv2:designation lv2:control ;\n\t\tlv2:portProperty lv2:connectionOptional ;\n"
          << "\t\tlv2:index " << atom.index << " ;\n\t\tlv2:symbol \"" << atom.symbol << "\" ;\n\t\tlv2:name "
          << quoted(atom.name) << " ;\n";
        ports.push_back(p.str());
    }
    for (size_t i = 0; i < ports.size(); ++i)
    {
        std::string body = ports[i];
        body.replace(body.size() - 3, 3, "\n"); // the last " ;\n" of a port closes its brackets
        t << (i == 0 ? "\tlv2:port [\n" : "\t] , [\n") << body;
    }
    t << "\t] .\n";
    return t.str();
}

std::string presetsFile()
{
    std::ostringstream t;
    t << kPrefixes;
    for (size_t i = 0; i < zr::presets().size(); ++i)
    {
        // Every parameter but Output as the program leaves it in the
        // processor (JuceState.h), so that the preset sounds like the program
        // to the bit; choosing a program never touches the listener's level.
        const auto program = zr::lv2::readProgram(static_cast<int>(i));
        t << presetUri(i) << "\n\ta pset:Preset ;\n\tlv2:appliesTo <" << kUri << "> ;\n\trdfs:label "
          << quoted(zr::presets()[i].name) << " ;\n";
        bool first = true;
        for (int p = 0; p < zr::kNumParams; ++p)
        {
            const float value = program->values[static_cast<size_t>(p)];
            if (std::isnan(value))
                continue;
            t << (first ? "\tlv2:port [\n" : "\t] , [\n") << "\t\tlv2:symbol \"" << zr::kParams[p].id
              << "\" ;\n\t\tpset:value " << number(value) << "\n";
            first = false;
        }
        t << "\t] ;\n\tstate:state [\n\t\t<" << kProgramKey << "> \"" << i << "\"^^xsd:int\n\t] .\n\n";
    }
    return t.str();
}

// The UI: the editor in the host's X11 window (ui:parent), its message loop
// run by the host's idle calls (ui:idleInterface), its size told to the host
// and taken from it (ui:resize). The URID map (for the messages to the
// plug-in), ui:touch (gestures) and the options (the host's scale) are used
// where given. The display outputs and the plug-in's notify port reach it.
std::string uiFile()
{
    std::ostringstream t;
    t << kPrefixes << "@prefix ui: <http://lv2plug.in/ns/extensions/ui#> .\n\n";
    t << "<" << kUri << ">\n\tui:ui <" << kUiUri << "> .\n\n";
    t << "<" << kUiUri << ">\n\ta ui:X11UI ;\n\tui:binary <zarn_ui.so> ;\n"
      << "\tlv2:requiredFeature ui:parent , ui:idleInterface ;\n"
      << "\tlv2:optionalFeature ui:resize , ui:touch , urid:map , opts:options ;\n"
      << "\tlv2:extensionData ui:idleInterface , ui:resize ;\n";
    for (const auto& display : kDisplayPorts)
        if (display.index != kLatency)
            t << "\tui:portNotification [\n\t\tui:plugin <" << kUri << "> ;\n\t\tlv2:symbol \"" << display.symbol
              << "\" ;\n\t\tui:protocol ui:floatProtocol\n\t] ;\n";
    t << "\tui:portNotification [\n\t\tui:plugin <" << kUri << "> ;\n\t\tlv2:symbol \"notify\" ;\n"
      << "\t\tui:protocol atom:eventTransfer\n\t] .\n";
    return t.str();
}

// "index symbol kind default" per port, kind one of audio-in, audio-out,
// control-in, control-out (whose default is 0).
std::string portList()
{
    std::ostringstream t;
    for (const auto& audio : kAudioPorts)
        t << audio.index << ' ' << audio.symbol << (audio.index <= kAudioIn2 ? " audio-in" : " audio-out") << " 0\n";
    for (int i = 0; i < zr::kNumParams; ++i)
        t << kFirstParam + static_cast<std::uint32_t>(i) << ' ' << zr::kParams[i].id << " control-in "
          << number(zr::kParams[i].defaultValue) << '\n';
    t << kEnabledPort.index << ' ' << kEnabledPort.symbol << " control-in 1\n";
    for (const auto& display : kDisplayPorts)
        t << display.index << ' ' << display.symbol << " control-out 0\n";
    return t.str();
}

bool writeFile(const std::string& path, const std::string& content)
{
    std::string error;
    if (zr::files::writeFileSafely(path, content.data(), content.size(), error))
        return true;
    std::cerr << "zarn-lv2-turtle: " << error << "\n";
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::cerr << "usage: zarn-lv2-turtle BUNDLE PORT_LIST\n";
        return 2;
    }
    const std::string bundle = argv[1];
    const bool ok = writeFile(bundle + "/manifest.ttl", manifest()) && writeFile(bundle + "/zarn.ttl", plugin())
        && writeFile(bundle + "/presets.ttl", presetsFile()) && writeFile(bundle + "/ui.ttl", uiFile())
        && writeFile(argv[2], portList());
    return ok ? 0 : 1;
}
