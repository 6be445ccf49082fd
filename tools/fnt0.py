"""Reader for the bitmap font format "fnt0", shared by the font preview and the content checks."""
import struct

HEADER = struct.Struct("<4sc3xIIIIII")
GLYPH = struct.Struct("<B3xiiiiiii")
KERN = struct.Struct("<HHi")


class FontFileError(ValueError):
    pass


class Glyph:
    def __init__(self, code, x_offset, y_offset, x, y, width, height, advance):
        self.code = code
        self.x_offset = x_offset
        self.y_offset = y_offset
        self.x = x
        self.y = y
        self.width = width
        self.height = height
        self.advance = advance


class FontFile:
    def __init__(self, data):
        if len(data) < HEADER.size:
            raise FontFileError("shorter than the header")
        magic, version, line_height, tex_w, tex_h, image_size, glyphs, kerns = HEADER.unpack_from(data)
        if magic != b"fnt0":
            raise FontFileError("bad magic")
        self.version = version
        self.line_height = line_height
        self.texture_width = tex_w
        self.texture_height = tex_h
        kern_start = HEADER.size + GLYPH.size * glyphs
        image_start = kern_start + KERN.size * kerns
        if len(data) != image_start + image_size:
            raise FontFileError(f"size {len(data)} does not match the header ({image_start + image_size})")
        self.glyphs = [Glyph(*GLYPH.unpack_from(data, HEADER.size + GLYPH.size * i)) for i in range(glyphs)]
        self.kerning = [KERN.unpack_from(data, kern_start + KERN.size * i) for i in range(kerns)]
        self.image = data[image_start:]

    def texture(self):
        """The embedded image as a PIL image (the shipped form is an uncompressed 32-bit TGA)."""
        import io

        from PIL import Image

        return Image.open(io.BytesIO(self.image)).convert("RGBA")
