#!/usr/bin/env python3
"""Draws the loading-screen picture: a mountain valley at dusk with the product name, 1024 x 512,
fading into the black of the loading screen at its edges. Shown 1:1 on a 1920 x 1080 screen it sits
in the middle, above the progress bar and its percentage.

usage: make_loading_picture.py <font dir> <out.jpg>
"""
import math
import os
import sys

from PIL import Image, ImageChops, ImageDraw, ImageFilter, ImageFont

WIDTH, HEIGHT = 1024, 512
SS = 2  # drawn at twice the size and reduced, for smooth edges


def lerp(a, b, t):
    return tuple(int(round(x + (y - x) * t)) for x, y in zip(a, b))


def ridge(width, base, amplitude, waves, seed):
    """A deterministic mountain outline: a sum of sines, as (x, y) points."""
    pts = []
    for x in range(0, width + 1, 4):
        u = x / width
        y = base
        for i, (freq, amp) in enumerate(waves):
            y -= amplitude * amp * (0.5 + 0.5 * math.sin(2 * math.pi * freq * u + seed * (i + 1.7)))
        pts.append((x, y))
    return pts


def draw_scene():
    w, h = WIDTH * SS, HEIGHT * SS
    img = Image.new("RGB", (w, h))
    d = ImageDraw.Draw(img)
    # Evening sky: deep blue at the top to a warm glow at the horizon.
    top, mid, low = (14, 24, 58), (52, 86, 150), (236, 170, 110)
    horizon = int(h * 0.62)
    for y in range(horizon):
        t = y / horizon
        c = lerp(top, mid, t / 0.6) if t < 0.6 else lerp(mid, low, (t - 0.6) / 0.4)
        d.line([(0, y), (w, y)], fill=c)
    # Three mountain ranges, far to near, each darker and with snow on the far ones.
    ranges = [
        (h * 0.58, h * 0.30, [(1.3, 0.6), (3.1, 0.3), (7.3, 0.1)], 0.4, (98, 112, 150), True),
        (h * 0.66, h * 0.26, [(1.9, 0.5), (4.3, 0.35), (9.1, 0.15)], 2.1, (62, 76, 108), True),
        (h * 0.78, h * 0.18, [(2.6, 0.6), (5.7, 0.3), (11.0, 0.1)], 4.4, (34, 52, 58), False),
    ]
    for base, amp, waves, seed, colour, snow in ranges:
        pts = ridge(w, base, amp, waves, seed)
        d.polygon(pts + [(w, h), (0, h)], fill=colour)
        if snow:
            peak = min(y for _, y in pts)
            limit = peak + amp * 0.22
            for (x0, y0), (x1, y1) in zip(pts, pts[1:]):
                if y0 < limit and y1 < limit:
                    d.polygon([(x0, y0), (x1, y1), (x1, limit + (limit - y1) * 0.2), (x0, limit + (limit - y0) * 0.2)],
                              fill=lerp(colour, (235, 238, 245), 0.8))
    # Meadow and the river winding towards the viewer.
    meadow = ridge(w, h * 0.84, h * 0.05, [(1.1, 0.7), (3.3, 0.3)], 6.0)
    d.polygon(meadow + [(w, h), (0, h)], fill=(38, 82, 44))
    river = []
    for i in range(0, 101):
        t = i / 100
        y = h * 0.80 + t * h * 0.22
        x = w * 0.55 + math.sin(t * 5.0) * w * 0.07 * (0.4 + t)
        river.append((x, y, 6 + 90 * t * t))
    left = [(x - r, y) for x, y, r in river]
    right = [(x + r, y) for x, y, r in reversed(river)]
    d.polygon(left + right, fill=(150, 170, 205))
    # Fir trees along the meadow.
    for i in range(26):
        x = (i * 97 + 37) % w
        if abs(x - w * 0.58) < w * 0.12:
            continue
        base = h * 0.86 + ((i * 53) % 40) * SS
        size = (34 + (i * 29) % 30) * SS
        d.polygon([(x, base - size), (x - size * 0.32, base), (x + size * 0.32, base)], fill=(18, 46, 30))
    return img


def draw_title(img, font_dir):
    w, h = img.size
    title = ImageFont.truetype(os.path.join(font_dir, "DejaVuSerif-Bold.ttf"), 92 * SS)
    sub = ImageFont.truetype(os.path.join(font_dir, "DejaVuSans.ttf"), 34 * SS)
    text = Image.new("L", (w, h), 0)
    td = ImageDraw.Draw(text)
    td.text((w // 2, int(h * 0.30)), "Tarnwick", font=title, fill=255, anchor="mm")
    td.text((w // 2, int(h * 0.30) + 82 * SS), "3D  SCREENSAVER", font=sub, fill=255, anchor="mm")
    shadow = text.filter(ImageFilter.GaussianBlur(6 * SS))
    img.paste((0, 0, 0), (0, 0), shadow.point(lambda v: min(255, v * 2)))
    img.paste((250, 244, 230), (0, 0), text)


def vignette():
    """Opacity falling to 0 at the picture's edges, so it melts into the black screen."""
    mask = Image.new("L", (WIDTH, HEIGHT), 0)
    px = mask.load()
    for y in range(HEIGHT):
        for x in range(WIDTH):
            dx = min(x, WIDTH - 1 - x) / 90.0
            dy = min(y, HEIGHT - 1 - y) / 70.0
            t = max(0.0, min(1.0, dx, dy))
            px[x, y] = int(round(255 * t * t * (3 - 2 * t)))
    return mask


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    img = draw_scene()
    draw_title(img, sys.argv[1])
    img = img.resize((WIDTH, HEIGHT), Image.LANCZOS)
    img = ImageChops.multiply(img, Image.merge("RGB", [vignette()] * 3))
    img.save(sys.argv[2], format="JPEG", quality=92, subsampling=0)


if __name__ == "__main__":
    main()
