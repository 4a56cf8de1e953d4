#!/usr/bin/env python3
# Zarn — lean algorithmic reverb
# Copyright (C) 2026 the Zarn developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""zarn-snapshot --text-rects and the comparison that masks them
(tools/snapshot/compare_snapshots.py, which scripts/test-windows.sh runs on
the Linux and the Windows picture):

- the rectangles lie inside the picture and follow the editor's scale (the
  recorder tracks the transform as the renderer does);
- two runs with the same arguments differ at most inside the rectangles (the
  CPU figure is live), and the comparison finds them equal; another preset
  is found different;
- the checker reads every PNG row filter, ignores differences inside the
  mask only, and refuses pictures of different sizes.

usage: test_snapshot.py ZARN_SNAPSHOT COMPARE_SNAPSHOTS_PY"""

import os
import subprocess
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zarn_e2e import check, run_main, scratch_dir

SNAPSHOT = os.path.abspath(sys.argv[1])
COMPARE = os.path.abspath(sys.argv[2])
sys.path.insert(0, os.path.dirname(COMPARE))
import compare_snapshots  # noqa: E402


def snapshot(folder, name, *args):
    png = os.path.join(folder, name + ".png")
    rects = os.path.join(folder, name + ".txt")
    subprocess.run([SNAPSHOT, png, *args, "--text-rects", rects], check=True, stdout=subprocess.DEVNULL,
                   timeout=120)
    return png, rects


def compare(a, b, *rect_files):
    options = [arg for path in rect_files for arg in ("--text-rects", path)]
    return subprocess.run([sys.executable, COMPARE, a, b, *options], capture_output=True, text=True, timeout=120)


def test_rectangles_follow_the_scale(folder):
    _, rects1 = snapshot(folder, "scale1", "--preset", "11")
    _, rects2 = snapshot(folder, "scale2", "--preset", "11", "--scale", "2")
    one = compare_snapshots.read_rects(rects1)
    two = compare_snapshots.read_rects(rects2)
    check(len(one) > 0 and len(one) == len(two), f"{len(one)} rectangles at scale 1, {len(two)} at scale 2")
    for (scale, rects, width, height) in ((1, one, 1000, 660), (2, two, 2000, 1320)):
        for x, y, w, h in rects:
            check(0 <= x and 0 <= y and w > 0 and h > 0 and x + w <= width and y + h <= height,
                  f"rectangle {x} {y} {w} {h} outside the {width} x {height} picture at scale {scale}")
    # The same texts at twice the place and height, within the pixel the
    # recorder adds on each side and the glyphs' rounding. (Not the width:
    # the CPU figure is live and may have other digits.)
    for x, y, w, h in one:
        twice = [r for r in two if abs(2 * x - r[0]) <= 4 and abs(2 * y - r[1]) <= 4
                 and abs(2 * (y + h) - (r[1] + r[3])) <= 4]
        check(len(twice) == 1, f"rectangle {x} {y} {w} {h} at scale 1 has {len(twice)} at scale 2")


def test_same_arguments_same_picture_outside_text(folder):
    a, ra = snapshot(folder, "a", "--preset", "5")
    b, rb = snapshot(folder, "b", "--preset", "5")
    same = compare(a, b, ra, rb)
    check(same.returncode == 0 and " 0 differing" in same.stdout, f"two runs of preset 5: {same.stdout}{same.stderr}")
    c, rc = snapshot(folder, "c", "--preset", "6")
    other = compare(a, c, ra, rc)
    check(other.returncode == 1, f"presets 5 and 6 compared equal: {other.stdout}{other.stderr}")


def write_filtered_png(path, width, height, rows, filters):
    """An RGB PNG whose row y is stored with filters[y] (0 to 4)."""
    bpp = 3
    stored = b""
    prior = bytes(width * bpp)
    for row, kind in zip(rows, filters):
        out = bytearray()
        for i, value in enumerate(row):
            a = row[i - bpp] if i >= bpp else 0
            b = prior[i]
            c = prior[i - bpp] if i >= bpp else 0
            p = a + b - c
            paeth = a if abs(p - a) <= abs(p - b) and abs(p - a) <= abs(p - c) else (b if abs(p - b) <= abs(p - c)
                                                                                   else c)
            out.append((value - (0, a, b, (a + b) // 2, paeth)[kind]) & 0xFF)
        stored += bytes([kind]) + bytes(out)
        prior = row
    header = (width).to_bytes(4, "big") + (height).to_bytes(4, "big") + bytes([8, 2, 0, 0, 0])

    def chunk(kind, body):
        return len(body).to_bytes(4, "big") + kind + body + zlib.crc32(kind + body).to_bytes(4, "big")

    with open(path, "wb") as f:
        f.write(compare_snapshots.PNG_SIGNATURE + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(stored))
                + chunk(b"IEND", b""))
    return path


def test_checker(folder):
    width, height = 7, 10
    rows = [bytes((x * 37 + y * 91 + c * 13) % 256 for x in range(width) for c in range(3)) for y in range(height)]
    filters = [y % 5 for y in range(height)]
    picture = write_filtered_png(os.path.join(folder, "filters.png"), width, height, rows, filters)
    w, h, bpp, decoded = compare_snapshots.read_png(picture)
    check((w, h, bpp) == (width, height, 3) and decoded == rows, "the row filters 0 to 4 decode to other pixels")

    # Two pixels changed: (2, 3) inside the rectangle, (5, 8) outside it.
    changed = [bytearray(r) for r in rows]
    changed[3][6] ^= 0x40
    changed[8][15] ^= 0x01
    other = write_filtered_png(os.path.join(folder, "changed.png"), width, height, [bytes(r) for r in changed],
                               [0] * height)
    mask = os.path.join(folder, "mask.txt")
    with open(mask, "w", encoding="utf-8") as f:
        f.write("# x y width height\n1 2 3 3\n")
    result = compare(picture, other, mask)
    check(result.returncode == 1 and result.stdout.startswith(f"{width * height - 9} pixels compared, 9 masked")
          and " 1 differing" in result.stdout, f"one difference outside the mask: {result.stdout}")
    check("(5, 8)" in result.stderr, f"the difference outside the mask is not named: {result.stderr}")
    with open(mask, "a", encoding="utf-8") as f:
        f.write("5 8 1 1\n")
    result = compare(picture, other, mask)
    check(result.returncode == 0 and " 0 differing" in result.stdout, f"both differences masked: {result.stdout}")

    smaller = write_filtered_png(os.path.join(folder, "smaller.png"), width - 1, height, [r[:-3] for r in rows],
                                 [0] * height)
    result = compare(picture, smaller, mask)
    check(result.returncode == 2, f"pictures of different sizes: exit {result.returncode}, {result.stdout}")


def main():
    folder = scratch_dir("snapshot")
    test_rectangles_follow_the_scale(folder)
    test_same_arguments_same_picture_outside_text(folder)
    test_checker(folder)


if __name__ == "__main__":
    run_main(main)
