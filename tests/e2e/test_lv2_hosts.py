#!/usr/bin/env python3
# Zarn — lean algorithmic reverb
# Copyright (C) 2026 the Zarn developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""The project's own LV2 plug-in (src/lv2/, no JUCE) in hosts that only speak
control ports, each held to zarn-render with the same settings, bit for bit.
The plug-in starts with the host's first block, as zarn-render does, so no
pre-roll stands between them.

  metadata  lv2_validate finds no error in the bundle; no reference in it
            points back at a Turtle file itself (what an empty homepage or
            mailbox would read as); Mode's scale points carry its real values
            with the mode names in order (hosts send the value of the point a
            user picks) and Freeze is a switch; lilv (lv2info) reads it as a
            reverb with no required feature, the optional ones, one control
            per parameter with the table's symbol, range and default, the
            display and latency outputs, and the twenty factory presets;
  lv2apply  lilv's lv2apply, which runs the plug-in one sample at a time,
            with several -c controls;
  ffmpeg    ffmpeg's lv2 filter with its c= controls, in ffmpeg's blocks;
  blocks    the project's test host (tools/lv2host/) with blocks of 1, 7, 64
            and 4096 samples and a pattern of changing lengths, at 48 kHz,
            and the pattern at 44.1 and 96 kHz;
  aarch64   the bundle and the test host cross-built for aarch64
            (scripts/build-lv2-aarch64.sh) under qemu-aarch64: the same bits
            as the test host on this CPU.

usage: test_lv2_hosts.py CASE ZARN_RENDER BUNDLE [PORT_LIST TEST_HOST [SOURCE_ROOT WORK_DIR]]"""

import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zarn_e2e import (check, read_wav, render, require_tools, required_in_ci, run_main, scratch_dir, skip,
                      test_signal, write_wav)

URI = "https://zarn.invalid/plugins/zarn"
LV2 = "http://lv2plug.in/ns/lv2core#"
RDF = "http://www.w3.org/1999/02/22-rdf-syntax-ns#"
RDFS = "http://www.w3.org/2000/01/rdf-schema#"
RATE = 48000
MODES = ["Room", "Chamber", "Hall", "Cathedral", "Plate", "Cloud"]
# Away from the defaults in every section; Cathedral's long lines, the gate
# and the ducking make a wrong value audible. (The values are plain numbers
# in each parameter's unit, which every host and zarn-render read alike.)
SETTINGS = {"mode": 3, "decay": 5.5, "predelay": 35, "hfRatio": 0.3, "lowCut": 150, "modDepth": 0.8,
            "modRate": 1.7, "width": 1.3, "duck": 0.4, "gate": 0.2, "mix": 0.45, "output": -3}
# The test host's block lengths: single samples, a prime, a power of two, a
# long block, and lengths changing from call to call.
BLOCKS = ["1", "7", "64", "4096", "1,7,64,300,4096,13,2,511"]

CASE, ZARN_RENDER, BUNDLE = sys.argv[1], os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3].rstrip("/"))
EXTRA = [os.path.abspath(a) for a in sys.argv[4:]]


def lv2_env(vocabularies=False):
    """Hosts see the bundle's folder only, so that no other Zarn (an
    installed package's) can stand in for it; lv2info also reads the LV2
    vocabularies, for the names of classes."""
    return dict(os.environ, LV2_PATH=os.path.dirname(BUNDLE) + (":/usr/lib/lv2" if vocabularies else ""))


def source_file(work, rate=RATE):
    """Three seconds of test material and a tail, 32-bit float stereo."""
    path = os.path.join(work, f"source-{rate}.wav")
    source = test_signal(rate, 0.2, 1.5, 2.0, seed=23)
    write_wav(path, rate, source)
    return path, source


def port_defaults():
    """Each control input's default, from lilv."""
    info = run(["lv2info", URI], "lv2info", lv2_env()).stdout
    defaults = {}
    for block in re.split(r"\n\s*Port ", info)[1:]:
        fields = dict(re.findall(r"^\s*(Symbol|Default):\s+(.*?)\s*$", block, re.M))
        if "InputPort" in block and "ControlPort" in block and fields.get("Symbol") != "enabled":
            defaults[fields["Symbol"]] = float(fields["Default"])
    check(len(defaults) == 18, f"lv2info lists {len(defaults)} parameter controls")
    return defaults


