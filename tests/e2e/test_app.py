#!/usr/bin/env python3
# Zarn — lean algorithmic reverb
# Copyright (C) 2026 the Zarn developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""The standalone app under Xvfb, with HOME in a scratch folder:

  audio        with a settings file that selects JACK, unmutes the input and
               holds a state made by zarn-render: the app plays a file from
               jack-play exactly as zarn-render renders it with that state;
               quitting (Alt+F4) stores the state, which is the one it was
               given, byte for byte as zarn-render restores it, and which
               zarn-render in turn loads and saves unchanged;
  first-start  no settings file: the app starts at the defaults with program
               0 and the input muted, which is what it writes on quitting;
  sigterm      a SIGTERM ends the app without touching its settings file
               (only a clean quit saves).

usage: test_app.py audio|first-start|sigterm ZARN_RENDER ZARN_APP"""

import os
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zarn_e2e import (JACK_PERIOD, JACK_RATE, Jack, Processes, all_finite, check,
                      describe_state_difference, first_nonzero, jack_device_setup, juce_base64_encode,
                      juce_base64_decode, max_abs_diff, parse_state, read_settings, read_wav, render,
                      require_tools, run_main, scratch_dir, settings_xml, skip, test_signal, wait_until, write_wav,
                      x_display, xcorr_best_lag)

# The same compiled processor on both sides and a state without modulation
# (see the audio case): the recording should equal the render to the bit.
# The margin (-120 dBFS) is there for the last bits only.
TOLERANCE = 1e-6

CASE, ZARN_RENDER, ZARN_APP = sys.argv[1], os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])


class App:
    """The app with its own HOME, display and (optionally) JACK server."""

    def __init__(self, work, procs, jack=None):
        require_tools("Xvfb", "xdotool")
        self.procs = procs
        self.home = os.path.join(work, "home")
        self.settings = os.path.join(self.home, ".config", "Zarn.settings")
        os.makedirs(os.path.dirname(self.settings), exist_ok=True)
        self.env = dict(jack.env if jack else os.environ, HOME=self.home, DISPLAY=x_display(procs))
        if not jack:
            # No server of anyone else's, and none started on the app's behalf.
            self.env.update(JACK_DEFAULT_SERVER=f"zarn-none-{os.getpid()}", JACK_NO_START_SERVER="1")
        self.proc = None

    def write_settings(self, values):
        with open(self.settings, "w") as f:
            f.write(settings_xml(values))

    def start(self):
        self.proc = self.procs.start("app", [ZARN_APP], env=self.env)

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True, timeout=30)

    def window(self):
        def find():
            check(self.proc.poll() is None, "the app exited:\n" + self.procs.log("app"))
            ids = self.xdotool("search", "--onlyvisible", "--name", "^Zarn$").stdout.split()
            return ids[0] if ids else None
        return wait_until(find, 90, "the app's window", interval=0.2)

    def quit(self):
        """Alt+F4 on the focused window, JUCE's close shortcut: the same
        path as the close button, which saves the state."""
        wid = self.window()
        deadline = time.monotonic() + 60
        while self.proc.poll() is None:
            check(time.monotonic() < deadline, "the app did not quit on Alt+F4:\n" + self.procs.log("app"))
            self.xdotool("windowfocus", "--sync", wid)
            self.xdotool("key", "--clearmodifiers", "alt+F4")
            try:
                self.proc.wait(3)
            except subprocess.TimeoutExpired:
                pass
        check(self.proc.returncode == 0, f"the app exited with {self.proc.returncode}:\n" + self.procs.log("app"))

    def stored_state(self):
        check(os.path.exists(self.settings), "the app wrote no settings file")
        values = read_settings(self.settings)
        check("filterState" in values, f"the settings file has no filterState: {sorted(values)}")
        return values, juce_base64_decode(values["filterState"])


def save_state(work, name, *settings):
    path = os.path.join(work, name)
    render(ZARN_RENDER, *settings, "--save-state", path)
    with open(path, "rb") as f:
        return path, f.read()


def case_audio(work, procs):
    require_tools("jackd", "jack_lsp", "jack_connect", "jack-play", "jack-record")
    # The reverb's modulation oscillators run from the moment the app opens
    # its device, through the silence before the test file arrives, for a
    # time no one outside can know. Without modulation the output does not
    # depend on that time, so the recording can be compared with a render
    # sample for sample. (The LV2 test covers modulation.)
    given_path, given = save_state(work, "given.state", "--preset", "Concert Hall", "--set", "modDepth=0",
                                   "--set", "mix=45%", "--set", "output=-3dB", "--set", "width=120%",
                                   "--set", "duck=0.2")
    program, values = parse_state(given)
    check(program == 8, f"zarn-render made a state with program {program}")
    # What restoring the state gives (a skewed parameter can move by an ulp
    # on its first restore; see test_render_cli.py).
    _, restored = save_state(work, "restored.state", "--state", given_path)

    jack = Jack(procs, "app")
    app = App(work, procs, jack)
    app.write_settings({"audioSetup": jack_device_setup(), "shouldMuteInput": "0",
                        "filterState": juce_base64_encode(given)})
    app.start()
    jack.wait_ports(["Zarn:in_1", "Zarn:in_2", "Zarn:out_1", "Zarn:out_2"], "the app's JACK ports", timeout=90)

    source = test_signal(JACK_RATE, 0.5, 2.0, 2.5, seed=11)
    source_path, record_path = os.path.join(work, "source.wav"), os.path.join(work, "recorded.wav")
    write_wav(source_path, JACK_RATE, source)
    seconds = 9
    recorder = procs.start("record", ["jack-record", "-n", "2", "-t", str(seconds), "-p", "Zarn:out_%d",
                                      record_path], env=jack.env)
    wait_until(lambda: sum(1 for a, b in jack.connections()
                           if a.startswith("Zarn:out_") and b.startswith("jack-record")) == 2,
               60, "jack-record's connections")
    procs.start("play", ["jack-play", "-c", "3", "-b", "16384", "-u", "-n", f"zarn-play-{os.getpid()}", source_path],
                env=dict(jack.env, JACK_PLAY_CONNECT_TO="Zarn:in_%d"))
    wait_until(lambda: recorder.poll() is not None, seconds + 60, "jack-record to finish", interval=0.2)
    check(recorder.returncode == 0, "jack-record failed:\n" + procs.log("record"))
    app.quit()

    rate, out = read_wav(record_path)
    check(rate == JACK_RATE and len(out) == 2, f"recording: {rate} Hz, {len(out)} channels")
    check(all_finite(out[0]) and all_finite(out[1]), "the app's output is not finite")
    reference_path = os.path.join(work, "reference.wav")
    render(ZARN_RENDER, "--state", given_path, "--block", str(JACK_PERIOD), "--tail", "0", source_path,
           reference_path)
    _, ref = read_wav(reference_path)

    head = first_nonzero(out[0])
    check(head is not None, "the app's output is silent (input muted?):\n" + procs.log("app"))
    coarse = head - first_nonzero(ref[0])
    offset = xcorr_best_lag(out[0], ref[0], coarse, 64, head, 4096)
    length = min(len(ref[0]), len(out[0]) - offset)
    check(length >= int(3.5 * JACK_RATE), f"the recording covers only {length / JACK_RATE:.2f} s of the file")
    worst = max(max_abs_diff(out[c], ref[c], offset, 0, length)[0] for c in range(2))
    print(f"app: file at recording sample {offset} (cross-correlation; first sound at {head}), "
          f"{length / JACK_RATE:.2f} s compared, max difference {worst:.3g} (tolerance {TOLERANCE:g})")
    check(worst <= TOLERANCE, f"the app's output differs from zarn-render's by up to {worst:.3g}")

    # The state the app stored on quitting is the one it was given.
    settings, stored = app.stored_state()
    check(settings.get("shouldMuteInput") == "0", f"shouldMuteInput became {settings.get('shouldMuteInput')!r}")
    check(stored == restored, "the app stored a state other than the one it restored: "
          + describe_state_difference(stored, restored))
    print(f"app: stored the given state (program {program}), the same {len(stored)} bytes as zarn-render "
          f"restores it{' and as given' if stored == given else ''}")

    # And the other way round: the app's state loads into zarn-render and
    # comes back byte for byte.
    app_state = os.path.join(work, "from-app.state")
    with open(app_state, "wb") as f:
        f.write(stored)
    _, again = save_state(work, "again.state", "--state", app_state)
    check(again == stored, "zarn-render saves the app's state differently: "
          + describe_state_difference(again, stored))
    print("app: zarn-render loads the app's state and saves the same bytes")


def case_first_start(work, procs):
    # With a JACK server if there is one, so that the app opens a device as
    # it would on a desktop; the stored state must not depend on it.
    jack = Jack(procs, "first") if shutil.which("jackd") and shutil.which("jack_lsp") else None
    app = App(work, procs, jack)
    check(not os.path.exists(app.settings), "the scratch HOME already has settings")
    app.start()
    app.window()
    app.quit()
    settings, stored = app.stored_state()
    _, default = save_state(work, "default.state")
    check(stored == default, "the first start stored a state other than the defaults: "
          + describe_state_difference(stored, default))
    program, _ = parse_state(stored)
    check(program == 0, f"program {program} after the first start")
    # Absent at the start, so the wrapper muted the input, and says so.
    check(settings.get("shouldMuteInput") == "1", f"shouldMuteInput is {settings.get('shouldMuteInput')!r}, not muted")
    # The wrapper stores the device setup only once one was chosen explicitly.
    setup = settings.get("audioSetup")
    setup = setup.attrib if hasattr(setup, "attrib") else repr(setup)
    print(f"first start: stored the default state (program 0), input muted, audioSetup {setup}")


def case_sigterm(work, procs):
    # No audio server here: a JACK client killed in the middle of a cycle
    # stalls the server, and the settings file does not depend on the device.
    _, given = save_state(work, "given.state", "--preset", "7", "--set", "decay=3s")
    app = App(work, procs)
    app.write_settings({"audioSetup": jack_device_setup(), "shouldMuteInput": "0",
                        "filterState": juce_base64_encode(given)})
    with open(app.settings, "rb") as f:
        before = f.read()
    app.start()
    app.window()
    app.proc.send_signal(signal.SIGTERM)
    app.proc.wait(60)
    check(app.proc.returncode == -signal.SIGTERM, f"the app exited with {app.proc.returncode} on SIGTERM")
    with open(app.settings, "rb") as f:
        check(f.read() == before, "SIGTERM changed the settings file")
    check(os.listdir(os.path.dirname(app.settings)) == ["Zarn.settings"],
          f"SIGTERM left {os.listdir(os.path.dirname(app.settings))} in ~/.config")
    print("sigterm: the app ended without touching its settings file")


def main():
    cases = {"audio": case_audio, "first-start": case_first_start, "sigterm": case_sigterm}
    check(CASE in cases, f"unknown case {CASE!r}: {', '.join(cases)}")
    for binary in (ZARN_RENDER, ZARN_APP):
        if not os.access(binary, os.X_OK):
            skip(f"{binary} is not built")
    work = scratch_dir("app-" + CASE)
    procs = Processes(work)
    cases[CASE](work, procs)


if __name__ == "__main__":
    run_main(main)
