#!/usr/bin/env python3
# Zarn — lean algorithmic reverb
# Copyright (C) 2026 the Zarn developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""Each plug-in format in Ardour 7, headless, from session to rendered file:

  vst3  Ardour's scanner indexes the VST3 bundle (name, vendor, category,
        two inputs and two outputs); ardour7-lua builds a session with a
        stereo track through the plug-in and sets Mode and Decay through the
        track's plug-in controls (by name, normalised values); the session
        is saved and closed, and ardour7-export, opening it again, renders a
        noise burst through it.
  lv2own the LV2 plug-in (src/lv2/, control ports): its controls are set
        through the plug-in's parameters, which Ardour binds to the control
        ports (real values), and Ardour lists its factory presets; the
        saved session is opened, saved and closed once more by ardour7-lua
        before ardour7-export opens it a third time, so the settings make
        the trip through the host's session file twice. With Mod Depth at 0
        the sound does not depend on when the reverb was started, and Ardour
        passes the audio untouched (fader at unity, the stereo panner at its
        defaults), so the render must be zarn-render's with every parameter
        set alike, to the bit, besides the measures below.

In all of them, the reverberation time measured in the render (T20 in the 500 Hz
octave, which is what Decay sets) is the Decay setting within 10 %, and the
render's RMS level is zarn-render's with the same settings within 0.1 dB
(averaged over the phases the reverb's modulation can have when the music
arrives, see reference_render).
The chosen Mode gives a level far enough from the default one's for the
level check to see it arrive; the reverberation time sees the Decay.

