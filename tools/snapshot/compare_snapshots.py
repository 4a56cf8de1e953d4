#!/usr/bin/env python3
# Zarn — lean algorithmic reverb
# Copyright (C) 2026 the Zarn developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""Compares two zarn-snapshot pictures pixel by pixel outside their text.

usage: compare_snapshots.py A.png B.png --text-rects A.txt [--text-rects B.txt ...] [--diff OUT.png]

Text comes from the system's fonts, whose glyphs differ between Linux and
Windows; everything else the editor draws (panels, knobs, arcs, the curve,
the meters, the buttons' shapes) is the same code on the same pixels. Each
--text-rects file is the list zarn-snapshot --text-rects wrote of where it
drew text; the union of the lists is left out. Prints the pixels compared,
masked and differing; exits 1 when any compared pixel differs, 2 on a bad
input. --diff writes a picture of A with the masked pixels dimmed and the
differing ones in red.
"""
import argparse
import struct
import sys
import zlib

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
CHANNELS = {0: 1, 2: 3, 4: 2, 6: 4}  # PNG colour type -> samples per pixel


class BadInput(Exception):
    pass


def read_png(path):
    """(width, height, bytes per pixel, rows of raw bytes) of an 8-bit PNG."""
    with open(path, "rb") as f:
        data = f.read()
    if not data.startswith(PNG_SIGNATURE):
        raise BadInput(f"{path}: not a PNG")
    pos = len(PNG_SIGNATURE)
    header = None
    idat = []
    while pos + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[pos : pos + 8])
        body = data[pos + 8 : pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat.append(body)
        elif kind == b"IEND":
            break
    if header is None:
        raise BadInput(f"{path}: no IHDR")
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in CHANNELS or interlace != 0:
        raise BadInput(f"{path}: only 8-bit, non-interlaced grey, RGB or RGBA pictures are read")
    bpp = CHANNELS[colour]
    raw = zlib.decompress(b"".join(idat))
    stride = width * bpp
    if len(raw) != height * (stride + 1):
        raise BadInput(f"{path}: {len(raw)} bytes of pixels for {width} x {height}")
    rows = []
    prior = bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind = raw[start]
        row = bytearray(raw[start + 1 : start + 1 + stride])
        if kind == 1:  # Sub
            for i in range(bpp, stride):
                row[i] = (row[i] + row[i - bpp]) & 0xFF
        elif kind == 2:  # Up
            row = bytearray((a + b) & 0xFF for a, b in zip(row, prior))
        elif kind == 3:  # Average
            for i in range(stride):
                left = row[i - bpp] if i >= bpp else 0
                row[i] = (row[i] + ((left + prior[i]) >> 1)) & 0xFF
        elif kind == 4:  # Paeth
            for i in range(stride):
                a = row[i - bpp] if i >= bpp else 0
                b = prior[i]
                c = prior[i - bpp] if i >= bpp else 0
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                predictor = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                row[i] = (row[i] + predictor) & 0xFF
        elif kind != 0:
            raise BadInput(f"{path}: unknown row filter {kind}")
        rows.append(bytes(row))
        prior = row
    return width, height, bpp, rows


def read_rects(path):
    rects = []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            fields = line.split()
            if len(fields) != 4:
                raise BadInput(f"{path}:{number}: expected x y width height")
            x, y, w, h = (int(v) for v in fields)
            if w < 0 or h < 0:
                raise BadInput(f"{path}:{number}: negative size")
            rects.append((x, y, w, h))
    return rects


def write_png(path, width, height, rows):
    """An 8-bit RGB PNG of rows of width * 3 bytes."""
    raw = b"".join(b"\x00" + bytes(r) for r in rows)

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(PNG_SIGNATURE + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def compare(a, b, rects, diff_path=None):
    width, height, bpp, rows_a = a
    width_b, height_b, bpp_b, rows_b = b
    if (width, height, bpp) != (width_b, height_b, bpp_b):
        raise BadInput(f"the pictures differ in size or format: {width} x {height} x {bpp} and "
                       f"{width_b} x {height_b} x {bpp_b}")
    # The mask, one row of flags per pixel row.
    mask = [bytearray(width) for _ in range(height)]
    for x, y, w, h in rects:
        x0, x1 = max(x, 0), min(x + w, width)
        for row in mask[max(y, 0) : min(y + h, height)]:
            if x1 > x0:
                row[x0:x1] = b"\x01" * (x1 - x0)
    masked = sum(sum(row) for row in mask)
    differing = []
    for y in range(height):
        ra, rb = rows_a[y], rows_b[y]
        if ra == rb:
            continue
        m = mask[y]
        for x in range(width):
            i = x * bpp
            if not m[x] and ra[i : i + bpp] != rb[i : i + bpp]:
                differing.append((x, y))
    if diff_path:
        out = []
        for y in range(height):
            row = bytearray()
            for x in range(width):
                px = rows_a[y][x * bpp : x * bpp + bpp]
                rgb = px[:3] if bpp >= 3 else px[:1] * 3
                row += bytes(v // 4 for v in rgb) if mask[y][x] else rgb
            out.append(row)
        for x, y in differing:
            out[y][x * 3 : x * 3 + 3] = b"\xff\x00\x00"
        write_png(diff_path, width, height, out)
    return width * height - masked, masked, differing


def main():
    parser = argparse.ArgumentParser(description="Compares two zarn-snapshot pictures outside their text.")
    parser.add_argument("a")
    parser.add_argument("b")
    parser.add_argument("--text-rects", action="append", default=[], required=True)
    parser.add_argument("--diff")
    args = parser.parse_args()
    try:
        rects = [r for path in args.text_rects for r in read_rects(path)]
        compared, masked, differing = compare(read_png(args.a), read_png(args.b), rects, args.diff)
    except (OSError, BadInput, zlib.error) as e:
        print(f"compare_snapshots: {e}", file=sys.stderr)
        return 2
    print(f"{compared} pixels compared, {masked} masked (text, {len(rects)} rectangles), {len(differing)} differing")
    if differing:
        xs = [x for x, _ in differing]
        ys = [y for _, y in differing]
        print(f"compare_snapshots: differing pixels within x {min(xs)}..{max(xs)}, y {min(ys)}..{max(ys)}; first: "
              + ", ".join(f"({x}, {y})" for x, y in differing[:8]), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
