# Zarn — lean algorithmic reverb
# Copyright (C) 2026 the Zarn developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""Ardour 7 without its GUI, for the host tests: its VST3 scanner, its Lua
interpreter (ardour7-lua) building sessions, and its exporter
(ardour7-export) rendering them.

Ardour's tools crash, and now and then hang, in a fraction of runs all by
themselves. Every run of one is therefore a try with its own time limit,
repeated at most TRIES times; a test fails only when every try fails, or at
once when the run itself reports a real error (a Lua assertion)."""

import glob
import os
import re
import shutil
import subprocess
import time
import xml.etree.ElementTree as ET

from zarn_e2e import check, require_tools, skip, write_wav

TRIES = 3
# Seconds per try; ZARN_TRY_TIMEOUT shortens it to try the retries by hand.
TRY_TIMEOUT = int(os.environ.get("ZARN_TRY_TIMEOUT", "120"))
SUPERCLOCK_RATE = 282240000  # Ardour 7's audio time unit: ticks per second


def scanner_path():
    """Ardour's VST3 scanner lives in Ardour's private library folder, which
    the package lists (dpkg -L ardour); that folder must also be on
    LD_LIBRARY_PATH when it runs."""
    listed = []
    if shutil.which("dpkg"):
        res = subprocess.run(["dpkg", "-L", "ardour"], capture_output=True, text=True, timeout=60)
        listed = [p for p in res.stdout.splitlines() if p.endswith("/ardour-vst3-scanner")]
    found = [p for p in listed + sorted(glob.glob("/usr/lib/ardour*/ardour-vst3-scanner")) if os.access(p, os.X_OK)]
    if not found:
        skip("Ardour's ardour-vst3-scanner is not installed (scripts/setup.sh installs the ardour package)")
    return found[0]


def require_ardour():
    require_tools("ardour7-lua", "ardour7-export")
    return scanner_path()


def ardour_env(home, vst3_dir=None, lv2_dir=None):
    """Ardour with its configuration and caches in a scratch home, looking for
    plug-ins only where the test put them."""
    for sub in (".config", ".cache", ".local/share"):
        os.makedirs(os.path.join(home, sub), exist_ok=True)
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_CACHE_HOME=os.path.join(home, ".cache"), XDG_DATA_HOME=os.path.join(home, ".local/share"),
               DISPLAY=":65535")  # no X server: nothing may try to open a window
    env.pop("XDG_RUNTIME_DIR", None)
    env["VST3_PATH"] = vst3_dir or os.path.join(home, "no-vst3")
    env["LV2_PATH"] = lv2_dir or os.path.join(home, "no-lv2")
    return env


def run_tool(argv, env, log_path, timeout=TRY_TIMEOUT):
    """One try: the tool in its own process group, killed as a whole when it
    overruns. Returns (exit status or None on time-out, output)."""
    with open(log_path, "wb") as log:
        proc = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                                start_new_session=True)
        try:
            status = proc.wait(timeout)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, 9)
            proc.wait()
            status = None
    with open(log_path, "rb") as f:
        return status, f.read().decode("utf-8", "replace")


def with_tries(what, attempt, logdir):
    """Runs attempt(try_number, log_path) -> (ok, output) up to TRIES times.
    An attempt returns ok=None for a real error that repeating cannot fix."""
    failures = []
    for n in range(1, TRIES + 1):
        log_path = os.path.join(logdir, f"{re.sub(r'[^a-z0-9]+', '-', what.lower())}-try{n}.log")
        start = time.monotonic()
        ok, output = attempt(n, log_path)
        took = time.monotonic() - start
        if ok:
            if n > 1:
                print(f"note: {what} succeeded on try {n} after: {'; '.join(failures)}", flush=True)
            return output
        tail = "\n".join(output.strip().splitlines()[-15:])
        check(ok is not None, f"{what} failed ({took:.0f} s):\n{tail}")
        failures.append(f"try {n} failed after {took:.0f} s")
        print(f"note: {what}: try {n} failed after {took:.0f} s, output ends:\n{tail}", flush=True)
    check(False, f"{what}: every one of {TRIES} tries failed ({'; '.join(failures)})")


# ---------------------------------------------------------------------------
# The VST3 scanner and its cache

def date_back(bundle):
    """Dates a bundle and everything in it back a minute. Ardour trusts the
    VST3 scanner's cache only when the cache is newer, in whole seconds, than
    the bundle, and a bundle just built or unpacked may carry the very second
    the scan runs in."""
    past = time.time() - 60
    for folder, dirs, files in os.walk(bundle):
        for name in dirs + files:
            os.utime(os.path.join(folder, name), (past, past), follow_symlinks=False)
    os.utime(bundle, (past, past))


def install_vst3_for_scan(bundle, vst3_dir):
    """A copy of the bundle, dated back, in the folder Ardour scans."""
    target = os.path.join(vst3_dir, os.path.basename(bundle))
    shutil.rmtree(target, ignore_errors=True)
    shutil.copytree(bundle, target, symlinks=True)
    date_back(target)
    return target


def scan_vst3(scanner, bundle, env, logdir):
    """Ardour's scanner indexes the bundle; returns what it wrote about the
    plug-in, as the attributes of its cache entry."""
    env = dict(env, LD_LIBRARY_PATH=os.path.dirname(scanner) + (
        ":" + env["LD_LIBRARY_PATH"] if env.get("LD_LIBRARY_PATH") else ""))

    def attempt(n, log_path):
        status, output = run_tool([scanner, "-f", "-v", bundle], env, log_path)
        return status == 0 and "Found Plugin" in output, output

    output = with_tries("ardour-vst3-scanner", attempt, logdir)
    m = re.search(r"Saved VST3 plugin cache to (\S+\.v3i)", output)
    check(m, "the scanner did not say where it saved its cache:\n" + output[-1500:])
    cache = m.group(1)
    newest = max(os.path.getmtime(os.path.join(folder, f)) for folder, _, files in os.walk(bundle) for f in files)
    check(int(os.path.getmtime(cache)) > int(newest),
          "the scanner's cache is not newer than the bundle, in whole seconds: Ardour would not trust it")
    root = ET.parse(cache).getroot()
    check(root.get("bundle") == bundle, f"the cache names bundle {root.get('bundle')}, not {bundle}")
    infos = root.findall("VST3Info")
    check(len(infos) == 1, f"the cache lists {len(infos)} plug-ins:\n" + ET.tostring(root, encoding="unicode"))
    return dict(infos[0].attrib)


# ---------------------------------------------------------------------------
# Sessions: built by Lua, given audio by editing the session file, exported

LUA_PRELUDE = """
local function zarn_main()
%s
end
local ok, message = pcall(zarn_main)
if not ok then
  print("ZARN-LUA-ERROR: " .. tostring(message))
  os.exit(2)
