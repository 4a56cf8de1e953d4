#!/usr/bin/env python3
# Zarn — lean algorithmic reverb
# Copyright (C) 2026 the Zarn developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""The Debian package as a user gets it: CPack builds zarn_<version>_<arch>.deb
from the build, which holds exactly the expected files, with dependencies
worked out from the binaries, and which lintian accepts without an error or
a warning. Unpacked into a throwaway root (dpkg-deb -x), everything in it
works from there:

  - the LV2 bundle is the project's own (build/lv2/Zarn.lv2: its modules
    installed without execute bits, as Debian wants them), lv2_validate finds
    no error in its installed description, lilv (lv2ls, lv2info) finds the
    plug-in, and jalv runs it on a JACK server (dummy backend);
  - Ardour's VST3 scanner indexes the VST3 plug-in;
  - the app starts under Xvfb and shows its window; its desktop entry is
    valid and names the app and the icon the package installs;
  - zarn-render --version answers with the package's version, and both
    manual pages read.

usage: test_package.py CPACK BUILD_DIR VERSION"""

import os
import re
import signal
import subprocess
import sys
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zarn_ardour import ardour_env, date_back, require_ardour, scan_vst3
from zarn_e2e import (Jack, Processes, check, require_tools, required_in_ci, run_main, scratch_dir, skip,
                      wait_until, x_display)

URI = "https://zarn.invalid/plugins/zarn"
CPACK, BUILD, VERSION = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), sys.argv[3]

# Every file the package installs (folders aside).
CONTENTS = {
    "usr/bin/zarn",
    "usr/bin/zarn-render",
    "usr/lib/lv2/Zarn.lv2/manifest.ttl",
    "usr/lib/lv2/Zarn.lv2/presets.ttl",
    "usr/lib/lv2/Zarn.lv2/ui.ttl",
    "usr/lib/lv2/Zarn.lv2/zarn.so",
    "usr/lib/lv2/Zarn.lv2/zarn.ttl",
    "usr/lib/lv2/Zarn.lv2/zarn_ui.so",
    "usr/lib/vst3/Zarn.vst3/Contents/x86_64-linux/Zarn.so",
    "usr/share/applications/zarn.desktop",
    "usr/share/doc/zarn/changelog.gz",
    "usr/share/doc/zarn/copyright",
    "usr/share/icons/hicolor/scalable/apps/zarn.svg",
    "usr/share/man/man1/zarn-render.1.gz",
    "usr/share/man/man1/zarn.1.gz",
}


def run(argv, what, env=None, timeout=300):
    res = subprocess.run(argv, env=env, capture_output=True, text=True, timeout=timeout)
    check(res.returncode == 0, f"{what} failed ({res.returncode}):\n{(res.stdout + res.stderr)[-3000:]}")
    return res.stdout


def build_package(work):
    out = os.path.join(work, "cpack")
    run([CPACK, "--config", os.path.join(BUILD, "CPackConfig.cmake"), "-B", out], "cpack", timeout=600)
    arch = run(["dpkg", "--print-architecture"], "dpkg --print-architecture").strip()
    debs = sorted(f for f in os.listdir(out) if f.endswith(".deb"))
    check(debs == [f"zarn_{VERSION}_{arch}.deb"], f"cpack made {debs}, not zarn_{VERSION}_{arch}.deb")
    return os.path.join(out, debs[0])


def check_package(deb):
    listing = run(["dpkg-deb", "-c", deb], "dpkg-deb -c")
    modes = {}
    for line in listing.splitlines():
        fields = line.split(None, 5)
        if fields and not fields[0].startswith("d"):
            modes[fields[5].removeprefix("./")] = fields[0]
    files = set(modes)
    expected = CONTENTS
    check(files == expected, f"the package holds {sorted(files - expected)} more and {sorted(expected - files)} "
          "fewer files than expected")
    lv2 = {f: m for f, m in modes.items() if f.startswith("usr/lib/lv2/")}
    check(all(m == "-rw-r--r--" for m in lv2.values()), f"the LV2 bundle's files are not all 0644: {lv2}")
    fields = {k: run(["dpkg-deb", "-f", deb, k], f"dpkg-deb -f {k}").strip()
              for k in ("Package", "Version", "Section", "Depends")}
    check(fields["Package"] == "zarn" and fields["Version"] == VERSION and fields["Section"] == "sound",
          f"package fields: {fields}")
    depends = {re.split(r"[ (]", d.strip())[0] for d in fields["Depends"].split(",")}
    # Found by dpkg-shlibdeps in the binaries, and the X11 libraries JUCE
    # opens at run time.
    for needed in ("libc6", "libstdc++6", "libasound2", "libfreetype6", "libx11-6", "libxrandr2"):
        check(needed in depends, f"the package does not depend on {needed}: {fields['Depends']}")
    print(f"package: {os.path.basename(deb)}, {len(files)} files, depends on {len(depends)} packages")

    # lintian without errors or warnings (as root it says so on stderr).
    res = subprocess.run(["lintian", deb], capture_output=True, text=True, timeout=300)
    tags = [line for line in res.stdout.splitlines() if re.match(r"^[EW]: ", line)]
    check(not tags and res.returncode == 0, f"lintian ({res.returncode}):\n" + res.stdout + res.stderr)
    print("lintian: no errors, no warnings")


def check_lv2(root, work, procs):
    lv2_dir = os.path.join(root, "usr", "lib", "lv2")
    bundle = os.path.join(lv2_dir, "Zarn.lv2")
    turtle = sorted(os.path.join(bundle, f) for f in os.listdir(bundle) if f.endswith(".ttl"))
    out = subprocess.run(["lv2_validate", *turtle], capture_output=True, text=True, timeout=120)
    report = out.stdout + out.stderr
    summary = re.search(r"Found (\d+) errors", report)
    check(summary and summary.group(1) == "0" and "error:" not in report,
          f"lv2_validate on the installed bundle ({out.returncode}):\n{report[-3000:]}")
    env = dict(os.environ, LV2_PATH=lv2_dir)
    check(URI in run(["lv2ls"], "lv2ls", env=env).split(), f"lv2ls does not list {URI} from {lv2_dir}")
    info = run(["lv2info", URI], "lv2info", env=env)
    check(re.search(r"^\s*Bundle:\s+file://" + re.escape(bundle) + "/?$", info, re.M),
          f"lv2info does not find the plug-in in {bundle}:\n{info[:800]}")

    jack = Jack(procs, "package")
    client = f"zarn-package-{os.getpid()}"
    env = dict(jack.env, LV2_PATH=lv2_dir)
    jalv = procs.start("jalv", ["jalv", "-n", client, "-x", URI], env=env, stdin=subprocess.PIPE)
    ports = [f"{client}:audio_{d}_{n}" for d in ("in", "out") for n in (1, 2)]
    wait_until(lambda: jalv.poll() is not None or all(p in jack.ports() for p in ports), 60, "jalv's ports",
               interval=0.1)
    check(jalv.poll() is None, "jalv exited:\n" + procs.log("jalv"))
    jalv.stdin.close()  # jalv quits at the end of its commands
    wait_until(lambda: jalv.poll() is not None, 30, "jalv to quit", interval=0.1)
    check(jalv.returncode == 0, f"jalv exited with {jalv.returncode}:\n" + procs.log("jalv"))
    print(f"LV2: lv2_validate {summary.group(0)} in {len(turtle)} Turtle files; lv2ls and lv2info find it in "
          f"{bundle}; jalv ran it with ports {', '.join(ports)}")


def check_vst3(root, work):
    scanner = require_ardour()
    bundle = os.path.join(root, "usr", "lib", "vst3", "Zarn.vst3")
    date_back(bundle)
    logs = os.path.join(work, "logs")
    os.makedirs(logs, exist_ok=True)
    info = scan_vst3(scanner, bundle, ardour_env(os.path.join(work, "ardour-home"),
                                                 vst3_dir=os.path.dirname(bundle)), logs)
    expected = {"name": "Zarn", "vendor": "Zarn", "category": "Fx|Reverb", "n_inputs": "2", "n_outputs": "2",
                "version": VERSION}
    wrong = {k: info.get(k) for k, v in expected.items() if info.get(k) != v}
    check(not wrong, f"Ardour's scanner indexed {wrong}, expected {expected}")
    print(f"VST3: Ardour's scanner indexes {info['name']} by {info['vendor']}, {info['category']}, "
          f"{info['n_inputs']} in / {info['n_outputs']} out, version {info['version']}")


def check_app(root, work, procs):
    usr = os.path.join(root, "usr")
    desktop = os.path.join(usr, "share", "applications", "zarn.desktop")
    run(["desktop-file-validate", desktop], "desktop-file-validate")
    entry = dict(line.split("=", 1) for line in open(desktop).read().splitlines() if "=" in line)
    check(entry.get("Exec") == "zarn" and os.access(os.path.join(usr, "bin", "zarn"), os.X_OK),
          f"the desktop entry runs {entry.get('Exec')!r}, not the packaged app")
    check({"AudioVideo", "Audio"} <= set(entry.get("Categories", "").split(";")),
          f"the desktop entry is not in the audio menus: {entry.get('Categories')}")
    icon = os.path.join(usr, "share", "icons", "hicolor", "scalable", "apps", entry.get("Icon", "?") + ".svg")
    check(os.path.exists(icon) and ET.parse(icon).getroot().tag.endswith("svg"), f"no SVG icon at {icon}")

    home = os.path.join(work, "app-home")
    os.makedirs(home)
    env = dict(os.environ, HOME=home, DISPLAY=x_display(procs),
               JACK_DEFAULT_SERVER=f"zarn-none-{os.getpid()}", JACK_NO_START_SERVER="1")
    app = procs.start("app", [os.path.join(usr, "bin", "zarn")], env=env)

    def window():
        check(app.poll() is None, "the app exited:\n" + procs.log("app"))
        res = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Zarn$"], env=env,
                             capture_output=True, text=True, timeout=30)
        return res.stdout.split()

    wait_until(window, 90, "the packaged app's window", interval=0.2)
    os.killpg(app.pid, signal.SIGTERM)
    wait_until(lambda: app.poll() is not None, 30, "the app to end on SIGTERM", interval=0.1)
    print(f"app: {usr}/bin/zarn showed its window under Xvfb; desktop entry valid, icon {os.path.basename(icon)}")


def check_tool_and_manuals(root):
    usr = os.path.join(root, "usr")
    version = run([os.path.join(usr, "bin", "zarn-render"), "--version"], "zarn-render --version")
    check(version == f"zarn-render {VERSION}\n", f"zarn-render --version printed {version!r}")
    for page, name in (("zarn-render.1.gz", "zarn-render"), ("zarn.1.gz", "zarn")):
        text = run(["man", "-l", os.path.join(usr, "share", "man", "man1", page)], f"man {page}",
                   env=dict(os.environ, MANPAGER="cat", PAGER="cat", MANWIDTH="80"))
        check(re.search(r"^NAME\s+" + re.escape(name) + r" - ", text, re.M), f"{page} has no NAME line:\n{text[:400]}")
    print(f"zarn-render --version: {version.strip()}; manual pages zarn-render(1) and zarn(1) read")


def main():
    required_in_ci()
    require_tools("dpkg-deb", "lintian", "lv2_validate", "lv2ls", "lv2info", "jalv", "desktop-file-validate", "xdotool",
                  "man")
    for built in ("CPackConfig.cmake", "tools/zarn-render", "Zarn_artefacts/Release/Standalone/Zarn",
                  "lv2/Zarn.lv2/zarn.so", "packaging/zarn-render.1.gz"):
        if not os.path.exists(os.path.join(BUILD, built)):
            skip(f"{os.path.join(BUILD, built)} is not built")
    work = scratch_dir("package")
    procs = Processes(work)

    deb = build_package(work)
    check_package(deb)
    root = os.path.join(work, "root")
    run(["dpkg-deb", "-x", deb, root], "dpkg-deb -x")
    check_tool_and_manuals(root)
    check_lv2(root, work, procs)
    check_vst3(root, work)
    check_app(root, work, procs)


if __name__ == "__main__":
    run_main(main)
