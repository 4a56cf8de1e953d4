#!/usr/bin/env python3
# Zarn — lean algorithmic reverb
# Copyright (C) 2026 the Zarn developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""zarn-render from the outside: every refusal leaves the disk as it was,
an interrupted render or a failed write leaves no trace, an input is rendered
for the audio it holds whatever its header claims, a render has the length,
channels and content it should, and the settings given on the command line
reach the processor.

usage: test_render_cli.py ZARN_RENDER"""

import array
import math
import os
import pty
import random
import re
import resource
import shutil
import signal
import struct
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zarn_e2e import (TestFailure, all_finite, check, parse_state, read_user_preset, read_wav, run_main, scratch_dir,
                      skip, state_user_preset, test_signal, user_preset_sets, wait_until, write_wav)

ZR = os.path.abspath(sys.argv[1])
# ZARN_E2E_WINDOWS=1: ZR runs zarn-render.exe under Wine (tests/windows.cmake).
# Paths stay Unix paths, which Wine's drive Z: resolves; what only POSIX has
# (signals, file-size limits, symbolic links, /sys) is left out.
WINDOWS = os.environ.get("ZARN_E2E_WINDOWS") == "1"
# The user presets zarn-render sees: a scratch folder's, never the user's own.
DATA_HOME = scratch_dir("render-data")
ENV = dict(os.environ, XDG_DATA_HOME=DATA_HOME)


def file_size_limit(max_bytes):
    """For preexec_fn: the child can write files of at most max_bytes; a write
    past that fails (EFBIG) as a write to a full disk does, rather than the
    signal ending the process."""
    def apply():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (max_bytes, max_bytes))
    return apply


def zr(*args, cwd=None, max_file=None):
    return subprocess.run([ZR, *args], capture_output=True, text=True, cwd=cwd, timeout=300, env=ENV,
                          preexec_fn=file_size_limit(max_file) if max_file is not None else None)


def ok(*args, cwd=None, max_file=None):
    res = zr(*args, cwd=cwd, max_file=max_file)
    check(res.returncode == 0, f"zarn-render {' '.join(args)} exited {res.returncode}: {res.stderr.strip()}")
    return res


def snapshot(folder):
    """Every file under folder, hidden ones included, with its bytes."""
    result = {}
    for dirpath, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(dirpath, name)
            if os.path.islink(path):
                result[path] = "-> " + os.readlink(path)
            else:
                with open(path, "rb") as f:
                    result[path] = f.read()
    return result


def state_of(work, *settings):
    path = os.path.join(work, "probe.state")
    ok(*settings, "--save-state", path)
    with open(path, "rb") as f:
        return f.read()


def close(a, b, rel=1e-5, absolute=1e-6):
    return abs(a - b) <= max(absolute, rel * abs(b))


# ---------------------------------------------------------------------------

def test_refusals(work):
    folder = os.path.join(work, "refusals")
    os.makedirs(os.path.join(folder, "sub"))
    rate = 48000
    write_wav(os.path.join(folder, "in.wav"), rate, test_signal(rate, 0.01, 0.05, 0.0))
    write_wav(os.path.join(folder, "three.wav"), rate, test_signal(rate, 0, 0.05, 0) + [[0.0] * 2400])
    with open(os.path.join(folder, "notes.txt"), "w") as f:
        f.write("not audio\n")
    # The file a refused render must leave alone; not even audio, so any
    # write to it would show.
    with open(os.path.join(folder, "existing.wav"), "wb") as f:
        f.write(b"precious bytes")
    if not WINDOWS:
        os.symlink("in.wav", os.path.join(folder, "alias.wav"))

    render = ["in.wav", "existing.wav"]
    cases = [
        # (arguments, exit status, part of the message)
        (["missing.wav", "existing.wav"], 1, "cannot read 'missing.wav'"),
        (["sub", "existing.wav"], 1, "'sub': it is a folder"),
        (["notes.txt", "existing.wav"], 1, "is not an audio file"),
        (["three.wav", "existing.wav"], 1, "has 3 channels"),
        (["in.wav", "in.wav"], 2, "is the same file as INPUT"),
        (["in.wav", "sub/../in.wav"], 2, "is the same file as INPUT"),
        (["in.wav", "alias.wav"], 2, "is the same file as INPUT"),
        (["in.wav", "sub"], 2, "is a folder"),
        (["in.wav", "nowhere/out.wav"], 1, "folder 'nowhere' does not exist"),
        (["in.wav", "notes.txt/out.wav"], 1, "'notes.txt' is not a folder"),
        (["in.wav", "/sys/zarn-render-test.wav"], 1, "cannot write to folder '/sys'"),
        (["in.wav", "out.mp3"], 2, "cannot tell the output format"),
        (["--preset", "Stadium", *render], 2, "unknown preset 'Stadium'"),
        (["--preset", "20", *render], 2, "preset number 20 is out of range (0 to 19)"),
        (["--preset", "-1", *render], 2, "out of range"),
        (["--set", "roomSize=1", *render], 2, "unknown parameter 'roomSize'"),
        (["--set", "decay", *render], 2, "expected ID=VALUE"),
        (["--set", "decay=long", *render], 2, "'long' is not a number"),
        (["--set", "decay=nan", *render], 2, "is not a number"),
        (["--set", "decay=45s", *render], 2, "outside Decay's range 0.1 to 30 s"),
        (["--set", "decay=50ms", *render], 2, "outside Decay's range"),
        (["--set", "decay=2Hz", *render], 2, "unit 'Hz' does not fit Decay"),
        (["--set", "predelay=0.6s", *render], 2, "600 ms is outside Pre-Delay's range"),
        (["--set", "highCut=21kHz", *render], 2, "21000 Hz is outside High Cut's range"),
        (["--set", "width=151%", *render], 2, "outside Width's range"),
        (["--set", "output=-25dB", *render], 2, "outside Output's range"),
        (["--set", "output=-6", "--set", "mix=1.5", *render], 2, "outside Mix's range"),
        (["--set", "gate=30ms", *render], 2, "outside Gate's hold times"),
        (["--set", "hfRatio=x0.04", *render], 2, "0.04 is outside HF Decay's range 0.05 to 1"),
        (["--set", "modRate=0.04Hz", *render], 2, "0.04 Hz is outside Mod Rate's range 0.05 to 5 Hz"),
        (["--set", "decay=99ms", *render], 2, "0.099 s is outside Decay's range 0.1 to 30 s"),
        (["--set", "gate=101%", *render], 2, "1.01 is outside Gate's range 0 to 1"),
        (["--set", "mode=Stadium", *render], 2, "unknown mode 'Stadium'"),
        (["--set", "mode=6", *render], 2, "unknown mode '6'"),
        (["--set", "freeze=maybe", *render], 2, "not a switch value"),
        (["--automate", "roomSize=0.1:1", *render], 2, "unknown parameter 'roomSize'"),
        (["--automate", "width", *render], 2, "expected ID=TIME:VALUE"),
        (["--automate", "width=0.01", *render], 2, "'0.01' is not TIME:VALUE"),
        (["--automate", "width=soon:1", *render], 2, "the time 'soon' is not a number of seconds"),
        (["--automate", "width=-0.01:1", *render], 2, "is not a number of seconds from 0 on"),
        (["--automate", "width=0.01:151%", *render], 2, "outside Width's range"),
        (["--automate", "decay=0.01:45s", *render], 2, "outside Decay's range 0.1 to 30 s"),
        (["--automate", "mode=0.01:Stadium", *render], 2, "unknown mode 'Stadium'"),
        (["--automate", "width=0.02:0,0.01:1", *render], 2, "the time 0.01 s does not come after 0.02 s"),
        (["--automate", "width=0.02:0,0.02:1", *render], 2, "the time 0.02 s does not come after 0.02 s"),
        (["--automate", "width=0.03:0", "--automate", "width=0.01:1", *render], 2, "does not come after 0.03 s"),
        (["--automate", "width=0.061:0", *render], 2, "0.061 s is past the end of INPUT (0.06 s)"),
        (["--automate", "mix=0.01:0,1:1", *render], 2, "1 s is past the end of INPUT"),
        (["--automate", "mix=0:0", "--save-state", "x.state"], 2, "--automate needs INPUT and OUTPUT"),
        (["--block", "0", *render], 2, "--block needs a whole number"),
        (["--block", "12.5", *render], 2, "--block needs a whole number"),
        (["--tail", "-1", *render], 2, "--tail needs seconds"),
        (["--tail", "soon", *render], 2, "--tail needs seconds"),
        (["--state", "missing.state", *render], 1, "cannot read state file 'missing.state'"),
        (["--state", "notes.txt", *render], 1, "'notes.txt' is not a Zarn state file"),
        (["--state", "in.wav", *render], 1, "is not a Zarn state file"),
        (["--save-state", "existing.wav", *render], 2, "--save-state and OUTPUT name the same file"),
        (["--save-state", "in.wav", *render], 2, "is the same file as INPUT"),
        (["--save-state", "nowhere/x.state", "--set", "mix=0"], 1, "folder 'nowhere' does not exist"),
        (["--frobnicate", *render], 2, "unknown option '--frobnicate'"),
        (["--preset"], 2, "--preset needs a value"),
        (["--list-params=all"], 2, "--list-params takes no value"),
        (["in.wav"], 2, "missing OUTPUT"),
        ([], 2, "missing INPUT and OUTPUT"),
        (["in.wav", "a.wav", "b.wav"], 2, "too many arguments: 'b.wav'"),
    ]
    if WINDOWS:
        posix_only = ("alias.wav", "/sys/zarn-render-test.wav")
        cases = [c for c in cases if not any(a in posix_only for a in c[0])]
    elif os.geteuid() != 0:  # permissions do not stop root
        locked = os.path.join(folder, "locked")
        os.mkdir(locked, 0o555)
        cases.append((["in.wav", "locked/out.wav"], 1, "cannot write to folder 'locked'"))
        os.chmod(os.path.join(folder, "notes.txt"), 0o000)
        cases.append((["--state", "notes.txt", *render], 1, "Permission denied"))

    problems = []
    for args, code, fragment in cases:
        before = snapshot(folder)
        res = zr(*args, cwd=folder)
        after = snapshot(folder)
        lines = res.stderr.splitlines()
        label = "zarn-render " + " ".join(args)
        if res.returncode != code:
            problems.append(f"{label}: exit {res.returncode}, expected {code} ({res.stderr.strip()})")
        elif len(lines) != 1 or not lines[0].startswith("zarn-render: ") or fragment not in lines[0]:
            problems.append(f"{label}: message {res.stderr!r} lacks {fragment!r} on one line")
        elif res.stdout:
            problems.append(f"{label}: printed {res.stdout!r} on stdout")
        elif after != before:
            changed = sorted(set(after) ^ set(before) | {k for k in before if after.get(k) != before[k]})
            problems.append(f"{label}: the folder changed: {changed}")
    check(not problems, f"{len(problems)} of {len(cases)} refusals misbehaved:\n  " + "\n  ".join(problems))
    print(f"refusals: {len(cases)} cases, each refused with one line and nothing written")


def test_interruption(work):
    """A signal in the middle of a render removes the temporary file and
    leaves the existing OUTPUT as it was."""
    folder = os.path.join(work, "interrupt")
    os.makedirs(folder)
    write_wav(os.path.join(folder, "in.wav"), 48000, test_signal(48000, 0, 0.2, 0))
    out = os.path.join(folder, "out.wav")
    for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        with open(out, "wb") as f:
            f.write(b"the previous take")
        # An hour of tail: the render is surely still running when its
        # temporary file shows up and the signal arrives.
        proc = subprocess.Popen([ZR, "--tail", "3600", "in.wav", "out.wav"], cwd=folder,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        try:
            wait_until(lambda: any(n.startswith(".out.wav.") for n in os.listdir(folder)) or proc.poll() is not None,
                       60, "zarn-render's temporary file")
            if proc.poll() is not None:
                raise TestFailure(f"zarn-render ended early: {proc.stderr.read()!r}")
            proc.send_signal(sig)
            proc.wait(60)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        check(proc.returncode == -sig, f"after {sig.name} zarn-render exited {proc.returncode}, not by the signal")
        check(sorted(os.listdir(folder)) == ["in.wav", "out.wav"],
              f"after {sig.name} the folder holds {sorted(os.listdir(folder))}")
        with open(out, "rb") as f:
            check(f.read() == b"the previous take", f"{sig.name} during a render changed the existing OUTPUT")
    print("interruption: SIGINT, SIGTERM and SIGHUP remove the temporary file, OUTPUT untouched")


def test_write_failures(work):
    """The disk filling up, early in a file or only in the last flush after
    every sample seemed written, ends the program with exit 1 and one line;
    the existing OUTPUT keeps its bytes and nothing is left behind."""
    folder = os.path.join(work, "write-failures")
    os.makedirs(folder)
    write_wav(os.path.join(folder, "in.wav"), 48000, test_signal(48000, 0, 0.4, 0))
    render = ["--tail", "0.3", "in.wav"]
    cases = [(ext, [*render, f"out.{ext}"]) for ext in ("wav", "flac", "aiff", "ogg")]
    cases.append(("state", ["--preset", "Large Hall", "--save-state", "out.state"]))

    table, problems = [], []
    for name, args in cases:
        target = os.path.join(folder, args[-1])
        # The complete file's size, from the same command without a limit.
        full = os.path.join(folder, "full-" + args[-1])
        ok(*args[:-1], full, cwd=folder)
        size = os.path.getsize(full)
        # A limit in whole 1 KiB blocks (ulimit -f) just short of the end
        # cuts into the last flush; a file too small for that loses its last
        # byte instead.
        last = (size - 1) // 1024 * 1024 if size > 2048 else size - 1
        for cut, limit in (("a third", size // 3), ("end - block", last)):
            previous = f"the previous {name} take".encode()
            with open(target, "wb") as f:
                f.write(previous)
            before = snapshot(folder)
            res = zr(*args, cwd=folder, max_file=limit)
            after = snapshot(folder)
            lines = res.stderr.splitlines()
            with open(target, "rb") as f:
                kept = f.read() == previous
            left = sorted(os.path.basename(p) for p in set(after) - set(before))
            table.append(f"{name:5} {cut:11} (limit {limit:6} of {size:6} bytes): exit {res.returncode}, "
                         f"OUTPUT {'kept' if kept else 'CHANGED'}, left behind: {', '.join(left) or 'nothing'}")
            label = f"{name} cut at {cut}"
            if res.returncode != 1:
                problems.append(f"{label}: exit {res.returncode} ({res.stderr.strip()!r})")
            elif len(lines) != 1 or not lines[0].startswith("zarn-render: ") or args[-1] not in lines[0]:
                problems.append(f"{label}: stderr {res.stderr!r} is not one line naming {args[-1]}")
            elif res.stdout:
                problems.append(f"{label}: printed {res.stdout!r} on stdout")
            elif after != before:
                problems.append(f"{label}: the folder changed (OUTPUT {'kept' if kept else 'changed'}, new {left})")
    print("write failures:\n  " + "\n  ".join(table))
    check(not problems, f"{len(problems)} write failures misbehaved:\n  " + "\n  ".join(problems))


def test_renders(work):
    folder = os.path.join(work, "renders")
    os.makedirs(folder)
    for rate in (48000, 44100):
        stereo = test_signal(rate, 0.05, 0.3, 0.05, seed=rate)
        write_wav(os.path.join(folder, f"stereo{rate}.wav"), rate, stereo)
        write_wav(os.path.join(folder, f"mono{rate}.wav"), rate, stereo[:1])
        # The same mono material as a stereo file with equal sides.
        write_wav(os.path.join(folder, f"dual{rate}.wav"), rate, [stereo[0], stereo[0]])
    n_in = {r: len(read_wav(os.path.join(folder, f"stereo{r}.wav"))[1][0]) for r in (48000, 44100)}

    # Length = input + tail, at the input's rate, two finite channels, for
    # mono and stereo input, explicit and default tails.
    decay = parse_state(state_of(work, "--set", "decay=1.7s"))[1]["decay"]
    for name, rate, args, tail in [
        ("stereo", 48000, ["--tail", "0.75"], 0.75),
        ("mono", 48000, ["--tail", "0.75s"], 0.75),
        ("stereo", 44100, ["--tail", "0"], 0.0),
        ("mono", 44100, ["--set", "decay=1.7s"], decay * 1.3 + 0.5),
    ]:
        out = os.path.join(folder, f"len-{name}{rate}.wav")
        res = ok(*args, f"{name}{rate}.wav", out, cwd=folder)
        got_rate, chans = read_wav(out)
        expected = n_in[rate] + round(tail * rate)
        check(got_rate == rate, f"{name} {rate} Hz rendered at {got_rate} Hz")
        check(len(chans) == 2, f"{name} input gave {len(chans)} output channels, not 2")
        check(len(chans[0]) == expected, f"{name} {rate} Hz {args}: {len(chans[0])} frames, expected {expected}")
        check(all(all_finite(c) for c in chans), f"{name} {rate} Hz: output not finite")
        check(any(v != 0.0 for v in chans[0]) and any(v != 0.0 for v in chans[1]), f"{name}: a silent channel")
        # One summary line on stdout, nothing on stderr when it is no terminal.
        check(res.stderr == "", f"stderr not quiet without a terminal: {res.stderr!r}")
        summary = res.stdout.splitlines()
        check(len(summary) == 1 and "x real time" in summary[0], f"summary: {res.stdout!r}")
        peak = max(max(abs(v) for v in c) for c in chans)
        shown = float(summary[0].split("peak ")[1].split(" dBFS")[0])
        check(abs(shown - 20 * math.log10(peak)) < 0.051, f"summary peak {shown} dBFS, file peaks at {peak}")
    print("renders: lengths, rates, channels and summaries as expected")

    # A mono file goes through the mono-in/stereo-out layout: the reverb must
    # hear it on both sides, exactly as the same material in both channels.
    for rate in (48000, 44100):
        ok("--tail", "0.5", f"mono{rate}.wav", "m.wav", cwd=folder)
        ok("--tail", "0.5", f"dual{rate}.wav", "d.wav", cwd=folder)
        check(read_wav(os.path.join(folder, "m.wav")) == read_wav(os.path.join(folder, "d.wav")),
              f"mono input at {rate} Hz differs from the same signal on both stereo channels")
    print("renders: mono input equals the duplicated stereo input")

    # Mix 0 leaves only the dry path: input times the output gain, then
    # silence, whatever the block size.
    _, dry = read_wav(os.path.join(folder, "stereo48000.wav"))
    gain = 10 ** (-7.5 / 20)
    for block in ("512", "97", "4096"):
        ok("--set", "mix=0", "--set", "output=-7.5dB", "--tail", "0.2", "--block", block,
           "stereo48000.wav", "dry.wav", cwd=folder)
        _, out = read_wav(os.path.join(folder, "dry.wav"))
        for c in range(2):
            worst = max(abs(out[c][i] - dry[c][i] * gain) for i in range(len(dry[c])))
            check(worst <= 2e-7, f"mix=0, block {block}: output differs from input x gain by {worst}")
            check(all(v == 0.0 for v in out[c][len(dry[c]):]), f"mix=0, block {block}: the tail is not silent")
    print("renders: mix=0 gives input x output gain for block sizes 512, 97 and 4096")

    # Without modulation the reverb is time-invariant, so the block size must
    # not matter: catches samples lost or repeated at block edges.
    outs = []
    for block in ("512", "333", "1"):
        ok("--set", "modDepth=0", "--tail", "0.3", "--block", block, "stereo48000.wav", f"b{block}.wav", cwd=folder)
        outs.append(read_wav(os.path.join(folder, f"b{block}.wav")))
    check(outs[0] == outs[1] == outs[2], "without modulation, block sizes 512, 333 and 1 render differently")
    print("renders: block sizes 512, 333 and 1 agree without modulation")

    # --tail auto: a silent tail (mix 0) adds nothing; a reverberant one ends
    # on its last sample above -120 dBFS.
    ok("--set", "mix=0", "--tail", "auto", "stereo48000.wav", "auto0.wav", cwd=folder)
    check(len(read_wav(os.path.join(folder, "auto0.wav"))[1][0]) == n_in[48000], "auto tail after a dry render")
    ok("--set", "decay=0.3s", "--tail", "auto", "stereo48000.wav", "auto.wav", cwd=folder)
    _, chans = read_wav(os.path.join(folder, "auto.wav"))
    length = len(chans[0])
    check(n_in[48000] < length < n_in[48000] + 120 * 48000, f"auto tail gave {length} frames")
    check(max(abs(chans[0][-1]), abs(chans[1][-1])) >= 1e-6, "auto tail does not end on a sample above -120 dBFS")
    # The rule itself: the same settings with a fixed tail a second longer
    # give the same samples up to the auto tail's end, and none at or above
    # -120 dBFS after it.
    longer = (length - n_in[48000]) / 48000 + 1.0
    ok("--set", "decay=0.3s", "--tail", f"{longer:.6f}", "stereo48000.wav", "fixed.wav", cwd=folder)
    _, fixed = read_wav(os.path.join(folder, "fixed.wav"))
    check(len(fixed[0]) >= length + 47999, f"the fixed tail of {longer:.3f} s gave {len(fixed[0])} frames")
    check(all(fixed[c][:length] == chans[c] for c in range(2)), "fixed and auto tails differ before the auto tail's end")
    loud = [i - length for i in range(length, len(fixed[0])) if max(abs(fixed[0][i]), abs(fixed[1][i])) >= 1e-6]
    check(not loud, f"{len(loud)} frames at or above -120 dBFS after the auto tail's end, the first {loud[:1]} after it")
    print(f"renders: --tail auto ends {(length - n_in[48000]) / 48000:.2f} s after the input at decay 0.3 s")

    # Other formats by extension, checked by an independent reader.
    if shutil.which("soxi"):
        for ext, bits in ((".flac", "24"), (".aiff", "24"), (".ogg", None)):
            out = os.path.join(folder, "fmt" + ext)
            ok("--tail", "0.25", "mono48000.wav", out, cwd=folder)
            info = {opt: subprocess.run(["soxi", opt, out], capture_output=True, text=True).stdout.strip()
                    for opt in ("-c", "-r", "-s", "-b")}
            check(info["-c"] == "2" and info["-r"] == "48000", f"{ext}: {info}")
            check(info["-s"] == str(n_in[48000] + 12000), f"{ext}: {info['-s']} frames")
            if bits:
                check(info["-b"] == bits, f"{ext}: {info['-b']} bits, expected {bits}")
        print("renders: FLAC and AIFF 24-bit, Ogg Vorbis, by extension")

    # A terminal on stderr gets a progress bar. Under Wine the program sees
    # no Unix terminal, so this part is left to Linux.
    if WINDOWS:
        return
    controller, terminal = pty.openpty()
    proc = subprocess.Popen([ZR, "--tail", "0.1", "stereo48000.wav", "tty.wav"], cwd=folder,
                            stdout=subprocess.DEVNULL, stderr=terminal)
    os.close(terminal)
    seen = b""
    while True:
        try:
            chunk = os.read(controller, 4096)
        except OSError:
            break
        if not chunk:
            break
        seen += chunk
    proc.wait(60)
    os.close(controller)
    check(proc.returncode == 0 and b"\r[" in seen and b"%" in seen, f"no progress bar on a terminal: {seen!r}")
    print("renders: progress bar on a terminal")


def pcm16_samples(frames, seed):
    """Interleaved stereo 16-bit samples, none of them zero."""
    rng = random.Random(seed)
    return [rng.choice((-1, 1)) * rng.randint(1, 20000) for _ in range(2 * frames)]


def write_wav16(path, rate, samples, riff_size, data_size, stray=b"", rf64=False):
    """A 16-bit stereo WAV file with the sizes given, whatever it holds; as
    RF64, the sizes go into the ds64 chunk and the 32-bit ones read -1."""
    fmt = struct.pack("<HHIIHH", 1, 2, rate, rate * 4, 4, 16)
    ds64 = b""
    if rf64:
        ds64 = b"ds64" + struct.pack("<IQQQI", 28, riff_size, data_size, data_size // 4, 0)
        riff_size = data_size = 0xFFFFFFFF
    with open(path, "wb") as f:
        f.write((b"RF64" if rf64 else b"RIFF") + struct.pack("<I", riff_size) + b"WAVE" + ds64 + b"fmt "
                + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", data_size)
                + struct.pack(f"<{len(samples)}h", *samples) + stray)


def write_aiff16(path, rate, samples, form_size, frames, sound_size, stray=b""):
    """A 16-bit stereo AIFF file with the sizes given, whatever it holds."""
    exponent = rate.bit_length() - 1  # the rate as an 80-bit extended float
    comm = struct.pack(">hIhHQ", 2, frames, 16, 16383 + exponent, rate << (63 - exponent))
    with open(path, "wb") as f:
        f.write(b"FORM" + struct.pack(">I", form_size) + b"AIFF" + b"COMM" + struct.pack(">I", len(comm)) + comm
                + b"SSND" + struct.pack(">III", sound_size, 0, 0) + struct.pack(f">{len(samples)}h", *samples)
                + stray)


def sox_decode(path):
    """The stereo frames sox decodes from a file, as floats."""
    res = subprocess.run(["sox", path, "-t", "f32", "-"], capture_output=True, timeout=60)
    check(res.stdout or res.returncode == 0, f"sox cannot decode {path}: {res.stderr!r}")
    samples = array.array("f")
    samples.frombytes(res.stdout[:len(res.stdout) // 8 * 8])
    return samples


def test_short_inputs(work):
    """An input renders for the audio it holds: a header that claims more
    (a recorder's streaming sizes, a file cut short) gets what is there and
    one line on stderr saying so, exit 0; a header that claims less is read
    no further than it says."""
    folder = os.path.join(work, "short-inputs")
    os.makedirs(folder)
    rate = 48000
    path = lambda name: os.path.join(folder, name)
    as_float = lambda samples: [v / 32768.0 for v in samples]
    big = 2 ** 29
    rows = []  # (label, file, frames its header claims, frames it holds, interleaved reference, tolerance)

    s = pcm16_samples(12000, 1)
    write_wav16(path("stream.wav"), rate, s, 0xFFFFFFFF, 0xFFFFFFFF, stray=b"\x01\x02")
    rows.append(("WAV with a streaming header", "stream.wav", 0xFFFFFFFF // 4, 12000, as_float(s), 0))
    s = pcm16_samples(1000, 2)
    write_wav16(path("big.wav"), rate, s, 36 + 4 * big, 4 * big, stray=b"\x01\x02\x03")
    rows.append(("WAV claiming 2^29 frames", "big.wav", big, 1000, as_float(s), 0))
    s = pcm16_samples(5000, 7)
    write_wav16(path("cut.rf64.wav"), rate, s, 4 + 36 + 24 + 8 + 4 * 24000, 4 * 24000, rf64=True)
    rows.append(("RF64 WAV cut short", "cut.rf64.wav", 24000, 5000, as_float(s), 0))
    s = pcm16_samples(3000, 3)
    write_wav16(path("less.wav"), rate, s, 36 + 4 * 3000, 4 * 1000)
    rows.append(("WAV claiming less", "less.wav", 1000, 3000, as_float(s), 0))
    s = pcm16_samples(12000, 4)
    write_aiff16(path("stream.aiff"), rate, s, 0x7FFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, stray=b"\x01")
    rows.append(("AIFF with a streaming header", "stream.aiff", (0xFFFFFFFF - 8) // 4, 12000, as_float(s), 0))
    s = pcm16_samples(1000, 5)
    write_aiff16(path("big.aiff"), rate, s, 0x7FFFFFFF, big, 4 * big + 8, stray=b"\x01\x02")
    rows.append(("AIFF claiming 2^29 frames", "big.aiff", big, 1000, as_float(s), 0))

    if shutil.which("sox") and shutil.which("soxi"):
        soxi = lambda name: int(subprocess.run(["soxi", "-s", path(name)], capture_output=True, text=True).stdout)
        s = pcm16_samples(24000, 6)
        write_wav16(path("flac-src.wav"), rate, s, 36 + 4 * 24000, 4 * 24000)
        subprocess.run(["sox", path("flac-src.wav"), path("whole.flac")], check=True, timeout=60)
        with open(path("whole.flac"), "rb") as f:
            flac = f.read()
        with open(path("cut.flac"), "wb") as f:
            f.write(flac[:len(flac) * 6 // 10])
        rows.append(("FLAC cut short", "cut.flac", soxi("cut.flac"), len(sox_decode(path("cut.flac"))) // 2,
                     as_float(s), 0))
        # The sample count is the low 4 bits of byte 21 and the 4 bytes after it.
        with open(path("less.flac"), "wb") as f:
            f.write(flac[:21] + bytes([flac[21] & 0xF0]) + struct.pack(">I", 1000) + flac[26:])
        rows.append(("FLAC claiming less", "less.flac", 1000, 24000, as_float(s), 0))

        # Quiet enough that no decoded sample passes full scale, where sox
        # clips and a float WAV does not.
        subprocess.run(["sox", path("flac-src.wav"), path("whole.ogg"), "vol", "0.3", "repeat", "2"], check=True,
                       timeout=60)
        with open(path("whole.ogg"), "rb") as f:
            ogg = f.read()
        with open(path("cut.ogg"), "wb") as f:
            f.write(ogg[:len(ogg) * 6 // 10])
        decoded = sox_decode(path("cut.ogg"))
        # sox hands on 16-bit samples; two Vorbis decoders agree to far better
        # than this.
        rows.append(("Ogg Vorbis cut short", "cut.ogg", soxi("cut.ogg"), len(decoded) // 2, decoded, 1e-4))

    tail = 2400
    problems, table = [], []
    for label, name, claimed, present, reference, tolerance in rows:
        usable = min(claimed, present)
        check(len(reference) >= 2 * usable, f"{label}: the reference holds {len(reference) // 2} frames")
        # mix=0: the output is the input, then silence. A render that believed
        # the header would write gigabytes; the size limit stops it early.
        res = zr("--set", "mix=0", "--set", "output=0dB", "--tail", "0.05", name, "out.wav", cwd=folder,
                 max_file=64 << 20)
        if res.returncode != 0:
            problems.append(f"{label}: exit {res.returncode} ({res.stderr.strip()!r})")
            continue
        _, out = read_wav(path("out.wav"))
        lines = res.stderr.splitlines()
        table.append(f"{label}: claims {claimed} frames, holds {present}, rendered {len(out[0]) - tail} + tail")
        if len(out[0]) != usable + tail:
            problems.append(f"{label}: {len(out[0])} frames, expected {usable} + {tail} of tail")
            continue
        if present < claimed:
            if (len(lines) != 1 or not lines[0].startswith("zarn-render: ") or f"({present} frames)" not in lines[0]
                    or f"({claimed} frames)" not in lines[0]):
                problems.append(f"{label}: stderr {res.stderr!r} is not one line naming {present} and {claimed}")
        elif res.stderr:
            problems.append(f"{label}: stderr {res.stderr!r} for a header that claims no more than is there")
        worst = max(abs(out[c][i] - reference[2 * i + c]) for c in range(2) for i in range(usable))
        if worst > tolerance + 2e-7:
            problems.append(f"{label}: the rendered input differs from the file's audio by {worst}")
        if any(v != 0.0 for c in range(2) for v in out[c][usable:]):
            problems.append(f"{label}: audio past the {usable} frames the file holds")
    print("short inputs:\n  " + "\n  ".join(table))
    check(not problems, f"{len(problems)} of {len(rows)} inputs misrendered:\n  " + "\n  ".join(problems))


def test_settings(work):
    # Each --set, in the units its value text uses, arrives as this real value.
    table = [
        ("decay=2.5", "decay", 2.5), ("decay=2.5s", "decay", 2.5), ("decay=450ms", "decay", 0.45),
        ("predelay=35", "predelay", 35), ("predelay=35ms", "predelay", 35), ("predelay=0.02s", "predelay", 20),
        ("highCut=12kHz", "highCut", 12000), ("highCut=6500Hz", "highCut", 6500), ("lowCut=150", "lowCut", 150),
        ("modRate=0.8Hz", "modRate", 0.8), ("size=50%", "size", 0.5), ("size=0.25", "size", 0.25),
        ("width=150%", "width", 1.5), ("hfRatio=x0.6", "hfRatio", 0.6), ("bassRatio=1.3", "bassRatio", 1.3),
        ("output=-6dB", "output", -6), ("output=+3 dB", "output", 3), ("mode=Plate", "mode", 4),
        ("mode=cathedral", "mode", 3), ("mode=1", "mode", 1), ("freeze=on", "freeze", 1),
        ("freeze=off", "freeze", 0), ("gate=180ms", "gate", 0.25), ("gate=off", "gate", 0),
        ("gate=40%", "gate", 0.4), ("HIGHCUT=2kHz", "highCut", 2000), ("mix=1", "mix", 1.0),
    ]
    problems = []
    for setting, key, expected in table:
        _, values = parse_state(state_of(work, "--set", setting))
        if not close(values[key], expected):
            problems.append(f"--set {setting}: {key} is {values[key]}, expected {expected}")
    check(not problems, "\n  ".join(problems))
    print(f"settings: {len(table)} --set forms reach their parameters")

    # The documented order: --state, then --preset, then each --set left to
    # right, whatever the order on the command line.
    a = state_of(work, "--preset", "Large Hall", "--set", "output=-6dB", "--set", "mix=0.9")
    program, va = parse_state(a)
    check(program == 9 and close(va["decay"], 4.5) and close(va["output"], -6) and close(va["mix"], 0.9),
          f"--preset 'Large Hall' --set output=-6dB --set mix=0.9 gave program {program}, {va}")
    with open(os.path.join(work, "a.state"), "wb") as f:
        f.write(a)
    b = state_of(work, "--set", "decay=1.5s", "--set", "decay=1.2s", "--preset", "2", "--state", os.path.join(work, "a.state"))
    program, vb = parse_state(b)
    check(program == 2, f"program {program} after --state (9) then --preset 2")
    check(close(vb["output"], -6), f"output {vb['output']}: the preset must keep the state's output level")
    check(close(vb["mix"], 0.22) and close(vb["size"], 0.55), f"preset 2 values missing: {vb}")
    check(close(vb["decay"], 1.2), f"decay {vb['decay']}: the last --set must win over the preset")
    # Restoring goes through each parameter's normalised value, which can move
    # a skewed parameter by an ulp the first time (predelay 44.9999886 comes
    # back as 44.9999771); from then on the state must come back byte for byte.
    once = state_of(work, "--state", os.path.join(work, "a.state"))
    p1, v1 = parse_state(once)
    check(p1 == 9 and all(close(v1[k], va[k], rel=1e-6) for k in va), f"restored state drifted: {v1} vs {va}")
    with open(os.path.join(work, "once.state"), "wb") as f:
        f.write(once)
    check(state_of(work, "--state", os.path.join(work, "once.state")) == once,
          "a restored state does not come back byte for byte from --state ... --save-state")
    # With a render, the state is saved as well, and is the one rendered with.
    clip, saved = os.path.join(work, "clip.wav"), os.path.join(work, "saved.state")
    write_wav(clip, 48000, test_signal(48000, 0, 0.05, 0))
    ok("--preset", "Cathedral", "--set", "mix=0.6", "--tail", "0", "--save-state", saved, clip,
       os.path.join(work, "clip-out.wav"))
    with open(saved, "rb") as f:
        check(f.read() == state_of(work, "--preset", "Cathedral", "--set", "mix=0.6"),
              "--save-state beside a render saved another state")
    # A preset after a state returns everything but the output level to the
    # defaults; a --set written before --preset still comes after it.
    _, defaults = parse_state(state_of(work))
    _, p0 = parse_state(state_of(work, "--set", "size=0.9", "--preset", "Default Hall", "--state",
                                 os.path.join(work, "a.state")))
    expected = dict(defaults, size=0.9, output=-6.0)
    wrong = {k: (p0[k], expected[k]) for k in expected if not close(p0[k], expected[k], rel=1e-6)}
    check(not wrong, f"--state (Large Hall, -6 dB) --preset 'Default Hall' --set size=0.9: (got, expected) {wrong}")
    print("settings: --state, --preset, --set apply in that order")


def first_difference(a, b):
    """The first frame at which two renders differ in either channel, or None."""
    for ch_a, ch_b in zip(a, b):
        check(len(ch_a) == len(ch_b), "renders of different lengths")
    firsts = [next((i for i, (x, y) in enumerate(zip(ch_a, ch_b)) if x != y), None) for ch_a, ch_b in zip(a, b)]
    found = [i for i in firsts if i is not None]
    return min(found) if found else None


def test_automation(work):
    folder = os.path.join(work, "automation")
    os.makedirs(folder)
    rate, block = 48000, 256
    write_wav(os.path.join(folder, "in.wav"), rate, test_signal(rate, 0.02, 0.3, 0.0, seed=7))

    def render(name, *args):
        out = os.path.join(folder, name)
        ok("--block", str(block), "--tail", "0.2", *args, "in.wav", out, cwd=folder)
        return read_wav(out)[1]

    plain = render("plain.wav")
    problems = []
    # (what, arguments, the render it must equal bit for bit)
    same = [
        ("a point at 0 s is a --set", ["--automate", "width=0:0.2"], render("set.wav", "--set", "width=0.2")),
        ("a point at 0 s after --set", ["--set", "width=0.2", "--automate", "width=0:1.4"],
         render("set2.wav", "--set", "width=1.4")),
        # On skewed ranges, values whose plain normalised value lands a bit
        # away from them: a point takes the value itself, as --set does.
        ("a point at 0 s on skewed ranges",
         ["--automate", "decay=0:1.1000006", "--automate", "highCut=0:5999.9985", "--automate",
          "predelay=0:44.999977"],
         render("set3.wav", "--set", "decay=1.1000006", "--set", "highCut=5999.9985", "--set", "predelay=44.999977")),
        # The value already set, at a block boundary: nothing moves, and no bit changes.
        ("the same value at a block boundary", ["--automate", f"width=0:1,{40 * block / rate}:1"], plain),
        ("the same value at the input's end", ["--automate", "width=0.32:1"], plain),
    ]
    for what, args, expected in same:
        got = render("auto.wav", *args)
        at = first_difference(got, expected)
        if at is not None:
            problems.append(f"{what} ({' '.join(args)}): differs from frame {at}")

    # A change inside a block: the render before that sample is the plain
    # render's, bit for bit, and it changes at exactly that sample (the
    # settings changed act on the output at once). Points of several
    # parameters and --automate options interleave in time order; points that
    # change nothing sit on block boundaries, since splitting a block may move
    # a bit of what follows.
    for frames, args in [
        (5000, ["--automate", f"width={19 * block / rate}:1,{5000 / rate}:0"]),
        (10037, ["--automate", f"width={10037 / rate}:0"]),
        (9999, ["--automate", f"output={9999 / rate}:-6dB", "--automate", f"decay={30 * block / rate}:2.2,0.3:9s"]),
        (7001, ["--automate", f"mix={7001 / rate}:50%,{9000 / rate}:1", "--automate", f"freeze={8000 / rate}:on"]),
    ]:
        check(frames % block != 0, "the changes are meant to fall inside a block")
        at = first_difference(render("auto.wav", *args), plain)
        if at != frames:
            problems.append(f"{' '.join(args)}: first differs at frame {at}, expected {frames}")

    # --save-state beside an automated render saves the state it started from.
    saved = os.path.join(folder, "saved.state")
    ok("--set", "width=0.5", "--automate", "width=0.1:0", "--tail", "0", "--save-state", saved, "in.wav",
       os.path.join(folder, "s.wav"), cwd=folder)
    with open(saved, "rb") as f:
        if f.read() != state_of(work, "--set", "width=0.5"):
            problems.append("--save-state beside --automate did not save the starting state")
    check(not problems, f"{len(problems)} automation checks failed:\n  " + "\n  ".join(problems))
    print(f"automation: {len(same) + 5} renders split and set at exactly their samples")


def test_lists():
    res = ok("--list-presets")
    lines = res.stdout.splitlines()
    check(len(lines) == 20, f"--list-presets printed {len(lines)} lines, not 20")
    for i, line in enumerate(lines):
        number, _, name = line.strip().partition("  ")
        check(number == str(i) and name.strip(), f"--list-presets line {i}: {line!r}")
    check(lines[0].split(None, 1)[1] == "Default Hall" and lines[19].split(None, 1)[1] == "Freeze Canvas",
          f"--list-presets: {lines[0]!r} ... {lines[19]!r}")

    res = ok("--list-params")
    rows = res.stdout.splitlines()[1:]
    ids = [r.split()[0] for r in rows]
    check(ids == ["mode", "size", "decay", "predelay", "diffusion", "early", "hfRatio", "bassRatio", "lowCut",
                  "highCut", "modDepth", "modRate", "width", "duck", "gate", "freeze", "mix", "output"],
          f"--list-params ids: {ids}")
    decay = next(r for r in rows if r.startswith("decay"))
    check("0.1 to 30 s" in decay and "2.20 s" in decay, f"--list-params decay row: {decay!r}")
    check(ok("--help").stdout.startswith("usage: zarn-render"), "--help")
    version = ok("--version").stdout
    check(re.fullmatch(r"zarn-render \d+\.\d+\.\d+\n", version), f"--version printed {version!r}")
    print("lists: 20 presets, 18 parameters with ranges and texts")


def test_user_presets(work):
    """--preset user:NAME and --list-presets with presets in the folder."""
    folder = os.path.join(DATA_HOME, "Zarn", "Presets")
    os.makedirs(folder)
    body = ["mode = Plate", "size = 0.35", "decay = 1.1000006", "predelay = 44.999977", "diffusion = 1",
            "early = 0.3", "hfRatio = 0.75", "bassRatio = 1.1", "lowCut = 300", "highCut = 5999.9985",
            "modDepth = 0.3", "modRate = 0.6", "width = 1.2", "duck = 0.1", "gate = 0", "freeze = off",
            "mix = 0.3", "output = -6"]
    presets = {
        "Snare Mine": "zarn-preset 1.0\n" + "\n".join(body) + "\nend\n",
        "Chamber": "zarn-preset 1.0\n" + "\n".join(body) + "\nend\n",
        "cut": "zarn-preset 1.0\n" + "\n".join(body[:5]),
        "future": "zarn-preset 2.0\n" + "\n".join(body) + "\nend\n",
    }
    for name, text in presets.items():
        with open(os.path.join(folder, name + ".zarnpreset"), "w") as f:
            f.write(text)

    lines = ok("--list-presets").stdout.splitlines()
    check(len(lines) == 24 and lines[19].endswith("Freeze Canvas"), f"--list-presets: {lines}")
    check(lines[20:] == ["user:Chamber", "user:cut  (unusable: the file is cut short (no \"end\" line))",
                         "user:future  (unusable: made by a newer Zarn (format 2.0; this one reads format 1))",
                         "user:Snare Mine"], f"--list-presets, user presets: {lines[20:]}")

    # The user preset renders exactly as its values given with --set, and
    # the saved state names it.
    clip = os.path.join(work, "user-clip.wav")
    write_wav(clip, 48000, test_signal(48000, 0, 0.1, 0))
    values = read_user_preset(os.path.join(folder, "Snare Mine.zarnpreset"))
    outs = {}
    for tag, args in {"user": ["--preset", "user:Snare Mine"], "set": user_preset_sets(values)}.items():
        outs[tag] = os.path.join(work, f"user-{tag}.wav")
        ok(*args, "--tail", "0.5", "--save-state", os.path.join(work, f"user-{tag}.state"), clip, outs[tag])
    with open(outs["user"], "rb") as a, open(outs["set"], "rb") as b:
        check(a.read() == b.read(), "--preset user:NAME and the same values with --set render differently")
    with open(os.path.join(work, "user-user.state"), "rb") as f:
        state = f.read()
    program, vu = parse_state(state)
    check(state_user_preset(state) == "Snare Mine" and program == 0, f"user preset state: {program}, "
          f"{state_user_preset(state)!r}")
    f32 = lambda x: struct.unpack("<f", struct.pack("<f", x))[0]
    check(vu["output"] == 0.0 and f32(vu["decay"]) == f32(1.1000006) and f32(vu["highCut"]) == f32(5999.9985),
          f"user preset values: {vu}")
    with open(os.path.join(work, "user-set.state"), "rb") as f:
        check(state_user_preset(f.read()) is None, "a state made with --set names a user preset")

    # A bare name is the factory program even when a user preset has it.
    chamber = state_of(work, "--preset", "Chamber")
    check(parse_state(chamber)[0] == 4 and state_user_preset(chamber) is None,
          "--preset Chamber chose the user preset over the factory program")
    for args, status, message in [
            (["--preset", "user:Nowhere"], 2, "no user preset 'Nowhere' in " + folder),
            (["--preset", "Snare Mine"], 2, "the user preset is 'user:Snare Mine'"),
            (["--preset", "user:cut"], 1, "cannot be used: the file is cut short"),
            (["--preset", "user:future"], 1, "cannot be used: made by a newer Zarn"),
            (["--preset", "user:../Presets/cut"], 2, "the name starts with a dot")]:
        res = zr(*args, "--save-state", os.path.join(work, "never.state"))
        check(res.returncode == status and message in res.stderr,
              f"zarn-render {' '.join(args)}: exit {res.returncode}, {res.stderr.strip()!r}")
        check(not os.path.exists(os.path.join(work, "never.state")), f"{args} wrote a state")
    print("user presets: listed after the factory ones, rendered as their values, refused with reasons")


def test_range_ends(work):
    """A range's end as --list-params prints it, typed in each unit, renders
    the same bits as the same value in a user preset file, and as an
    automation point at 0 s (decay's 0.1, HF Decay's 0.05 and Mod Rate's 0.05
    are not floats: the range is decided in the parameter's own float)."""
    folder = os.path.join(DATA_HOME, "Zarn", "Presets")
    os.makedirs(folder, exist_ok=True)
    clip = os.path.join(work, "ends-clip.wav")
    write_wav(clip, 48000, test_signal(48000, 0, 0.1, 0, seed=3))
    header, *rows = ok("--list-params").stdout.splitlines()
    # Every default from the DEFAULT column (names and ranges hold spaces;
    # the columns are fixed).
    at = header.index("DEFAULT")
    defaults = {r.split()[0]: r[at:].split()[0] for r in rows}
    # (id, as typed on the command line, as written in a preset file)
    cases = [
        ("decay", "100ms", "0.1"),       # seconds, typed in ms
        ("decay", "30 s", "30"),
        ("predelay", "0.5s", "500"),     # milliseconds, typed in s
        ("modRate", "0.05Hz", "0.05"),   # hertz
        ("highCut", "20kHz", "20000"),   # kilohertz
        ("width", "150%", "1.5"),        # percent
        ("hfRatio", "x0.05", "0.05"),    # multiplier
        ("output", "-24dB", "-24"),      # decibels
        ("gate", "off", "0"),            # the gate, off
        ("gate", "600ms", "1"),          # and at its longest hold
    ]
    problems = []
    for n, (pid, typed, plain) in enumerate(cases):
        values = dict(defaults, **{pid: plain})
        name = f"ends-{n}"
        with open(os.path.join(folder, name + ".zarnpreset"), "w") as f:
            f.write("zarn-preset 1.0\n" + "".join(f"{k} = {v}\n" for k, v in values.items()) + "end\n")
        others = user_preset_sets({k: v for k, v in values.items() if k != pid})
        # A preset leaves Output alone: there the file's value is given again.
        keep = ["--set", f"output={plain}"] if pid == "output" else []
        renders = {
            "set": [*others, "--set", f"{pid}={typed}"],
            "automate": [*others, "--automate", f"{pid}=0:{typed}"],
            "preset": ["--preset", f"user:{name}", *keep],
        }
        outs = {}
        for tag, args in renders.items():
            out = os.path.join(work, f"ends-{tag}.wav")
            res = zr(*args, "--tail", "0.3", clip, out)
            if res.returncode != 0:
                problems.append(f"{pid}={typed} ({tag}): exit {res.returncode}, {res.stderr.strip()}")
                break
            with open(out, "rb") as f:
                outs[tag] = f.read()
        else:
            for tag in ("set", "automate"):
                if outs[tag] != outs["preset"]:
                    problems.append(f"{pid}={typed} ({tag}) renders differently from {pid} = {plain} in a preset")
    check(not problems, f"{len(problems)} range ends misbehaved:\n  " + "\n  ".join(problems))
    print(f"range ends: {len(cases)} ends typed in their units render as they do from a preset file")


def main():
    if not os.access(ZR, os.X_OK):
        skip(f"{ZR} is not built")
    work = scratch_dir("render")
    test_lists()
    test_refusals(work)
    if WINDOWS:
        print("interruption, write failures: POSIX signals and file-size limits, not run under Wine")
    else:
        test_interruption(work)
        test_write_failures(work)
    test_short_inputs(work)
    test_settings(work)
    test_automation(work)
    test_renders(work)
    if WINDOWS:
        # Wine sets APPDATA from its prefix, whatever the environment says, so
        # the scratch folder cannot stand in for the user's; the unit tests
        # cover the folder on Windows.
        print("user presets and range ends: not run under Wine (APPDATA is the prefix's own)")
    else:
        test_user_presets(work)
        test_range_ends(work)


if __name__ == "__main__":
    run_main(main)