end
print("ZARN-LUA-DONE")
"""


def run_lua(body, env, logdir, what, before_try=None):
    """Runs a Lua body in ardour7-lua. A failed assertion in the body fails at
    once (printed as ZARN-LUA-ERROR); a crash or a hang is tried again, with
    before_try() run ahead of every try to clear what a failed one left."""
    script = os.path.join(logdir, re.sub(r"[^a-z0-9]+", "-", what.lower()) + ".lua")
    with open(script, "w") as f:
        f.write(LUA_PRELUDE % body)

    def attempt(n, log_path):
        if before_try:
            before_try()
        status, output = run_tool(["ardour7-lua", script], env, log_path)
        if "ZARN-LUA-ERROR:" in output:
            return None, output
        return status == 0 and "ZARN-LUA-DONE" in output, output

    return with_tries(what, attempt, logdir)


def lua_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def new_session_lua(session_dir, name, rate):
    """Lua that creates a session at `rate` with one stereo track "Source",
    left in `s` (the session) and `track`."""
    return f"""
  local s = create_session({lua_string(session_dir)}, {lua_string(name)}, {rate})
  assert(s ~= nil, "could not create the session")
  local tracks = s:new_audio_track(2, 2, nil, 1, "Source", ARDOUR.PresentationInfo.max_order,
                                   ARDOUR.TrackMode.Normal, true)
  assert(tracks:size() == 1, "could not add the track")
  local track = tracks:front()
"""


def reopen_lua(session_dir, name, before_save=""):
    """Lua opening the saved session, letting it run, saving and closing it;
    `before_save` is Lua run after the first cycles, with the session in `s`
    and the plug-in's processor in `proc`."""
    return f"""
  local s = load_session({lua_string(session_dir)}, {lua_string(name)})
  assert(s ~= nil, "could not open the saved session")
  local track = s:route_by_name("Source")
  assert(not track:isnil(), "the reopened session has no track Source")
  local proc = track:nth_plugin(0)
  assert(not proc:isnil(), "the reopened track has no plug-in")
  print("ZARN-REOPENED " .. proc:display_name())
  ARDOUR.LuaAPI.wait_for_process_callback(16, 5000)
{before_save}
  s:save_state("", false, false, false, false, false)
  close_session()
"""


