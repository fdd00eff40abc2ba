#!/usr/bin/env python3
"""Writes a Windows icon file (.ico) holding the given PNG images as they are.

usage: make_ico.py OUT.ico IMAGE.png...
Each image must be square, at most 256 pixels, 32-bit.
"""
import struct
import sys


def png_size(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise SystemExit("not a PNG image")
    width, height = struct.unpack(">II", data[16:24])
    return width, height


def main():
    out, images = sys.argv[1], [open(p, "rb").read() for p in sys.argv[2:]]
    images.sort(key=lambda d: png_size(d)[0])
    offset = 6 + 16 * len(images)
    head = struct.pack("<HHH", 0, 1, len(images))
    entries, body = b"", b""
    for data in images:
        width, height = png_size(data)
        if width != height or width > 256:
            raise SystemExit("icon images must be square and at most 256 pixels")
        entries += struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32, len(data), offset + len(body))
        body += data
    with open(out, "wb") as f:
        f.write(head + entries + body)


main()
