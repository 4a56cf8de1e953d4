// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "render_cli.h"

#include "render_failure.h"
#include "render_text.h"

#include <cmath>

namespace zr::render
{

// The tail defaults described here come from the processor's getTailLengthSeconds; the --tail and
// --block ranges are checked in parseTail and parseCommandLine below.
const char* const kUsage = R"(usage: zarn-render [options] INPUT OUTPUT
       zarn-render [--state FILE] [--preset P] [--set ID=VALUE]... --save-state FILE
       zarn-render --analyze [--state FILE] [--preset P] [--set ID=VALUE]...
                   [--rate R] [--json FILE] [--plot FILE]
       zarn-render --list-presets | --list-params | --help | --version

Runs INPUT through the Zarn reverb and writes OUTPUT.

INPUT   WAV, AIFF, FLAC or Ogg Vorbis, mono or stereo, at any sample rate; it is
        processed at its own rate. A mono file is fed to the reverb's mono-in/
        stereo-out layout (the reverb hears it on both sides) and gives a stereo
        OUTPUT, as in the app with a mono input. The audio the file holds is
        rendered: a header that claims more (a file cut short, a recorder's
        streaming header) gets what is there and a note on stderr.
OUTPUT  format by extension: .wav (32-bit float), .flac (24-bit), .aif/.aiff
        (24-bit), .ogg (Ogg Vorbis, 256 kbps). Written to a temporary file in
        the same folder, checked on the disk and renamed when complete: a
        failed or interrupted render, or a disk that fills up, leaves an
        existing OUTPUT untouched and no partial file behind.

Settings, applied in this order whatever the order on the command line:
  --state FILE        restore a saved state (as the app's "Save current state..."
                      writes it): every parameter and the current program
  --preset NAME|INDEX select a factory program by name or number (0-19); like a
                      program change in the app it returns every parameter but
                      Output to its default, then applies the preset
  --preset user:NAME  select the user preset NAME from $XDG_DATA_HOME/Zarn/Presets
                      (~/.local/share/Zarn/Presets without XDG_DATA_HOME): every
                      parameter but Output takes the preset's value. A bare name
                      is always a factory program. A missing user preset is a
                      bad setting (2), a damaged file one that cannot be read (1)
  --set ID=VALUE      set one parameter (repeatable, applied left to right), in
                      the units of --list-params; unit suffixes are accepted:
                      decay=2.5 or 2.5s or 450ms, predelay=20ms, highCut=12kHz,
                      size=50%, hfRatio=x0.45, output=-6dB, gate=180ms or off,
                      mode=Hall or mode=2, freeze=on|off
  --automate ID=TIME:VALUE[,TIME:VALUE...]
                      move one parameter while rendering, as a host's automation
                      does (repeatable): at each TIME, in seconds from the start
                      of INPUT (at most its length), the parameter is set to
                      VALUE, written as for --set; the block in which TIME falls
                      is split at exactly that sample. Applied after the
                      settings above, in time order; the times of one ID must
                      increase
  --save-state FILE   write the resulting state (the same bytes the app saves);
                      with no INPUT and OUTPUT nothing is rendered; with
                      --automate, the state the render started from

Rendering:
  --block N           block size handed to the processor (default 512)
  --tail SECONDS|auto silence processed after the input so the reverb can ring
                      out: default the processor's own tail length (decay x 1.3
                      + 0.5 s, 60 s when frozen); "auto" renders until the
                      output has stayed below -120 dBFS for 0.5 s (at most
                      120 s) and cuts the file after its last sample above that

Analysis (no INPUT or OUTPUT; docs/analysis.md explains every figure):
  --analyze           render Zarn's own impulse response with the settings
                      above, wet only (mix forced to 100 %; ducking and gate as
                      set), until it has stayed below -120 dBFS for 0.5 s or
                      for 60 s at most, and measure it: EDT, T20 and T30 per
                      octave band from 125 Hz to 8 kHz beside the decay the
                      display shows there, C80, D50, echo density and mixing
                      time, the late tail's inter-channel coherence, the level
                      lost in a mono fold-down, and the cost per stereo frame.
                      A table goes to stdout. Freeze on is refused (exit 2):
                      a frozen reverb has no decay to measure
  --rate R            the sample rate to analyse at: 48000, 96k or 44.1kHz
                      (default 48 kHz; 8 kHz to 768 kHz)
  --json FILE         also write the figures as JSON (schema in docs/analysis.md)
  --plot FILE         also draw them as a PNG: the measured decay times per band
                      over the displayed curve, and the energy decay curves

