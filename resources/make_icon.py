#!/usr/bin/env python3
"""Draws Baulotse's program icon and writes resources/baulotse.ico.

The mark is a pilot's compass: a rounded blue tile, a light ring with four ticks, and a
four-pointed needle whose north point is orange. Each size is drawn on its own with 4x4
supersampling, so small sizes stay crisp. The .ico holds 32-bit RGBA PNG images of 256,
64, 48, 32 and 16 pixels. Standard library only; the output is the same on every run:

    python3 resources/make_icon.py            # writes resources/baulotse.ico
    python3 resources/make_icon.py OUT.ico
"""

import math
import struct
import sys
import zlib
from pathlib import Path

SIZES = (256, 64, 48, 32, 16)
SAMPLES = 4  # per axis

TILE_TOP = (0x1F, 0x5F, 0xA8)
TILE_BOTTOM = (0x12, 0x3A, 0x6B)
RING = (0xF4, 0xF1, 0xE8)
NORTH = (0xF2, 0x8C, 0x28)
NORTH_SHADE = (0xD0, 0x6A, 0x12)
NEEDLE = (0xF4, 0xF1, 0xE8)
NEEDLE_SHADE = (0xC9, 0xD3, 0xE0)
HUB = (0x12, 0x3A, 0x6B)


def rounded_square(x, y, half, radius):
    """True inside a square of half-width `half` centred at 0 with rounded corners."""
    qx, qy = abs(x) - (half - radius), abs(y) - (half - radius)
    if qx <= 0 or qy <= 0:
        return abs(x) <= half and abs(y) <= half
    return qx * qx + qy * qy <= radius * radius


def in_triangle(px, py, a, b, c):
    def side(p1, p2):
        return (p2[0] - p1[0]) * (py - p1[1]) - (p2[1] - p1[1]) * (px - p1[0])

    d1, d2, d3 = side(a, b), side(b, c), side(c, a)
    has_neg = d1 < 0 or d2 < 0 or d3 < 0
    has_pos = d1 > 0 or d2 > 0 or d3 > 0
    return not (has_neg and has_pos)


def needle_triangles(size):
    """The compass needle as triangles with their colours: each point is two halves, one
    lit and one shaded. Small sizes show only the north-south needle."""
    long_r = 0.34 if size > 24 else 0.36
    short_r = 0.24 if size > 24 else 0.0
    inner = 0.075 if size > 24 else 0.09
    tris = []
    # North (up), east, south, west; y grows downwards.
    for k, (dx, dy) in enumerate(((0, -1), (1, 0), (0, 1), (-1, 0))):
        r = long_r if k in (0, 2) else short_r
        if r == 0.0:
            continue
        tip = (dx * r, dy * r)
        nx, ny = -dy, dx  # across the point
        lit, dark = (NORTH, NORTH_SHADE) if k == 0 else (NEEDLE, NEEDLE_SHADE)
        tris.append(((tip, (nx * inner, ny * inner), (0.0, 0.0)), lit))
        tris.append(((tip, (-nx * inner, -ny * inner), (0.0, 0.0)), dark))
    return tris


def shade(size, x, y):
    """Colour and coverage (RGBA, straight alpha) of one sample; x, y in [-0.5, 0.5]."""
    if not rounded_square(x, y, 0.47, 0.11 if size > 24 else 0.08):
        return None
    t = (y + 0.5)
    colour = tuple(TILE_TOP[i] + (TILE_BOTTOM[i] - TILE_TOP[i]) * t for i in range(3))
    r = math.hypot(x, y)
    ring_outer = 0.40 if size > 24 else 0.42
    ring_width = 0.035 if size > 48 else (0.05 if size > 24 else 0.07)
    if ring_outer - ring_width <= r <= ring_outer:
        colour = RING
    # Ticks at the four diagonals, only where there is room for them.
    if size >= 48:
        for ang in (45, 135, 225, 315):
            a = math.radians(ang)
            ux, uy = math.cos(a), math.sin(a)
            along = x * ux + y * uy
            across = abs(-x * uy + y * ux)
            if ring_outer - 0.10 <= along <= ring_outer - ring_width and across <= 0.012 + 0.6 / size:
                colour = RING
    for tri, c in needle_triangles(size):
        if in_triangle(x, y, *tri):
            colour = c
            break
    if size > 24 and r <= 0.035:
        colour = HUB
    return colour


def render(size):
    rows = []
    n = SAMPLES
    for py in range(size):
        row = bytearray()
        for px in range(size):
            acc = [0.0, 0.0, 0.0]
            hits = 0
            for sy in range(n):
                for sx in range(n):
                    x = (px + (sx + 0.5) / n) / size - 0.5
                    y = (py + (sy + 0.5) / n) / size - 0.5
                    c = shade(size, x, y)
                    if c is not None:
                        hits += 1
                        for i in range(3):
                            acc[i] += c[i]
            if hits:
                row += bytes(int(round(acc[i] / hits)) for i in range(3))
                row.append(int(round(255 * hits / (n * n))))
            else:
                row += b"\0\0\0\0"
        rows.append(bytes(row))
    return rows


def png(size, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\0" + r for r in rows)  # filter type 0 on every line
    ihdr = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def ico(images):
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries, blobs = b"", b""
    for size, data in images:
        dim = 0 if size >= 256 else size
        # Planes 1 and 32 bits per pixel: windres copies these into the icon group.
        entries += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        blobs += data
        offset += len(data)
    return header + entries + blobs


def main():
    out = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).with_name("baulotse.ico")
    images = [(s, png(s, render(s))) for s in SIZES]
    out.write_bytes(ico(images))
    print(f"{out}: {', '.join(f'{s}px {len(d)} bytes' for s, d in images)}")


if __name__ == "__main__":
    main()
