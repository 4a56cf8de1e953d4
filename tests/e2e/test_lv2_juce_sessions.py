#!/usr/bin/env python3
# Zarn — lean algorithmic reverb
# Copyright (C) 2026 the Zarn developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""The Ardour sessions saved with JUCE's LV2 bundle (tests/fixtures/
juce-lv2-sessions) opened with the project's own LV2 plug-in, which is the
only one on LV2_PATH. Their settings are in the plug-in's state only; Ardour
sets every control port to its default, and the plug-in holds the restored
values until a port moves. For each session:

  1. the session, given a noise burst on its track, is exported by
     ardour7-export: the render is zarn-render's from the very state block
     the session holds (decoded from its StateString) within the host tests'
     0.1 dB (RMS, over the modulation's phases) and 10 % (RT60);
  2. ardour7-lua opens it, moves Decay through its control port, saves and
     closes it; the export hears the new Decay and every other restored
     value still held (zarn-render: the state block, then --set decay);
  3. opened, saved and closed once more, the export is the same again.

usage: test_lv2_juce_sessions.py ZARN_RENDER BUNDLE FIXTURES"""

import glob
import math
import os
import re
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zarn_ardour import (add_stereo_region, ardour_env, export_session, lua_string, reopen_lua, require_ardour,
                         run_lua)
from zarn_e2e import check, read_wav, required_in_ci, run_main, scratch_dir, skip

ZARN_RENDER, BUNDLE, FIXTURES = (os.path.abspath(a.rstrip("/")) for a in sys.argv[1:4])
# The host tests' signal and measures; test_ardour.py takes its settings from
# its command line when it is loaded.
sys.argv = [sys.argv[0], "lv2own", ZARN_RENDER, BUNDLE]
import test_ardour as host  # noqa: E402

# Each session: its state file, and the Decay the test moves to.
SESSIONS = {
    "settings": ("plugins/191/state2/state.ttl", 3.0),
    "program": ("plugins/191/state1/state.ttl", 5.0),
}
JUCE_BASE64 = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"


def state_block(state_file):
    """The processor's state block a session holds: its StateString in JUCE's
    Base64 ("<size>." and six bits a character, least significant first)."""
    with open(state_file) as f:
        m = re.search(r'zarn:StateString> "(\d+)\.([^"]*)"', f.read())
    check(m, f"{state_file} holds no StateString")
    size, block, position = int(m.group(1)), bytearray(int(m.group(1))), 0
    for c in m.group(2):
        value = JUCE_BASE64.index(c)
        for bit in range(6):
            if (position + bit) // 8 < size and value >> bit & 1:
                block[(position + bit) // 8] |= 1 << ((position + bit) % 8)
        position += 6
    return bytes(block)


def move_decay_lua(session_dir, name, decay):
    """Lua opening the session, letting the plug-in run (it takes the restored
    values at its first run), moving Decay's control port, saving and closing."""
    return reopen_lua(session_dir, name, f"""
  local plugin = proc:to_insert():plugin(0)
  assert(plugin:get_info().unique_id == {lua_string(host.URI)}, "the plug-in is " .. plugin:get_info().unique_id)
  local controls, moved = 0, false
  for port = 0, plugin:parameter_count() - 1 do
    if plugin:parameter_is_control(port) then
      if plugin:parameter_is_input(port) and plugin:parameter_label(port) == "Decay" then
        assert(ARDOUR.LuaAPI.set_processor_param(proc, controls, {decay!r}), "could not set Decay")
        moved = true
      end
      controls = controls + 1
    end
  end
  assert(moved, "no Decay control")
  ARDOUR.LuaAPI.wait_for_process_callback(16, 5000)
""")


def saved_state(session_dir):
    """The plug-in state the session file names now, as text."""
    with open(glob.glob(os.path.join(session_dir, "*.ardour"))[0]) as f:
        m = re.search(r'<lv2 [^>]*state-dir="([^"]+)"', f.read())
    check(m, "the session names no plug-in state folder")
    with open(os.path.join(session_dir, "plugins", "191", m.group(1), "state.ttl")) as f:
        return m.group(1), f.read()


def tail_bands(channels, start):
    """The level of the first two seconds of the tail in the 250 Hz, 1 kHz and
    4 kHz octaves, in dB: what Mode, the damping, Mix and Output shape, and
    what the modulation's phase hardly moves."""
    mono = [0.5 * (a + b) for a, b in zip(channels[0][start:start + 2 * host.RATE],
                                          channels[1][start:start + 2 * host.RATE])]
    levels = []
    for centre in (250.0, 1000.0, 4000.0):
        band = host.octave_band(mono, centre)
        levels.append(10 * math.log10(max(sum(v * v for v in band) / len(band), 1e-30)))
    return levels


def compare(what, rendered, source, settings, decay, work, others=()):
    """The export against zarn-render with `settings`: RT60 and RMS within the
    host tests' tolerances. Each of `others` (settings that would mean a value
    did not arrive) must sound clearly apart from the export: its tail's
    octave levels at least 1 dB and three times as far from the export's as
    zarn-render's with `settings` are."""
    rate, out = read_wav(rendered)
    check(rate == host.RATE and len(out) == 2, f"{what}: the export is {rate} Hz with {len(out)} channels")
    length = min(len(out[0]), len(source[0]))
    check(length >= len(source[0]) - host.RATE // 10, f"{what}: the export holds {len(out[0])} frames")
    results = os.path.join(work, re.sub(r"[^a-z0-9]+", "-", what.lower()))
    os.makedirs(results)
    references = [host.reference_render(results, source, settings, preroll) for preroll in host.PREROLLS]
    after_burst = int((host.LEAD + host.BURST) * host.RATE)
    measured, expected_rt60 = host.rt60(out, after_burst), host.rt60(references[0], after_burst)
    level = host.rms_db(out, length)
    levels = [host.rms_db(r, length) for r in references]
    expected = sum(levels) / len(levels)
    print(f"{what}: RT60 {measured:.3f} s, zarn-render {expected_rt60:.3f} s ({measured / expected_rt60 - 1:+.2%}); "
          f"RMS {level:.3f} dBFS, zarn-render {expected:.3f} dBFS, difference {level - expected:+.3f} dB", flush=True)
    check(abs(measured / expected_rt60 - 1) <= host.RT60_TOLERANCE,
          f"{what}: the reverberation time is {measured:.3f} s, zarn-render's {expected_rt60:.3f} s")
    check(abs(measured / decay - 1) <= 0.25, f"{what}: the reverberation time {measured:.3f} s is not near Decay {decay}")
    check(abs(level - expected) <= host.RMS_TOLERANCE_DB,
          f"{what}: the render is {level - expected:+.3f} dB from zarn-render's")
    if not others:
        return
    bands = tail_bands(out, after_burst)
    own = max(abs(a - b) for a, b in zip(bands, tail_bands(references[0], after_burst)))
    for n, (other_name, other) in enumerate(others):
        other_dir = os.path.join(results, f"other-{n}")
        os.makedirs(other_dir)
        apart = max(abs(a - b) for a, b in
                    zip(bands, tail_bands(host.reference_render(other_dir, source, other, 0.0), after_burst)))
        print(f"{what}: tail octaves at most {own:.2f} dB from zarn-render's with these settings, "
              f"{apart:.2f} dB from zarn-render's with {other_name}", flush=True)
        check(apart >= max(1.0, 3 * own), f"{what}: the export sounds too close to zarn-render's with {other_name}")


def run_session(case, work, env, logs, source):
    state_path, moved_decay = SESSIONS[case]
    fixture = os.path.join(FIXTURES, case)
    name = os.path.splitext(os.path.basename(glob.glob(os.path.join(fixture, "*.ardour"))[0]))[0]
    session_dir = os.path.join(work, case)
    shutil.copytree(fixture, session_dir)
    for sub in ("audiofiles", "midifiles"):
        os.makedirs(os.path.join(session_dir, "interchange", name, sub), exist_ok=True)
    add_stereo_region(session_dir, name, "Source", source, host.RATE)

    # The state block the session holds, for zarn-render.
    block = state_block(os.path.join(fixture, state_path))
    block_path = os.path.join(work, f"{case}.state")
    with open(block_path, "wb") as f:
        f.write(block)
    restored = ["--state", block_path]
    decay = float(re.search(rb'id="decay" value="([^"]+)"', block).group(1))
    defaults = ("the defaults", [])

    export_session(session_dir, name, env, os.path.join(work, f"{case}-opened.wav"), logs)
    compare(f"{case}, opened", os.path.join(work, f"{case}-opened.wav"), source, restored, decay, work,
            [defaults])

    out = run_lua(move_decay_lua(session_dir, name, moved_decay), env, logs, f"{case} move decay")
    folder, text = saved_state(session_dir)
    held = sorted(re.findall(r"zarn#held-(\w+)", text))
    print(f"{case}: Decay moved to {moved_decay} s; the plug-in's state ({folder}) holds {len(held)} values: "
          + " ".join(held), flush=True)
    check("zarn#stateVersion" in text and "StateString" not in text, f"{case}: the saved state is not the "
          f"plug-in's own:\n{text}")
    check("decay" not in held and len(held) == 17, f"{case}: the state holds {held}")
    moved = restored + ["--set", f"decay={moved_decay}s"]
    export_session(session_dir, name, env, os.path.join(work, f"{case}-moved.wav"), logs)
    compare(f"{case}, Decay moved", os.path.join(work, f"{case}-moved.wav"), source, moved, moved_decay, work,
            [("only Decay set", ["--set", f"decay={moved_decay}s"])])

    out = run_lua(reopen_lua(session_dir, name), env, logs, f"{case} reopen")
    check("ZARN-REOPENED" in out, f"{case}: the session did not reopen")
    _, again = saved_state(session_dir)
    check(sorted(re.findall(r"zarn#held-(\w+)", again)) == held, f"{case}: the second save holds other values")
    export_session(session_dir, name, env, os.path.join(work, f"{case}-reopened.wav"), logs)
    compare(f"{case}, saved and reopened", os.path.join(work, f"{case}-reopened.wav"), source, moved, moved_decay,
            work)


def main():
    required_in_ci()
    require_ardour()
    for path in (ZARN_RENDER, os.path.join(BUNDLE, "manifest.ttl"), FIXTURES):
        if not os.path.exists(path):
            skip(f"{path} is not built")
    check(not os.path.exists(os.path.join(BUNDLE, "dsp.ttl")), f"{BUNDLE} is JUCE's bundle, not the plug-in's own")
    work = scratch_dir("lv2-juce-sessions")
    logs = os.path.join(work, "logs")
    os.makedirs(logs)
    # Only the plug-in's own bundle is where Ardour looks.
    env = ardour_env(os.path.join(work, "home"), lv2_dir=os.path.dirname(BUNDLE))
    source = host.noise_burst()
    for case in SESSIONS:
        run_session(case, work, env, logs, source)


if __name__ == "__main__":
    run_main(main)
