#!/usr/bin/env python3
"""Writes the Windows demo's icon: make_icon.py OUTPUT.ico

A white "T" on black, as the demo draws its line, at 16, 32 and 48 pixels, each drawn on a
grid of 16 cells so that every size is sharp. 32-bit images (BGRA with an AND mask), which
Windows has read since XP. The same bytes every time.
"""

import struct
import sys

# The letter on the 16 x 16 grid: rows of the cells that are white.
GLYPH = [
    "................",
    "................",
    "..############..",
    "..############..",
    "..############..",
    "......####......",
    "......####......",
    "......####......",
    "......####......",
    "......####......",
    "......####......",
    "......####......",
    "......####......",
    "......####......",
    "................",
    "................",
]
SIZES = (16, 32, 48)
WHITE = (255, 255, 255, 255)
BACKGROUND = (0, 0, 0, 255)


def image(size):
    """The BITMAPINFOHEADER, the pixels bottom-up in BGRA, and the AND mask (all opaque)."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    for y in reversed(range(size)):
        for x in range(size):
            lit = GLYPH[y * 16 // size][x * 16 // size] == "#"
            r, g, b, a = WHITE if lit else BACKGROUND
            pixels += bytes((b, g, r, a))
    mask_row = ((size + 31) // 32) * 4
    return header + bytes(pixels) + bytes(mask_row * size)


def main():
    images = [image(size) for size in SIZES]
    out = bytearray(struct.pack("<HHH", 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for size, data in zip(SIZES, images):
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    for data in images:
        out += data
    with open(sys.argv[1], "wb") as icon:
        icon.write(out)


if __name__ == "__main__":
    main()