usage: test_ardour.py vst3|lv2own ZARN_RENDER BUNDLE"""

import array
import math
import os
import random
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zarn_ardour import (add_stereo_region, ardour_env, export_session, install_vst3_for_scan, lua_string,
                         new_session_lua, reopen_lua, require_ardour, run_lua, scan_vst3)
from zarn_e2e import check, read_wav, render, required_in_ci, run_main, scratch_dir, skip, write_wav

URI = "https://zarn.invalid/plugins/zarn"
RATE = 48000
LEAD, BURST, TAIL = 0.25, 0.5, 6.5
MODES = ["Room", "Chamber", "Hall", "Cathedral", "Plate", "Cloud"]
NAMES = ["Mode", "Size", "Decay", "Pre-Delay", "Diffusion", "Early", "HF Decay", "Bass Decay", "Low Cut", "High Cut",
         "Mod Depth", "Mod Rate", "Width", "Ducking", "Gate", "Freeze", "Mix", "Output"]
IDS = ["mode", "size", "decay", "predelay", "diffusion", "early", "hfRatio", "bassRatio", "lowCut", "highCut", "modDepth",
       "modRate", "width", "duck", "gate", "freeze", "mix", "output"]
# Away from the defaults (Hall, 2.2 s) in a mode whose level depends least on
# the phase of the modulation (see PREROLLS).
SETTINGS = {"vst3": {"mode": 3, "decay": 5.0},
            "lv2own": {"mode": 3, "decay": 6.0, "predelay": 30.0, "hfRatio": 0.35, "lowCut": 120.0, "modDepth": 0.0,
                       "width": 1.2, "mix": 0.4, "output": -2.0}}
# The control ports' defaults (the parameter table), which Ardour hands the
# plug-in for every control the test leaves alone.
DEFAULTS = {"mode": 2, "size": 0.5, "decay": 2.2, "predelay": 20.0, "diffusion": 0.7, "early": 0.3, "hfRatio": 0.45,
            "bassRatio": 1.1, "lowCut": 80.0, "highCut": 12000.0, "modDepth": 0.3, "modRate": 0.6, "width": 1.0,
            "duck": 0.0, "gate": 0.0, "freeze": 0.0, "mix": 0.3, "output": 0.0}
RT60_TOLERANCE = 0.10
RMS_TOLERANCE_DB = 0.1
# The level to match is zarn-render's averaged over these times the reverb
# has run before the music (see reference_render); over them it spreads by a
# few hundredths of a dB in the chosen modes.
PREROLLS = (0.0, 0.53, 1.21, 2.37, 3.9)

FORMAT, ZARN_RENDER, BUNDLE = sys.argv[1], os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3].rstrip("/"))


def noise_burst(seed=11):
    """Silence, half a second of noise (left and right differ), then silence
    for the tail."""
    rng = random.Random(seed)
    start, end, total = (int(round(x * RATE)) for x in (LEAD, LEAD + BURST, LEAD + BURST + TAIL))
    channels = []
    for _ in range(2):
        x = array.array("f", bytes(4 * total))
        for i in range(start, end):
            x[i] = rng.gauss(0.0, 0.1)
        channels.append(x)
    return channels


def octave_band(x, centre):
    """The 500 Hz octave: a constant-peak band-pass biquad one octave wide,
    run twice (the measuring filter of the processor's acoustics test)."""
    w = 2 * math.pi * centre / RATE
    alpha = math.sin(w) * math.sinh(math.log(2) / 2 * w / math.sin(w))
    a0 = 1 + alpha
    b0, b2, a1, a2 = alpha / a0, -alpha / a0, -2 * math.cos(w) / a0, (1 - alpha) / a0
    for _ in range(2):
        y, x1, x2, y1, y2 = [0.0] * len(x), 0.0, 0.0, 0.0, 0.0
        for i, v in enumerate(x):
            o = b0 * v + b2 * x2 - a1 * y1 - a2 * y2
            x2, x1, y2, y1 = x1, v, y1, o
            y[i] = o
        x = y
    return x


def rt60(channels, start):
    """T20 from the Schroeder decay curve of the 500 Hz octave after the burst:
    a least-squares line through its part from -5 to -25 dB, extrapolated to
    60 dB."""
    mono = [0.5 * (a + b) for a, b in zip(channels[0][start:], channels[1][start:])]
    energy = [v * v for v in octave_band(mono, 500.0)]
    edc, total = [0.0] * len(energy), 0.0
    for i in range(len(energy) - 1, -1, -1):
        total += energy[i]
        edc[i] = total
    check(total > 0, "the render is silent after the burst")
    points = []
    for i, e in enumerate(edc):
        db = 10 * math.log10(e / total) if e > 0 else -200.0
        if db < -25:
            break
        if db <= -5:
            points.append((i / RATE, db))
    check(len(points) > RATE // 10, f"the decay curve falls 20 dB in {len(points)} samples: no reverb tail")
    n = len(points)
    sx, sy = sum(t for t, _ in points), sum(d for _, d in points)
    sxx, sxy = sum(t * t for t, _ in points), sum(t * d for t, d in points)
    slope = (n * sxy - sx * sy) / (n * sxx - sx * sx)
    return -60.0 / slope


def reference_render(work, source, settings, preroll):
    """zarn-render's output for the source with the settings, after `preroll`
    seconds of silence (cut off again): the reverb's modulation runs from the
    moment it is started, so its phase when the music arrives depends on how
    long a host ran it before, which no one outside the host knows."""
    skip_frames = int(round(preroll * RATE))
    source_path = os.path.join(work, f"source-{skip_frames}.wav")
    output_path = os.path.join(work, f"zarn-render-{skip_frames}-{len(settings)}.wav")
    write_wav(source_path, RATE, [array.array("f", bytes(4 * skip_frames)) + c for c in source])
    render(ZARN_RENDER, "--tail", "0", *settings, source_path, output_path)
    _, out = read_wav(output_path)
    return [c[skip_frames:] for c in out]


def rms_db(channels, length):
    total = sum(v * v for c in channels for v in c[:length])
    return 10 * math.log10(total / (len(channels) * length))


def normalised(parameter, value):
    """A host's normalised value for a real value: Mode's six steps, and
    Decay's range of 0.1 to 30 s skewed so that 2 s sits in the middle."""
    if parameter == "mode":
        return value / 5.0
    low, high, centre = 0.1, 30.0, 2.0
    skew = math.log(0.5) / math.log((centre - low) / (high - low))
    return ((value - low) / (high - low)) ** skew


def create_session_lua(session_dir, name, settings):
    """Lua building the session: a stereo track through the plug-in, its Mode
    and Decay set through the track's plug-in controls, saved and closed."""
    common = new_session_lua(session_dir, name, RATE)
    if FORMAT == "vst3":
        body = common + f"""
  local proc = ARDOUR.LuaAPI.new_plugin(s, "Zarn", ARDOUR.PluginType.VST3, "")
  assert(not proc:isnil(), "Ardour does not know the VST3 plug-in Zarn")
  assert(track:add_processor_by_index(proc, 0, nil, true) == 0, "the track does not take the plug-in")
  local plugin = proc:to_insert():plugin(0)
  local wanted = {{ ["Mode"] = {normalised("mode", settings["mode"])!r},
                   ["Decay"] = {normalised("decay", settings["decay"])!r} }}
  local labels, set = {{}}, 0
  for i = 0, plugin:parameter_count() - 1 do
    local label = plugin:parameter_label(i)
    labels[#labels + 1] = label
    if wanted[label] ~= nil then
      assert(ARDOUR.LuaAPI.set_processor_param(proc, i, wanted[label]), "could not set " .. label)
      set = set + 1
    end
  end
  assert(set == 2, "Mode or Decay is missing among the controls: " .. table.concat(labels, ", "))
  print("ZARN-CONTROLS " .. table.concat(labels, "|"))
  ARDOUR.LuaAPI.wait_for_process_callback(16, 5000)
  for i = 0, plugin:parameter_count() - 1 do
    if wanted[plugin:parameter_label(i)] ~= nil then
      print("ZARN-VALUE " .. plugin:parameter_label(i) .. " " .. ARDOUR.LuaAPI.get_processor_param(proc, i))
    end
  end
"""
    else:
        wanted = ", ".join(f"[{lua_string(NAMES[IDS.index(k)])}] = {v!r}" for k, v in settings.items())
        body = common + f"""
  local proc = ARDOUR.LuaAPI.new_plugin(s, {lua_string(URI)}, ARDOUR.PluginType.LV2, "")
  assert(not proc:isnil(), "Ardour does not know the LV2 plug-in {URI}")
  assert(track:add_processor_by_index(proc, 0, nil, true) == 0, "the track does not take the plug-in")
  local plugin = proc:to_insert():plugin(0)
  local wanted = {{ {wanted} }}
  -- Ardour counts the control ports (set_processor_param takes the n-th
  -- control), and names each by its port's name.
  local labels, controls, set = {{}}, {{}}, 0
  for port = 0, plugin:parameter_count() - 1 do
    if plugin:parameter_is_control(port) then
      controls[#controls + 1] = port
      if plugin:parameter_is_input(port) then
        local label = plugin:parameter_label(port)
        labels[#labels + 1] = label
        if wanted[label] ~= nil then
          assert(ARDOUR.LuaAPI.set_processor_param(proc, #controls - 1, wanted[label]), "could not set " .. label)
          set = set + 1
        end
      end
    end
  end
  assert(set == {len(settings)}, "controls missing among: " .. table.concat(labels, ", "))
  print("ZARN-CONTROLS " .. table.concat(labels, "|"))
  local presets = {{}}
  for preset in plugin:get_info():get_presets(false):iter() do presets[#presets + 1] = preset.label end
  print("ZARN-PRESETS " .. table.concat(presets, "|"))
  ARDOUR.LuaAPI.wait_for_process_callback(16, 5000)
  for n, port in ipairs(controls) do
    if wanted[plugin:parameter_label(port)] ~= nil then
      local label = string.gsub(plugin:parameter_label(port), " ", "_")
      print("ZARN-VALUE " .. label .. " " .. ARDOUR.LuaAPI.get_processor_param(proc, n - 1))
    end
  end
"""
    return body + """
  s:save_state("", false, false, false, false, false)
  close_session()
"""


def main():
    required_in_ci()
    check(FORMAT in SETTINGS, f"unknown format {FORMAT!r}")
    scanner = require_ardour()
    marker = "manifest.ttl" if FORMAT != "vst3" else os.path.join("Contents", "x86_64-linux", "Zarn.so")
    for path in (ZARN_RENDER, os.path.join(BUNDLE, marker)):
        if not os.path.exists(path):
            skip(f"{path} is not built")
    settings = SETTINGS[FORMAT]
    work = scratch_dir(f"ardour-{FORMAT}")
    logs = os.path.join(work, "logs")
    os.makedirs(logs)
    home = os.path.join(work, "home")

    if FORMAT == "vst3":
        vst3_dir = os.path.join(work, "vst3")
        os.makedirs(vst3_dir)
        bundle = install_vst3_for_scan(BUNDLE, vst3_dir)
        env = ardour_env(home, vst3_dir=vst3_dir)
        info = scan_vst3(scanner, bundle, env, logs)
        expected = {"name": "Zarn", "vendor": "Zarn", "category": "Fx|Reverb", "n_inputs": "2", "n_outputs": "2"}
        wrong = {k: info.get(k) for k, v in expected.items() if info.get(k) != v}
        check(not wrong, f"Ardour's scanner indexed {wrong}, expected {expected}")
        print(f"scanner: {info['name']} by {info['vendor']}, {info['category']}, "
              f"{info['n_inputs']} in / {info['n_outputs']} out, version {info.get('version')}")
    else:
        env = ardour_env(home, lv2_dir=os.path.dirname(BUNDLE))

    source = noise_burst()
    name = f"zarn-{FORMAT}"
    session_dir = os.path.join(work, name)

    # A try that crashed may have left part of a session behind.
    out = run_lua(create_session_lua(session_dir, name, settings), env, logs, "ardour7-lua session",
                  before_try=lambda: shutil.rmtree(session_dir, ignore_errors=True))
    controls = next((line.split(" ", 1)[1] for line in out.splitlines() if line.startswith("ZARN-CONTROLS ")), "")
    values = dict(line.split(" ", 2)[1:] for line in out.splitlines() if line.startswith("ZARN-VALUE "))
    if FORMAT == "vst3":
        check(controls.split("|") == NAMES + ["Bypass"], f"the VST3's controls in Ardour: {controls}")
        wanted = {"Mode": normalised("mode", settings["mode"]), "Decay": normalised("decay", settings["decay"])}
    else:
        check(controls.split("|") == NAMES + ["Enabled"], f"the LV2 plug-in's input controls in Ardour: {controls}")
        presets = next((line.split(" ", 1)[1] for line in out.splitlines() if line.startswith("ZARN-PRESETS ")), "")
        check(len(presets.split("|")) == 20 and "Default Hall" in presets and "Freeze Canvas" in presets,
              f"Ardour's preset list for the plug-in: {presets}")
        print("session: Ardour lists the 20 factory presets")
        wanted = {NAMES[IDS.index(k)].replace(" ", "_"): v for k, v in settings.items()}
    check(values.keys() == wanted.keys() and all(abs(float(values[k]) - v) < 1e-6 for k, v in wanted.items()),
          f"Ardour's controls read back {values}, not {wanted}")
    described = {"vst3": "18 parameters plus Bypass", "lv2own": "18 control ports plus Enabled"}[FORMAT]
    print(f"session: {described}; set "
          + ", ".join(f"{k} = {v}" for k, v in values.items()))

    add_stereo_region(session_dir, name, "Source", source, RATE)
    if FORMAT == "lv2own":
        out = run_lua(reopen_lua(session_dir, name), env, logs, "ardour7-lua reopen")
        print("session: opened, saved and closed again: "
              + next((line for line in out.splitlines() if line.startswith("ZARN-REOPENED")), ""))

    rendered = os.path.join(work, "ardour.wav")
    export_session(session_dir, name, env, rendered, logs)
    rate, host = read_wav(rendered)
    check(rate == RATE and len(host) == 2, f"the export is {rate} Hz with {len(host)} channels")

    mode_name = MODES[settings["mode"]]
    chosen = ["--set", f"mode={mode_name}", "--set", f"decay={settings['decay']}s"]
    if FORMAT == "lv2own":
        # Every parameter set, as Ardour sets every control port.
        every = dict(DEFAULTS, **settings)
        chosen = [a for k, v in every.items() for a in ("--set", f"{k}={('on' if v else 'off') if k == 'freeze' else v}")]
    references = [reference_render(work, source, chosen, preroll) for preroll in PREROLLS]
    reference = references[0]

    length = min(len(host[0]), len(source[0]))
    check(length >= len(source[0]) - RATE // 10, f"the export holds {len(host[0])} frames of {len(source[0])}")
    after_burst = int((LEAD + BURST) * RATE)
    measured = rt60(host, after_burst)
    print(f"{FORMAT} in Ardour: RT60 (T20, 500 Hz octave) {measured:.3f} s for Decay {settings['decay']} s, "
          f"mode {mode_name}; zarn-render: {rt60(reference, after_burst):.3f} s")
    check(abs(measured / settings["decay"] - 1) <= RT60_TOLERANCE,
          f"the reverberation time in Ardour is {measured:.3f} s, not {settings['decay']} s within "
          f"{RT60_TOLERANCE:.0%}")

    level = rms_db(host, length)
    levels = [rms_db(r, length) for r in references]
    expected = sum(levels) / len(levels)
    # What a Mode that never arrived would give (the reverberation time sees
    # the Decay).
    other = rms_db(reference_render(work, source, ["--set", f"decay={settings['decay']}s"], 0.0), length)
    print(f"{FORMAT} in Ardour: RMS {level:.3f} dBFS, zarn-render {expected:.3f} dBFS (from {min(levels):.3f} to "
          f"{max(levels):.3f} over {len(levels)} pre-rolls), difference {level - expected:+.3f} dB; "
          f"with Mode left at Hall {other:.3f} dBFS")
    check(abs(other - expected) > 3 * RMS_TOLERANCE_DB,
          f"Mode {mode_name} does not change the level enough for this test to see it arrive")
    check(abs(level - expected) <= RMS_TOLERANCE_DB,
          f"Ardour's render is {level - expected:+.3f} dB from zarn-render's with the same settings")

    if FORMAT == "lv2own":
        differing = [(c, i) for c in range(2) for i in range(length) if host[c][i] != reference[c][i]]
        if differing:
            c, i = differing[0]
            check(False, f"Ardour's render differs from zarn-render's in {len(differing)} samples, the first at "
                         f"frame {i} of channel {c} ({host[c][i]!r} / {reference[c][i]!r})")
        print(f"{FORMAT} in Ardour: {length} frames x 2 channels, the same bits as zarn-render")


if __name__ == "__main__":
    run_main(main)
