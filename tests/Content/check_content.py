#!/usr/bin/env python3
"""Checks the generated content of both programs: the tuning values text against the loader's
grammar, the language texts, the bitmap fonts, the loading picture and the build hash, and that
each of them is embedded in its program.

usage: check_content.py <content dir> <bin dir> <tools dir>
"""
import io
import os
import re
import sys
import xml.etree.ElementTree as ET

CONTENT, BIN, TOOLS = sys.argv[1:4]
sys.path.insert(0, TOOLS)
from fnt0 import FontFile  # noqa: E402
from tuning_values import check_text  # noqa: E402

PLAYER = os.path.join(BIN, "Tarnwick 3D Screensaver.exe")
SETTINGS = os.path.join(BIN, "Tarnwick 3D Screensaver.scr")
failures = []


def fail(what):
    failures.append(what)


def read(name):
    with open(os.path.join(CONTENT, name), "rb") as f:
        return f.read()


# --- Tuning values -------------------------------------------------------------------------------

# Every fixed path the player reads; a missing one would silently run with 0.
TUNING_PATHS = """
Windowed MipMapNumber MipMapLODBias MultipassDepthBias EnableControl Tuning.EnableDraw
Tuning.EnableBackground Tuning.BackgroundDispl.x Tuning.BackgroundDispl.y Tuning.TabShift Tuning.FontScale
Tuning.Pos.x Tuning.Pos.y Tuning.ShowedParametersDispl
LogoColorR LogoColorG LogoColorB NamesTextShadowShiftX NamesTextShadowShiftY
Debug.Console.x Debug.Console.y Debug.Console.LineHeight Debug.VectorsLength Debug.TimerSpeed
BackgroundColor.r BackgroundColor.g BackgroundColor.b Ambient.r Ambient.g Ambient.b
Fog.ColorR Fog.ColorG Fog.ColorB Fog.Mode Fog.Density Fog.LinearStart Fog.LinearEnd
Fog.Mountains.ColorR Fog.Mountains.ColorG Fog.Mountains.ColorB Fog.Mountains.Mode Fog.Mountains.Density
Fog.Mountains.LinearStart Fog.Mountains.LinearEnd
Skybox.RotationSpeed.Skybox01 Clouds.RotationSpeed01 Clouds.RotationSpeed02
RiverWater.WaterColor.R RiverWater.WaterColor.G RiverWater.WaterColor.B RiverWater.SpecularColor.R
RiverWater.SpecularColor.G RiverWater.SpecularColor.B RiverWater.SpecularPower RiverWater.FresnelPower
RiverWater.BumpStrength RiverWater.BumpTexCoord.Tile DisableEnvBump
Camera.InterpolationTime Camera.InterpolationSpeed Camera.WaitInPositionMin Camera.WaitInPositionMax
Camera.Test.Enable Camera.Test.From_Group Camera.Test.From_Camera Camera.Test.To_Group Camera.Test.To_Camera
Camera.Test.OutpuCameraNames Camera.Aspect_16_9.FOVScale
ControlledCamera.NearPlane ControlledCamera.FarPlane ControlledCamera.Enable
Cars.WaitTime.From Cars.WaitTime.To Cars.Speed
Grass.MaxDrawDistance Grass.UseFrustumCulling Grass.UseProjectionShadows Grass.UseDoublePassRendering
Ambient.Grass.R Ambient.Grass.G Ambient.Grass.B
Grass.Generation.Grass_Surface01.ShowSurface
""".split()
TUNING_PATHS += [f"LoadingColors.{c}.{ch}" for c in ("Help", "ProgressText", "ProgressLineBackground",
                                                       "ProgressLineForeground") for ch in "RGB"]
TUNING_PATHS += [f"Tuning.Colors.{c}.{ch}" for c in ("ActiveAdd", "Branches", "Leaves", "Values", "Details",
                                                     "BackgroundColor", "Filter", "Path") for ch in "rgb"]
TUNING_PATHS += [f"RiverWater.BumpTexCoord.Displ{i}.{c}" for i in (1, 2, 3) for c in "uv"]
TUNING_PATHS += [f"Camera.{k}.{w}.{a}" for k in ("Translation", "Rotation") for w in ("Strength", "Frequency")
                 for a in "xyz"]