Information:
  --list-presets      the factory programs, one per line: number and name; then
                      the user presets as user:NAME, an unusable one with its
                      reason in brackets
  --list-params       parameter ids, names, ranges, defaults and value texts
  --help              this text
  --version           the version ("zarn-render 1.2.3")

A progress bar is shown on stderr when it is a terminal; a one-line summary
(length, speed as a multiple of real time, peak level) goes to stdout.
Exit status: 0 done, 1 a file could not be read or written, 2 a bad command
line or setting; killed by SIGINT/SIGTERM/SIGHUP after removing its temporary
files.
)";

// Options are only stored; nothing is checked against another option here. Repeated single-value
// options keep the last value, while --set and --automate accumulate in command-line order.
Options parseCommandLine(int argc, char** argv)
{
    Options o;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i)
    {
        std::string arg = argv[i];
        // Anything not starting with '-', a lone "-" and everything after "--" is a file name, so
        // file names may come between options.
        if (optionsEnded || arg.size() < 2 || arg[0] != '-')
        {
            o.files.push_back(arg);
            continue;
        }
        if (arg == "--")
        {
            optionsEnded = true;
            continue;
        }

        std::optional<std::string> inlineValue;
        // Only long options are split at '=': "--set=decay=2.5" gives "--set" with the value
        // "decay=2.5", since the first '=' is the split.
        if (const auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos)
        {
            inlineValue = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
        }
        // Without an inline value the next argument is taken whatever it looks like, so "--set
        // --block" takes "--block" as the value; the index skips it.
        const auto value = [&]() -> std::string
        {
            if (inlineValue)
                return *inlineValue;
            if (i + 1 >= argc)
                usageError(arg + " needs a value (see --help)");
            return argv[++i];
        };
        // Switches refuse an inline value, so "--analyze=1" is a usage error rather than being
        // read as true.
        const auto flag = [&]
        {
            if (inlineValue)
                usageError(arg + " takes no value");
            return true;
        };

        if (arg == "--state")
            o.state = value();
        else if (arg == "--preset")
            o.preset = value();
        else if (arg == "--set")
            o.sets.push_back(value());
        else if (arg == "--automate")
            o.automations.push_back(value());
        else if (arg == "--save-state")
            o.saveState = value();
        else if (arg == "--tail")
            o.tail = value();
        else if (arg == "--block")
        {
            const auto text = value();
            std::string rest;
            const auto n = leadingNumber(text, rest);
            // leadingNumber splits off the numeric prefix: "512" passes, "512k" leaves a rest,
            // "2.5" fails the whole-number test, and 0 or 70000 fall outside 1 to 65536.
            if (! n || ! rest.empty() || *n != std::floor(*n) || *n < 1 || *n > 65536)
                usageError("--block needs a whole number from 1 to 65536, not " + inQuotes(text));
            o.block = static_cast<int>(*n);
        }
        else if (arg == "--analyze")
            o.analyze = flag();
        else if (arg == "--rate")
            o.rate = value();
        else if (arg == "--json")
            o.json = value();
        else if (arg == "--plot")
            o.plot = value();
        else if (arg == "--list-presets")
            o.listPresets = flag();
        else if (arg == "--list-params")
            o.listParams = flag();
        else if (arg == "--help" || arg == "-h")
            o.help = flag();
        else if (arg == "--version")
            o.version = flag();
        else
            usageError("unknown option " + inQuotes(arg) + " (see --help)");
    }
    return o;
}

// No --tail gives a request that is neither automatic nor fixed, which renderFile treats as the
// processor's own tail length.
TailRequest parseTail(const std::optional<std::string>& text)
{
    TailRequest tail;
    if (text)
    {
        // "auto" is matched after trimming and lowercasing, so " AUTO " is accepted.
        if (lower(trim(*text)) == "auto")
            tail.automatic = true;
        else
        {
            std::string rest;
            const auto t = leadingNumber(*text, rest);
            // A bare number or one ending in "s" (either case) is accepted: "4.5" and "4.5S" give
            // 4.5; "450ms" is refused, as are negative values and values above 3600.
            if (! t || ! (rest.empty() || lower(rest) == "s") || *t < 0 || *t > 3600)
                usageError("--tail needs seconds from 0 to 3600 or 'auto', not " + inQuotes(*text));
            tail.seconds = *t;
        }
    }
    return tail;
}

} // namespace zr::render
