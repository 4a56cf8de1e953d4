// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// main() of the benchmarks that run JUCE code: the processor's parameter state
// runs a timer, so JUCE's message manager must exist while they run. main owns
// it, so that JUCE shuts down before main returns, while everything it deletes
// still exists; an initialiser among the static objects would shut JUCE down
// among their destructors, in an order nothing fixes.
#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

int main(int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
