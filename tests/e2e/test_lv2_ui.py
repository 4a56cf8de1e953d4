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
    naming the program of the preset jalv applied;
  - a factory program chosen in the editor's own preset box (the mouse on
    the box, then on the program's row of JUCE's menu) writes the ports it
    moves, leaves Output alone, and reaches the plug-in as patch:Set of
    Program (jalv's dump, "UI => Plugin"), which the plug-in keeps in its
    state (jalv's saved preset);
  - a user preset, put in the user's preset folder before jalv starts and
    chosen in the box the same way, writes its values to the ports (but
    Output) and sends its name as patch:Set of userPreset; jalv's saved
    preset holds the values and, in the plug-in's state, the name;
  - jalv started again from that saved preset (-p): the plug-in restores
    the name and tells the UI on notify, and the editor shows it in its box
    and the preset's values on its knobs, as when it was chosen there.

A failure keeps a screenshot (lv2ui-failure.png in the working folder) and
reports jalv's last output.

usage: test_lv2_ui.py ZARN_RENDER ZARN_SNAPSHOT LV2_BUNDLE_DIR"""

import itertools
import os
import re
import shutil
import subprocess
import sys
import time
import traceback
import urllib.parse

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
# The editor's preset box (designed at 346, 10, 220 x 30) and its menu,
# JUCE's popup in an X window of its own named "menu": rows of the box's
# height less 6, inside a border of 2; a heading over the factory programs
# and one over the user presets, then a separator (a tenth of a row) and the
# five commands (Save, Rename, Delete, Import, Export).
PRESET_BOX = (456, 25)
# The box's inside: the name it shows.
BOX_AREA = (348, 12, 564, 38)
MENU_ITEM, MENU_BORDER, MENU_SEPARATOR, MENU_COMMANDS = 24, 2, 2, 5
MENU_BACKGROUND = (0x17, 0x1D, 0x23)  # the editor's panel colour
# How often a choice in the box is tried (see Host.choose_in_box).
CHOICES = 5
# The user preset put in the user's preset folder before jalv starts, as
# the editor writes one (docs/user-presets.md): every parameter in its own
# unit. Its Output must not reach the host's port: choosing a preset leaves
# the listener's level alone.
USER_PRESET = "Wide Room 7"
USER_VALUES = [("mode", "Chamber"), ("size", "0.42"), ("decay", "3.75"), ("predelay", "64"), ("diffusion", "0.55"),
               ("early", "0.45"), ("hfRatio", "0.35"), ("bassRatio", "1.6"), ("lowCut", "140"), ("highCut", "7500"),
               ("modDepth", "0.15"), ("modRate", "1.35"), ("width", "1.25"), ("duck", "0.2"), ("gate", "0"),
               ("freeze", "off"), ("mix", "0.35"), ("output", "-6")]
# The plug-in's keys: the factory program and the user preset's name.
PROGRAM_KEY = URI + ":Program"
USER_PRESET_KEY = URI + "#userPreset"

# What main() has running, for the report of a failure: the host (the
# screen and jalv's log).
RUNNING = {}


class Picture:
    def __init__(self, path, env):
        res = subprocess.run(["convert", path, "-depth", "8", "ppm:-"], env=env, capture_output=True, timeout=60)
        check(res.returncode == 0, f"convert {path} failed: {res.stderr.decode(errors='replace')}")
        fields = res.stdout.split(maxsplit=4)
        self.width, self.height, self.pixels = int(fields[1]), int(fields[2]), fields[4]

    def at(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.pixels[i:i + 3])


def differing(a, ax, ay, b, bx=0, by=0, regions=REGIONS):
    """The fraction of the regions' pixels (editor coordinates) that differ
    between `a` with the editor at (ax, ay) and `b` with it at (bx, by): a
    screen against zarn-snapshot's picture of the editor, or against an
    earlier screen."""
    count = total = 0
    for x0, y0, x1, y1 in regions:
        for y in range(y0, y1):
            for x in range(x0, x1, 2):
                pa, pb = a.at(ax + x, ay + y), b.at(bx + x, by + y)
                total += 1
                if max(abs(pa[c] - pb[c]) for c in range(3)) > LEVEL:
                    count += 1
    return count / total


def same_value(a, b):
    """Port values equal to the eight decimals jalv saves them with (a
    program's or preset's value differs far more)."""
    return abs(a - b) <= 1e-5 * max(1.0, abs(b))


def patch_sets(log, direction):
    """(property, value text) of each patch:Set that jalv's dump shows going
    `direction` ("UI => Plugin" or "Plugin => UI"), in order."""
    return re.findall(rf"## {re.escape(direction)} [^#]*##\s*\[\]\s*a patch:Set ;\s*patch:property <([^>]+)> ;\s*"
                      r"patch:value \"([^\"]*)\"", log)


def read_saved_preset(path):
    """The port values of a preset jalv saved, by symbol, and its state:
    each key's literal text."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    ports = {m.group(1): float(m.group(2))
             for m in re.finditer(r'lv2:symbol "([^"]+)" ;\s+pset:value ([-0-9.eE]+)', text)}
    _, _, state = text.partition("state:state")
    return ports, dict(re.findall(r'<([^>]+)> "([^"]*)"', state))


def mismatches(ports, expected, output):
    """What differs between the saved ports and the values a program or user
    preset gives (every parameter but Output), and Output, which must still
    be `output`."""
    wrong = {k: (ports.get(k), v) for k, v in expected.items()
             if k != "output" and not same_value(ports.get(k, float("nan")), v)}
    if ports.get("output") != output:
        wrong["output"] = (ports.get("output"), output)
    return wrong


class Host:
    def __init__(self, work, home, procs, env):
        self.work, self.home, self.procs, self.env = work, home, procs, env
        self.shots = 0
        self.jalv, self.log_name = None, None

    def start(self, log_name, *args, env=None):
        """jalv.gtk3 with its dump, line-buffered: jalv prints it with stdio,
        which a file would otherwise hold back until jalv ends."""
        self.log_name = log_name
        self.jalv = self.procs.start(log_name, ["stdbuf", "-oL", "jalv.gtk3", "-d", *args, URI], env=env or self.env)

    def log(self):
        return self.procs.log(self.log_name)

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True, timeout=30)

    def window(self, name):
        def find():
            check(self.jalv.poll() is None, "jalv.gtk3 exited:\n" + self.log())
            ids = self.xdotool("search", "--onlyvisible", "--name", name).stdout.split()
            return ids[0] if ids else None
        return wait_until(find, 60, f"a window named {name}", interval=0.2)

    def editor_origin(self):
        """The top left corner on the screen of the UI's own window (the
        editor's size, inside jalv's)."""
        return self.editor_window()[1:]

    def editor_window(self):
        """The UI's own X window (the editor's size, inside jalv's): its id
        and its top left corner on the screen."""
        def find():
            tree = subprocess.run(["xwininfo", "-root", "-tree"], env=self.env, capture_output=True, text=True,
                                  timeout=30).stdout
            m = re.search(rf"(0x[0-9a-f]+) \(has no name\): \(\)\s+{WIDTH}x{HEIGHT}\+0\+0\s+\+(\d+)\+(\d+)",
                          tree)
            return (str(int(m.group(1), 16)), int(m.group(2)), int(m.group(3))) if m else None
        return wait_until(find, 60, "the editor's window inside jalv's")

    def screenshot(self):
        self.shots += 1
        path = os.path.join(self.work, f"screen-{self.shots}.png")
        res = subprocess.run(["import", "-window", "root", "-depth", "8", path], env=self.env, capture_output=True,
                             timeout=60)
        check(res.returncode == 0, f"import failed: {res.stderr.decode(errors='replace')}")
        picture = Picture(path, self.env)
        picture.path = path
        return picture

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

    def save_preset(self, window, label):
        """jalv's own Presets > Save Preset under `label`, into HOME: the
        ports and the plug-in's state that jalv saved."""
        self.open_presets_menu(window)
        self.click(window, SAVE_PRESET)
        dialog = self.window("^Save Preset$")
        self.xdotool("windowfocus", "--sync", dialog)
        self.xdotool("type", "--delay", "30", label)
        # Its Save button, bottom right (a click: the dialog has no default button).
        time.sleep(0.5)
        geometry = self.geometry(dialog)
        self.xdotool("mousemove", str(geometry["X"] + geometry["WIDTH"] - 50),
                     str(geometry["Y"] + geometry["HEIGHT"] - 24))
        time.sleep(0.3)
        self.xdotool("click", "1")
        saved = os.path.join(self.home, f"Zarn_{label}.preset.lv2", f"{label}.ttl")

        def complete():
            # Read once every port is in it: the file may still be being written.
            if not os.path.exists(saved):
                return None
            ports, state = read_saved_preset(saved)
            # Every parameter's port and "enabled".
            return (ports, state) if len(ports) == len(USER_VALUES) + 1 and state else None
        ports, state = wait_until(complete, 30, f"jalv to save {saved}", interval=0.2)
        return saved, ports, state

    def settled(self, origin):
        """A screenshot once the editor at `origin` has stopped changing (a
        closed menu's last paint gone): its knob sections and preset box the
        same in two screenshots in a row."""
        last = [self.screenshot()]

        def still():
            shot = self.screenshot()
            same = differing(shot, *origin, last[0], *origin, REGIONS + [BOX_AREA]) == 0
            last[0] = shot
            return shot if same else None
        return wait_until(still, 30, "the editor's picture to settle", interval=0.3)

    def preset_box_menu(self):
        ids = self.xdotool("search", "--onlyvisible", "--name", "^menu$").stdout.split()
        return ids[0] if ids else None

    def choose_in_box(self, origin, done, what, factory=None, user=None, counts=(20, 1)):
        """Chooses factory program `factory` in the editor's preset box with
        the mouse, or user preset `user` (by its place in the list), and
        waits for `done()`. (In jalv under Xvfb, without a window manager,
        a click on a lit row of JUCE's menu now and then closes the menu with
        nothing chosen, the box showing what it did before, or is not heard
        at all, in about a third of the tries here; the choice is then made
        again, at most CHOICES times in all.)"""
        for attempt in range(1, CHOICES + 1):
            self.pick_in_box(origin, factory, user, counts)
            deadline = time.monotonic() + 5
            while time.monotonic() < deadline:
                if done():
                    if attempt > 1:
                        print(f"note: {what} after choice {attempt} in the preset box", flush=True)
                    return
                time.sleep(0.2)
        raise TestFailure(f"no {what} after {CHOICES} choices in the preset box")

    def pick_in_box(self, origin, factory, user, counts):
        """Opens the preset box with the mouse and clicks a row of its menu."""
        self.xdotool("mousemove", str(origin[0] + PRESET_BOX[0]), str(origin[1] + PRESET_BOX[1]))
        self.xdotool("click", "1")
        menu = wait_until(self.preset_box_menu, 30, "the preset box's menu (JUCE's window \"menu\")", interval=0.2)
        # The headings' height is the font's: what the menu's height leaves
        # over once the rows, border and separator are taken away.
        geometry = self.geometry(menu)
        rows = sum(counts) + MENU_COMMANDS
        heading = (geometry["HEIGHT"] - 2 * MENU_BORDER - MENU_SEPARATOR - rows * MENU_ITEM) / 2
        check(16 <= heading <= 60, f"the preset box's menu is {geometry['HEIGHT']} high; not {rows} rows and two "
                                   f"headings (each would be {heading:g})")
        if user is None:
            y = MENU_BORDER + heading + MENU_ITEM * (factory + 0.5)
        else:
            y = MENU_BORDER + 2 * heading + MENU_ITEM * (counts[0] + user + 0.5)
        # The row lights up under the mouse once JUCE's menu has followed
        # it (its timers run in the host's idle calls); a click before that
        # would choose nothing. Lit: the row's right end no longer the
        # menu's background, which the row above still shows (so a menu not
        # painted yet is not taken for one lit). The mouse is moved again
        # until it is.
        x, y = geometry["X"] + geometry["WIDTH"] - 12, round(geometry["Y"] + y)
        moves = itertools.count()

        def background(pixel):
            return max(abs(a - b) for a, b in zip(pixel, MENU_BACKGROUND)) <= LEVEL // 2

        def lit():
            self.xdotool("mousemove", str(x - 1 - next(moves) % 2), str(y))
            time.sleep(0.2)
            shot = self.screenshot()
            return background(shot.at(x, y - MENU_ITEM)) and not background(shot.at(x, y))
        wait_until(lit, 30, "the preset box's menu to light the row under the mouse")
        # Press and release at once, so that the host's next idle call hands
        # JUCE both together: a focus change in between (the press raises
        # the menu's window) could close the menu before it hears the
        # release. Clicked again when the menu stays open (a click it never
        # heard).
        for _ in range(3):
            self.xdotool("click", "1")
            try:
                wait_until(lambda: not self.preset_box_menu(), 5, "the preset box's menu to close", interval=0.2)
                return
            except TestFailure:
                pass
        raise TestFailure("the preset box's menu stayed open after three clicks on a row")


