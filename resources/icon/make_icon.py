#!/usr/bin/env python3
"""Draws the program icon, an envelope with a gold stamp, as RGBA PNG files.

Run it from this folder: python3 make_icon.py
It writes velmora-<size>.png for every size the icon carries. Only the standard library is
used; every pixel is the average of 4 x 4 samples, so the edges are smooth at any size.
"""
import struct
import zlib

SIZES = (256, 128, 64, 48, 32, 24, 16)
SUB = 4

PAPER = (255, 248, 231)
INK = (80, 80, 80)
GOLD = (255, 215, 0)
GOLD_EDGE = (184, 134, 11)

LEFT, RIGHT, TOP, BOTTOM, RADIUS = 0.06, 0.94, 0.20, 0.82, 0.05
TIP = (0.5, 0.56)
STAMP = (0.67, 0.28, 0.86, 0.47)


def inside_rounded(x, y, l, t, r, b, rad):
    if x < l or x > r or y < t or y > b:
        return False
    cx = min(max(x, l + rad), r - rad)
    cy = min(max(y, t + rad), b - rad)
    return (x - cx) ** 2 + (y - cy) ** 2 <= rad * rad


def dist_to_segment(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    k = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    qx, qy = ax + k * dx, ay + k * dy
    return ((px - qx) ** 2 + (py - qy) ** 2) ** 0.5


def sample(x, y, line):
    """Colour of one sample point, or None where the icon is transparent."""
    if not inside_rounded(x, y, LEFT, TOP, RIGHT, BOTTOM, RADIUS):
        return None
    # The outline: the body's edge band.
    if not inside_rounded(x, y, LEFT + line, TOP + line, RIGHT - line, BOTTOM - line, max(RADIUS - line, 0.0)):
        return INK
    sl, st, sr, sb = STAMP
    if sl <= x <= sr and st <= y <= sb:
        edge = line * 0.8
        if x < sl + edge or x > sr - edge or y < st + edge or y > sb - edge:
            return GOLD_EDGE
        return GOLD
    # The flap: two lines from the upper corners down to the tip.
    half = line * 0.45
    if (dist_to_segment(x, y, LEFT, TOP, TIP[0], TIP[1]) <= half
            or dist_to_segment(x, y, RIGHT, TOP, TIP[0], TIP[1]) <= half):
        return INK
    return PAPER


def render(size):
    # Lines at least one pixel wide, so the small sizes keep their outline.
    line = max(0.035, 1.0 / size)
    rows = []
    for py in range(size):
        row = bytearray([0])  # filter type "none"
        for px in range(size):
            r = g = b = a = 0
            for sy in range(SUB):
                for sx in range(SUB):
                    c = sample((px + (sx + 0.5) / SUB) / size, (py + (sy + 0.5) / SUB) / size, line)
                    if c is not None:
                        r += c[0]
                        g += c[1]
                        b += c[2]
                        a += 1
            n = SUB * SUB
            if a:
                row += bytes((r // a, g // a, b // a, (255 * a + n // 2) // n))
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return rows


def png(size, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b""))


if __name__ == "__main__":
    for s in SIZES:
        with open("velmora-%d.png" % s, "wb") as f:
            f.write(png(s, render(s)))
