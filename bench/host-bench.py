#!/usr/bin/env python3
# Zarn — lean algorithmic reverb
# Copyright (C) 2026 the Zarn developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""What Zarn costs in a real host, beside two other LV2 reverbs.

Ardour 7 without its GUI: ardour7-lua builds one session per plug-in, each
with one stereo track playing 60 s of 48 kHz stereo noise through N instances
of the plug-in in series (default settings, the dummy backend), plus an empty
session (the same track, no plug-in); ardour7-export renders each session.
The sessions take turns (empty, Zarn, Calf Reverb, Dragonfly Hall, again and
again) until each has RUNS clean renders. A render is clean when the exporter
exits normally within its time limit and writes the whole range; the exporter
crashes or hangs in some runs all by itself, and such a run is tried again and
not counted.

The cost of a render is the exporter's user + system CPU time (from wait4).
Per plug-in: the median over its runs, minus the empty session's median,
divided by N: the net CPU seconds one instance spends on 60 s of audio, and
60 s divided by that (× real time); and the ratio of Zarn's figure to each
peer's, also for each round on its own. With few instances the empty
session's own spread swamps the figures: keep N at 16 or more.

usage:
  bench/host-bench.py [--build BUILD] [--instances 16] [--runs 5] [--seconds 60]
                      [--plugins empty,zarn,calf,dragonfly] [--keep]

BUILD (default ./build) must hold the LV2 bundle (target zarn_lv2). The peers
are Debian packages this script does not install; without them it stops and
names them:  apt-get install ardour calf-plugins dragonfly-reverb-lv2

The figures vary with the machine's other load; run it on a quiet machine."""

import argparse
import array
import atexit
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
from zarn_ardour import add_stereo_region, ardour_env, lua_string, new_session_lua, run_lua  # noqa: E402
from zarn_e2e import TestFailure  # noqa: E402

RATE = 48000
ZARN_URI = "https://zarn.invalid/plugins/zarn"
# name: (LV2 URI, bundle folder, the Debian package that provides it)
PLUGINS = {
    "zarn": (ZARN_URI, None, None),
    "calf": ("http://calf.sourceforge.net/plugins/Reverb", "/usr/lib/lv2/calf.lv2", "calf-plugins"),
    "dragonfly": ("https://github.com/michaelwillis/dragonfly-reverb", "/usr/lib/lv2/DragonflyHallReverb.lv2",
                  "dragonfly-reverb-lv2"),
    # Not a reverb: a plug-in that does almost nothing, for what the host
    # itself spends on each instance (--plugins empty,zarn,stereotools).
    "stereotools": ("http://calf.sourceforge.net/plugins/StereoTools", "/usr/lib/lv2/calf.lv2", "calf-plugins"),
}
LABELS = {"empty": "empty session", "zarn": "Zarn (LV2)", "calf": "Calf Reverb", "dragonfly": "Dragonfly Hall",
          "stereotools": "Calf Stereo Tools"}
# A render that hangs is stopped after this many seconds, or after four times
# the longest clean render of its session so far.
EXPORT_TIMEOUT = 300
# The exporter now and then crashes several times in a row (often while it
# tears the session down, after the render).
TRIES_PER_RUN = 10


def fail(message):
    print(f"host-bench: {message}", file=sys.stderr)
    sys.exit(1)


def noise(seconds, seed=5):
    """Uniform stereo noise at about -12 dBFS peak, left and right differing."""
    rng = random.Random(seed)
    frames = int(seconds * RATE)
    return [array.array("f", (rng.uniform(-0.25, 0.25) for _ in range(frames))) for _ in range(2)]


def session_lua(session_dir, name, uri, instances):
    body = new_session_lua(session_dir, name, RATE)
    if uri:
        body += f"""
  for i = 1, {instances} do
    local proc = ARDOUR.LuaAPI.new_plugin(s, {lua_string(uri)}, ARDOUR.PluginType.LV2, "")
    assert(not proc:isnil(), "Ardour does not know the LV2 plug-in {uri}")
    assert(track:add_processor_by_index(proc, 0, nil, true) == 0, "the track does not take instance " .. i)
  end
  local count = 0
  while not track:nth_plugin(count):isnil() do count = count + 1 end
  assert(count == {instances}, "the track holds " .. count .. " plug-ins")
"""
    return body + """
  s:save_state("", false, false, false, false, false)
  close_session()
"""


