#!/usr/bin/env python3
"""Renders a bitmap font file ("fnt0") for one Windows code page from a TrueType font.

Layout: glyph records for the codes 32-126 and 192-255 sorted by code, kerning records, then a
512 x 512 uncompressed 32-bit TGA (top-left origin, white glyphs in the alpha channel). Every cell
is one line high and as wide as the glyph's advance; rows are 45 pixels apart.

usage: make_font.py <ttf> <code page> <out.fnt>
"""
import struct
import sys

from PIL import Image, ImageDraw, ImageFont, features

TEXTURE_SIZE = 512
LINE_HEIGHT = 43
ROW_PITCH = 45
CELL_GAP = 2  # empty columns between cells, so filtered sampling never picks up a neighbour
PIXEL_SIZE = 36  # DejaVu at 36 px has ascent 34 + descent 9 = 43, our line height
CODES = list(range(32, 127)) + list(range(192, 256))


def load_font(path):
    # Kerning comes from the font's GPOS table, which only the raqm layout applies.
    if not features.check("raqm"):
        raise SystemExit("make_font.py needs libraqm (Debian package libraqm0)")
    font = ImageFont.truetype(path, PIXEL_SIZE, layout_engine=ImageFont.Layout.RAQM)
    ascent, descent = font.getmetrics()
    if ascent + descent != LINE_HEIGHT:
        raise SystemExit(f"{path}: ascent {ascent} + descent {descent} is not {LINE_HEIGHT}")
    return font, ascent


def advance(font, ch):
    return max(1, int(round(font.getlength(ch, features=["-kern"]))))


def kerning(font, chars):
    """Pairs whose kerned pen advance differs from the plain one by at least half a pixel."""
    pairs = []
    for a in chars:
        for b in chars:
            text = a + b
            delta = font.getlength(text) - font.getlength(text, features=["-kern"])
            amount = int(round(delta))
            if amount != 0:
                pairs.append((ord(a), ord(b), amount))
    pairs.sort()
    return pairs


def place(widths):
    """Cell positions, row by row, left to right."""
    x, y = 0, 0
    cells = []
    for w in widths:
        if x + w > TEXTURE_SIZE:
            x, y = 0, y + ROW_PITCH
        if y + LINE_HEIGHT > TEXTURE_SIZE:
            raise SystemExit("glyphs do not fit on the texture")
        cells.append((x, y))
        x += w + CELL_GAP
    return cells


def render(font, ascent, chars, widths, cells):
    alpha = Image.new("L", (TEXTURE_SIZE, TEXTURE_SIZE), 0)
    for ch, w, (x, y) in zip(chars, widths, cells):
        cell = Image.new("L", (w, LINE_HEIGHT), 0)
        ImageDraw.Draw(cell).text((0, ascent), ch, font=font, fill=255, anchor="ls")
        alpha.paste(cell, (x, y))
    return alpha


def tga(alpha):
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, TEXTURE_SIZE, TEXTURE_SIZE, 32, 0x28)
    white = Image.new("L", alpha.size, 255)
    bgra = Image.merge("RGBA", (white, white, white, alpha)).tobytes("raw", "BGRA")
    return header + bgra


def build(ttf, codepage):
    font, ascent = load_font(ttf)
    chars = [bytes([c]).decode(f"cp{codepage}") for c in CODES]
    widths = [advance(font, ch) for ch in chars]
    cells = place(widths)
    image = tga(render(font, ascent, chars, widths, cells))
    kerns = kerning(font, chars)

    out = bytearray()
    out += b"fnt0" + b"0" + b"\0\0\0"
    out += struct.pack("<IIIIII", LINE_HEIGHT, TEXTURE_SIZE, TEXTURE_SIZE, len(image), len(CODES), len(kerns))
    for code, w, (x, y) in zip(CODES, widths, cells):
        out += struct.pack("<B3xiiiiiii", code, 0, 0, x, y, w, LINE_HEIGHT, w)
    for first, second, amount in kerns:
        out += struct.pack("<HHi", first, second, amount)
    out += image
    return bytes(out)


def main():
    if len(sys.argv) != 4:
        raise SystemExit(__doc__)
    data = build(sys.argv[1], int(sys.argv[2]))
    with open(sys.argv[3], "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
