#!/usr/bin/env python3
# Zarn — lean algorithmic reverb
# Copyright (C) 2026 the Zarn developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""zarn-render --analyze from the outside: the JSON report keeps its
documented schema (docs/analysis.md), the PNG is a picture of the size
promised, the measured reverberation time at 1 kHz stays near the displayed
curve in every mode, the stereo measures follow Width, and refusals (freeze on, a bad rate, audio files) exit 2
leaving nothing behind.

usage: test_render_analyze.py ZARN_RENDER"""

import json
import os
import struct
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zarn_e2e import check, run_main, scratch_dir, skip

ZR = os.path.abspath(sys.argv[1])

MODES = ["Room", "Chamber", "Hall", "Cathedral", "Plate", "Cloud"]
BANDS = [125, 250, 500, 1000, 2000, 4000, 8000]
PARAMS = ["mode", "size", "decay", "predelay", "diffusion", "early", "hfRatio", "bassRatio", "lowCut", "highCut",
          "modDepth", "modRate", "width", "duck", "gate", "freeze", "mix", "output"]

# The schema, key by key in the order written: a type, or a nested schema.
# NUM_OR_NULL is a figure that may not have been measurable.
NUM, NUM_OR_NULL, BOOL, STR, NUMS = "number", "number or null", "bool", "string", "list of numbers"
DECAY = {"centreHz": NUM_OR_NULL, "displayedT60": NUM_OR_NULL, "edt": NUM_OR_NULL, "t20": NUM_OR_NULL,
         "t30": NUM_OR_NULL, "crosspointSeconds": NUM_OR_NULL, "noiseDb": NUM_OR_NULL, "edcDb": NUMS}
SCHEMA = {
    "schema": STR, "version": NUM, "sampleRate": NUM, "program": NUM, "programName": STR,
    "parameters": {p: NUM for p in PARAMS},
    "render": {"frames": NUM, "seconds": NUM, "complete": BOOL, "silent": BOOL, "peakDbfs": NUM_OR_NULL,
               "nsPerStereoFrame": NUM},
    "onsetSeconds": NUM_OR_NULL, "edcStepSeconds": NUM,
    "bands": [DECAY],
    "broadband": DECAY,
    "c80Db": NUM_OR_NULL, "d50": NUM_OR_NULL,
    "echoDensity": {"windowSeconds": NUM, "hopSeconds": NUM, "mixingTimeSeconds": NUM_OR_NULL, "profile": NUMS},
    "stereo": {"lateFromSeconds": NUM, "lateToSeconds": NUM, "coherence": NUM_OR_NULL, "monoLossDb": NUM_OR_NULL},
    "displayedCurve": {"frequencies": NUMS, "t60": NUMS},
}


def conforms(value, schema, where="report"):
    """Checks value against schema; the keys must be exactly the schema's, in
    its order (the report is written in a fixed order)."""
    is_num = lambda v: isinstance(v, (int, float)) and not isinstance(v, bool)
    if isinstance(schema, dict):
        check(isinstance(value, dict), f"{where}: not an object")
        check(list(value) == list(schema), f"{where}: keys {list(value)}, expected {list(schema)}")
        for key, sub in schema.items():
            conforms(value[key], sub, f"{where}.{key}")
    elif isinstance(schema, list):
        check(isinstance(value, list), f"{where}: not a list")
        for i, item in enumerate(value):
            conforms(item, schema[0], f"{where}[{i}]")
    elif schema == NUM:
        check(is_num(value), f"{where}: {value!r} is not a number")
    elif schema == NUM_OR_NULL:
        check(value is None or is_num(value), f"{where}: {value!r} is not a number or null")
    elif schema == BOOL:
        check(isinstance(value, bool), f"{where}: {value!r} is not true or false")
    elif schema == STR:
        check(isinstance(value, str), f"{where}: {value!r} is not a string")
    elif schema == NUMS:
        check(isinstance(value, list) and all(is_num(v) or v is None for v in value), f"{where}: not numbers")


def zr(*args):
    # No display: the plot is drawn by JUCE's software renderer alone.
    env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
    return subprocess.run([ZR, *args], capture_output=True, text=True, timeout=300, env=env)


def analyze(work, *settings, name="report"):
    path = os.path.join(work, name + ".json")
    res = zr("--analyze", *settings, "--json", path)
    check(res.returncode == 0, f"--analyze {' '.join(settings)} exited {res.returncode}: {res.stderr.strip()}")
    with open(path) as f:
        report = json.load(f)
    conforms(report, SCHEMA)
    return report, res.stdout


def band(report, centre):
    return next(b for b in report["bands"] if b["centreHz"] == centre)


def test_report(work):
    json_path, png_path = os.path.join(work, "hall.json"), os.path.join(work, "hall.png")
    res = zr("--analyze", "--preset", "Default Hall", "--set", "mix=20%", "--json", json_path, "--plot", png_path)
    check(res.returncode == 0, f"--analyze exited {res.returncode}: {res.stderr.strip()}")
    with open(json_path) as f:
        report = json.load(f)
    conforms(report, SCHEMA)
    check(report["schema"] == "zarn-render-analysis" and report["version"] == 1, "schema name and version")
    check(report["sampleRate"] == 48000 and report["programName"] == "Default Hall", "rate and program")
    check(report["parameters"]["mix"] == 1.0, f"mix not forced to 100 %: {report['parameters']['mix']}")
    check([b["centreHz"] for b in report["bands"]] == BANDS, "the octave bands")
    check(report["render"]["complete"] and not report["render"]["silent"], "a complete, audible response")
    check(len(report["displayedCurve"]["frequencies"]) == 64 == len(report["displayedCurve"]["t60"]),
          "the displayed curve's 64 points")
    for b in report["bands"]:
        check(all(b[k] is not None and b[k] > 0 for k in ("edt", "t20", "t30")), f"band {b['centreHz']}: {b}")
    echo = report["echoDensity"]
    check(len(echo["profile"]) == 1000 and echo["mixingTimeSeconds"] is not None, "a second of echo density")
    check(0.0 < report["d50"] < 1.0 and -1.0 <= report["stereo"]["coherence"] <= 1.0, "D50 and coherence in range")
    # Every band is a row of the table.
    for centre in BANDS:
        check(any(line.split()[:1] == [str(centre)] for line in res.stdout.splitlines()), f"no row for {centre} Hz")

    with open(png_path, "rb") as f:
        png = f.read()
    check(png[:8] == b"\x89PNG\r\n\x1a\n", "--plot wrote no PNG")
    width, height = struct.unpack(">II", png[16:24])
    check((width, height) == (600, 360), f"the plot is {width} x {height}")
    leftovers = [n for n in os.listdir(work) if n.startswith(".")]
    check(not leftovers, f"temporary files left behind: {leftovers}")
    print(f"report: schema holds, {len(png)} bytes of PNG, T30 at 1 kHz {band(report, 1000)['t30']:.2f} s")


# The display estimates each line's time and averages them; the response's
# decay is a sum of the lines and the modulation and diffusion between them.
# Across the presets the two stay within 8 % at 1 kHz (docs/presets.md), so
# 10 % is the bound that still catches a wrong curve or a wrong measure.
TOLERANCE_1K = 0.10


# One factory preset of each mode, with its own decay, size and damping.
PRESET_OF_MODE = {"Room": "Small Room", "Chamber": "Chamber", "Hall": "Concert Hall", "Cathedral": "Cathedral",
                  "Plate": "Vocal Plate", "Cloud": "Ambient Cloud"}


def test_modes_against_display(work):
    runs = []
    for mode in MODES:
        runs.append((f"{mode} at the defaults", ["--set", f"mode={mode}"], mode))
        runs.append((PRESET_OF_MODE[mode], ["--preset", PRESET_OF_MODE[mode]], mode))
    runs.append(("Hall at 96 kHz", ["--set", "mode=Hall", "--rate", "96k"], "Hall"))
    for what, settings, mode in runs:
        report, _ = analyze(work, *settings, name="mode")
        check(MODES[int(report["parameters"]["mode"])] == mode, f"{what}: mode {report['parameters']['mode']}")
        one_k = band(report, 1000)
        ratio = one_k["t30"] / one_k["displayedT60"]
        check(abs(ratio - 1.0) <= TOLERANCE_1K,
              f"{what}: T30 at 1 kHz {one_k['t30']:.3f} s against the displayed {one_k['displayedT60']:.3f} s")
        print(f"{what:25s} T30 at 1 kHz {one_k['t30']:5.2f} s, displayed {one_k['displayedT60']:5.2f} s "
              f"({(ratio - 1) * 100:+.1f} %)")


def test_width(work):
    """Width 0 folds the wet signal to mono inside the reverb: the two
    channels are then one, coherence 1 and nothing lost in mono; wider
    settings lose more."""
    losses = []
    for width in ("0", "50%", "100%", "150%"):
        report, _ = analyze(work, "--set", f"width={width}", name="width")
        losses.append(report["stereo"]["monoLossDb"])
        if width == "0":
            check(report["stereo"]["coherence"] > 0.9999 and abs(losses[0]) < 0.001,
                  f"width 0: coherence {report['stereo']['coherence']}, mono loss {losses[0]} dB")
    check(losses == sorted(losses), f"mono loss does not grow with width: {losses}")
    print("width: " + ", ".join(f"{loss:.2f} dB" for loss in losses) + " lost in mono at 0, 50, 100, 150 %")


def test_refusals(work):
    folder = os.path.join(work, "refusals")
    os.mkdir(folder)
    target = os.path.join(folder, "r.json")
    for args, why in [
        (["--analyze", "--set", "freeze=on", "--json", target], "freeze"),
        (["--analyze", "--preset", "Default Hall", "--set", "freeze=on", "--plot", target], "freeze"),
        (["--analyze", "--rate", "1000", "--json", target], "rate"),
        (["--analyze", "--rate", "fast", "--json", target], "rate"),
        (["--analyze", "in.wav", "out.wav"], "INPUT"),
        (["--analyze", "--tail", "2", "--json", target], "--tail"),
        (["--json", target], "--analyze"),
        (["--analyze", "--json", target, "--plot", target], "same file"),
    ]:
        res = zr(*args)
        check(res.returncode == 2, f"{' '.join(args)} exited {res.returncode}, not 2")
        check(why in res.stderr, f"{' '.join(args)}: {res.stderr.strip()!r} does not mention {why}")
        check(os.listdir(folder) == [], f"{' '.join(args)} left {os.listdir(folder)}")
    res = zr("--analyze", "--json", os.path.join(folder, "missing", "r.json"))
    check(res.returncode == 1, f"a missing folder exited {res.returncode}, not 1")

    # A lone impulse does not open a gate: the response is silent, and the
    # report says so with nothing measured, rather than failing.
    report, _ = analyze(work, "--preset", "80s Gated Snare", name="gated")
    check(report["render"]["silent"] and band(report, 1000)["t30"] is None, "a gated impulse measured")
    print("refusals: freeze, rates, audio files and misplaced options exit 2 and write nothing")


def main():
    if not os.access(ZR, os.X_OK):
        skip(f"{ZR} is not built")
    work = scratch_dir("analyze")
    test_report(work)
    test_refusals(work)
    test_width(work)
    test_modes_against_display(work)


if __name__ == "__main__":
    run_main(main)