def reference(work, source_path, settings=SETTINGS):
    """zarn-render with every parameter set as the host sets every control
    port: the given values and the others' defaults. (A parameter the
    processor has never been given a value holds its default through JUCE's
    range conversion, a few bits away on some ranges, where an LV2 host always
    hands the plug-in a value.)"""
    path = os.path.join(work, "zarn-render-" + os.path.basename(source_path))
    def text(k, v):
        return ("on" if v >= 0.5 else "off") if k == "freeze" else repr(v)

    args = [a for k, v in dict(port_defaults(), **settings).items() for a in ("--set", f"{k}={text(k, v)}")]
    render(ZARN_RENDER, "--tail", "0", *args, source_path, path)
    _, out = read_wav(path)
    check(len(out) == 2, f"zarn-render wrote {len(out)} channels")
    return out


def compare(what, out, expected, source):
    check(len(out) == 2, f"{what}: {len(out)} channels")
    frames = len(source[0])
    check(len(out[0]) == frames, f"{what}: {len(out[0])} frames, not the input's {frames}")
    differing = [i for c in range(2) for i in range(frames) if out[c][i] != expected[c][i]]
    if differing:
        i = differing[0] % frames
        check(False, f"{what}: {len(differing)} samples differ from zarn-render's, the first at frame {i} "
                     f"({out[0][i]!r} / {expected[0][i]!r})")
    check(any(out[0][i] != source[0][i] for i in range(frames)), f"{what}: the output is the input unchanged")
    print(f"{what}: {frames} frames x 2 channels, the same bits as zarn-render")


def run(argv, what, env=None):
    res = subprocess.run(argv, env=env, capture_output=True, text=True, timeout=600)
    check(res.returncode == 0, f"{what} failed ({res.returncode}):\n{(res.stdout + res.stderr)[-2000:]}")
    return res


_TERM = r'(<[^>]*>|_:\S+|"(?:[^"\\]|\\.)*"(?:\^\^<[^>]*>|@[A-Za-z-]+)?)'
_TRIPLE = re.compile(r"^" + _TERM + r"\s+" + _TERM + r"\s+" + _TERM + r"\s*\.\s*$")


def triples(path):
    """The file's triples through sordi (Turtle in, N-Triples out), each term
    as its IRI, blank node label or literal text."""
    def value(term):
        if term.startswith("<"):
            return term[1:-1]
        if term.startswith('"'):
            return re.match(r'"((?:[^"\\]|\\.)*)"', term).group(1)
        return term

    res = run(["sordi", path], f"sordi {path}")
    result = []
    for line in res.stdout.splitlines():
        if line.strip():
            m = _TRIPLE.match(line)
            check(m, f"sordi wrote a line this test cannot read: {line!r}")
            result.append(tuple(value(t) for t in m.groups()))
    return result


def check_choices(description):
    """Mode's scale points are its real values 0 to 5 with the mode names in
    order, inside its range, and Freeze is a switch from 0 to 1."""
    def objects(subject, predicate):
        return [o for s, p, o in description if s == subject and p == predicate]

    port = {o: s for s, p, o in description if p == LV2 + "symbol"}
    check("mode" in port and "freeze" in port, f"no port mode or freeze among {sorted(port)}")
    mode = port["mode"]
    low, high = (float(objects(mode, LV2 + x)[0]) for x in ("minimum", "maximum"))
    points = sorted((float(objects(node, RDF + "value")[0]), objects(node, RDFS + "label")[0])
                    for node in objects(mode, LV2 + "scalePoint"))
    check(points == [(float(i), name) for i, name in enumerate(MODES)] and (low, high) == (0.0, 5.0),
          f"Mode's scale points {points} in the range {low} to {high}")
    check({LV2 + "integer", LV2 + "enumeration"} <= set(objects(mode, LV2 + "portProperty")),
          "Mode is not an integer enumeration")
    freeze = port["freeze"]
    check(LV2 + "toggled" in objects(freeze, LV2 + "portProperty")
          and [float(v) for x in ("minimum", "maximum") for v in objects(freeze, LV2 + x)] == [0.0, 1.0],
          "Freeze is not a switch from 0 to 1")
    scaled = sorted(o for s, p, o in description if p == LV2 + "symbol" and objects(s, LV2 + "scalePoint"))
    check(scaled == ["mode"], f"ports with scale points: {scaled}")
    print(f"scale points: Mode's {len(points)}, {', '.join(n for _, n in points)}; Freeze a switch")


