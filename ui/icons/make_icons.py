#!/usr/bin/env python3
"""Draws the program icon, corvata-32.png and corvata-16.png, beside this script.

A sheet of paper going into a folder along a green arrow: a file brought up to date in a
target tree. The shapes are laid out on a 32 x 32 grid and painted with 8 x 8 samples per
pixel, so the 16 x 16 picture is the same drawing at half the size. Only the standard library
is used; run it again after changing the drawing and commit the pictures.
"""
import os
import struct
import zlib

SAMPLES = 8


def polygon(points):
    def inside(x, y):
        hit = False
        j = len(points) - 1
        for i, (xi, yi) in enumerate(points):
            xj, yj = points[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                hit = not hit
            j = i
        return hit
    return inside


def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x < x1 and y0 <= y < y1


def outline(shape, width):
    """The band of a shape within width of its edge, inside it."""
    def inside(x, y):
        if not shape(x, y):
            return False
        return not all(shape(x + dx, y + dy)
                       for dx in (-width, 0, width) for dy in (-width, 0, width))
    return inside


# (shape, (r, g, b)), painted in this order over a transparent ground.
sheet = polygon([(3, 2), (13, 2), (18, 7), (18, 21), (3, 21)])
corner = polygon([(13, 2), (18, 7), (13, 7)])
folder_back = polygon([(12, 11), (19, 11), (21, 13), (30, 13), (30, 29), (12, 29)])
folder_front = polygon([(11, 17), (31, 17), (30, 29), (12, 29)])
arrow = polygon([(4, 21), (14, 21), (14, 17), (22, 23.5), (14, 30), (14, 26), (4, 26)])

LAYERS = [
    (folder_back, (196, 140, 24)),
    (outline(folder_back, 1), (120, 82, 10)),
    (sheet, (250, 250, 250)),
    (outline(sheet, 1), (90, 90, 90)),
    (corner, (210, 210, 210)),
    (outline(corner, 0.8), (90, 90, 90)),
    (rect(6, 8, 12, 9), (150, 150, 150)),
    (rect(6, 11, 15, 12), (150, 150, 150)),
    (rect(6, 14, 15, 15), (150, 150, 150)),
    (folder_front, (244, 197, 66)),
    (outline(folder_front, 1), (150, 104, 16)),
    (arrow, (46, 158, 72)),
    (outline(arrow, 1), (20, 92, 38)),
]


def render(size):
    scale = 32 / size
    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            r = g = b = a = 0.0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = (px + (sx + 0.5) / SAMPLES) * scale
                    y = (py + (sy + 0.5) / SAMPLES) * scale
                    colour = None
                    for shape, rgb in LAYERS:
                        if shape(x, y):
                            colour = rgb
                    if colour:
                        r += colour[0]
                        g += colour[1]
                        b += colour[2]
                        a += 1
            n = SAMPLES * SAMPLES
            if a:
                row += bytes((round(r / a), round(g / a), round(b / a), round(255 * a / n)))
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return rows


def png(rows, size):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    raw = b"".join(b"\0" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    for size in (32, 16):
        with open(os.path.join(here, "corvata-%d.png" % size), "wb") as out:
            out.write(png(render(size), size))


if __name__ == "__main__":
    main()