def write_session_file(path, tree):
    """The session file through a temporary file, read back, then renamed."""
    temporary = path + ".zarn-tmp"
    tree.write(temporary, encoding="UTF-8", xml_declaration=True)
    check(ET.parse(temporary).getroot().tag == "Session", f"{temporary} does not read back as a session")
    os.replace(temporary, path)


def add_stereo_region(session_dir, name, track, channels, rate):
    """Puts a stereo recording at the start of the track's playlist, the way
    Ardour stores one it recorded: a mono WAV file per channel among the
    session's audio files, a source for each, a whole-file region and a
    region in the playlist. Fades are off, so the track plays the file
    exactly, and the session range ends with the file."""
    path = os.path.join(session_dir, name + ".ardour")
    tree = ET.parse(path)
    root = tree.getroot()
    audio = os.path.join(session_dir, "interchange", name, "audiofiles")
    check(os.path.isdir(audio), f"{audio} is missing: not an Ardour session")
    route = next((r for r in root.iter("Route") if r.get("name") == track), None)
    check(route is not None and route.get("audio-playlist"), f"the session has no track {track!r}")
    playlist = next((p for p in root.iter("Playlist") if p.get("id") == route.get("audio-playlist")), None)
    check(playlist is not None, f"track {track!r} has no playlist")

    next_id = max(int(root.get("id-counter", "0")), max(int(e.get("id")) for e in root.iter() if
                                                          (e.get("id") or "").isdigit())) + 1
    ids = list(range(next_id, next_id + 4))
    root.set("id-counter", str(next_id + 10))
    frames = len(channels[0])
    length = f"a{frames * SUPERCLOCK_RATE // rate}@a0"

    sources = root.find("Sources")
    for side, (channel, source_id) in enumerate(zip(channels, ids[:2])):
        file_name = f"{track}-zarn%{'LR'[side]}.wav"
        write_wav(os.path.join(audio, file_name), rate, [channel])
        ET.SubElement(sources, "Source", {"name": file_name, "type": "audio", "flags": "", "id": str(source_id),
                                          "natural-position": "a0", "captured-for": track, "channel": "0",
                                          "origin": "", "gain": "1"})

    def region(region_id, region_name, whole):
        return {"name": region_name, "muted": "0", "opaque": "1", "locked": "0", "video-locked": "0",
                "automatic": "1" if whole else "0", "whole-file": "1" if whole else "0", "import": "0",
                "external": "0", "sync-marked": "0", "left-of-split": "0", "right-of-split": "0", "hidden": "0",
                "position-locked": "0", "valid-transients": "0", "start": "a0", "length": length,
                "sync-position": "a0", "ancestral-start": "a0", "ancestral-length": "a0@a0", "stretch": "1",
                "shift": "1", "layering-index": "0", "tags": "", "contents": "0", "envelope-active": "0",
                "default-fade-in": "0", "default-fade-out": "0", "fade-in-active": "0", "fade-out-active": "0",
                "scale-amplitude": "1", "id": str(region_id), "type": "audio", "first-edit": "nothing",
                "source-0": str(ids[0]), "source-1": str(ids[1]), "master-source-0": str(ids[0]),
                "master-source-1": str(ids[1]), "channels": "2"}

    ET.SubElement(root.find("Regions"), "Region", region(ids[2], f"{track}-zarn", True))
    ET.SubElement(playlist, "Region", region(ids[3], f"{track}-zarn.1", False))

    locations = root.find("Locations")
    for old in [loc for loc in locations if "IsSessionRange" in (loc.get("flags") or "")]:
        locations.remove(old)
    ET.SubElement(locations, "Location", {"id": str(next_id + 5), "name": "session", "start": "a0",
                                          "end": f"a{frames * SUPERCLOCK_RATE // rate}", "flags": "IsSessionRange",
                                          "locked": "0", "timestamp": str(int(time.time())), "cue": "0"})
    write_session_file(path, tree)


def export_session(session_dir, name, env, output, logdir):
    """ardour7-export renders the session range through the master bus to a
    32-bit float WAV file."""
    def attempt(n, log_path):
        if os.path.exists(output):
            os.unlink(output)
        status, out = run_tool(["ardour7-export", "-b", "float", "-o", output, session_dir, name], env, log_path)
        return status == 0 and os.path.exists(output) and os.path.getsize(output) > 44, out

    return with_tries("ardour7-export", attempt, logdir)
