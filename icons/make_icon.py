#!/usr/bin/env python3
"""Draws the application icon (morvane.png, 256 x 256): a rounded violet tile with white capture corners
around a lens. Run it again after changing the drawing; the PNG is committed."""
import struct
import zlib

SIZE = 256
SAMPLES = 4  # per axis, for smooth edges


def inside_rounded_rect(x, y, x0, y0, x1, y1, r):
    if x < x0 or x > x1 or y < y0 or y > y1:
        return False
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def in_corners(x, y):
    # Four L-shaped brackets, 22 px thick, 62 px long, inset 52 px.
    inset, length, thick = 52, 62, 22
    lo, hi = inset, SIZE - inset
    for ex, ey, dx, dy in ((lo, lo, 1, 1), (hi, lo, -1, 1), (lo, hi, 1, -1), (hi, hi, -1, -1)):
        # horizontal arm
        xs = sorted((ex, ex + dx * length))
        ys = sorted((ey, ey + dy * thick))
        if xs[0] <= x <= xs[1] and ys[0] <= y <= ys[1]:
            return True
        xs = sorted((ex, ex + dx * thick))
        ys = sorted((ey, ey + dy * length))
        if xs[0] <= x <= xs[1] and ys[0] <= y <= ys[1]:
            return True
    return False


def in_lens(x, y):
    c = SIZE / 2
    d2 = (x - c) ** 2 + (y - c) ** 2
    return 30 ** 2 <= d2 <= 44 ** 2 or d2 <= 14 ** 2


def colour(x, y):
    """RGBA of one sample point."""
    if not inside_rounded_rect(x, y, 8, 8, SIZE - 8, SIZE - 8, 56):
        return (0, 0, 0, 0)
    if in_corners(x, y) or in_lens(x, y):
        return (255, 255, 255, 255)
    t = (x + y) / (2 * SIZE)  # diagonal gradient
    top, bottom = (91, 108, 255), (139, 61, 255)
    return tuple(round(a + (b - a) * t) for a, b in zip(top, bottom)) + (255,)


def render():
    rows = []
    for py in range(SIZE):
        row = bytearray([0])  # filter type: none
        for px in range(SIZE):
            acc = [0, 0, 0, 0]
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    r, g, b, a = colour(px + (sx + 0.5) / SAMPLES, py + (sy + 0.5) / SAMPLES)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            n = SAMPLES * SAMPLES
            alpha = acc[3] / n
            if acc[3]:
                row += bytes([round(acc[0] / acc[3]), round(acc[1] / acc[3]), round(acc[2] / acc[3]), round(alpha)])
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return b"".join(rows)


def png(width, height, raw):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


if __name__ == "__main__":
    with open("morvane.png", "wb") as f:
        f.write(png(SIZE, SIZE, render()))