TUNING_PATHS += [f"Grass.WaveDistort.{a}" for a in "XYZ"]
TUNING_PATHS += [f"Grass.{g}.{a}" for g in ("WaveDirX", "WaveDirY", "WaveSpeed", "LightingWaveScale",
                                            "LightingScaleBias") for a in "XYZW"]
TUNING_PATHS += [f"Grass.Generation.Grass_Surface01.Subdivisions.{v}" for v in ("WidthCells", "HeightCells",
                                                                                "WidthSubAreas", "HeightSubAreas")]
TUNING_PATHS += [f"Grass.Generation.Grass_Surface01.Grass_Sample{n:02d}" for n in range(1, 10)]
TUNING_PATHS += [f"Grass.Generation.Quality{q}.Grass_Surface01_{n:02d}.{v}" for q in range(5) for n in range(1, 10)
                 for v in ("GrassPerCell", "MinHeight", "TotalScale", "MaxScaleDelta", "UseSoftGrass")]
TUNING_PATHS += [f"Scene.Omni01.{v}" for v in ("AttenuationConst", "AttenuationLinear", "AttenuationQuadratic",
                                               "Range", "ShaderAttenuationSmooth", "Enable", "Color.r", "Color.g",
                                               "Color.b")]


def check_values():
    data = read("Values.txt")
    problems, values = check_text(data)
    for number, line, problem in problems:
        fail(f"Values.txt line {number}: {problem}: {line.rstrip()}")
    if b"\r\n" not in data or re.search(rb"[^\r]\n", data):
        fail("Values.txt: lines must end with CR LF")
    for path in TUNING_PATHS:
        if path not in values:
            fail(f"Values.txt: no value for {path}")
    light = values.get("Scene.Omni01.ShaderAttenuationSmooth")
    if light is not None and abs(light.values[0]) < 1e-6:
        fail("Values.txt: the light effects divide by the attenuation smoothness")
    return data


# --- Language texts ------------------------------------------------------------------------------

LANGUAGES = [("ru", "1251", "Русский"), ("en", "1252", "English"), ("de", "1252", "Deutsch"),
             ("fr", "1252", "Français")]
SETTINGS_KEYS = [
    "Tarnwick 3D Screensaver 1.0 Configuration", "%s %s Configuration", "OK", "Cancel", "Use desktop settings",
    "Video mode selection", "Products", "Please take a look at our web site for more great 3D screensavers",
    "Options", "Exit on mouse move", "Visit...", "Gamma control: 1.0", "Gamma control: %.2f",
    "Show a blank screen on all monitors", "Monitor selection", "Monitor aspect ratio:", "Widescreen emulation",
    "Sound options", "Music volume: 100%", "Music volume: %.01i%%", "Enable music", "Video options",
    "Edit Playlist...", "Play my music", "Enable sounds", "Sounds volume: 100%", "Sounds volume: %.01i%%",
    "Graphics quality: Medium", "Graphics quality: %s", "Minimal", "Low", "Middle", "High", "Maximal",
    "Animated Wallpaper options", "Run at Windows startup", "Camera rocking: 100%", "Camera rocking: %.01i%%",
    "Multi-monitor: %s master", '5:4 (most LCDs 17-19")', '4:3 (CRT, most LCDs 15, 20-21")',
    "16:9 (widescreen LCDs)", "16:10 (most widescreen LCDs)", "21:9 (ultra widescreen LCDs)", "Autodetect",
    "Playlist", "Add...", "Remove", "All supported files", "Playlist Files", "Error!",
    "Can't find the main file! Please reinstall screensaver.",
    "Can't start the screensaver! Error code: %u. Please try to restart your computer.",
    "Error writing to the system registry. Please NOTE: You need to have sufficient administrative rights to run "
    "this program successfully.",
    "Can't find the resource file! Please reinstall screensaver.", "",
]
# Asked for by the player but deliberately not in its block: it shows untranslated.
PLAYER_UNTRANSLATED = ["- Start/stop video recording"]
PLAYER_KEYS = [
    "", "- Help", "- Widescreen emulation", "- Show FPS", "- Mute", "- Take a screenshot to My Pictures",
    "- Open settings", "Loading... %.1i%%",
    "No hardware-accelerated Direct3D devices were found.",
    "Could not find any compatible Direct3D devices.",
    "Could not initialize wallpaper mode.",
    "No hardware-accelerated Direct3D devices were found.\nPlease refer to ",
    "Could not find any compatible Direct3D devices.\nPlease refer to ",
    "Could not initialize wallpaper mode. Please write us at ",
    "This screensaver will now exit.", "Not enough memory.", "Not enough video memory for selected mode.",
    "Settings...", "Start", "Restart", "Stop", "Exit", "Animated Wallpaper", "Run at Windows startup",
    "Wallpaper has been stopped.", "Enable music", "Enable sounds", "Error!",
    "Can't find the resource file! Please reinstall screensaver.",
]
DIRECTIVE = re.compile(r"%[-+ #0]*(?:\d+|\*)?(?:\.(?:\d+|\*))?(?:hh|h|ll|l|L|I64|I32|I)?[diouxXeEfgGaAcspn%]")
FONT_BYTES = set(range(32, 127)) | set(range(192, 256))


