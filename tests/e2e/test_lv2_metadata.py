#!/usr/bin/env python3
# Zarn — lean algorithmic reverb
# Copyright (C) 2026 the Zarn developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""The LV2 bundle's description as hosts read it:

  - lv2_validate (sord_validate against the installed LV2 vocabularies)
    reports nothing about Zarn's own description: the errors left are the
    known ones in what JUCE's generator writes for every plug-in (listed in
    JUCE_OWN below, with the reason each is harmless);
  - the plugin is a reverb, and lilv (lv2info) says so;
  - a parameter's scale points carry values of its own range (hosts send
    the real value of the point a user picks), Mode's names in order;
  - no reference points back at the Turtle file itself (what an empty
    homepage or mailbox would read as).

usage: test_lv2_metadata.py LV2_BUNDLE_DIR"""

import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zarn_e2e import check, require_tools, required_in_ci, run_main, skip

URI = "https://zarn.invalid/plugins/zarn"
LV2 = "http://lv2plug.in/ns/lv2core#"
RDF = "http://www.w3.org/1999/02/22-rdf-syntax-ns#"
RDFS = "http://www.w3.org/2000/01/rdf-schema#"
MODES = ["Room", "Chamber", "Hall", "Cathedral", "Plate", "Cloud"]

# What JUCE 7's generator writes for any plug-in and the validator's
# vocabulary does not allow, as (message, subject, predicate, object):
#  - its UI lists the feature ui:noUserResize as extension data and the
#    extension-data interface opts:interface as an optional feature; hosts
#    ask for extension data and features by URI, so a URI in the other list
#    is never asked for and changes nothing;
#  - lv2:portProperty on parameters, whose vocabulary allows it on ports
#    only: hosts (Ardour among them) read lv2:enumeration and lv2:toggled on
#    parameters all the same, to show a choice as a list and a switch as a
#    switch, so removing it would lose that.
JUCE_OWN = {
    ("Object not in range <http://lv2plug.in/ns/lv2core#ExtensionData>", f"{URI}:UI", LV2 + "extensionData",
     "http://lv2plug.in/ns/extensions/ui#noUserResize"),
    ("Object not in range <http://lv2plug.in/ns/lv2core#Feature>", f"{URI}:UI", LV2 + "optionalFeature",
     "http://lv2plug.in/ns/ext/options#interface"),
    ("Subject not in domain <http://lv2plug.in/ns/lv2core#Port>", f"{URI}:mode", LV2 + "portProperty",
     LV2 + "enumeration"),
    ("Subject not in domain <http://lv2plug.in/ns/lv2core#Port>", f"{URI}:freeze", LV2 + "portProperty",
     LV2 + "enumeration"),
    ("Subject not in domain <http://lv2plug.in/ns/lv2core#Port>", f"{URI}:freeze", LV2 + "portProperty",
     LV2 + "toggled"),
}

_TERM = r'(<[^>]*>|_:\S+|"(?:[^"\\]|\\.)*"(?:\^\^<[^>]*>|@[A-Za-z-]+)?)'
_TRIPLE = re.compile(r"^" + _TERM + r"\s+" + _TERM + r"\s+" + _TERM + r"\s*\.\s*$")


def value(term):
    """The IRI, blank node label or literal text of an N-Triples term."""
    if term.startswith("<"):
        return term[1:-1]
    if term.startswith('"'):
        return re.match(r'"((?:[^"\\]|\\.)*)"', term).group(1)
    return term


def triples(path):
    """The file's triples through sordi (Turtle in, N-Triples out)."""
    res = subprocess.run(["sordi", path], capture_output=True, text=True, timeout=60)
    check(res.returncode == 0, f"sordi {path} failed: {res.stderr.strip()}")
    result = []
    for line in res.stdout.splitlines():
        if line.strip():
            m = _TRIPLE.match(line)
            check(m, f"sordi wrote a line this test cannot read: {line!r}")
            result.append(tuple(value(t) for t in m.groups()))
    return result


