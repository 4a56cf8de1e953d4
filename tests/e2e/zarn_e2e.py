# Zarn — lean algorithmic reverb
# Copyright (C) 2026 the Zarn developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""Shared pieces of the end-to-end tests: float WAV files, child processes
that never outlive the test, private JACK servers and X displays, the
processor's state block and JUCE's Base64 flavour, and signal alignment.

Only the Python standard library is used, so the tests run wherever the
set-up script has installed the audio tools."""

import array
import atexit
import ctypes
import os
import random
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

SKIP = 77  # CTest SKIP_RETURN_CODE

JACK_RATE = 48000
JACK_PERIOD = 512


class TestFailure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise TestFailure(message)


_required_in_ci = False


def required_in_ci():
    """Marks the running test as one that CI must never skip (the package and
    the host tests): with CI set, a missing tool or binary fails it instead,
    since the set-up script installs everything it needs. Locally it still
    skips."""
    global _required_in_ci
    _required_in_ci = True


def in_ci():
    return os.environ.get("CI", "").lower() not in ("", "0", "false", "no")


def skip(message):
    if _required_in_ci and in_ci():
        print(f"FAIL: CI must run this test, but it would skip: {message}", flush=True)
        sys.exit(1)
    print(f"SKIP: {message}", flush=True)
    sys.exit(SKIP)


def require_tools(*names):
    missing = [n for n in names if shutil.which(n) is None]
    if missing:
        skip("not installed: " + ", ".join(missing) + " (scripts/setup.sh installs them)")


def run_main(main):
    """Runs a test body: 0 on success, 1 with the reason on failure. Child
    processes are stopped on every way out, including SIGTERM from CTest."""
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    try:
        main()
    except TestFailure as e:
        print(f"FAIL: {e}", flush=True)
        sys.exit(1)
    print("PASS", flush=True)
    sys.exit(0)


def wait_until(predicate, timeout, what, interval=0.05):
    """Polls instead of sleeping a fixed time: a loaded machine gets the whole
    timeout, an idle one none of it."""
    start = time.monotonic()
    deadline = start + timeout
    while True:
        value = predicate()
        if value:
            waited = time.monotonic() - start
            if waited > 15:  # worth knowing when a test is slow
                print(f"note: waited {waited:.1f} s for {what}", flush=True)
            return value
        if time.monotonic() > deadline:
            raise TestFailure(f"timed out after {timeout} s waiting for {what}")
        time.sleep(interval)


# ---------------------------------------------------------------------------
# Child processes

_PR_SET_PDEATHSIG = 1
_libc = ctypes.CDLL(None, use_errno=True)


def _die_with_parent():
    # If the test itself is killed (CTest's timeout uses SIGKILL), the kernel
    # still stops its servers and apps.
    _libc.prctl(_PR_SET_PDEATHSIG, signal.SIGTERM)


class Processes:
    """Starts children in their own process groups and stops them in reverse
    order of starting, by their ids, when the test ends."""

    def __init__(self, logdir):
        self.logdir = logdir
        self.children = []
        self.afterwards = []
        atexit.register(self.stop_all)

    def start(self, name, argv, env=None, stdin=subprocess.DEVNULL, **kwargs):
        log = open(os.path.join(self.logdir, name + ".log"), "wb")
        proc = subprocess.Popen(argv, env=env, stdin=stdin, stdout=log, stderr=subprocess.STDOUT,
                                start_new_session=True, preexec_fn=_die_with_parent, **kwargs)
        proc.zarn_name = name
        self.children.append(proc)
        return proc

    def log(self, name):
        try:
            with open(os.path.join(self.logdir, name + ".log"), "rb") as f:
                return f.read().decode("utf-8", "replace")
        except OSError:
            return ""

    def stop(self, proc, timeout=10):
        if proc.poll() is None:
            try:
                os.killpg(proc.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            try:
                proc.wait(timeout)
            except subprocess.TimeoutExpired:
                try:
                    os.killpg(proc.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                proc.wait()
        if proc.stdin:
            try:
                proc.stdin.close()
            except OSError:
                pass

    def stop_all(self):
        while self.children:
            self.stop(self.children.pop())
        while self.afterwards:
            self.afterwards.pop()()


def scratch_dir(tag):
    path = tempfile.mkdtemp(prefix=f"zarn-e2e-{tag}-")
    if not os.environ.get("ZARN_E2E_KEEP"):
        atexit.register(shutil.rmtree, path, True)
    else:
        print(f"keeping {path}")
    return path


# ---------------------------------------------------------------------------
# JACK with the dummy backend, under a private server name

class Jack:
    def __init__(self, procs, tag):
        require_tools("jackd", "jack_lsp", "jack_connect")
        self.procs = procs
        self.name = f"zarn-server-{tag}-{os.getpid()}"
        self.env = dict(os.environ, JACK_DEFAULT_SERVER=self.name, JACK_NO_START_SERVER="1",
                        JACK_NO_AUDIO_RESERVATION="1")
        # No realtime scheduling (refused as root in containers) and a client
        # timeout ten times JACK's default, so that a client slowed down by a
        # busy machine is waited for instead of being thrown out of the graph.
        # (A client that dies mid-cycle stalls the server for that long.)
        procs.afterwards.append(self._remove_leftovers)
        self.server = procs.start("jackd", ["jackd", "--no-realtime", "--sync", "--timeout", "5000",
                                            "--name", self.name, "-d", "dummy",
                                            "-r", str(JACK_RATE), "-p", str(JACK_PERIOD)], env=self.env)
        wait_until(lambda: self.server.poll() is not None or "system:playback_1" in self.ports(), 30,
                   "the JACK server to start")
        check(self.server.poll() is None, "jackd exited:\n" + procs.log("jackd"))

    def _remove_leftovers(self):
        # A server that had to be killed leaves its semaphores and shared
        # memory behind; they carry the server's unique name.
        for name in os.listdir("/dev/shm"):
            if f"_{self.name}_" in name:
                try:
                    os.unlink(os.path.join("/dev/shm", name))
                except OSError:
                    pass

    def ports(self):
        out = subprocess.run(["jack_lsp"], env=self.env, capture_output=True, text=True, timeout=30).stdout
        return [line.strip() for line in out.splitlines() if line.strip()]

    def connections(self):
        out = subprocess.run(["jack_lsp", "-c"], env=self.env, capture_output=True, text=True, timeout=30).stdout
        result, port = set(), None
        for line in out.splitlines():
            if line.startswith((" ", "\t")):
                result.add((port, line.strip()))
            else:
                port = line.strip()
        return result

    def connect(self, source, dest):
        res = subprocess.run(["jack_connect", source, dest], env=self.env, capture_output=True, text=True,
                             timeout=30)
        check(res.returncode == 0 or (source, dest) in self.connections(),
              f"jack_connect {source} {dest} failed: {res.stderr.strip()}")

    def wait_ports(self, names, what, timeout=60):
        wait_until(lambda: all(n in self.ports() for n in names), timeout, what, interval=0.1)


def x_display(procs):
    """An Xvfb server on a free display number of its own choosing, so tests
    running side by side never collide."""
    require_tools("Xvfb")
    r, w = os.pipe()
    procs.start("xvfb", ["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                pass_fds=(w,))
    os.close(w)
    number = b""
    deadline = time.monotonic() + 30
    while not number.endswith(b"\n"):
        check(time.monotonic() < deadline, "Xvfb did not report its display")
        chunk = os.read(r, 16)
        check(chunk, "Xvfb exited:\n" + procs.log("xvfb"))
        number += chunk
    os.close(r)
    return ":" + number.decode().strip()


# ---------------------------------------------------------------------------
# 32-bit float WAV files (what jack-record and zarn-render write)

def read_wav(path):
    with open(path, "rb") as f:
        data = f.read()
    check(data[:4] == b"RIFF" and data[8:12] == b"WAVE", f"{path} is not a WAV file")
    pos, fmt, body = 12, None, None
    while pos + 8 <= len(data):
        cid, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        if cid == b"fmt ":
            fmt = data[pos + 8:pos + 8 + size]
        elif cid == b"data":
            body = data[pos + 8:pos + 8 + size]
        pos += 8 + size + (size & 1)
    check(fmt is not None and body is not None, f"{path} has no fmt or data chunk")
    tag, channels, rate = struct.unpack("<HHI", fmt[:8])
    bits = struct.unpack("<H", fmt[14:16])[0]
    if tag == 0xFFFE:  # WAVE_FORMAT_EXTENSIBLE: the real tag opens the sub-format GUID
        tag = struct.unpack("<H", fmt[24:26])[0]
    check(tag == 3 and bits == 32, f"{path} is not 32-bit float (format {tag}, {bits} bits)")
    samples = array.array("f")
    samples.frombytes(body[:len(body) // (4 * channels) * 4 * channels])
    return rate, [samples[c::channels] for c in range(channels)]


def write_wav(path, rate, channels):
    frames = len(channels[0])
    inter = array.array("f", bytes(4 * frames * len(channels)))
    for c, ch in enumerate(channels):
        inter[c::len(channels)] = array.array("f", ch)
    body = inter.tobytes()
    fmt = struct.pack("<HHIIHH", 3, len(channels), rate, rate * 4 * len(channels), 4 * len(channels), 32)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(body)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<I", len(fmt)) + fmt)
        f.write(b"data" + struct.pack("<I", len(body)) + body)


def test_signal(rate, lead, body, trail, seed=1):
    """Stereo test material: silence, then noise whose level swings (so that
    ducking and envelopes move) with a few clicks, then silence for the tail.
    Left and right differ; every sample of the body is non-zero."""
    rng = random.Random(seed)
    n_lead, n_body, n_trail = (int(round(x * rate)) for x in (lead, body, trail))
    out = []
    for ch in range(2):
        x = array.array("f", bytes(4 * (n_lead + n_body + n_trail)))
        for i in range(n_body):
            t = i / rate
            loud = (t * (1.7 + 0.4 * ch)) % 1.0 < 0.5
            level = 0.15 if loud else 0.05
            v = rng.gauss(0.0, level)
            if i % (rate // 3) == 0:
                v = 0.9 if ch == 0 else -0.8
            x[n_lead + i] = v if v != 0.0 else 1e-3
        out.append(x)
    return out


def first_nonzero(x, start=0):
    for i in range(start, len(x)):
        if x[i] != 0.0:
            return i
    return None


def xcorr_best_lag(a, b, centre, radius, start, length):
    """The lag d within centre ± radius that maximises sum a[i] * b[i - d] over
    i in [start, start + length): where signal b, delayed by d, lines up
    with a."""
    best, best_lag = None, None
    for d in range(centre - radius, centre + radius + 1):
        lo, hi = max(start, d), min(start + length, len(a), len(b) + d)
        s = 0.0
        for i in range(lo, hi):
            s += a[i] * b[i - d]
        if best is None or s > best:
            best, best_lag = s, d
    return best_lag


def max_abs_diff(a, b, a_start, b_start, length):
    worst, where = 0.0, None
    for i in range(length):
        d = abs(a[a_start + i] - b[b_start + i])
        if d > worst:
            worst, where = d, i
    return worst, where


def all_finite(x):
    return all(v == v and abs(v) != float("inf") for v in x)


# ---------------------------------------------------------------------------
# The processor's state block and the settings file

STATE_MAGIC = 0x21324356


def parse_state(data):
    """(program, {id: value}) from a state block: JUCE's binary XML container
    (magic, text length, the XML text, a zero byte) around a PARAMS tree."""
    check(len(data) > 9, f"state block of {len(data)} bytes is too short")
    magic, length = struct.unpack("<II", data[:8])
    check(magic == STATE_MAGIC, f"state block starts with {magic:#x}, not the binary XML magic")
    check(length == len(data) - 9 and data[-1:] == b"\0", "state block length field does not match")
    root = ET.fromstring(data[8:8 + length].decode("utf-8"))
    check(root.tag == "PARAMS", f"state root is {root.tag}, not PARAMS")
    values = {p.get("id"): float(p.get("value")) for p in root.findall("PARAM")}
    return int(root.get("program", "0")), values


def state_user_preset(data):
    """The user preset a state block names (its root's "userPreset"), or None."""
    length = struct.unpack("<I", data[4:8])[0]
    return ET.fromstring(data[8:8 + length].decode("utf-8")).get("userPreset")


def read_user_preset(path):
    """{id: value text} of a user preset file (docs/user-presets.md), checked
    for its header and end line."""
    with open(path, encoding="utf-8") as f:
        lines = [line.split("#", 1)[0].strip() for line in f]
    lines = [line for line in lines if line]
    check(lines and lines[0].startswith("zarn-preset ") and lines[-1] == "end",
          f"{path} is not a complete preset file: {lines[:1]} ... {lines[-1:]}")
    return {k.strip(): v.strip() for k, v in (line.split("=", 1) for line in lines[1:-1])}


def user_preset_sets(values):
    """--set arguments giving every value of a user preset but Output, as
    choosing the preset does."""
    args = []
    for key, value in values.items():
        if key != "output":
            args += ["--set", f"{key}={value}"]
    return args


_B64 = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"


def juce_base64_encode(data):
    """juce::MemoryBlock::toBase64Encoding: the byte count, a dot, then the
    bits taken six at a time from the least significant end of the block
    read as one little-endian number, each mapped through JUCE's alphabet
    (not RFC 4648)."""
    value = int.from_bytes(data, "little")
    chars = (len(data) * 8 + 5) // 6
    return f"{len(data)}." + "".join(_B64[(value >> (6 * i)) & 63] for i in range(chars))


def juce_base64_decode(text):
    size_text, _, body = text.partition(".")
    size = int(size_text)
    value = 0
    for i, ch in enumerate(body):
        value |= _B64.index(ch) << (6 * i)
    return (value & ((1 << (8 * size)) - 1)).to_bytes(size, "little")


def settings_xml(values):
    """A JUCE PropertiesFile in its XML form: one VALUE per key, whose value
    is either an attribute or, for XML values, a child element."""
    root = ET.Element("PROPERTIES")
    for key, value in values.items():
        e = ET.SubElement(root, "VALUE", name=key)
        if isinstance(value, ET.Element):
            e.append(value)
        else:
            e.set("val", value)
    return '<?xml version="1.0" encoding="UTF-8"?>\n' + ET.tostring(root, encoding="unicode") + "\n"


def read_settings(path):
    root = ET.parse(path).getroot()
    check(root.tag == "PROPERTIES", f"{path} is not a JUCE properties file")
    result = {}
    for e in root.findall("VALUE"):
        child = list(e)
        result[e.get("name")] = child[0] if child else e.get("val")
    return result


def jack_device_setup():
    return ET.Element("DEVICESETUP", deviceType="JACK", audioOutputDeviceName="system",
                      audioInputDeviceName="system", audioDeviceRate=f"{JACK_RATE}.0",
                      audioDeviceBufferSize=str(JACK_PERIOD))


def render(zarn_render, *args):
    res = subprocess.run([zarn_render, *args], capture_output=True, text=True, timeout=300)
    check(res.returncode == 0, f"zarn-render {' '.join(args)} failed ({res.returncode}): {res.stderr.strip()}")
    return res


def describe_state_difference(a, b):
    pa, va = parse_state(a)
    pb, vb = parse_state(b)
    lines = []
    if pa != pb:
        lines.append(f"program {pa} != {pb}")
    for key in sorted(set(va) | set(vb)):
        if va.get(key) != vb.get(key):
            lines.append(f"{key}: {va.get(key)} != {vb.get(key)}")
    return "; ".join(lines) or "same values, different bytes"


def port_index(lv2info_text, symbol):
    """Index of the port with the given symbol in lv2info's listing."""
    for block in re.split(r"\n\s*Port ", lv2info_text):
        m = re.match(r"(\d+):", block)
        if m and re.search(r"Symbol:\s+" + re.escape(symbol) + r"\s*$", block, re.M):
            return int(m.group(1))
    return None
