#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Draws the Kestor icon and writes every icon file the program ships.

A bold "K" on a rounded, rust-coloured tile, drawn from signed distance
functions so that every size gets anti-aliased edges of its own instead of
being scaled down from one large bitmap.

Writes (relative to the repository root):
  icons/32x32.png, icons/128x128.png, icons/128x128@2x.png (256x256),
  icons/icon.ico   six PNG images: 32, 16, 24, 48, 64, 256 (in that order),
  icons/icon.icns  PNG-based entries from 16 to 512 pixels,
  manifest/default_icon_data.inc  the 32x32 RGBA bytes for the window icon.

The output is deterministic, so running it again leaves the files unchanged.
Standard library only: python3 tools/make_icons.py
"""

import math
import struct
import sys
import zlib
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent

# Drawing, in a unit square with y growing downwards.
TILE_MARGIN = 1 / 16  # whole pixels at 16, 32, 64 and 256
TILE_RADIUS = 0.2
TILE_TOP = (0xE8, 0x83, 0x3A)
TILE_BOTTOM = (0xB8, 0x4A, 0x1C)
GLYPH = (0xFF, 0xF8, 0xEE)

STEM_LEFT, STEM_RIGHT = 0.25, 0.40
GLYPH_TOP, GLYPH_BOTTOM = 0.22, 0.78
ARM_HALF_WIDTH = 0.08


def sub(a, b):
    return (a[0] - b[0], a[1] - b[1])


def dot(a, b):
    return a[0] * b[0] + a[1] * b[1]


def cross(a, b):
    return a[0] * b[1] - a[1] * b[0]


def line_intersection(p, d, q, e):
    """Point where p + t*d meets q + s*e."""
    t = cross(sub(q, p), e) / cross(d, e)
    return (p[0] + t * d[0], p[1] + t * d[1])


class ConvexPolygon:
    """Signed distance to a convex polygon (negative inside)."""

    def __init__(self, points):
        # Orient clockwise on screen (y down) so that every edge normal
        # computed below points outwards.
        area = sum(cross(points[i], points[(i + 1) % len(points)]) for i in range(len(points)))
        if area < 0:
            points = list(reversed(points))
        self.edges = []
        for i, a in enumerate(points):
            b = points[(i + 1) % len(points)]
            d = sub(b, a)
            length = math.hypot(*d)
            normal = (d[1] / length, -d[0] / length)
            self.edges.append((a, d, length * length, normal))
        for a, _, _, normal in self.edges:
            for p in points:
                if dot(sub(p, a), normal) > 1e-9:
                    raise ValueError("polygon is not convex")

    def distance(self, p):
        inside = -math.inf
        outside = math.inf
        for a, d, length2, normal in self.edges:
            ap = sub(p, a)
            inside = max(inside, dot(ap, normal))
            t = min(1.0, max(0.0, dot(ap, d) / length2))
            outside = min(outside, math.hypot(ap[0] - t * d[0], ap[1] - t * d[1]))
        return inside if inside <= 0 else outside


def stroke(start, end, half_width, start_cut, end_cut):
    """A straight stroke from start to end, its ends cut along the given
    lines (each a point and a direction)."""
    d = sub(end, start)
    length = math.hypot(*d)
    n = (-d[1] / length * half_width, d[0] / length * half_width)
    left = (start[0] + n[0], start[1] + n[1])
    right = (start[0] - n[0], start[1] - n[1])
    return ConvexPolygon(
        [
            line_intersection(left, d, *start_cut),
            line_intersection(left, d, *end_cut),
            line_intersection(right, d, *end_cut),
            line_intersection(right, d, *start_cut),
        ]
    )


def make_glyph():
    top = ((0.0, GLYPH_TOP), (1.0, 0.0))
    bottom = ((0.0, GLYPH_BOTTOM), (1.0, 0.0))
    # Just inside the stem, so that the joint has no seam.
    inside_stem = ((STEM_RIGHT - 0.01, 0.0), (0.0, 1.0))
    stem = ConvexPolygon(
        [
            (STEM_LEFT, GLYPH_TOP),
            (STEM_RIGHT, GLYPH_TOP),
            (STEM_RIGHT, GLYPH_BOTTOM),
            (STEM_LEFT, GLYPH_BOTTOM),
        ]
    )
    arm_top = (0.64, GLYPH_TOP)
    arm_join = (STEM_RIGHT, 0.585)
    arm = stroke(arm_join, arm_top, ARM_HALF_WIDTH, inside_stem, top)
    # The leg branches off the middle of the arm; its upper end is cut square
    # to its own direction, which keeps it inside the arm.
    leg_start = (0.47, 0.47)
    leg_end = (0.655, GLYPH_BOTTOM)
    leg_dir = sub(leg_end, leg_start)
    leg = stroke(leg_start, leg_end, ARM_HALF_WIDTH, (leg_start, (-leg_dir[1], leg_dir[0])), bottom)
    return [stem, arm, leg]


def rounded_square_distance(p):
    centre = 0.5
    half = 0.5 - TILE_MARGIN - TILE_RADIUS
    qx = abs(p[0] - centre) - half
    qy = abs(p[1] - centre) - half
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - TILE_RADIUS


def coverage(distance, size):
    # One pixel is 1/size units wide: a linear ramp across it.
    return min(1.0, max(0.0, 0.5 - distance * size))


def render(size, glyph):
    """Returns size*size*4 bytes of straight-alpha RGBA, rows top to bottom."""
    out = bytearray(size * size * 4)
    for y in range(size):
        py = (y + 0.5) / size
        g = min(1.0, max(0.0, (py - TILE_MARGIN) / (1 - 2 * TILE_MARGIN)))
        tile = [TILE_TOP[c] + (TILE_BOTTOM[c] - TILE_TOP[c]) * g for c in range(3)]
        for x in range(size):
            p = ((x + 0.5) / size, py)
            tile_alpha = coverage(rounded_square_distance(p), size)
            if tile_alpha == 0.0:
                continue
            glyph_alpha = coverage(min(shape.distance(p) for shape in glyph), size)
            glyph_alpha = min(glyph_alpha, tile_alpha)
            # Glyph over tile, premultiplied, then back to straight alpha.
            alpha = glyph_alpha + tile_alpha * (1 - glyph_alpha)
            i = (y * size + x) * 4
            for c in range(3):
                premultiplied = GLYPH[c] * glyph_alpha + tile[c] * tile_alpha * (1 - glyph_alpha)
                out[i + c] = min(255, round(premultiplied / alpha))
            out[i + 3] = round(alpha * 255)
    return bytes(out)


def png(size, rgba):
    """An 8-bit RGBA PNG (colour type 6, no interlace)."""

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    stride = size * 4
    raw = b"".join(b"\x00" + rgba[y * stride : (y + 1) * stride] for y in range(size))
    return (
        b"\x89PNG\r\n\x1a\n"
        + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
        + chunk(b"IDAT", zlib.compress(raw, 9))
        + chunk(b"IEND", b"")
    )


def ico(images):
    """An icon file whose images are stored as PNG, in the order given."""
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    directory = b""
    for size, data in images:
        dimension = 0 if size == 256 else size  # 256 does not fit in a byte
        directory += struct.pack("<BBBBHHII", dimension, dimension, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return header + directory + b"".join(data for _, data in images)


def icns(entries):
    body = b"".join(kind + struct.pack(">I", 8 + len(data)) + data for kind, data in entries)
    return b"icns" + struct.pack(">I", 8 + len(body)) + body


def c_initialiser(data):
    lines = [
        "// Generated by tools/make_icons.py: the 32x32 icon as RGBA bytes, rows top to",
        "// bottom. Do not edit; run `python3 tools/make_icons.py` instead.",
    ]
    for i in range(0, len(data), 16):
        lines.append(", ".join(f"0x{b:02x}" for b in data[i : i + 16]) + ",")
    return "\n".join(lines) + "\n"


def write(path, data):
    path = ROOT / path
    path.parent.mkdir(parents=True, exist_ok=True)
    if isinstance(data, str):
        data = data.encode("ascii")
    if path.exists() and path.read_bytes() == data:
        return
    path.write_bytes(data)
    print(f"wrote {path.relative_to(ROOT)}")


def main():
    glyph = make_glyph()
    pixels = {size: render(size, glyph) for size in (16, 24, 32, 48, 64, 128, 256, 512)}
    encoded = {size: png(size, data) for size, data in pixels.items()}

    write("icons/32x32.png", encoded[32])
    write("icons/128x128.png", encoded[128])
    write("icons/128x128@2x.png", encoded[256])
    # The 32x32 image comes first: the window shell and the task bar take
    # the first image of the group when they do not ask for a size.
    write("icons/icon.ico", ico([(s, encoded[s]) for s in (32, 16, 24, 48, 64, 256)]))
    write(
        "icons/icon.icns",
        icns(
            [
                (b"icp4", encoded[16]),
                (b"icp5", encoded[32]),
                (b"ic11", encoded[32]),  # 16 at 2x
                (b"icp6", encoded[64]),
                (b"ic12", encoded[64]),  # 32 at 2x
                (b"ic07", encoded[128]),
                (b"ic13", encoded[256]),  # 128 at 2x
                (b"ic08", encoded[256]),
                (b"ic14", encoded[512]),  # 256 at 2x
                (b"ic09", encoded[512]),
            ]
        ),
    )
    write("manifest/default_icon_data.inc", c_initialiser(pixels[32]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
