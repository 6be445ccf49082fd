#!/usr/bin/env python3
"""Draws the program icon: snowy peaks over a green valley with a river, at the usual icon sizes."""
import sys

from PIL import Image, ImageDraw

SIZES = [16, 24, 32, 48, 64, 128, 256]
SUPERSAMPLE = 4


def draw(size):
    n = size * SUPERSAMPLE
    img = Image.new("RGBA", (n, n), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    r = n // 8
    d.rounded_rectangle([0, 0, n - 1, n - 1], radius=r, fill=(70, 130, 200, 255))
    # Sky fading towards the horizon.
    for y in range(n // 2):
        t = y / (n / 2)
        c = (int(70 + 110 * t), int(130 + 90 * t), int(200 + 45 * t), 255)
        d.line([(0, y), (n - 1, y)], fill=c)
    mask = Image.new("L", (n, n), 0)
    ImageDraw.Draw(mask).rounded_rectangle([0, 0, n - 1, n - 1], radius=r, fill=255)

    def pt(x, y):
        return (x * n, y * n)

    d.polygon([pt(0, 0.62), pt(0.28, 0.22), pt(0.52, 0.55), pt(0.7, 0.3), pt(1, 0.62), pt(1, 1), pt(0, 1)],
              fill=(92, 96, 112, 255))
    d.polygon([pt(0.21, 0.32), pt(0.28, 0.22), pt(0.35, 0.32), pt(0.3, 0.3), pt(0.26, 0.34)], fill=(245, 248, 252, 255))
    d.polygon([pt(0.64, 0.38), pt(0.7, 0.3), pt(0.77, 0.39), pt(0.72, 0.37), pt(0.68, 0.4)], fill=(245, 248, 252, 255))
    d.polygon([pt(0, 0.7), pt(0.35, 0.58), pt(0.65, 0.64), pt(1, 0.56), pt(1, 1), pt(0, 1)], fill=(64, 140, 62, 255))
    d.polygon([pt(0.42, 1), pt(0.5, 0.78), pt(0.62, 0.62), pt(0.66, 0.63), pt(0.6, 0.8), pt(0.62, 1)],
              fill=(80, 160, 225, 255))
    for cx, base, h in [(0.14, 0.9, 0.26), (0.25, 0.86, 0.2), (0.82, 0.9, 0.28), (0.92, 0.84, 0.2)]:
        w = h * 0.38
        d.polygon([pt(cx, base - h), pt(cx - w, base), pt(cx + w, base)], fill=(24, 80, 40, 255))
    img.putalpha(Image.composite(img.getchannel("A"), Image.new("L", (n, n), 0), mask))
    return img.resize((size, size), Image.LANCZOS)


def main():
    images = [draw(s) for s in SIZES]
    images[-1].save(sys.argv[1], format="ICO", sizes=[(s, s) for s in SIZES], append_images=images[:-1])


if __name__ == "__main__":
    main()
