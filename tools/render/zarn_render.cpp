// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// zarn-render: runs audio files through the real ZarnProcessor, offline.
//
// The processor is driven exactly as the app and the plug-ins drive it:
// programs through setCurrentProgram, parameters through their parameter
// objects with normalised values, prepareToPlay, then processBlock in blocks.
// A render therefore sounds like the app would with the same state, and the
// end-to-end tests use it as the reference for what real hosts play.
//
// The parts: render_cli (the command line), render_params (parameter values
// and settings), render_audio (rendering), render_files (safe output),
// render_measure (the audio a file really holds), render_analyze and
// render_plot (--analyze, on the measures of analysis_measures),
// render_failure.h (errors and exit codes), render_text (text helpers).
#include "PluginProcessor.h"
#include "render_analyze.h"
#include "render_audio.h"
#include "render_cli.h"
#include "render_failure.h"
#include "render_files.h"
#include "render_params.h"
#include "render_text.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <string>

namespace zr::render
{
namespace
{

int run(int argc, char** argv)
{
    const Options o = parseCommandLine(argc, argv);
    if (o.help)
    {
        (void)std::fputs(kUsage, stdout);
        return 0;
    }
    if (o.version)
    {
        (void)std::puts("zarn-render " JucePlugin_VersionString);
        return 0;
    }

    ZarnProcessor processor;
    if (o.listPresets || o.listParams)
    {
        if (o.listPresets)
            listPresets(processor);
        if (o.listParams)
            listParams(processor);
        return 0;
    }

    if (! o.analyze && (o.rate || o.json || o.plot))
        usageError("--rate, --json and --plot go with --analyze (see --help)");
    if (o.analyze)
    {
        applySettings(processor, o);
        runAnalysis(processor, o);
        return 0;
    }

    const bool renders = ! o.files.empty();
    if (o.files.size() == 1)
        usageError("missing OUTPUT (see --help)");
    if (o.files.size() > 2)
        usageError("too many arguments: " + inQuotes(o.files[2]) + " (see --help)");
    if (! renders && ! o.saveState)
        usageError("missing INPUT and OUTPUT (see --help)");

    const TailRequest tail = parseTail(o.tail);

    // Everything that can be checked is checked before a file is created.
    std::string input, output;
    if (renders)
    {
        input = o.files[0];
        output = o.files[1];
        if (sameTarget(input, output))
            usageError("OUTPUT " + inQuotes(output) + " is the same file as INPUT");
    }
    if (o.saveState && renders)
    {
        if (sameTarget(*o.saveState, output))
            usageError("--save-state and OUTPUT name the same file");
        if (sameTarget(*o.saveState, input))
            usageError("--save-state " + inQuotes(*o.saveState) + " is the same file as INPUT");
    }

    applySettings(processor, o);
    if (! o.automations.empty() && ! renders)
        usageError("--automate needs INPUT and OUTPUT to render");
    const auto automation = readAutomation(processor, o);
    if (o.saveState)
        checkWritableTarget(*o.saveState, "--save-state");

    if (! renders)
    {
        writeState(processor, *o.saveState);
        return 0;
    }

    // The state saved beside a render is the one it started from, before any
    // automation moved it.
    juce::MemoryBlock startState;
    processor.getStateInformation(startState);
    const auto report = renderFile(processor, input, output, tail, o.block, automation);
    if (o.saveState)
        writeState(startState, *o.saveState);
    printSummary(report);
    return 0;
}

} // namespace
} // namespace zr::render

int main(int argc, char** argv)
{
    // Before JUCE, whose threads must inherit the blocked signals.
    zr::render::startSignalWatcher();
    // The parameter state needs JUCE's message manager even without a window.
    juce::ScopedJuceInitialiser_GUI juceInit;
    try
    {
        return zr::render::run(argc, argv);
    }
    catch (const zr::render::Failure& f)
    {
        (void)std::fflush(stdout);
        (void)std::fprintf(stderr, "zarn-render: %s\n", f.message.c_str());
        return f.exitCode;
    }
}