def case_metadata():
    require_tools("lv2_validate", "lv2info", "sordi")
    files = [os.path.join(BUNDLE, f) for f in sorted(os.listdir(BUNDLE)) if f.endswith(".ttl")]
    check("ui.ttl" in [os.path.basename(f) for f in files], f"the bundle has no ui.ttl: {files}")
    res = subprocess.run(["lv2_validate", *files], capture_output=True, text=True, timeout=120)
    out = res.stdout + res.stderr
    summary = re.search(r"Found (\d+) errors", out)
    check(summary, f"lv2_validate gave no summary ({res.returncode}):\n{out[-2000:]}")
    check(summary.group(1) == "0" and "error:" not in out, "lv2_validate reports errors:\n" + out[-3000:])
    print(f"lv2_validate: {summary.group(0)}")

    described = {}
    for path in files:
        described[path] = triples(path)
        itself = "file://" + path
        refs = [(s, p) for s, p, o in described[path] if o == itself]
        check(not refs, f"{os.path.basename(path)} refers to itself: {refs}")
    check_choices(described[os.path.join(BUNDLE, "zarn.ttl")])

    info = run(["lv2info", URI], "lv2info", lv2_env(vocabularies=True)).stdout
    check(re.search(r"^\s*Bundle:\s+file://\S*/" + re.escape(os.path.basename(BUNDLE)) + "/?$", info, re.M)
          and os.path.dirname(BUNDLE) in info, f"lv2info does not find the plug-in in {BUNDLE}:\n{info[:800]}")
    check(re.search(r"^\s*Class:\s+Reverb Plugin\s*$", info, re.M), "lv2info does not show the class Reverb Plugin")
    check("Required Features" not in info, "the plug-in requires a host feature:\n" + info[:1500])
    optional = re.search(r"Optional Features:((?:\s+\S+\n)+)", info)
    optional = optional.group(1).split() if optional else []
    check(sorted(optional) == sorted(["http://lv2plug.in/ns/ext/urid#map", "http://lv2plug.in/ns/ext/options#options",
                                      "http://lv2plug.in/ns/lv2core#hardRTCapable"]),
          f"optional features: {optional}")
    print("lv2info: required features none; optional " + ", ".join(optional))

    ports = {}
    for block in re.split(r"\n\s*Port ", info)[1:]:
        index = int(block.split(":", 1)[0])
        fields = dict(re.findall(r"^\s*(Symbol|Name|Minimum|Maximum|Default):\s+(.*?)\s*$", block, re.M))
        kinds = re.findall(r"lv2core#(\w+Port)", block)
        ports[fields.get("Symbol")] = (index, fields, kinds)
    # The ids, names, ranges and defaults of the parameter table, through
    # zarn-render's own listing of it.
    listing = run([ZARN_RENDER, "--list-params"], "zarn-render --list-params").stdout
    params = [line.split()[0] for line in listing.splitlines() if line.strip() and line.split()[0] in {
        "mode", "size", "decay", "predelay", "diffusion", "early", "hfRatio", "bassRatio", "lowCut", "highCut",
        "modDepth", "modRate", "width", "duck", "gate", "freeze", "mix", "output"}]
    check(len(params) == 18, f"zarn-render --list-params names {len(params)} parameters: {params}")
    for n, symbol in enumerate(params):
        check(symbol in ports, f"no control port {symbol}")
        index, fields, kinds = ports[symbol]
        check(index == 4 + n and sorted(kinds) == ["ControlPort", "InputPort"],
              f"{symbol} is port {index} ({kinds}), expected input control {4 + n}")
    for symbol in ("audio_in_1", "audio_in_2", "audio_out_1", "audio_out_2"):
        check(symbol in ports and "AudioPort" in ports[symbol][2], f"no audio port {symbol}")
    for symbol in ("inputLevel", "wetLevel", "cpuLoad", "latency"):
        check(symbol in ports and sorted(ports[symbol][2]) == ["ControlPort", "OutputPort"],
              f"no output control {symbol}")
    check(re.search(r"Has latency:\s+yes, reported by port " + str(ports["latency"][0]), info), "latency not reported")
    mode = ports["mode"][1]
    check((mode.get("Minimum"), mode.get("Maximum"), mode.get("Default")) == ("0.000000", "5.000000", "2.000000"),
          f"Mode's range and default: {mode}")
    print(f"ports: {len(ports)}; the 18 parameters as controls 4 to 21 in table order, outputs "
          + ", ".join(s for s in ("inputLevel", "wetLevel", "cpuLoad", "latency")))

    presets = re.search(r"Presets:\s*\n((?:\s{9,}\S.*\n)+)", info)
    names = sorted(line.strip() for line in presets.group(1).splitlines()) if presets else []
    check(len(names) == 20 and "Default Hall" in names and "Freeze Canvas" in names,
          f"lv2info lists {len(names)} presets: {names}")
    print("presets: 20, from Default Hall to Freeze Canvas")


def case_lv2apply():
    require_tools("lv2apply")
    work = scratch_dir("lv2apply")
    source_path, source = source_file(work)
    out_path = os.path.join(work, "lv2apply.wav")
    controls = [a for k, v in SETTINGS.items() for a in ("-c", k, str(v))]
    run(["lv2apply", "-i", source_path, "-o", out_path, *controls, URI], "lv2apply", lv2_env())
    _, out = read_wav(out_path)
    compare("lv2apply (one sample per run)", out, reference(work, source_path), source)


