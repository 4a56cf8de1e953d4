#!/usr/bin/env python3
# Zarn — lean algorithmic reverb
# Copyright (C) 2026 the Zarn developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes docs/presets.md and docs/presets/*.png: every factory preset
analysed by zarn-render --analyze at 48 kHz.

usage: scripts/presets-doc.py [ZARN_RENDER]

ZARN_RENDER defaults to $ZARN_BUILD_DIR/tools/zarn-render, or build/ in the
tree; build it first (scripts/build.sh --target zarn-render). The render is
the same bits on every machine, so a refresh changes the page only when the
engine's sound or the measures change. The cost per frame is left out for the
same reason: it is the machine's, not the preset's."""

import json
import os
import re
import subprocess
import sys
import tempfile
import textwrap

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DOCS = os.path.join(ROOT, "docs")
PLOTS = os.path.join(DOCS, "presets")


def zarn_render():
    if len(sys.argv) > 1:
        return os.path.abspath(sys.argv[1])
    build = os.environ.get("ZARN_BUILD_DIR", os.path.join(ROOT, "build"))
    return os.path.join(build, "tools", "zarn-render")


def slug(index, name):
    return f"{index:02d}-" + re.sub(r"[^a-z0-9]+", "-", name.lower()).strip("-")


def analyse(zr, index, scratch, extra=()):
    """The report of one preset and its plot, or the stderr of a refusal."""
    report_path = os.path.join(scratch, f"{index}.json")
    plot_path = os.path.join(scratch, f"{index}.png")
    res = subprocess.run([zr, "--analyze", "--preset", str(index), *extra, "--json", report_path, "--plot",
                          plot_path], capture_output=True, text=True, timeout=600)
    if res.returncode != 0:
        return None, None, res
    with open(report_path) as f:
        return json.load(f), plot_path, res


def band(report, centre):
    return next(b for b in report["bands"] if b["centreHz"] == centre)


def fmt(value, digits=2, unit=""):
    return "–" if value is None else f"{value:.{digits}f}{unit}"


def pair(report, centre):
    b = band(report, centre)
    return f"{fmt(b['displayedT60'])} / {fmt(b['t30'])}"


def deviation(report, centre):
    b = band(report, centre)
    if b["t30"] is None or not b["displayedT60"]:
        return None
    return b["t30"] / b["displayedT60"] - 1.0


def stereo_at_width(zr, scratch, index, width):
    """The stereo measures (late-tail coherence, mono loss) of preset
    `index` with Width set to `width` (a fraction: 1 is 100 %)."""
    path = os.path.join(scratch, "width.json")
    subprocess.run([zr, "--analyze", "--preset", str(index), "--set", f"width={width:.6f}", "--json", path],
                   capture_output=True, text=True, timeout=600, check=True)
    with open(path) as f:
        return json.load(f)["stereo"]


def uncorrelated_width(zr, scratch, index, steps=12):
    """The Width at which the late tail of preset `index` turns from
    correlated to anti-correlated (coherence 0), bisected to 1/2^steps of
    Width 0 to 100 %, and the stereo measures there. Width scales the side
    signal, so the coherence falls as Width grows: 1 at 0 %, below 0 at
    100 % for every preset."""
    low, high = 0.0, 1.0
    if not (stereo_at_width(zr, scratch, index, low)["coherence"] > 0.0
            and stereo_at_width(zr, scratch, index, high)["coherence"] < 0.0):
        sys.exit(f"presets-doc: preset {index}'s tail does not turn from correlated to anti-correlated "
                 "between Width 0 and 100 %; the page's sentence on it needs rewriting")
    for _ in range(steps):
        middle = (low + high) / 2.0
        if stereo_at_width(zr, scratch, index, middle)["coherence"] > 0.0:
            low = middle
        else:
            high = middle
    width = (low + high) / 2.0
    return width, stereo_at_width(zr, scratch, index, width)


def write_atomically(path, data):
    """Through a temporary file in the same folder, checked, then renamed."""
    folder = os.path.dirname(path)
    fd, temp = tempfile.mkstemp(dir=folder, prefix="." + os.path.basename(path) + ".")
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
            f.flush()
            os.fsync(f.fileno())
        with open(temp, "rb") as f:
            if f.read() != data:
                raise OSError(f"{temp} does not hold what was written")
        os.chmod(temp, 0o644)
        os.replace(temp, path)
    except BaseException:
        if os.path.exists(temp):
            os.unlink(temp)
        raise


def main():
    zr = zarn_render()
    if not os.access(zr, os.X_OK):
        sys.exit(f"presets-doc: {zr} is not built (scripts/build.sh --target zarn-render)")
    names = subprocess.run([zr, "--list-presets"], capture_output=True, text=True, check=True).stdout.splitlines()
    os.makedirs(PLOTS, exist_ok=True)

    rows, notes, deviations, reports = [], [], [], []
    with tempfile.TemporaryDirectory() as scratch:
        for line in names:
            index, name = int(line.split(None, 1)[0]), line.split(None, 1)[1].strip()
            report, plot, res = analyse(zr, index, scratch)
            changed = ""
            if report is None and "freeze" in res.stderr:
                report, plot, res = analyse(zr, index, scratch, ("--set", "freeze=off"))
                changed = "freeze off"
            elif report is not None and report["render"]["silent"]:
                report, plot, res = analyse(zr, index, scratch, ("--set", "gate=off"))
                changed = "gate off"
                notes.append(f"{name}: a lone impulse does not open its gate, so the response as set is silent; "
                             "the row is the reverb behind the gate (`--set gate=off`).")
            if report is None:
                sys.exit(f"presets-doc: {name}: zarn-render exited {res.returncode}: {res.stderr.strip()}")

            picture = slug(index, name) + ".png"
            with open(plot, "rb") as f:
                write_atomically(os.path.join(PLOTS, picture), f.read())
            one_k = band(report, 1000)
            reports.append(report)
            mode = ["Room", "Chamber", "Hall", "Cathedral", "Plate", "Cloud"][int(report["parameters"]["mode"])]
            mixing = report["echoDensity"]["mixingTimeSeconds"]
            rows.append("| " + " | ".join([
                str(index), name + (f" ({changed})" if changed else ""), mode,
                pair(report, 500), pair(report, 1000), pair(report, 4000), fmt(one_k["edt"]),
                fmt(None if mixing is None else mixing * 1000.0, 0), fmt(report["stereo"]["coherence"]),
                fmt(report["stereo"]["monoLossDb"], 1), fmt(report["c80Db"], 1),
                fmt(None if report["d50"] is None else report["d50"] * 100.0, 0),
                f"[plot](presets/{picture})"]) + " |")
            for b in report["bands"]:
                d = deviation(report, b["centreHz"])
                if d is not None:
                    deviations.append((abs(d), d, name, b["centreHz"], b["displayedT60"], b["t30"]))
            print(f"{index:2d} {name}: T30 at 1 kHz {fmt(one_k['t30'])} s, displayed {fmt(one_k['displayedT60'])} s",
                  file=sys.stderr)
        default_name = names[0].split(None, 1)[1].strip()
        width, at_width = uncorrelated_width(zr, scratch, 0)
        print(f"{default_name}: coherence {at_width['coherence']:.4f} at Width {width * 100:.1f} %", file=sys.stderr)

    # What the stereo columns mean for a mix played in mono, with the figures
    # of this run.
    losses = [(r["stereo"]["coherence"], r["stereo"]["monoLossDb"]) for r in reports
              if r["stereo"]["coherence"] is not None and r["stereo"]["monoLossDb"] is not None]
    anti = [loss for coherence, loss in losses if coherence < 0.0]
    default_stereo = reports[0]["stereo"]
    how_many = f"All {len(losses)}" if len(anti) == len(losses) else f"{len(anti)} of the {len(losses)}"
    mono_paragraph = (
        "For a mix played in mono: a dry source that is the same on both sides loses nothing when folded, so "
        "the mono loss is how much quieter the reverb becomes against the dry sound. Uncorrelated channels "
        "(coherence 0) lose about 3 dB; a negative coherence means left and right "
        "partly cancel in the fold, and the tail loses more. "
        f"{how_many} presets have an anti-correlated tail at their Width (the network's "
        f"side signal carries more energy than its mid): folded to mono, their reverb drops {min(anti):.1f} to "
        f"{max(anti):.1f} dB against the dry sound, so a balance set in stereo comes out drier in mono. "
        "Lowering Width narrows the tail and brings the loss down. "
        f"The tail of the default preset, {default_name}, becomes uncorrelated at Width {width * 100:.1f} % "
        f"(mono loss {at_width['monoLossDb']:.1f} dB there, against {default_stereo['monoLossDb']:.1f} dB and a "
        f"coherence of {default_stereo['coherence']:.2f} at its {reports[0]['parameters']['width'] * 100:.0f} %), "
        "measured by bisecting Width with `zarn-render --analyze --preset 0 --set width=...`.")

    deviations.sort(reverse=True)
    within = max(abs(deviation_1k) for deviation_1k in
                 [d for _, d, _, centre, _, _ in deviations if centre == 1000])
    lines = [
        "# The factory presets, measured",
        "",
        "Generated by `scripts/presets-doc.py` from `zarn-render --analyze --preset N` at 48 kHz, wet only (see",
        "[analysis.md](analysis.md) for what each figure means and how it is measured). Run the script again",
        "after a change to the engine or the presets to refresh this page and the plots beside it.",
        "",
        "RT60 columns: the displayed curve at the band's centre / the measured T30, in seconds. EDT is at",
        "1 kHz. Mixing time: where the normalised echo density first reaches 1, from the response's onset.",
        "Coherence: the late tail's correlation between left and right; mono loss: the level lost when the",
        "output is folded to mono as (L + R) / 2.",
        "",
        *textwrap.wrap(mono_paragraph, 104),
        "",
        "| # | Preset | Mode | 500 Hz | 1 kHz | 4 kHz | EDT 1 kHz | Mixing (ms) | Coherence | Mono loss (dB) "
        "| C80 (dB) | D50 (%) | Plot |",
        "|---|---|---|---|---|---|---|---|---|---|---|---|---|",
        *rows,
        "",
    ]
    lines += [f"- {note}" for note in notes] + ([""] if notes else [])
    lines += [
        "## Where the measures and the display disagree most",
        "",
        f"At 1 kHz every preset's T30 is within {within * 100:.0f} % of the displayed curve. The largest "
        "differences over all bands:",
        "",
        "| Preset | Band (Hz) | Displayed (s) | T30 (s) | Difference |",
        "|---|---|---|---|---|",
    ]
    for _, d, name, centre, shown, measured in deviations[:8]:
        lines.append(f"| {name} | {centre:.0f} | {shown:.2f} | {measured:.2f} | {d * 100:+.0f} % |")
    lines += ["", "[analysis.md](analysis.md#reading-the-differences) gives the reasons.", ""]
    write_atomically(os.path.join(DOCS, "presets.md"), "\n".join(lines).encode())
    print(f"wrote docs/presets.md and {len(rows)} plots in docs/presets/", file=sys.stderr)


if __name__ == "__main__":
    main()
