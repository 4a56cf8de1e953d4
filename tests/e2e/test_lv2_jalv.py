#!/usr/bin/env python3
# Zarn — lean algorithmic reverb
# Copyright (C) 2026 the Zarn developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""The LV2 plug-in in a real host: lilv finds the bundle, and jalv on a JACK
server (dummy backend) plays a stereo file through it that comes out finite
and equal to zarn-render's output of the same file.

The reverb's modulation oscillators run from the moment the plug-in is
prepared, so its output depends on how long it ran before the music came.
To compare with an offline render the test must know that moment: jalv
starts the plug-in bypassed (its "enabled" port at 0, loaded as the initial
state, so not one block is processed), the file plays through unchanged, and
the plug-in is switched on in the middle of it. The recording then shows
the exact sample where processing began (the first that differs from the
file), and zarn-render renders the file from that sample on.

Before anything is set, jalv's controls read the parameter table's defaults
(zarn-render --list-params). jalv then applies the factory preset by its
"preset" command on standard input while the plug-in is still bypassed, and
the reference is zarn-render with that program (--preset). The plug-in runs
the very block control zarn-render does, so the two agree to the bit.

usage: test_lv2_jalv.py ZARN_RENDER LV2_BUNDLE_DIR PRESET_URI PROGRAM"""

import os
import re
import struct
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zarn_e2e import (JACK_PERIOD, JACK_RATE, Jack, Processes, TestFailure, all_finite, check, first_nonzero,
                      max_abs_diff, parse_state, port_index, read_wav, render, require_tools, required_in_ci, run_main,
                      scratch_dir, skip, test_signal, wait_until, write_wav, xcorr_best_lag)

URI = "https://zarn.invalid/plugins/zarn"

LEAD, BODY, TRAIL = 0.5, 3.0, 3.0


def recorded_signal_frames(path, state):
    """Non-zero frames seen so far in a recording still being written
    (jack-record writes the data as it goes and fixes the header at the end)."""
    try:
        with open(path, "rb") as f:
            if "start" not in state:
                head = f.read(4096)
                at = head.find(b"data")
                if at < 0:
                    return 0
                state["start"], state["pos"], state["count"] = at + 8, at + 8, 0
            f.seek(state["pos"])
            chunk = f.read()
    except OSError:
        return 0
    usable = len(chunk) // 8 * 8
    values = struct.unpack(f"<{usable // 4}f", chunk[:usable])
    state["pos"] += usable
    state["count"] += sum(1 for i in range(0, len(values), 2) if values[i] != 0.0)
    return state["count"]


def wait_for_controls(jalv, procs, expected, what):
    """Asks jalv for its "controls" listing until the last listing of each
    control shows the expected text (jalv's "%f")."""
    wrong = {}

    def shown():
        jalv.stdin.write(b"controls\n")
        jalv.stdin.flush()
        listed = dict(re.findall(r"^(?:> )?(\w+) = (-?[0-9.]+)$", procs.log("jalv"), re.M))
        wrong.clear()
        wrong.update({k: (listed.get(k), v) for k, v in expected.items() if listed.get(k) != v})
        return not wrong

    try:
        wait_until(shown, 30, what, interval=0.5)
    except TestFailure as failure:
        raise TestFailure(f"{failure}; (shown, expected): {wrong}") from None


def check_defaults(jalv, procs, zarn_render):
    """Before anything is set, every parameter's control reads the table's
    default as zarn-render lists it."""
    listing = subprocess.run([zarn_render, "--list-params"], capture_output=True, text=True, timeout=60)
    check(listing.returncode == 0, f"zarn-render --list-params failed: {listing.stderr.strip()}")
    # A table whose DEFAULT column starts where its heading does.
    header, *rows = [line for line in listing.stdout.splitlines() if line.strip()]
    column = header.index("DEFAULT")
    defaults = {row.split()[0]: f"{float(row[column:].split()[0]):.6f}" for row in rows}
    check(len(defaults) == 18, f"zarn-render --list-params lists {len(defaults)} parameters")
    wait_for_controls(jalv, procs, defaults, "jalv to show the parameter table's defaults")
    print(f"jalv: the {len(defaults)} parameters' controls start at the table's defaults")


def apply_preset(jalv, procs, zarn_render, work, preset_uri, program):
    """jalv's "presets" command (which loads the bundle's presets), then
    "preset URI"; its "controls" listing must then show the values of
    zarn-render's state after --preset (every control but the output)."""
    state_path = os.path.join(work, "preset.state")
    render(zarn_render, "--preset", str(program), "--save-state", state_path)
    with open(state_path, "rb") as f:
        _, values = parse_state(f.read())
    expected = {k: f"{v:.6f}" for k, v in values.items() if k != "output"}
    for command in ("presets", f"preset {preset_uri}"):
        jalv.stdin.write(f"{command}\n".encode())
        jalv.stdin.flush()
    wait_for_controls(jalv, procs, expected, f"jalv to show the values of program {program} after "
                      f"'preset {preset_uri}'")
    print(f"jalv: preset {preset_uri} applied while bypassed; its controls read program {program}'s values")


def main():
    required_in_ci()
    require_tools("jackd", "jack_lsp", "jack_connect", "jalv", "jack-play", "jack-record", "lv2info")
    zarn_render, bundle = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    preset_uri, program = sys.argv[3], int(sys.argv[4])
    for path in (zarn_render, os.path.join(bundle, "manifest.ttl")):
        if not os.path.exists(path):
            skip(f"{path} is not built")
    work = scratch_dir("lv2")
    procs = Processes(work)
    lv2_env = dict(os.environ, LV2_PATH=os.path.dirname(bundle))

    # lilv (through lv2info) finds the plug-in in the build's bundle.
    info = subprocess.run(["lv2info", URI], env=lv2_env, capture_output=True, text=True, timeout=60)
    check(info.returncode == 0 and info.stdout.startswith(URI), f"lv2info {URI} failed: {info.stderr.strip()}")
    check(re.search(r"^\s*Name:\s+Zarn\s*$", info.stdout, re.M), "lv2info does not name the plug-in Zarn")
    check(re.search(r"^\s*Bundle:\s+file://\S*/" + re.escape(os.path.basename(bundle)) + "/?$", info.stdout, re.M),
          f"lv2info does not find the plug-in in {bundle}")
    for symbol in ("audio_in_1", "audio_in_2", "audio_out_1", "audio_out_2"):
        check(port_index(info.stdout, symbol) is not None, f"lv2info lists no port {symbol}")
    enabled = port_index(info.stdout, "enabled")
    check(enabled is not None, "the plug-in has no 'enabled' port to start it bypassed")
    print(f"lv2info: {URI} found in {bundle}, 'enabled' is port {enabled}")

    source = test_signal(JACK_RATE, LEAD, BODY, TRAIL, seed=7)
    source_path = os.path.join(work, "source.wav")
    write_wav(source_path, JACK_RATE, source)

    # jalv's initial state: the plug-in bypassed from its very first block.
    state_dir = os.path.join(work, "bypassed")
    os.mkdir(state_dir)
    with open(os.path.join(state_dir, "manifest.ttl"), "w") as f:
        f.write("@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n\n"
                f"<state.ttl> a pset:Preset ;\n\tlv2:appliesTo <{URI}> ;\n\trdfs:seeAlso <state.ttl> .\n")
    with open(os.path.join(state_dir, "state.ttl"), "w") as f:
        f.write("@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n\n"
                f"<> a pset:Preset ;\n\tlv2:appliesTo <{URI}> ;\n"
                '\tlv2:port [ lv2:symbol "enabled" ; pset:value 0.0 ] .\n')

    jack = Jack(procs, "lv2")
    env = dict(jack.env, LV2_PATH=lv2_env["LV2_PATH"])
    client = f"zarn-lv2-{os.getpid()}"
    # jalv reads commands on stdin and quits at its end: the pipe stays open.
    jalv = procs.start("jalv", ["jalv", "-n", client, "-x", "-l", state_dir, URI], env=env, stdin=subprocess.PIPE)
    ports = [f"{client}:audio_{d}_{n}" for d in ("in", "out") for n in (1, 2)]
    wait_until(lambda: jalv.poll() is not None or all(p in jack.ports() for p in ports), 60, "jalv's ports",
               interval=0.1)
    check(jalv.poll() is None, "jalv exited:\n" + procs.log("jalv"))
    check_defaults(jalv, procs, zarn_render)
    apply_preset(jalv, procs, zarn_render, work, preset_uri, program)

    record_path = os.path.join(work, "recorded.wav")
    seconds = LEAD + BODY + TRAIL + 4
    recorder = procs.start("record", ["jack-record", "-n", "2", "-t", str(int(seconds)), "-p",
                                      f"{client}:audio_out_%d", record_path], env=env)
    wait_until(lambda: sum(1 for a, b in jack.connections()
                           if a.startswith(client + ":audio_out_") and b.startswith("jack-record")) == 2,
               60, "jack-record's connections")
    procs.start("play", ["jack-play", "-c", "3", "-b", "16384", "-u", "-n", f"zarn-play-{os.getpid()}", source_path],
                env=dict(env, JACK_PLAY_CONNECT_TO=f"{client}:audio_in_%d"))

    # Switch the plug-in on once the music has been flowing through it,
    # bypassed, for a quarter of a second.
    seen = {}
    wait_until(lambda: recorded_signal_frames(record_path, seen) > JACK_RATE // 4, 60, "the file in the recording",
               interval=0.02)
    jalv.stdin.write(f"set {enabled} 1\n".encode())
    jalv.stdin.flush()

    wait_until(lambda: recorder.poll() is not None, seconds + 60, "jack-record to finish", interval=0.2)
    check(recorder.returncode == 0, "jack-record failed:\n" + procs.log("record"))
    jalv.stdin.close()
    wait_until(lambda: jalv.poll() is not None, 30, "jalv to quit at the end of its input", interval=0.1)
    procs.stop_all()

    rate, out = read_wav(record_path)
    check(rate == JACK_RATE and len(out) == 2, f"recording: {rate} Hz, {len(out)} channels")
    check(all_finite(out[0]) and all_finite(out[1]), "the host's output is not finite")

    # Where the file starts in the recording: the bypassed part is the file
    # itself, so cross-correlating the two around the first non-zero samples
    # finds the offset to the sample.
    head = first_nonzero(out[0])
    check(head is not None, "the recording is silent:\n" + procs.log("jalv"))
    coarse = head - first_nonzero(source[0])
    offset = xcorr_best_lag(out[0], source[0], coarse, 64, head, 2048)

    def expected_bypassed(c, i):
        j = i - offset
        return source[c][j] if 0 <= j < len(source[c]) else 0.0

    switch = next((i for i in range(len(out[0]))
                   if out[0][i] != expected_bypassed(0, i) or out[1][i] != expected_bypassed(1, i)), None)
    check(switch is not None, "the plug-in never changed the sound after it was switched on")
    start = switch - offset
    body = range(int(LEAD * JACK_RATE), int((LEAD + BODY) * JACK_RATE))
    if start - 1 not in body or source[0][start - 1] == 0.0:
        raise TestFailure(f"the output first departs from the file at file sample {start}, not within the music: "
                          "either the plug-in was not bypassed until switched on, or it was switched on too late")
    print(f"jalv: file at recording sample {offset} (cross-correlation), bypassed copy exact, switched on at "
          f"recording sample {switch} = file sample {start} (period boundary: {switch % JACK_PERIOD == 0})")

    # zarn-render of the same file from that sample on, in the same blocks.
    tail_path, reference_path = os.path.join(work, "from-switch.wav"), os.path.join(work, "reference.wav")
    write_wav(tail_path, JACK_RATE, [c[start:] for c in source])
    render(zarn_render, "--block", str(JACK_PERIOD), "--tail", "0", "--preset", str(program), tail_path,
           reference_path)
    _, ref = read_wav(reference_path)

    length = min(len(out[0]) - switch, len(ref[0]))
    check(length >= (LEAD + BODY + 1.0) * JACK_RATE - start,
          f"the recording ends {length / JACK_RATE:.2f} s after switching on, before the tail")
    lag = xcorr_best_lag(out[0], ref[0], switch, 32, switch, 4096) - switch
    check(lag == 0, f"host and zarn-render are {lag} samples apart after switching on")
    worst = max(max_abs_diff(out[c], ref[c], switch, 0, length)[0] for c in range(2))
    print(f"jalv: {length / JACK_RATE:.2f} s compared with zarn-render, lag {lag}, max difference {worst:.3g}")
    check(worst == 0.0, f"jalv's output differs from zarn-render's by up to {worst:.3g}")


if __name__ == "__main__":
    run_main(main)