def case_ffmpeg():
    require_tools("ffmpeg")
    work = scratch_dir("ffmpeg")
    source_path, source = source_file(work)
    out_path = os.path.join(work, "ffmpeg.wav")
    # ffmpeg's filter graph syntax: ":" separates options, so the URI's is
    # escaped, once for the graph and once for the filter's options; "|"
    # separates the controls.
    controls = "|".join(f"{k}={v}" for k, v in SETTINGS.items())
    graph = f"lv2=p={URI.replace(':', chr(92) * 2 + ':')}:c={controls}"
    run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-i", source_path, "-af", graph,
         "-c:a", "pcm_f32le", out_path], "ffmpeg", lv2_env())
    _, out = read_wav(out_path)
    compare("ffmpeg -af lv2", out, reference(work, source_path), source)


def host_render(host, bundle, port_list, work, source_path, blocks, prefix=()):
    out_path = os.path.join(work, f"host-{blocks.replace(',', '_')}-{os.path.basename(source_path)}")
    sets = [a for k, v in SETTINGS.items() for a in ("--set", f"{k}={v}")]
    run([*prefix, host, bundle, port_list, "--blocks", blocks, *sets, source_path, out_path], f"test host {blocks}")
    return read_wav(out_path)[1]


def case_blocks():
    port_list, host = EXTRA[:2]
    for path in (port_list, host):
        if not os.path.exists(path):
            skip(f"{path} is not built")
    work = scratch_dir("lv2-blocks")
    source_path, source = source_file(work)
    expected = reference(work, source_path)
    for blocks in BLOCKS:
        out = host_render(host, BUNDLE, port_list, work, source_path, blocks)
        compare(f"test host, blocks of {blocks}", out, expected, source)
    # Other rates, as a host running at them instantiates the plug-in.
    for rate in (44100, 96000):
        source_path, source = source_file(work, rate)
        out = host_render(host, BUNDLE, port_list, work, source_path, BLOCKS[-1])
        compare(f"test host at {rate} Hz, blocks of {BLOCKS[-1]}", out, reference(work, source_path), source)


def case_aarch64():
    require_tools("qemu-aarch64", "aarch64-linux-gnu-g++")
    port_list, host, root, out_dir = EXTRA[:4]
    if not os.path.exists(host):
        skip(f"{host} is not built")
    run([os.path.join(root, "scripts", "build-lv2-aarch64.sh")], "scripts/build-lv2-aarch64.sh",
        dict(os.environ, ZARN_AARCH64_DIR=out_dir))
    bundle = os.path.join(out_dir, "Zarn.lv2")
    arch = run(["readelf", "-h", os.path.join(bundle, "zarn.so")], "readelf").stdout
    check(re.search(r"Machine:\s+AArch64", arch), "the cross-built plug-in is not an aarch64 object")
    with open(port_list) as a, open(os.path.join(out_dir, "ports.txt")) as b:
        check(a.read() == b.read(), "the aarch64 build's port list differs from this build's")
    for name in ("manifest.ttl", "zarn.ttl", "presets.ttl"):
        with open(os.path.join(BUNDLE, name)) as a, open(os.path.join(bundle, name)) as b:
            check(a.read() == b.read(), f"the aarch64 bundle's {name} differs from this build's")

    work = scratch_dir("lv2-aarch64")
    source_path, source = source_file(work)
    expected = reference(work, source_path)
    for blocks in ("64", BLOCKS[-1]):
        native = host_render(host, BUNDLE, port_list, work, source_path, blocks)
        emulated = host_render(os.path.join(out_dir, "zarn-lv2-host"), bundle, os.path.join(out_dir, "ports.txt"),
                               work, source_path, blocks, prefix=("qemu-aarch64", "-L", "/usr/aarch64-linux-gnu"))
        compare(f"aarch64 under qemu, blocks of {blocks}", emulated, native, source)
        compare(f"x86-64, blocks of {blocks}", native, expected, source)


CASES = {"metadata": case_metadata, "lv2apply": case_lv2apply, "ffmpeg": case_ffmpeg, "blocks": case_blocks,
         "aarch64": case_aarch64}


def main():
    required_in_ci()
    check(CASE in CASES, f"unknown case {CASE!r}")
    for path in (ZARN_RENDER, os.path.join(BUNDLE, "manifest.ttl"), os.path.join(BUNDLE, "zarn.so")):
        if not os.path.exists(path):
            skip(f"{path} is not built")
    CASES[CASE]()


if __name__ == "__main__":
    run_main(main)
