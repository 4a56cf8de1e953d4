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
               (only a clean quit saves);
  resize       the window made larger from outside (xdotool windowsize)
               shows the editor scaled to the new size: the designed
               background, panel and graph colours sit at the scaled places
               of a screenshot (import);
  user-preset  a preset saved through the preset box's menu ("Save preset...",
               a name typed into the dialog, Enter) lands in XDG_DATA_HOME,
               the quit state names it, and zarn-render lists it and renders
               it exactly as the same values given with --set.

usage: test_app.py audio|first-start|sigterm|resize|user-preset ZARN_RENDER ZARN_APP"""

import os
import shutil
import signal
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zarn_e2e import (JACK_PERIOD, JACK_RATE, Jack, Processes, all_finite, check,
                      describe_state_difference, first_nonzero, jack_device_setup, juce_base64_encode,
                      juce_base64_decode, max_abs_diff, parse_state, read_settings, read_user_preset, read_wav, render,
                      require_tools, run_main, scratch_dir, settings_xml, skip, state_user_preset, test_signal,
                      user_preset_sets, wait_until, write_wav, x_display, xcorr_best_lag)

# The same compiled processor on both sides and a state without modulation
# (see the audio case): the recording should equal the render to the bit.
# The margin (-120 dBFS) is there for the last bits only.
TOLERANCE = 1e-6

CASE, ZARN_RENDER, ZARN_APP = sys.argv[1], os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])


class Image:
    def __init__(self, width, height, pixels):
        self.width, self.height, self.pixels = width, height, pixels

    def at(self, x, y):
        """(r, g, b) at x, y, or None outside the image."""
        if not (0 <= x < self.width and 0 <= y < self.height):
            return None
        i = (y * self.width + x) * 3
        return tuple(self.pixels[i:i + 3])


class App:
    """The app with its own HOME, display and (optionally) JACK server."""

    def __init__(self, work, procs, jack=None, env=None):
        require_tools("Xvfb", "xdotool")
        self.procs = procs
        self.home = os.path.join(work, "home")
        self.config = os.path.join(self.home, ".config")
        self.settings = os.path.join(self.config, "Zarn.settings")
        os.makedirs(self.config, exist_ok=True)
        # The configuration and data folders inside the scratch HOME, whatever
        # the caller's environment says.
        self.env = dict(jack.env if jack else os.environ, HOME=self.home, DISPLAY=x_display(procs),
                        XDG_CONFIG_HOME=self.config, XDG_DATA_HOME=os.path.join(self.home, ".local", "share"))
        self.env.update(env or {})
        self.data = os.path.join(self.env["XDG_DATA_HOME"], "Zarn")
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

    def geometry(self, wid):
        """(width, height) of a window."""
        out = self.xdotool("getwindowgeometry", "--shell", wid).stdout
        values = dict(line.split("=", 1) for line in out.split())
        return int(values["WIDTH"]), int(values["HEIGHT"])

    def screenshot(self, wid, path):
        """The window's pixels, through ImageMagick's import and a binary
        PPM."""
        res = subprocess.run(["import", "-window", wid, "-depth", "8", path], env=self.env, capture_output=True,
                             timeout=60)
        check(res.returncode == 0, f"import failed: {res.stderr.decode(errors='replace').strip()}")
        with open(path, "rb") as f:
            data = f.read()
        fields = data.split(maxsplit=4)
        check(fields[0] == b"P6" and fields[3] == b"255", f"{path} is not an 8-bit binary PPM")
        width, height, pixels = int(fields[1]), int(fields[2]), fields[4]
        check(len(pixels) >= width * height * 3, f"{path} is short")
        return Image(width, height, pixels)

    def own_files(self):
        """{path: bytes} of every file of the app's own in its folders: in
        the configuration folder those named after it (its settings file,
        JUCE's temporary "Zarn_temp*.settings" while it saves, its folder
        Zarn/ and all in it: the editor's settings and their temporary files),
        and all under its data folder (the user presets). Other libraries'
        files beside them (the PulseAudio client's ~/.config/pulse, say) are
        not the app's."""
        found = {}
        roots = [os.path.join(self.config, n) for n in os.listdir(self.config) if n.lstrip(".").startswith("Zarn")]
        if os.path.isdir(self.data):
            roots.append(self.data)
        for root in roots:
            walk = os.walk(root) if os.path.isdir(root) else [(os.path.dirname(root), [], [os.path.basename(root)])]
            for folder, _, names in walk:
                for name in names:
                    path = os.path.join(folder, name)
                    with open(path, "rb") as f:
                        found[os.path.relpath(path, self.home)] = f.read()
        return found

    def check_no_leftovers(self, when):
        """No temporary or partial file of the app's own: only its finished
        files, each under the name it is read by (its settings, the editor's
        settings, presets)."""
        final = {os.path.relpath(self.settings, self.home),
                 os.path.relpath(os.path.join(self.config, "Zarn", "editor.settings"), self.home)}
        presets = os.path.relpath(os.path.join(self.data, "Presets"), self.home)
        stray = sorted(p for p in self.own_files() if p not in final and not (
            os.path.dirname(p) == presets and p.endswith(".zarnpreset") and not os.path.basename(p).startswith(".")))
        check(not stray, f"{when} left files of the app's own that are not its finished files: {stray}")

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
    app.check_no_leftovers("quitting")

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
    app.check_no_leftovers("quitting")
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
    # The app's own files are as they were: nothing written, nothing half
    # written, no temporary file beside them.
    own = app.own_files()
    check(own == {os.path.relpath(app.settings, app.home): before},
          f"SIGTERM left {sorted(own)} of the app's own, not its settings file alone")
    app.check_no_leftovers("SIGTERM")
    others = sorted(set(os.listdir(app.config)) - {"Zarn.settings"})
    print("sigterm: the app ended without touching its settings file"
          + (f" (beside it, not the app's: {others})" if others else ""))


# Places of the designed 1000 x 660 editor whose colour nothing covers: the
# background between the sections, the inside of section panels clear of
# knobs and captions, and the decay graph clear of its grid and labels.
BG, PANEL, GRAPH = (0x10, 0x14, 0x18), (0x17, 0x1D, 0x23), (0x0C, 0x10, 0x14)
DESIGNED_SAMPLES = [
    ((7, 330), BG), ((558, 400), BG), ((500, 654), BG), ((434, 560), BG), ((993, 200), BG),
    ((26, 474), PANEL), ((540, 345), PANEL), ((574, 474), PANEL), ((26, 636), PANEL), ((720, 636), PANEL),
    ((975, 640), PANEL),
    ((30, 100), GRAPH), ((975, 310), GRAPH), ((500, 96), GRAPH),
]


def find_editor(image, scale, max_offset):
    """The (x, y) of the editor's top-left corner in the image at which every
    designed sample, scaled by `scale`, shows its colour; None if there is
    none within max_offset (the window's own title bar sits above it)."""
    def near(a, b):
        return all(abs(x - y) <= 6 for x, y in zip(a, b))

    for oy in range(max_offset[1] + 1):
        for ox in range(max_offset[0] + 1):
            def at(point):
                return image.at(ox + int(point[0] * scale + 0.5), oy + int(point[1] * scale + 0.5))
            if all(at(p) is not None and near(at(p), colour) for p, colour in DESIGNED_SAMPLES):
                return ox, oy
    return None


def quiet_app(work, procs, given=None, env=None):
    """The app without an audio server, the input unmuted (no notice above
    the editor), optionally with a state."""
    app = App(work, procs, env=env)
    values = {"audioSetup": jack_device_setup(), "shouldMuteInput": "0"}
    if given is not None:
        values["filterState"] = juce_base64_encode(given)
    app.write_settings(values)
    return app


def locate_editor(app, wid, work, scale):
    """The editor's top-left corner within the window at `scale`, from a
    screenshot, and the window's size beyond the editor (its title bar)."""
    width, height = app.geometry(wid)
    extra = (width - round(1000 * scale), height - round(660 * scale))
    check(extra[0] >= 0 and extra[1] >= 0, f"the window is {width} x {height}, smaller than the editor at {scale}")
    found = None
    deadline = time.monotonic() + 30
    while found is None and time.monotonic() < deadline:
        found = find_editor(app.screenshot(wid, os.path.join(work, "shot.ppm")), scale, extra)
        if found is None:
            time.sleep(0.5)
    return found, extra


def case_resize(work, procs):
    require_tools("import")
    app = quiet_app(work, procs)
    app.start()
    wid = app.window()
    at_one, extra = locate_editor(app, wid, work, 1.0)
    check(at_one is not None, "the editor's designed colours are not where they belong at 100 %")

    # 125 % (what fits on Xvfb's 1280 x 1024 screen): the window's own parts
    # keep their size, the editor takes the rest.
    scale = 1.25
    target = (round(1000 * scale) + extra[0], round(660 * scale) + extra[1])
    app.xdotool("windowmove", "--sync", wid, "0", "0")  # all of it on the screen, which the screenshot sees
    app.xdotool("windowsize", "--sync", wid, str(target[0]), str(target[1]))
    wait_until(lambda: app.geometry(wid) == target, 30, f"the window to become {target}")
    found, _ = locate_editor(app, wid, work, scale)
    check(found is not None, f"after windowsize {target}: the editor is not drawn at {scale:.0%} "
          f"(its designed colours are not at the scaled places)")
    shot = app.screenshot(wid, os.path.join(work, "shot.ppm"))
    check(find_editor(shot, 1.0, extra) is None, "after the resize the editor still shows its 100 % layout")
    app.quit()
    app.check_no_leftovers("resizing and quitting")
    # The size is remembered per user, beside the app's settings.
    editor_settings = os.path.join(app.home, ".config", "Zarn", "editor.settings")
    check(os.path.exists(editor_settings), "the editor did not remember its size")
    with open(editor_settings) as f:
        remembered = f.read()
    check('scale="1.25"' in remembered, f"the editor remembered {remembered!r}")
    print(f"resize: window {target[0]} x {target[1]}: the editor drawn at {scale:.0%} (corner at {found}, "
          f"{len(DESIGNED_SAMPLES)} designed fills at their scaled places; at 100 % at {at_one}), and remembered")


def case_user_preset(work, procs):
    require_tools("import")
    data_home = os.path.join(work, "data")
    folder = os.path.join(data_home, "Zarn", "Presets")
    name = "E2E Plate 2"
    given_path, given = save_state(work, "given.state", "--preset", "Vocal Plate", "--set", "decay=3.3s",
                                   "--set", "mix=40%", "--set", "output=-3dB", "--set", "modRate=1.7Hz")
    app = quiet_app(work, procs, given, env={"XDG_DATA_HOME": data_home})
    app.start()
    wid = app.window()
    corner, _ = locate_editor(app, wid, work, 1.0)
    check(corner is not None, "the editor's designed colours are not where they belong")

    # The preset box's menu: a click on the box (designed at 346, 10, 220 x
    # 30), then from below the list the second command that can be chosen:
    # "Save preset..." (the commands are Save, Rename, Delete, Import,
    # Export; with no user preset active only Save and Import are enabled).
    app.xdotool("windowfocus", "--sync", wid)
    app.xdotool("mousemove", "--window", wid, str(corner[0] + 456), str(corner[1] + 25))
    app.xdotool("click", "1")

    def menu_window():
        return app.xdotool("search", "--onlyvisible", "--name", "^menu$").stdout.split() or None
    wait_until(menu_window, 30, "the preset box's menu (JUCE's window \"menu\")", interval=0.2)
    for key in ("Up", "Up", "Return"):
        app.xdotool("key", key)
        time.sleep(0.3)
    wait_until(lambda: not menu_window(), 30, "the menu to close", interval=0.2)
    time.sleep(1.0)  # the dialog opens inside the editor's window
    # The name dialog has the keyboard; Enter answers it.
    app.xdotool("type", "--delay", "40", name)
    time.sleep(0.3)
    app.xdotool("key", "Return")
    path = os.path.join(folder, name + ".zarnpreset")
    wait_until(lambda: os.path.exists(path), 30, f"{path} to be saved by the app")
    time.sleep(0.5)
    app.screenshot(wid, os.path.join(work, "saved.ppm"))  # for a look when what follows fails
    app.quit()
    app.check_no_leftovers("saving a preset and quitting")
    check(sorted(p for p in app.own_files() if p.endswith(".zarnpreset"))
          == [os.path.relpath(path, app.home)], f"the app's presets: {sorted(app.own_files())}")

    saved = read_user_preset(path)
    _, stored = app.stored_state()
    check(state_user_preset(stored) == name, f"the state stored on quitting names {state_user_preset(stored)!r}")
    _, values = parse_state(stored)
    f32 = lambda x: struct.unpack("<f", struct.pack("<f", x))[0]
    wrong = {k: (saved[k], values[k]) for k in values
             if k not in ("mode", "freeze") and f32(float(saved[k])) != f32(values[k])}
    check(saved["mode"] == "Plate" and not wrong, f"the preset file does not hold the app's values: {saved}, {wrong}")
    print(f"user-preset: the app saved {name!r} through its menu and dialog; the quit state names it")

    env = dict(os.environ, XDG_DATA_HOME=data_home)
    listing = subprocess.run([ZARN_RENDER, "--list-presets"], env=env, capture_output=True, text=True, timeout=60)
    check(listing.returncode == 0 and f"user:{name}" in listing.stdout.splitlines(),
          f"zarn-render --list-presets does not list it: {listing.stdout[-300:]!r} {listing.stderr!r}")
    clip = os.path.join(work, "clip.wav")
    write_wav(clip, 48000, test_signal(48000, 0.05, 0.3, 0.05, seed=5))
    outputs = []
    for tag, args in (("user", ["--preset", f"user:{name}"]), ("set", user_preset_sets(saved))):
        out = os.path.join(work, f"{tag}.wav")
        res = subprocess.run([ZARN_RENDER, *args, "--tail", "1", clip, out], env=env, capture_output=True,
                             text=True, timeout=300)
        check(res.returncode == 0, f"zarn-render {' '.join(args)}: {res.stderr.strip()}")
        with open(out, "rb") as f:
            outputs.append(f.read())
    check(outputs[0] == outputs[1], "--preset user:NAME renders differently from the same values given with --set")
    print(f"user-preset: zarn-render lists user:{name} and renders it bit-identical to its values with --set "
          f"({len(outputs[0])} bytes)")


def main():
    cases = {"audio": case_audio, "first-start": case_first_start, "sigterm": case_sigterm, "resize": case_resize,
             "user-preset": case_user_preset}
    check(CASE in cases, f"unknown case {CASE!r}: {', '.join(cases)}")
    for binary in (ZARN_RENDER, ZARN_APP):
        if not os.access(binary, os.X_OK):
            skip(f"{binary} is not built")
    work = scratch_dir("app-" + CASE)
    procs = Processes(work)
    cases[CASE](work, procs)


if __name__ == "__main__":
    run_main(main)