def timed_export(session_dir, name, env, output, log_path, timeout):
    """One render. Returns (user + system CPU seconds, wall seconds) when it
    is clean, None when it crashed, hung or wrote too little."""
    if os.path.exists(output):
        os.unlink(output)
    start = time.monotonic()
    with open(log_path, "wb") as log:
        proc = subprocess.Popen(["ardour7-export", "-b", "float", "-o", output, session_dir, name], env=env,
                                stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
        while True:
            pid, status, usage = os.wait4(proc.pid, os.WNOHANG)
            if pid:
                break
            if time.monotonic() - start > timeout:
                os.killpg(proc.pid, signal.SIGKILL)
                os.wait4(proc.pid, 0)
                return None
            time.sleep(0.02)
    proc.returncode = 0  # reaped above; keeps Popen from waiting again
    wall = time.monotonic() - start
    expected_bytes = int(SECONDS * RATE) * 2 * 4
    if not (os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0):
        return None
    if not os.path.exists(output) or os.path.getsize(output) < expected_bytes:
        return None
    return usage.ru_utime + usage.ru_stime, wall


def median(values):
    s = sorted(values)
    n = len(s)
    return s[n // 2] if n % 2 else 0.5 * (s[n // 2 - 1] + s[n // 2])


def main():
    global SECONDS
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(HERE, "..", "build"))
    parser.add_argument("--instances", type=int, default=16)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--seconds", type=float, default=60.0)
    parser.add_argument("--plugins", default="empty,zarn,calf,dragonfly")
    parser.add_argument("--keep", action="store_true", help="keep the scratch folder (sessions, logs)")
    args = parser.parse_args()
    SECONDS = args.seconds
    kinds = args.plugins.split(",")
    if "empty" not in kinds:
        fail("the empty session is what every figure is measured against: keep it in --plugins")
    for kind in kinds:
        if kind != "empty" and kind not in PLUGINS:
            fail(f"unknown plug-in {kind!r}; known: {', '.join(PLUGINS)}")

    for tool in ("ardour7-lua", "ardour7-export"):
        if not shutil.which(tool):
            fail(f"{tool} is missing: apt-get install ardour")
    missing = [PLUGINS[k][2] for k in kinds if k in PLUGINS and PLUGINS[k][1] and not os.path.isdir(PLUGINS[k][1])]
    if missing:
        fail(f"missing peer plug-ins: apt-get install {' '.join(missing)}")
    bundle = os.path.abspath(os.path.join(args.build, "lv2", "Zarn.lv2"))
    if "zarn" in kinds and not os.path.exists(os.path.join(bundle, "zarn.so")):
        fail(f"{bundle} is not built: scripts/build.sh --target zarn_lv2")

    work = tempfile.mkdtemp(prefix="zarn-host-bench-")
    if not args.keep:
        atexit.register(shutil.rmtree, work, True)
    logs = os.path.join(work, "logs")
    os.makedirs(logs)
    # Ardour sees exactly the bundles measured here.
    lv2_dir = os.path.join(work, "lv2")
    os.makedirs(lv2_dir)
    for kind in kinds:
        if kind in PLUGINS:
            source = PLUGINS[kind][1] or bundle
            link = os.path.join(lv2_dir, os.path.basename(source))
            if not os.path.lexists(link):  # two plug-ins may share a bundle
                os.symlink(source, link)
    env = ardour_env(os.path.join(work, "home"), lv2_dir=lv2_dir)

    print(f"host-bench: {args.instances} instances in series, {SECONDS:g} s of {RATE} Hz stereo noise, "
          f"{args.runs} clean runs each; scratch {work}", flush=True)
    source = noise(SECONDS)
    sessions = {}
    for kind in kinds:
        name = f"bench-{kind}"
        session_dir = os.path.join(work, name)
        uri = PLUGINS[kind][0] if kind in PLUGINS else None
        run_lua(session_lua(session_dir, name, uri, args.instances), env, logs, f"session {kind}",
                before_try=lambda d=session_dir: shutil.rmtree(d, ignore_errors=True))
        add_stereo_region(session_dir, name, "Source", source, RATE)
        sessions[kind] = (session_dir, name)

    cpu = {kind: [] for kind in kinds}
    walls = {kind: [] for kind in kinds}
    crashes = {kind: 0 for kind in kinds}
    output = os.path.join(work, "render.wav")
    for run in range(1, args.runs + 1):
        for kind in kinds:
            for attempt in range(1, TRIES_PER_RUN + 1):
                log_path = os.path.join(logs, f"export-{kind}-run{run}-try{attempt}.log")
                timeout = min(EXPORT_TIMEOUT, 4 * max(walls[kind])) if walls[kind] else EXPORT_TIMEOUT
                result = timed_export(*sessions[kind], env, output, log_path, max(timeout, 30))
                if result:
                    break
                crashes[kind] += 1
                print(f"  {kind} run {run}: try {attempt} was not clean (see {log_path})", flush=True)
            else:
                fail(f"{kind}: {TRIES_PER_RUN} tries in a row were not clean")
            cpu[kind].append(result[0])
            walls[kind].append(result[1])
            print(f"  run {run} {kind:9s} cpu {result[0]:7.3f} s  wall {result[1]:7.3f} s", flush=True)

    base = median(cpu["empty"])
    print()
    print(f"| plug-in | median CPU, s | net per instance, s | × real time | runs (unclean) |")
    print(f"|---|---|---|---|---|")
    net = {}
    for kind in kinds:
        m = median(cpu[kind])
        if kind == "empty":
            print(f"| {LABELS[kind]} | {m:.3f} | – | – | {len(cpu[kind])} ({crashes[kind]}) |")
            continue
        net[kind] = (m - base) / args.instances
        speed = SECONDS / net[kind] if net[kind] > 0 else float("inf")
        print(f"| {LABELS[kind]} | {m:.3f} | {net[kind]:.4f} | {speed:.0f}× | {len(cpu[kind])} ({crashes[kind]}) |")
    if "zarn" in net:
        for peer in ("calf", "dragonfly"):
            if peer in net and net[peer] > 0:
                # Also round by round (each against the empty session of its
                # own round): on a machine whose load drifts, the spread of
                # these says how far to trust the ratio of the medians.
                rounds = [(z - e) / (p - e) for z, p, e in zip(cpu["zarn"], cpu[peer], cpu["empty"]) if p > e]
                print(f"Zarn / {LABELS[peer]}: {net['zarn'] / net[peer]:.2f} (round by round: "
                      + ", ".join(f"{r:.2f}" for r in rounds) + ")")
    if args.keep:
        print(f"kept {work}")


SECONDS = 60.0

if __name__ == "__main__":
    try:
        main()
    except TestFailure as e:
        fail(str(e))
