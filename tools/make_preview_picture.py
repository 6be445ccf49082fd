#!/usr/bin/env python3
"""Makes the settings program's preview picture: the valley view drawn from the scene package, cut to the
4:3 shape of the system's preview window and saved as a JPEG.

usage: make_preview_picture.py <view.png> <out.jpg>
"""
import sys

from PIL import Image

WIDTH, HEIGHT = 320, 240


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    view = Image.open(sys.argv[1]).convert("RGB")
    w, h = view.size
    # The middle of the view at 4:3.
    crop_w = min(w, h * 4 // 3)
    crop_h = crop_w * 3 // 4
    left, top = (w - crop_w) // 2, (h - crop_h) // 2
    picture = view.crop((left, top, left + crop_w, top + crop_h)).resize((WIDTH, HEIGHT), Image.LANCZOS)
    picture.save(sys.argv[2], "JPEG", quality=88, optimize=True)


if __name__ == "__main__":
    main()