def validator_errors(bundle):
    """lv2_validate's errors as (message, subject, predicate, object), and the
    count from its summary line."""
    files = [os.path.join(bundle, f) for f in ("manifest.ttl", "dsp.ttl", "ui.ttl")]
    res = subprocess.run(["lv2_validate", *files], capture_output=True, text=True, timeout=120)
    out = res.stdout + res.stderr
    errors, lines = [], out.splitlines()
    for i, line in enumerate(lines):
        if line.startswith("error: "):
            context = [x.strip() for x in lines[i + 1:i + 5] if x.strip() and not x.startswith(("error:", "Found"))]
            errors.append((line[len("error: "):].strip(), *context[:3]))
    summary = re.search(r"Found (\d+) errors", out)
    count = int(summary.group(1)) if summary else 0
    check(summary or res.returncode == 0, f"lv2_validate gave no summary ({res.returncode}):\n{out[-2000:]}")
    return errors, count


def main():
    required_in_ci()
    require_tools("lv2_validate", "sord_validate", "sordi", "lv2info")
    bundle = os.path.abspath(sys.argv[1])
    if not os.path.exists(os.path.join(bundle, "dsp.ttl")):
        skip(f"{bundle} is not built")

    errors, count = validator_errors(bundle)
    check(count == len(errors), f"lv2_validate counts {count} errors, {len(errors)} were read")
    ours = [e for e in errors if e not in JUCE_OWN]
    check(not ours, f"lv2_validate reports {len(ours)} errors in Zarn's description:\n  "
          + "\n  ".join(" | ".join(e) for e in ours))
    print(f"lv2_validate: {count} errors, all in JUCE's generator's own output ({len(JUCE_OWN)} known)")

    dsp = triples(os.path.join(bundle, "dsp.ttl"))
    types = {o for s, p, o in dsp if s == URI and p == RDF + "type"}
    check(LV2 + "ReverbPlugin" in types, f"the plugin is not an lv2:ReverbPlugin: {sorted(types)}")
    file_uri = "file://" + os.path.join(bundle, "dsp.ttl")
    self_refs = [(s, p) for s, p, o in dsp if o == file_uri]
    check(not self_refs, f"references to the Turtle file itself: {self_refs}")

    # Scale points: every value inside its parameter's range, one per step.
    def objects(subject, predicate):
        return [o for s, p, o in dsp if s == subject and p == predicate]

    points = {}
    for subject in {s for s, p, o in dsp if p == LV2 + "scalePoint"}:
        low, high = (float(objects(subject, LV2 + x)[0]) for x in ("minimum", "maximum"))
        named = sorted((float(objects(node, RDF + "value")[0]), objects(node, RDFS + "label")[0])
                       for node in objects(subject, LV2 + "scalePoint"))
        values = [v for v, _ in named]
        check(all(low <= v <= high for v in values) and values[0] == low and values[-1] == high,
              f"{subject}: scale points {values} do not span its range {low} to {high}")
        points[subject.rsplit(":", 1)[1]] = named
    check(points.get("mode") == [(float(i), name) for i, name in enumerate(MODES)],
          f"Mode's scale points: {points.get('mode')}")
    check(points.get("freeze") == [(0.0, "Off"), (1.0, "On")], f"Freeze's scale points: {points.get('freeze')}")
    print(f"scale points: {', '.join(f'{k} {len(v)}' for k, v in sorted(points.items()))}, in their ranges")

    # lilv, as hosts use it, finds the class (its labels come from the LV2
    # core bundle, so the system's LV2 folder is searched too).
    env = dict(os.environ, LV2_PATH=os.path.dirname(bundle) + ":/usr/lib/lv2")
    info = subprocess.run(["lv2info", URI], env=env, capture_output=True, text=True, timeout=60)
    check(info.returncode == 0, f"lv2info {URI} failed: {info.stderr.strip()}")
    check(re.search(r"^\s*Class:\s+Reverb Plugin\s*$", info.stdout, re.M),
          "lv2info does not show the class Reverb Plugin:\n" + info.stdout[:600])
    print("lv2info: Class Reverb Plugin")


if __name__ == "__main__":
    run_main(main)
