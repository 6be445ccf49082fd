#!/usr/bin/env python3
"""Draws lines of text with a generated "fnt0" font the way the player's text batch does (glyph
cells from the texture, pen advance plus kerning), so the font can be looked at.

usage: render_font_line.py <font.fnt> <code page> <out.png> <text>...
"""
import os
import sys

from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fnt0 import FontFile  # noqa: E402

MARGIN = 12


def kerning_table(font, codepage):
    # Kerning characters are UTF-16 units; the player turns them into code page bytes.
    table = {}
    for first, second, amount in font.kerning:
        try:
            a = chr(first).encode(f"cp{codepage}")
            b = chr(second).encode(f"cp{codepage}")
        except UnicodeEncodeError:
            continue
        table[(a[0], b[0])] = amount
    return table


def draw_line(canvas, font, texture, glyphs, kerns, text, top):
    pen = MARGIN
    previous = None
    for byte in text:
        glyph = glyphs.get(byte)
        if glyph is None:
            continue
        k = kerns.get((previous, byte), 0) if previous is not None else 0
        previous = byte
        cell = texture.crop((glyph.x, glyph.y, glyph.x + glyph.width, glyph.y + glyph.height))
        canvas.alpha_composite(cell, (pen + glyph.x_offset + k, top + glyph.y_offset))
        pen += k + glyph.advance
    return pen


def main():
    if len(sys.argv) < 5:
        raise SystemExit(__doc__)
    path, codepage, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    lines = [t.encode(f"cp{codepage}") for t in sys.argv[4:]]
    with open(path, "rb") as f:
        font = FontFile(f.read())
    texture = font.texture()
    glyphs = {g.code: g for g in font.glyphs}
    kerns = kerning_table(font, codepage)

    height = 2 * MARGIN + font.line_height * len(lines)
    scratch = Image.new("RGBA", (4096, height))
    width = max(draw_line(scratch, font, texture, glyphs, kerns, line, MARGIN) for line in lines) + MARGIN
    canvas = Image.new("RGBA", (width, height), (40, 60, 90, 255))
    for i, line in enumerate(lines):
        draw_line(canvas, font, texture, glyphs, kerns, line, MARGIN + i * font.line_height)
    canvas.convert("RGB").save(out)


if __name__ == "__main__":
    main()
