#!/usr/bin/env python3
# Zarn — lean algorithmic reverb
# Copyright (C) 2026 the Zarn developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""The LV2 plug-in's UI in a real host: jalv.gtk3 (suil puts the X11 UI in
its GTK window) on a JACK server with the dummy backend, under Xvfb, HOME in
a scratch folder, LV2_PATH the build's bundle alone.

  - the host's values show: jalv starts with every control of a factory
    program set by -c, and the editor's mode row and knob sections match
    what zarn-snapshot draws for that program (and not what it draws for
    another);
  - a factory preset chosen from jalv's Presets menu with the mouse moves
    the knobs to that program's (named in jalv's window title);
  - a knob dragged with the mouse writes its port: jalv's own "Save
    Preset" then stores the dragged value under the port's symbol. (jalv
    1.6's -d dumps only the atom messages of the UI, not its control
    writes, so the host's saved preset is what shows the write.);
  - the UI asks the plug-in for its program and user preset on opening
    (patch:Get on the control port) and the plug-in answers on notify,
    naming the program of the preset jalv applied.

usage: test_lv2_ui.py ZARN_RENDER ZARN_SNAPSHOT LV2_BUNDLE_DIR"""

import os
import re
import subprocess
import sys
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zarn_e2e import (Jack, Processes, TestFailure, check, parse_state, render, require_tools, required_in_ci, run_main,
                      scratch_dir, skip, wait_until, x_display)

URI = "https://zarn.invalid/plugins/zarn"
# The editor at its designed size; the parts that show parameters only: the
# mode buttons and the five knob sections (the header's preset box, meters
# and CPU figure and the graph's fill move with the audio and the program).
WIDTH, HEIGHT = 1000, 660
REGIONS = [(14, 52, 986, 86), (14, 284, 986, 650)]
# A pixel differs when a channel differs by more than this; a picture
# matches when fewer than MATCH of the regions' pixels differ (anti-aliased
# text and arcs may land a level apart), and is another when more than
# OTHER do.
LEVEL, MATCH, OTHER = 40, 0.002, 0.01
# The Decay knob's centre and the Presets menu of jalv's window.
DECAY_KNOB = (178, 415)
PRESETS_MENU = (70, 12)
FIRST_PRESET = (90, 88)
MENU_ROW = 25
# Right of the longest preset name in the open menu: the menu's light
# background there, the dark editor when it is closed.
MENU_PROBE = (235, 88)
SAVE_PRESET = (110, 36)


# Where main() keeps its logs, for the report of a failure.
LOG_DIRS = []


class Picture:
    def __init__(self, path, env):
        res = subprocess.run(["convert", path, "-depth", "8", "ppm:-"], env=env, capture_output=True, timeout=60)
        check(res.returncode == 0, f"convert {path} failed: {res.stderr.decode(errors='replace')}")
        fields = res.stdout.split(maxsplit=4)
        self.width, self.height, self.pixels = int(fields[1]), int(fields[2]), fields[4]

    def at(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.pixels[i:i + 3])


def differing(a, ax, ay, b):
    """The fraction of the regions' pixels of `b` (an editor picture) that
    differ from `a` at the offset (ax, ay)."""
    count = total = 0
    for x0, y0, x1, y1 in REGIONS:
        for y in range(y0, y1):
            for x in range(x0, x1, 2):
                pa, pb = a.at(ax + x, ay + y), b.at(x, y)
                total += 1
                if max(abs(pa[c] - pb[c]) for c in range(3)) > LEVEL:
                    count += 1
    return count / total


class Host:
    def __init__(self, work, procs, env):
        self.work, self.procs, self.env = work, procs, env
        self.shots = 0

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True, timeout=30)

    def window(self, name):
        def find():
            check(self.jalv.poll() is None, "jalv.gtk3 exited:\n" + self.procs.log("jalv"))
            ids = self.xdotool("search", "--onlyvisible", "--name", name).stdout.split()
            return ids[0] if ids else None
        return wait_until(find, 60, f"a window named {name}", interval=0.2)

    def editor_origin(self):
        """The top left corner on the screen of the UI's own window (the
        editor's size, inside jalv's)."""
        def find():
            tree = subprocess.run(["xwininfo", "-root", "-tree"], env=self.env, capture_output=True, text=True,
                                  timeout=30).stdout
            m = re.search(rf"\(has no name\): \(\)\s+{WIDTH}x{HEIGHT}\+0\+0\s+\+(\d+)\+(\d+)", tree)
            return (int(m.group(1)), int(m.group(2))) if m else None
        return wait_until(find, 60, "the editor's window inside jalv's")

    def screenshot(self):
        self.shots += 1
        path = os.path.join(self.work, f"screen-{self.shots}.png")
        res = subprocess.run(["import", "-window", "root", "-depth", "8", path], env=self.env, capture_output=True,
                             timeout=60)
        check(res.returncode == 0, f"import failed: {res.stderr.decode(errors='replace')}")
        return Picture(path, self.env)

    def geometry(self, window):
        """X, Y, WIDTH and HEIGHT of a window, by xdotool."""
        out = self.xdotool("getwindowgeometry", "--shell", window).stdout
        return {k: int(v) for k, v in (line.split("=", 1) for line in out.split()) if v.lstrip("-").isdigit()}

    def open_presets_menu(self, window):
        """Clicks jalv's Presets menu and waits for its light list to cover
        the (dark) editor."""
        geometry = self.geometry(window)
        x, y = geometry["X"] + MENU_PROBE[0], geometry["Y"] + MENU_PROBE[1]

        def menu_shown():
            # Clicked again only when two seconds brought no menu.
            self.click(window, PRESETS_MENU)
            for _ in range(10):
                time.sleep(0.2)
                if min(self.screenshot().at(x, y)) > 200:
                    return True
            return False
        wait_until(menu_shown, 60, "jalv's Presets menu to open", interval=1)

    def click(self, window, at):
        self.xdotool("mousemove", "--window", window, str(at[0]), str(at[1]))
        self.xdotool("click", "1")


def main():
    required_in_ci()
    require_tools("jalv.gtk3", "jackd", "Xvfb", "xdotool", "xwininfo", "import", "convert")
    zarn_render, snapshot, bundle = (os.path.abspath(a) for a in sys.argv[1:4])
    for path in (zarn_render, snapshot, os.path.join(bundle, "zarn_ui.so")):
        if not os.path.exists(path):
            skip(f"{path} is not built")
    work = scratch_dir("lv2-ui")
    LOG_DIRS.append(work)
    procs = Processes(work)
    home = os.path.join(work, "home")
    os.makedirs(home)

    # Each program's values as the processor holds them, and as the editor
    # draws them.
    def program_values(program):
        path = os.path.join(work, f"program-{program}.state")
        render(zarn_render, "--preset", str(program), "--save-state", path)
        with open(path, "rb") as f:
            return parse_state(f.read())[1]

    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_DATA_HOME=os.path.join(home, ".local", "share"), ZARN_SETTINGS_FILE=os.path.join(home, "ed"))
    pictures = {}

    def drawn(program):
        if program not in pictures:
            path = os.path.join(work, f"snapshot-{program}.png")
            # Drawn without a display; with DISPLAY unset JUCE would try :0,
            # which may be another test's Xvfb.
            res = subprocess.run([snapshot, path, "--preset", str(program)], env=dict(env, DISPLAY=":65535"),
                                 capture_output=True, text=True, timeout=120)
            check(res.returncode == 0, f"zarn-snapshot failed: {res.stderr}")
            pictures[program] = Picture(path, env)
        return pictures[program]

    with open(os.path.join(bundle, "presets.ttl")) as f:
        names = {m.group(2): int(m.group(1)) for m in re.finditer(
            r"#preset-(\d+)>\s+a pset:Preset ;\s+lv2:appliesTo <[^>]+> ;\s+rdfs:label \"([^\"]+)\"", f.read())}
    check(len(names) == 20, f"presets.ttl names {len(names)} presets")

    jack = Jack(procs, "lv2ui")
    # JACK's environment, then the scratch HOME and folders again over it.
    env = dict(jack.env, **{k: env[k] for k in ("HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "ZARN_SETTINGS_FILE")},
               DISPLAY=x_display(procs), LV2_PATH=os.path.dirname(bundle),
               GSETTINGS_BACKEND="memory")  # no session bus here for GTK's settings
    host = Host(work, procs, env)

    given = 3
    values = program_values(given)
    controls = [a for k, v in values.items() if k != "output" for a in ("-c", f"{k}={v:.6f}")]
    # Line-buffered: jalv prints its dump with stdio, which a file would otherwise
    # hold back until jalv ends.
    host.jalv = procs.start("jalv", ["stdbuf", "-oL", "jalv.gtk3", "-d", *controls, URI], env=env)
    window = host.window("^Zarn")
    ex, ey = host.editor_origin()

    # The editor shows the host's values, drawn as the app draws them.
    def showing(program, limit):
        return lambda: differing(host.screenshot(), ex, ey, drawn(program)) < limit
    wait_until(showing(given, MATCH), 60, f"the editor to show program {given}'s values", interval=0.5)
    shot = host.screenshot()
    check(shot.at(ex + 4, ey + HEIGHT - 4) == (0x10, 0x14, 0x18), "the editor's background is not its colour")
    other = differing(shot, ex, ey, drawn(0))
    check(other > OTHER, f"the editor with program {given}'s values looks like program 0's ({other:.3%} differ)")
    print(f"jalv.gtk3: the editor at {ex},{ey} shows the -c values of program {given} as zarn-snapshot draws them "
          f"({differing(shot, ex, ey, drawn(given)):.3%} of the knob pixels differ; {other:.1%} from program 0)")

    # A factory preset from jalv's own menu: its first, or the one below
    # where the first is the program already shown (the knobs must move).
    def choose(row, previous):
        host.open_presets_menu(window)
        host.click(window, (FIRST_PRESET[0], FIRST_PRESET[1] + MENU_ROW * row))

        def named():
            m = re.match(r"Zarn - (.+)$", host.xdotool("getwindowname", window).stdout.strip())
            return m.group(1) if m and m.group(1) != previous else None
        title = wait_until(named, 30, "jalv to name the chosen preset")
        check(title in names, f"jalv chose a preset named {title!r}, not one of the bundle's")
        return title
    title = choose(0, None)
    if names[title] == given:
        title = choose(1, title)
    chosen = names[title]
    check(chosen != given, f"jalv's menu chose program {given} twice")
    wait_until(showing(chosen, MATCH), 30, f"the knobs to move to preset {title} (program {chosen})", interval=0.5)
    print(f"jalv.gtk3: preset \"{title}\" chosen from the Presets menu; the knobs show program {chosen}")

    # A knob dragged writes its port: jalv's own preset then holds it. Up,
    # or down from a long decay (a program may have it at the top already).
    before = program_values(chosen)["decay"]
    step = 20 if before > 5 else -20
    host.xdotool("mousemove", str(ex + DECAY_KNOB[0]), str(ey + DECAY_KNOB[1]))
    host.xdotool("mousedown", "1")
    for n in range(1, 5):
        host.xdotool("mousemove", str(ex + DECAY_KNOB[0]), str(ey + DECAY_KNOB[1] + step * n))
    host.xdotool("mouseup", "1")
    host.open_presets_menu(window)
    host.click(window, SAVE_PRESET)
    dialog = host.window("^Save Preset$")
    host.xdotool("windowfocus", "--sync", dialog)
    host.xdotool("type", "--delay", "30", "dragged")
    # Its Save button, bottom right (a click: the dialog has no default button).
    time.sleep(0.5)
    geometry = host.geometry(dialog)
    host.xdotool("mousemove", str(geometry["X"] + geometry["WIDTH"] - 50), str(geometry["Y"] + geometry["HEIGHT"] - 24))
    time.sleep(0.3)
    host.xdotool("click", "1")
    saved = os.path.join(home, "Zarn_dragged.preset.lv2", "dragged.ttl")
    try:
        wait_until(lambda: os.path.exists(saved), 30, f"jalv to save {saved}")
    except TestFailure:
        host.screenshot()
        raise TestFailure(f"jalv saved no {saved}; the screen: {os.path.join(work, f'screen-{host.shots}.png')}")
    with open(saved) as f:
        text = f.read()
    m = re.search(r'lv2:symbol "decay" ;\s+pset:value ([-0-9.eE]+)', text)
    check(m, f"jalv's preset holds no decay:\n{text[:2000]}")
    decay = float(m.group(1))
    moved = decay < before * 0.8 if step > 0 else decay > before * 1.2
    check(moved, f"the dragged Decay knob left the host's decay at {decay} (the preset's {before})")
    print(f"jalv.gtk3: the Decay knob dragged {'down' if step > 0 else 'up'}: the host's port 'decay' went from "
          f"{before:g} to {decay:g} (jalv's saved preset)")
    log = procs.log("jalv")
    check("Segmentation" not in log and host.jalv.poll() is None, "jalv.gtk3 died:\n" + log[-2000:])
    # On opening the UI asks the plug-in for its program and preset name on
    # the control port, and the plug-in answers on notify (jalv dumps both
    # directions with -d); the preset jalv applied reached the UI as its
    # program number.
    asked = re.search(r"## UI => Plugin [^#]*##\s*\[\]\s*a patch:Get", log)
    check(asked, f"jalv saw no patch:Get from the UI on opening:\n{log[-3000:]}")
    answers = re.findall(r"## Plugin => UI [^#]*##\s*\[\]\s*a patch:Set ;\s*patch:property <([^>]+)> ;\s*"
                         r"patch:value \"([^\"]*)\"", log)
    programs = [int(v) for k, v in answers if k.endswith(":Program")]
    check(any(k.endswith("#userPreset") for k, _ in answers) and chosen in programs,
          f"the plug-in's answers on notify name no user preset or not program {chosen}: {answers}")
    print(f"jalv.gtk3: the UI asked the plug-in for its choices on opening; the plug-in answered on notify "
          f"(program {chosen} after jalv's preset)")
    procs.stop_all()


def main_reporting():
    """main(), with what jalv said last when anything goes wrong."""
    try:
        main()
    except (TestFailure, OSError, ValueError, KeyError, IndexError) as e:
        tail = Processes(LOG_DIRS[0]).log("jalv")[-1500:] if LOG_DIRS else ""
        raise TestFailure(f"{type(e).__name__}: {e}\n{traceback.format_exc(limit=3)}jalv's last words:\n{tail}")


if __name__ == "__main__":
    run_main(main_reporting)