def main():
    required_in_ci()
    require_tools("jalv.gtk3", "jackd", "Xvfb", "xdotool", "xwininfo", "import", "convert")
    zarn_render, snapshot, bundle = (os.path.abspath(a) for a in sys.argv[1:4])
    for path in (zarn_render, snapshot, os.path.join(bundle, "zarn_ui.so")):
        if not os.path.exists(path):
            skip(f"{path} is not built")
    work = scratch_dir("lv2-ui")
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

    # The user preset in the user's folder before the editor first lists
    # it, and the values it leaves in the processor (zarn-render reads it
    # from the same folder, as the editor does).
    folder = os.path.join(env["XDG_DATA_HOME"], "Zarn", "Presets")
    os.makedirs(folder)
    with open(os.path.join(folder, USER_PRESET + ".zarnpreset"), "w", encoding="utf-8") as f:
        f.write("zarn-preset 1.0\n" + "".join(f"{k} = {v}\n" for k, v in USER_VALUES) + "end\n")
    user_state = os.path.join(work, "user.state")
    res = subprocess.run([zarn_render, "--preset", f"user:{USER_PRESET}", "--save-state", user_state], env=env,
                         capture_output=True, text=True, timeout=120)
    check(res.returncode == 0, f"zarn-render does not take the user preset: {res.stderr.strip()}")
    with open(user_state, "rb") as f:
        user_values = parse_state(f.read())[1]

    jack = Jack(procs, "lv2ui")
    # JACK's environment, then the scratch HOME and folders again over it.
    env = dict(jack.env, **{k: env[k] for k in ("HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "ZARN_SETTINGS_FILE")},
               DISPLAY=x_display(procs), LV2_PATH=os.path.dirname(bundle),
               GSETTINGS_BACKEND="memory")  # no session bus here for GTK's settings
    host = Host(work, home, procs, env)
    RUNNING["host"] = host

    given = 3
    values = program_values(given)
    controls = [a for k, v in values.items() if k != "output" for a in ("-c", f"{k}={v:.6f}")]
    host.start("jalv", *controls)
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
    _, dragged, _ = host.save_preset(window, "dragged")
    decay = dragged["decay"]
    moved = decay < before * 0.8 if step > 0 else decay > before * 1.2
    check(moved, f"the dragged Decay knob left the host's decay at {decay} (the preset's {before})")
    print(f"jalv.gtk3: the Decay knob dragged {'down' if step > 0 else 'up'}: the host's port 'decay' went from "
          f"{before:g} to {decay:g} (jalv's saved preset)")
    log = host.log()
    check("Segmentation" not in log and host.jalv.poll() is None, "jalv.gtk3 died:\n" + log[-2000:])
    # On opening the UI asks the plug-in for its program and preset name on
    # the control port, and the plug-in answers on notify (jalv dumps both
    # directions with -d); the preset jalv applied reached the UI as its
    # program number.
    asked = re.search(r"## UI => Plugin [^#]*##\s*\[\]\s*a patch:Get", log)
    check(asked, f"jalv saw no patch:Get from the UI on opening:\n{log[-3000:]}")
    answers = patch_sets(log, "Plugin => UI")
    programs = [int(v) for k, v in answers if k == PROGRAM_KEY]
    check(any(k == USER_PRESET_KEY for k, _ in answers) and chosen in programs,
          f"the plug-in's answers on notify name no user preset or not program {chosen}: {answers}")
    print(f"jalv.gtk3: the UI asked the plug-in for its choices on opening; the plug-in answered on notify "
          f"(program {chosen} after jalv's preset)")

    # A factory program chosen in the editor's own preset box: the UI writes
    # the ports it moves (jalv's saved preset then holds the program's
    # values, and Output where it was) and tells the plug-in its number,
    # which the plug-in keeps in its state. The program that moves the most
    # ports from what jalv holds (jalv's menu does not list its presets in
    # the same order every time).
    def moving_from(ports, values):
        return [k for k in values if k != "output" and not same_value(ports[k], values[k])]
    factory = max(range(len(names)), key=lambda p: len(moving_from(dragged, program_values(p))))
    target = program_values(factory)
    moving = moving_from(dragged, target)
    check(len(moving) >= 8, f"program {factory} moves only {moving} from what jalv holds")
    mark = len(host.log())
    host.choose_in_box((ex, ey), lambda: (PROGRAM_KEY, str(factory)) in patch_sets(host.log()[mark:], "UI => Plugin"),
                       f"patch:Set of program {factory} from the UI (jalv's dump)", factory=factory)
    wait_until(showing(factory, MATCH), 30, f"the knobs to show program {factory}", interval=0.5)
    box_factory = host.settled((ex, ey))
    _, ports, state = host.save_preset(window, "factory")
    wrong = mismatches(ports, target, dragged["output"])
    check(not wrong, f"after program {factory} chosen in the editor, jalv's ports differ (saved, expected): {wrong}")
    check(state.get(PROGRAM_KEY) == str(factory),
          f"the plug-in's state holds program {state.get(PROGRAM_KEY)}, not {factory}: {state}")
    print(f"jalv.gtk3: program {factory} chosen in the editor's preset box: {len(moving)} ports written to its "
          f"values (jalv's saved preset, Output kept), patch:Set of Program {factory} sent, the plug-in's state "
          f"holds it")

    # The user preset chosen in the box: its values reach the ports (but
    # Output) and its name the plug-in, which saves it in its state.
    moving = moving_from(ports, user_values)
    check(len(moving) >= 8, f"the user preset moves only {moving} from program {factory}")
    mark = len(host.log())
    host.choose_in_box((ex, ey),
                       lambda: (USER_PRESET_KEY, USER_PRESET) in patch_sets(host.log()[mark:], "UI => Plugin"),
                       f"patch:Set of the name {USER_PRESET!r} from the UI (jalv's dump)", user=0)
    box_user = host.settled((ex, ey))
    user_path, ports, state = host.save_preset(window, "user")
    wrong = mismatches(ports, user_values, dragged["output"])
    check(not wrong, f"after the user preset chosen in the editor, jalv's ports differ (saved, expected): {wrong}")
    check(state.get(USER_PRESET_KEY) == USER_PRESET,
          f"the plug-in's state names the user preset {state.get(USER_PRESET_KEY)!r}, not {USER_PRESET!r}: {state}")
    print(f"jalv.gtk3: user preset {USER_PRESET!r} chosen in the editor's preset box: {len(moving)} ports written "
          f"to its values (Output kept at {dragged['output']:g}, not its {dict(USER_VALUES)['output']}), its name sent "
          f"as patch:Set and stored in the plug-in's state")
    procs.stop(host.jalv)

    # jalv again, from the preset it saved: the plug-in restores the name
    # and tells the UI on notify, and the editor's box shows it as it did
    # when the preset was chosen there (and not as with the program), the
    # knobs as they were. The preset's bundle goes on LV2_PATH in a folder
    # of its own (lilv would take every folder in HOME for a bundle).
    presets = os.path.join(work, "saved-presets")
    saved_bundle = os.path.dirname(user_path)
    kept = shutil.copytree(saved_bundle, os.path.join(presets, os.path.basename(saved_bundle)))
    host.start("jalv-reopened", "-p", "file://" + urllib.parse.quote(os.path.join(kept, os.path.basename(user_path))),
               env=dict(env, LV2_PATH=os.path.dirname(bundle) + os.pathsep + presets))
    host.window("^Zarn")
    rx, ry = host.editor_origin()
    wait_until(lambda: (USER_PRESET_KEY, USER_PRESET) in patch_sets(host.log(), "Plugin => UI"), 30,
               f"the reopened plug-in to name {USER_PRESET!r} on notify")

    def as_chosen():
        shot = host.screenshot()
        return (differing(shot, rx, ry, box_user, ex, ey, [BOX_AREA]) < MATCH
                and differing(shot, rx, ry, box_user, ex, ey) < MATCH)
    wait_until(as_chosen, 30, "the reopened editor to show the user preset as when it was chosen", interval=0.5)
    apart = differing(box_user, ex, ey, box_factory, ex, ey, [BOX_AREA])
    check(apart > OTHER, f"the preset box looks the same with the user preset as with program {factory} "
                         f"({apart:.3%} differ)")
    print(f"jalv.gtk3: reopened with jalv's preset 'user': the plug-in named {USER_PRESET!r} on notify, the editor "
          f"shows it in its box and the preset's values on its knobs ({apart:.1%} of the box apart from program "
          f"{factory}'s)")
    procs.stop_all()


def main_reporting():
    """main(), with a screenshot and what jalv said last when anything goes
    wrong. The screenshot is kept beside the test's working folder, as the
    scratch folder goes when the test ends."""
    try:
        main()
    except (TestFailure, OSError, ValueError, KeyError, IndexError) as e:
        host, tail, kept = RUNNING.get("host"), "", ""
        if host is not None:
            tail = host.log()[-1500:]
            try:
                path = os.path.abspath("lv2ui-failure.png")
                shutil.copyfile(host.screenshot().path, path)
                kept = f"the screen: {path}\n"
            except (TestFailure, OSError, subprocess.SubprocessError):
                kept = "no screenshot: the display is gone\n"
        raise TestFailure(f"{type(e).__name__}: {e}\n{traceback.format_exc(limit=3)}{kept}jalv's last words:\n{tail}")


if __name__ == "__main__":
    run_main(main_reporting)
