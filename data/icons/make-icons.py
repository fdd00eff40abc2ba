#!/usr/bin/env python3
"""Draws the app icon (hicolor PNGs and the SVG) from one shape list.

The mark: three bars of falling length, like the largest folders of a scan,
in ink on the page's accent colour. Run it after changing the shapes; the
outputs are committed.
"""
import os
import struct
import zlib

ACCENT = (0xFC, 0x6B, 0x33)  # oklch(70% 0.19 40), the page's accent
INK = (0x14, 0x11, 0x0F)  # oklch(18% 0.006 60), the page's ink
PAPER = (0xF5, 0xF1, 0xEA)  # oklch(96% 0.011 85), the page's paper

# Rounded rectangles on a 256-unit square: (x, y, width, height, radius, colour).
SHAPES = [
    (8, 8, 240, 240, 52, ACCENT),
    (56, 66, 144, 30, 15, INK),
    (56, 113, 106, 30, 15, INK),
    (56, 160, 64, 30, 15, PAPER),
]
SIZES = [16, 24, 32, 48, 64, 128, 256]
SUPERSAMPLE = 4


def inside(px, py, shape):
    x, y, w, h, r, _ = shape
    if px < x or py < y or px > x + w or py > y + h:
        return False
    cx = min(max(px, x + r), x + w - r)
    cy = min(max(py, y + r), y + h - r)
    return (px - cx) ** 2 + (py - cy) ** 2 <= r * r


def render(size):
    rows = []
    n = SUPERSAMPLE
    scale = 256.0 / (size * n)
    for row in range(size):
        line = bytearray([0])  # PNG filter: none
        for col in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(n):
                for sx in range(n):
                    px = (col * n + sx + 0.5) * scale
                    py = (row * n + sy + 0.5) * scale
                    colour = None
                    for shape in SHAPES:
                        if inside(px, py, shape):
                            colour = shape[5]
                    if colour:
                        acc[0] += colour[0]
                        acc[1] += colour[1]
                        acc[2] += colour[2]
                        acc[3] += 1
            cover = acc[3]
            if cover:
                line += bytes([round(acc[0] / cover), round(acc[1] / cover), round(acc[2] / cover),
                               round(255 * cover / (n * n))])
            else:
                line += bytes(4)
        rows.append(bytes(line))
    return png(size, size, b"".join(rows))


def png(width, height, raw):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) +
            chunk(b"IEND", b""))


def svg():
    parts = ['<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 256 256">']
    for x, y, w, h, r, c in SHAPES:
        parts.append('  <rect x="%d" y="%d" width="%d" height="%d" rx="%d" fill="#%02x%02x%02x"/>' %
                     (x, y, w, h, r, *c))
    parts.append("</svg>\n")
    return "\n".join(parts)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    for size in SIZES:
        folder = os.path.join(here, "hicolor", "%dx%d" % (size, size), "apps")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "pellarund.png"), "wb") as out:
            out.write(render(size))
    folder = os.path.join(here, "hicolor", "scalable", "apps")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "pellarund.svg"), "w") as out:
        out.write(svg())


if __name__ == "__main__":
    main()