def check_languages():
    data = read("Languages.xml")
    if not data.startswith(b'\xef\xbb\xbf<?xml version="1.0" encoding="utf-8"?>'):
        fail("Languages.xml: must start with a byte-order mark and the XML declaration")
    try:
        root = ET.parse(io.BytesIO(data)).getroot()
    except ET.ParseError as e:
        fail(f"Languages.xml: {e}")
        return data
    if root.tag != "Root":
        fail("Languages.xml: document element is not Root")
    langs = [(e.get("Tag"), e.get("Codepage"), e.get("Name")) for e in root.findall("Languages/Language")]
    if langs != LANGUAGES:
        fail(f"Languages.xml: languages {langs}")
    codepages = {tag: f"cp{cp}" for tag, cp, _ in LANGUAGES}
    blocks = {b.get("Tag"): b for b in root.findall("TextBlock")}
    if [b.get("Tag") for b in root.findall("TextBlock")] != ["Screensaver Settings Dialog", "Screensaver"]:
        fail("Languages.xml: expected the settings block first, then the player's")
    for block_tag, wanted in (("Screensaver Settings Dialog", SETTINGS_KEYS), ("Screensaver", PLAYER_KEYS)):
        block = blocks.get(block_tag)
        if block is None:
            fail(f"Languages.xml: no block {block_tag}")
            continue
        keys = []
        for var in block.findall("Var"):
            key = var.get("Tag")
            keys.append(key)
            strings = var.findall("String")
            if [s.get("Lang") for s in strings] != [t for t, _, _ in LANGUAGES]:
                fail(f"{block_tag}: {key!r} does not have one string per language")
                continue
            for s in strings:
                lang, text = s.get("Lang"), s.get("Text")
                if text is None:
                    fail(f"{block_tag}: {key!r} [{lang}] has no Text")
                    continue
                if lang == "en" and text != key:
                    fail(f"{block_tag}: the English text of {key!r} differs from its key")
                if DIRECTIVE.findall(text) != DIRECTIVE.findall(key):
                    fail(f"{block_tag}: {key!r} [{lang}] changes the printf directives")
                try:
                    encoded = text.encode(codepages[lang])
                except UnicodeEncodeError:
                    fail(f"{block_tag}: {key!r} [{lang}] has characters outside its code page")
                    continue
                drawn = block_tag == "Screensaver" and (key.startswith("- ") or key.startswith("Loading"))
                if drawn and not set(encoded) <= FONT_BYTES:
                    fail(f"{block_tag}: {key!r} [{lang}] has characters the bitmap font lacks")
        if len(keys) != len(set(keys)):
            fail(f"{block_tag}: a key is repeated")
        for key in wanted:
            if key not in keys:
                fail(f"{block_tag}: no entry for {key!r}")
        if block_tag == "Screensaver":
            for key in PLAYER_UNTRANSLATED:
                if key in keys:
                    fail(f"{block_tag}: {key!r} must stay untranslated")
    return data


# --- Fonts ---------------------------------------------------------------------------------------

CODES = list(range(32, 127)) + list(range(192, 256))


def check_font(name, codepage):
    data = read(name)
    try:
        font = FontFile(data)
    except ValueError as e:
        fail(f"{name}: {e}")
        return data
    if font.version != b"0" or font.line_height != 43 or (font.texture_width, font.texture_height) != (512, 512):
        fail(f"{name}: header {font.version} {font.line_height} {font.texture_width}x{font.texture_height}")
    if len(font.image) != 18 + 512 * 512 * 4:
        fail(f"{name}: image of {len(font.image)} bytes")
    tga = font.image[:18]
    if tga[2] != 2 or tga[12:16] != bytes([0, 2, 0, 2]) or tga[16] != 32 or tga[17] != 0x28:
        fail(f"{name}: not an uncompressed 32-bit top-left TGA")
    if [g.code for g in font.glyphs] != CODES:
        fail(f"{name}: glyph codes are not 32-126 and 192-255 in order")
    boxes = []
    for g in font.glyphs:
        if g.x_offset or g.y_offset or g.height != 43 or g.advance != g.width or g.width <= 0:
            fail(f"{name}: glyph {g.code} metrics {g.x_offset} {g.y_offset} {g.width} {g.height} {g.advance}")
        if g.y % 45 or g.x < 0 or g.x + g.width > 512 or g.y + g.height > 512:
            fail(f"{name}: glyph {g.code} cell ({g.x}, {g.y}) off the grid")
        boxes.append((g.y, g.x, g.x + g.width))
    boxes.sort()
    for (y0, _, r0), (y1, l1, _) in zip(boxes, boxes[1:]):
        if y0 == y1 and l1 < r0:
            fail(f"{name}: cells overlap in row {y0}")
    texture = font.texture()
    alpha = texture.getchannel("A")
    for g in font.glyphs:
        if g.code in (ord("A"), ord("z"), 0xC0) and alpha.crop((g.x, g.y, g.x + g.width, g.y + 43)).getbbox() is None:
            fail(f"{name}: glyph {g.code} is empty")
    glyph_chars = {bytes([c]).decode(f"cp{codepage}") for c in CODES}
    pairs = set()
    for first, second, amount in font.kerning:
        if chr(first) not in glyph_chars or chr(second) not in glyph_chars:
            fail(f"{name}: kerning pair {first:#x} {second:#x} outside the glyph set")
        if not -12 <= amount <= 6 or amount == 0 or (first, second) in pairs:
            fail(f"{name}: kerning pair {first:#x} {second:#x} amount {amount}")
        pairs.add((first, second))
    if not font.kerning:
        fail(f"{name}: no kerning pairs")
    return data


# --- Loading picture and build hash ---------------------------------------------------------------


def check_picture():
    from PIL import Image

    data = read("Loading.jpg")
    picture = Image.open(io.BytesIO(data))
    w, h = picture.size
    # Shown 1:1 on a 1920 x 1080 screen, centred; it must end above the percentage text.
    top = (1080 - h) // 2
    if picture.format != "JPEG" or w > 1920 or top + h > 810:
        fail(f"Loading.jpg: {picture.format} {w}x{h} does not fit above the progress bar")
    return data


def check_preview():
    from PIL import Image

    data = read("Preview.jpg")
    picture = Image.open(io.BytesIO(data))
    # The shape of the system's preview window, drawn stretched into it.
    if picture.format != "JPEG" or picture.size[0] * 3 != picture.size[1] * 4:
        fail(f"Preview.jpg: {picture.format} {picture.size} is not a 4:3 JPEG")
    return data


def check_build_hash():
    data = read("BUILDHASH.txt")
    if not re.fullmatch(rb"(?:[0-9a-f]{7,40}\+?|unknown)\0", data):
        fail(f"BUILDHASH.txt: {data!r}")
    return data


def check_embedded(program, parts):
    with open(program, "rb") as f:
        image = f.read()
    for name, data in parts:
        if data not in image:
            fail(f"{os.path.basename(program)}: {name} is not embedded")


def main():
    values = check_values()
    languages = check_languages()
    fonts = [("NEWFONT.FNT", check_font("NEWFONT.FNT", 1252)), ("RUSFONT.FNT", check_font("RUSFONT.FNT", 1251))]
    picture = check_picture()
    build_hash = check_build_hash()
    check_embedded(PLAYER, fonts + [("Values.txt", values), ("Languages.xml", languages), ("Loading.jpg", picture),
                                    ("BUILDHASH.txt", build_hash)])
    check_embedded(SETTINGS, [("Languages.xml", languages), ("Preview.jpg", check_preview())])
    for failure in failures:
        print(failure)
    print(f"{len(failures)} problem(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
