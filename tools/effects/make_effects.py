#!/usr/bin/env python3
"""Writes the player's effect library: effect descriptions (XML) and the Lua modules that meta effects
require. Fixed-function effects draw with the device lights; bump, water and mix effects carry shader
assembly (Wine's HLSL compiler cannot sample textures in pixel shaders, so every shader is assembly).

usage: make_effects.py OUTPUT_FOLDER
"""
import os
import sys
import xml.dom.minidom

HEAD = ('<?xml version="1.0" encoding="utf-8"?>\n'
        '<Effect xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xsi:noNamespaceSchemaLocation="Effect.xsd">\n')


def effect(name, maps, description, body):
    cond = "".join("<Texture>%s</Texture>" % m for m in maps)
    return (HEAD + "  <Name>%s</Name>\n  <Description>%s</Description>\n  <Condition>%s</Condition>\n%s</Effect>\n"
            % (name, description, cond, body))


def technique(name, passes):
    return "  <Technique>\n    <Name>%s</Name>\n%s  </Technique>\n" % (name, "".join(passes))


def pass_(items):
    return "    <Pass>\n%s    </Pass>\n" % "".join("      %s\n" % i for i in items)


def rs(state, value):
    return '<RenderState State="%s" Value="%s"/>' % (state, value)


def tss(state, value):
    return '<TextureStageState State="%s" Value="%s"/>' % (state, value)


def ss(state, value):
    return '<SamplerState State="%s" Value="%s"/>' % (state, value)


def sampled(map_name, filters=True):
    """The texture and sampler settings of a map, bound to the variables the material fills."""
    items = ['<Texture Value="Variable:%s"/>' % map_name,
             ss("AddressU", "Variable:%sAddressU" % map_name), ss("AddressV", "Variable:%sAddressV" % map_name)]
    if filters:
        items += [ss("MinFilter", "Linear"), ss("MagFilter", "Linear"), ss("MipFilter", "Linear")]
    return items


def stage(items):
    return "<Stage>\n%s      </Stage>" % "".join("        %s\n" % i for i in items)


def ff_stage(map_name, color, alpha, coords="map", clamp=False):
    """A fixed-function stage: (op, arg1, arg2[, arg0]) for colour and alpha."""
    items = []
    if map_name:
        items += sampled(map_name)
        if clamp:
            items[1:3] = [ss("AddressU", "Clamp"), ss("AddressV", "Clamp")]
        if coords == "map":
            items += [tss("TexCoordIndex", "Variable:%sTexCoordIndex" % map_name),
                      tss("TextureTransformFlags", "Variable:%sTransformFlags" % map_name)]
        elif coords == "reflection":
            items += [tss("TexCoordIndex", "CameraSpaceReflectionVector"), tss("TextureTransformFlags", "Count3")]
        elif coords == "projection":
            items += [tss("TexCoordIndex", "CameraSpacePosition"), tss("TextureTransformFlags", "Count4|Projected")]
    for prefix, spec in (("Color", color), ("Alpha", alpha)):
        items.append(tss(prefix + "Op", spec[0]))
        if len(spec) > 1:
            items.append(tss(prefix + "Arg1", spec[1]))
        if len(spec) > 2:
            items.append(tss(prefix + "Arg2", spec[2]))
        if len(spec) > 3:
            items.append(tss(prefix + "Arg0", spec[3]))
    if len(color) > 4:
        items.append(tss("ResultArg", color[4]))
    return stage(items)


def transform(stage_index, map_name):
    return '<Transform State="Texture%d" Value="Variable:%sTransformMatrix"/>' % (stage_index, map_name)


LIT = [rs("Lighting", "True"), rs("SpecularEnable", "False")]
BLEND = [rs("AlphaBlendEnable", "True"), rs("SrcBlend", "SrcAlpha"), rs("DestBlend", "InvSrcAlpha")]
ADDITIVE = [rs("AlphaBlendEnable", "True"), rs("SrcBlend", "One"), rs("DestBlend", "One")]

LIT_TEXTURE = ("Modulate", "Texture", "Diffuse")
CURRENT = ("SelectArg1", "Current")


def fixed_effect(name, maps, description, layers, blend=False, extra=()):
    """layers: (map, colour spec, alpha spec, coordinate source) in stage order."""
    items = list(LIT) + (list(BLEND) if blend else []) + list(extra)
    for i, (map_name, color, alpha, coords) in enumerate(layers):
        items.append(ff_stage(map_name, color, alpha, coords))
        if map_name and coords != "none":
            items.append(transform(i, map_name))
    return effect(name, maps, description, technique("Fixed", [pass_(items)]))


DIFFUSE = ("Diffuse", LIT_TEXTURE, ("Modulate", "Texture", "Diffuse"), "map")
# Light maps are stored at half brightness, so that they can brighten as well as darken.
LIGHTMAP = ("Light", ("Modulate2X", "Texture", "Current"), CURRENT, "map")
ALPHA = ("Alpha", CURRENT, ("Modulate", "Texture", "Current"), "map")
# The reflection goes to TEMP; the next stage mixes it in.
ENV_TO_TEMP = ("Environment", ("SelectArg1", "Texture", "Current", "Current", "Temp"), CURRENT, "reflection")
ENV_MASKED = ("EnvironmentAlpha", ("Lerp", "Temp", "Current", "Texture"), CURRENT, "map")
ENV_QUARTER = ("Environment", ("BlendFactorAlpha", "Texture", "Current"), CURRENT, "reflection")
ENV_ONLY = ("Environment", LIT_TEXTURE, ("SelectArg1", "Diffuse"), "reflection")
PROJECTED = ("Projection", ("Modulate", "Texture", "Current"), CURRENT, "projection")
SPECULAR_CUBE = ("Specular", ("Add", "Texture", "Current"), CURRENT, "reflection")
QUARTER_FACTOR = [rs("TextureFactor", "0x40FFFFFF")]


def fixed_library():
    d = {}
    d["DIFFUSE.XML"] = fixed_effect("BasicDiffuse", ["Diffuse"], "Diffuse map lit by the scene's lights.", [DIFFUSE])
    d["DIFFUSEALPHA.XML"] = fixed_effect("BasicDiffuseAlpha", ["Diffuse", "Alpha"],
                                         "Diffuse map, lit, blended by an alpha map.", [DIFFUSE, ALPHA], blend=True)
    d["DIFFUSEALPHALIGHT.XML"] = fixed_effect("BasicDiffuseAlphaLight", ["Diffuse", "Light", "Alpha"],
                                              "Diffuse map, lit and light-mapped, blended by an alpha map.",
                                              [DIFFUSE, LIGHTMAP, ALPHA], blend=True)
    d["DIFFUSELIGHT.XML"] = fixed_effect("BasicDiffuseLight", ["Diffuse", "Light"],
                                         "Diffuse map, lit, times a light map.", [DIFFUSE, LIGHTMAP])
    d["DIFFUSEENVIRONMENT.XML"] = fixed_effect("BasicDiffuseEnvironment", ["Diffuse", "Environment"],
                                               "Lit diffuse map with a quarter of a reflected environment.",
                                               [DIFFUSE, ENV_QUARTER], extra=QUARTER_FACTOR)
    d["DIFFUSEENVIRONMENTALPHA.XML"] = fixed_effect(
        "BasicDiffuseEnvironmentAlpha", ["Diffuse", "Environment", "EnvironmentAlpha"],
        "Lit diffuse map reflecting the environment where the environment alpha map is bright.",
        [DIFFUSE, ENV_TO_TEMP, ENV_MASKED])
    d["DIFFUSELIGHTENVIRONMENT.XML"] = fixed_effect(
        "BasicDiffuseLightEnvironment", ["Diffuse", "Light", "Environment"],
        "Lit, light-mapped diffuse map with a quarter of a reflected environment.",
        [DIFFUSE, LIGHTMAP, ENV_QUARTER], extra=QUARTER_FACTOR)
    d["DIFFUSELIGHTENVIRONMENTALPHA.XML"] = fixed_effect(
        "BasicDiffuseLightEnvironmentAlpha", ["Diffuse", "Environment", "EnvironmentAlpha", "Light"],
        "Lit, light-mapped diffuse map reflecting the environment through the environment alpha map.",
        [DIFFUSE, LIGHTMAP, ENV_TO_TEMP, ENV_MASKED])
    d["DIFFUSEENVIRONMENTSPECULAR.XML"] = fixed_effect(
        "BasicDiffuseEnvironmentSpecular", ["Diffuse", "Environment", "Specular"],
        "Lit diffuse map, a quarter of the environment and an added specular cube.",
        [DIFFUSE, ENV_QUARTER, SPECULAR_CUBE], extra=QUARTER_FACTOR)
    d["ENVIRONMENT.XML"] = fixed_effect("BasicEnvironment", ["Environment"], "The reflected environment, lit.",
                                        [ENV_ONLY])
    d["EMPTY.XML"] = fixed_effect("BasicEmpty", [], "No maps: the lit material colour.",
                                  [(None, ("SelectArg1", "Diffuse"), ("SelectArg1", "Diffuse"), "none")])
    d["PROJECTION.XML"] = fixed_effect("BasicProjection", ["Projection"], "A projected map over the lit material.",
                                       [(None, ("SelectArg1", "Diffuse"), ("SelectArg1", "Diffuse"), "none"),
                                        PROJECTED])
    d["DIFFUSEPROJECTION.XML"] = fixed_effect("BasicDiffuseProjection", ["Diffuse", "Projection"],
                                              "Lit diffuse map times a projected map.", [DIFFUSE, PROJECTED])
    d["ALPHAPROJECTION.XML"] = fixed_effect(
        "BasicAlphaProjection", ["Alpha", "Projection"], "A projected map over the lit material, alpha-mapped.",
        [(None, ("SelectArg1", "Diffuse"), ("SelectArg1", "Diffuse"), "none"), ALPHA, PROJECTED], blend=True)
    d["DIFFUSELIGHTPROJECTION.XML"] = fixed_effect(
        "BasicDiffuseLightProjection", ["Diffuse", "Light", "Projection"],
        "Lit, light-mapped diffuse map times a projected map.", [DIFFUSE, LIGHTMAP, PROJECTED])
    d["DIFFUSEPROJECTIONENVIRONMENTALPHA.XML"] = fixed_effect(
        "BasicDiffuseProjectionEnvironmentAlpha", ["Diffuse", "Environment", "EnvironmentAlpha", "Projection"],
        "Lit diffuse map with a masked reflection, times a projected map.",
        [DIFFUSE, ENV_TO_TEMP, ENV_MASKED, PROJECTED])
    return d


# ---------------------------------------------------------------------------------------------------------------
# Shader assembly. Vertex constants: c0 WorldViewProjectionMatrix, c4 WorldMatrix, c8 EyePosition, c9 LightPosition,
# c10 LightRange; literals from c90 up. Every vertex shader reads stream 0 (position, normal, texture sets) and the
# tangent stream 1 (tangent and binormal records of four floats).

VS_CONSTANTS = [("Matrix", "WorldViewProjectionMatrix"), ("Matrix", "WorldMatrix"), ("Float4", "EyePosition"),
                ("Float4", "LightPosition"), ("Float4", "LightRange")]


def constants(kind, names):
    return ['<%sShaderConstant Type="%s" Value="Variable:%s"/>' % (kind, t, n) for t, n in names]


def register(decl_type, number, semantics):
    return '<Register Type="%s" Number="%d" Semantics="%s"/>' % (decl_type, number, semantics)


def declaration(texcoords):
    regs = [register("Float3", 0, "Position"), register("Float3", 1, "Normal")]
    regs += [register("Float2", 2 + i, "TexCoord") for i in range(texcoords)]
    tangent = [register("Float4", 2 + texcoords, "Tangent"), register("Float4", 3 + texcoords, "Binormal")]
    return ("<Declaration>\n<Stream>%s</Stream>\n<Stream>%s</Stream>\n</Declaration>"
            % ("".join(regs), "".join(tangent)))


def cdata(code):
    return "<![CDATA[%s]]>" % code


# Light and half vectors in tangent space, packed into the two colour outputs; distance attenuation in oD0.w.
# Texture coordinates: %(coords)s moves the sets the pixel shader samples.
TANGENT_LIGHT_VS = """vs.1.1
dcl_position v0
dcl_normal v1
%(dcls)s
dcl_tangent v%(t)d
dcl_binormal v%(b)d
def c90, 0.5, 1, 0, 0
m4x4 oPos, v0, c0
m4x3 r0.xyz, v0, c4
add r1.xyz, c9, -r0
add r2.xyz, c8, -r0
m3x3 r3.xyz, v%(t)d, c4
m3x3 r4.xyz, v%(b)d, c4
m3x3 r5.xyz, v1, c4
dp3 r6.w, r1, r1
rsq r7.w, r6.w
mul r1.xyz, r1, r7.w
dp3 r2.w, r2, r2
rsq r2.w, r2.w
mul r2.xyz, r2, r2.w
add r8.xyz, r1, r2
dp3 r8.w, r8, r8
rsq r8.w, r8.w
mul r8.xyz, r8, r8.w
dp3 r9.x, r1, r3
dp3 r9.y, r1, r4
dp3 r9.z, r1, r5
mad oD0.xyz, r9, c90.x, c90.x
dp3 r10.x, r8, r3
dp3 r10.y, r8, r4
dp3 r10.z, r8, r5
mad oD1.xyz, r10, c90.x, c90.x
mov oD1.w, c90.y
mul r11.x, c10.x, c10.x
rcp r11.x, r11.x
mul r11.x, r6.w, r11.x
add oD0.w, c90.y, -r11.x
%(coords)s"""


def tangent_light_vs(texcoords, coord_moves):
    dcls = "".join("dcl_texcoord%d v%d\n" % (i, 2 + i) for i in range(texcoords))
    moves = "".join("mov oT%d, v%d\n" % (o, 2 + i) for o, i in coord_moves)
    return TANGENT_LIGHT_VS % {"dcls": dcls, "t": 2 + texcoords, "b": 3 + texcoords, "coords": moves}


RIVER_VS = """vs_2_0
dcl_position v0
dcl_normal v1
dcl_texcoord0 v2
dcl_texcoord1 v3
dcl_tangent v4
dcl_binormal v5
def c90, 0.5, 1, 0, 0.37
m4x4 oPos, v0, c0
m4x3 r0.xyz, v0, c4
mov oT0.xy, v3
mov oT0.z, v2.y
mov oT0.w, v2.x
mad oT1.xy, v3, c13.x, c10
mul r1.xy, v3, c13.x
mad oT2.xy, r1, c90.w, c11
mad oT3.xy, r1, c90.x, c12
m3x3 oT4.xyz, v4, c4
m3x3 oT5.xyz, v5, c4
m3x3 oT6.xyz, v1, c4
add r2.xyz, c8, -r0
mov oT7.xyz, r2
dp3 r3.x, r2, r2
mul r3.x, r3.x, -c14.x
exp r3.x, r3.x
mov oT7.w, r3.x
add r4.xyz, c9, -r0
nrm r5.xyz, r4
mad oD0.xyz, r5, c90.x, c90.x
mov oD0.w, c90.y
"""

RIVER_PS = """ps_2_0
dcl t0
dcl t1.xy
dcl t2.xy
dcl t3.xy
dcl t4.xyz
dcl t5.xyz
dcl t6.xyz
dcl t7
dcl v0.xyz
dcl_2d s0
dcl_2d s1
dcl_2d s2
dcl_cube s3
def c20, 0.6666667, -1, 0, 1
def c21, 2, 0.5, 0, 0
texld r0, t1, s1
texld r1, t2, s1
texld r2, t3, s1
texld r3, t0, s0
mov r4.xy, t0.wzyx
texld r4, r4, s2
add r0, r0, r1
add r0, r0, r2
mad r0.xyz, r0, c20.x, c20.y
mul r0.xy, r0, c4.x
mov r0.z, c20.w
mul r5.xyz, t4, r0.x
mad r5.xyz, t5, r0.y, r5
mad r5.xyz, t6, r0.z, r5
nrm r6.xyz, r5
nrm r7.xyz, t7
dp3 r8.x, r6, r7
max r8.x, r8.x, c20.z
mul r9.xyz, r6, r8.x
add r9.xyz, r9, r9
add r9.xyz, r9, -r7
texld r10, r9, s3
add r8.y, c20.w, -r8.x
max r8.y, r8.y, c21.z
pow r8.y, r8.y, c3.x
mad r11.xyz, v0, c21.x, c20.y
add r11.xyz, r11, r7
nrm r12.xyz, r11
dp3 r8.z, r6, r12
max r8.z, r8.z, c20.z
pow r8.z, r8.z, c2.x
mad r3.xyz, r3, c21.y, c0
lrp r13.xyz, r8.y, r10, r3
mad r13.xyz, c1, r8.z, r13
lrp r13.xyz, t7.w, r13, c5
mov r13.w, r4.x
mov oC0, r13
"""


def river():
    # The pixel shader fogs the water itself; the fixed fog after it would take its factor from a vertex output
    # this program does not write and cover the river in the fog colour.
    items = [rs("Lighting", "False"), rs("FogEnable", "False")] + BLEND
    items.append(stage(sampled("Diffuse")))
    items.append(stage(sampled("Bump")))
    items.append(stage(sampled("Alpha")))
    items.append(stage(sampled("Environment")))
    items += constants("Vertex", VS_CONSTANTS[:4])
    items += ['<VertexShaderConstant Type="Float4" Register="10" Value="Variable:BumpTexCoordDispl1"/>',
              '<VertexShaderConstant Type="Float4" Value="Variable:BumpTexCoordDispl2"/>',
              '<VertexShaderConstant Type="Float4" Value="Variable:BumpTexCoordDispl3"/>',
              '<VertexShaderConstant Type="Float4" Value="Variable:BumpTexCoordTile"/>',
              '<VertexShaderConstant Type="Float4" Value="Variable:FogDensitySquare"/>']
    items += constants("Pixel", [("Float4", "fvDiffuseColor"), ("Float4", "fvSpecularColor"),
                                 ("Float4", "SpecularPower"), ("Float4", "FresnelPower"), ("Float4", "BumpStrength"),
                                 ("Float4", "fvFogColor")])
    items.append("<VertexShader Name=\"RiverVS\">\n%s\n<Code>%s</Code>\n</VertexShader>"
                 % (declaration(2), cdata(RIVER_VS)))
    items.append("<PixelShader Name=\"RiverPS\"><Code>%s</Code></PixelShader>" % cdata(RIVER_PS))
    bump = technique("BumpPass", [pass_(items)])
    fallback = technique("Fixed", [pass_(list(LIT) + BLEND + [ff_stage(*DIFFUSE), transform(0, "Diffuse"),
                                                                ff_stage(*ALPHA), transform(1, "Alpha")])])
    return effect("RiverDiffuseBump", ["Diffuse", "Bump", "Alpha", "Environment"],
                  "River water: three drifting bump layers, Fresnel-weighted reflection of the environment, "
                  "specular highlight of the light, fog.", bump + fallback)


# ---------------------------------------------------------------------------------------------------------------
# Lua modules: the same assembly, with the coordinate sets and options filled in by the scripts.

def lua_string(text):
    return "[==[" + text + "]==]"


BUMP_PS = """ps_2_0
dcl t0.xy
dcl t1.xy
%(light_dcl)s
dcl v0
dcl v1.xyz
dcl_2d s0
dcl_2d s1
%(light_sampler)s
def c20, 2, -1, 0, 1
texld r0, t0, s0
texld r1, t1, s1
%(light_tex)s
mad r1.xyz, r1, c20.x, c20.y
nrm r2.xyz, r1
mad r3.xyz, v0, c20.x, c20.y
dp3_sat r4.x, r2, r3
mul r4.x, r4.x, v0.w
mul r5.xyz, r0, c0
mul r5.xyz, r5, r4.x
%(specular)s
%(light_mul)s
mov r5.w, r0.w
mov oC0, r5
"""

BUMP_SPECULAR = """mad r6.xyz, v1, c20.x, c20.y
nrm r7.xyz, r6
dp3_sat r4.y, r2, r7
pow r4.y, r4.y, c2.x
mul r4.y, r4.y, v0.w
mad r5.xyz, c1, r4.y, r5
"""

BUMPVS_LUA = """-- Vertex shader of bump mapping with an omni light: declaration and vs.1.1 assembly for the texture
-- coordinate sets of the diffuse, bump and light maps (-1: no light map).
os.setlocale("C")

function VSRegister(declType, number, semantics)
    return string.format('<Register Type="%%s" Number="%%d" Semantics="%%s"/>', declType, number, semantics)
end

local program = %s

function BumpVS(diffuseIndex, bumpIndex, lightIndex)
    diffuseIndex = math.max(diffuseIndex or 0, 0)
    bumpIndex = math.max(bumpIndex or 0, 0)
    lightIndex = lightIndex or -1
    local sets = math.max(diffuseIndex, bumpIndex, lightIndex) + 1
    local registers = VSRegister("Float3", 0, "Position") .. VSRegister("Float3", 1, "Normal")
    local dcls = ""
    for i = 0, sets - 1 do
        registers = registers .. VSRegister("Float2", 2 + i, "TexCoord")
        dcls = dcls .. string.format("dcl_texcoord%%d v%%d\\n", i, 2 + i)
    end
    local tangents = VSRegister("Float4", 2 + sets, "Tangent") .. VSRegister("Float4", 3 + sets, "Binormal")
    local moves = string.format("mov oT0, v%%d\\nmov oT1, v%%d\\n", 2 + diffuseIndex, 2 + bumpIndex)
    if lightIndex >= 0 then
        moves = moves .. string.format("mov oT2, v%%d\\n", 2 + lightIndex)
    end
    local code = program:gsub("%%$(%%w+)", { dcls = dcls, t = tostring(2 + sets), b = tostring(3 + sets), coords = moves })
    return "<VertexShader>\\n<Declaration>\\n<Stream>" .. registers .. "</Stream>\\n<Stream>" .. tangents ..
        "</Stream>\\n</Declaration>\\n<Code><![CDATA[" .. code .. "]]></Code>\\n</VertexShader>\\n"
end
"""

BUMPPS_LUA = """-- Pixel shader of bump mapping with an omni light: the diffuse map lit per pixel through the normal map,
-- with a specular highlight of the given power (0: none) and an optional light map.
os.setlocale("C")

local program = %s
local specularCode = %s

function BumpPS(specularPower, lightMap)
    local power = tonumber(specularPower) or 0
    local parts = { light_dcl = "", light_sampler = "", light_tex = "", light_mul = "", specular = "" }
    if lightMap then
        parts.light_dcl = "dcl t2.xy\\n"
        parts.light_sampler = "dcl_2d s2\\n"
        parts.light_tex = "texld r8, t2, s2\\n"
        parts.light_mul = "mul r5.xyz, r5, r8\\nadd r5.xyz, r5, r5\\n"
    end
    if power > 0 then
        parts.specular = specularCode
    end
    local code = program:gsub("%%$([%%w_]+)", parts)
    local constant = ""
    if power > 0 then
        constant = string.format('<PixelShaderConstant Type="Float4" Register="2" Value="(%%d, %%d, %%d, %%d)"/>\\n',
            power, power, power, power)
    end
    return constant .. "<PixelShader>\\n<Code><![CDATA[" .. code .. "]]></Code>\\n</PixelShader>\\n"
end
"""

ENV_BUMP_VS = """vs.1.1
dcl_position v0
dcl_normal v1
$dcls
dcl_tangent v$t
dcl_binormal v$b
def c90, 0.5, 1, 0, 0
m4x4 oPos, v0, c0
m4x3 r0.xyz, v0, c4
add r1.xyz, c9, -r0
add r2.xyz, c8, -r0
dp3 r2.w, r2, r2
rsq r2.w, r2.w
mul r2.xyz, r2, r2.w
m3x3 r3.xyz, v$t, c4
m3x3 r4.xyz, v$b, c4
m3x3 r5.xyz, v1, c4
mov oT3.xyz, r3
mov oT4.xyz, r4
mov oT5.xyz, r5
mov oT6.xyz, r2
dp3 r6.w, r1, r1
rsq r7.w, r6.w
mul r1.xyz, r1, r7.w
mad oD0.xyz, r1, c90.x, c90.x
mul r11.x, c10.x, c10.x
rcp r11.x, r11.x
mul r11.x, r6.w, r11.x
add oD0.w, c90.y, -r11.x
$fresnel$coords"""

ENV_BUMP_FRESNEL = """dp3 r8.x, r2, r5
max r8.x, r8.x, c90.z
add r8.x, c90.y, -r8.x
mul r8.y, r8.x, r8.x
mul r8.y, r8.y, r8.y
mul oD1, r8.y, r8.x
"""

ENV_BUMP_PS = """ps_2_0
dcl t0.xy
dcl t1.xy
$light_dcl
dcl t3.xyz
dcl t4.xyz
dcl t5.xyz
dcl t6.xyz
dcl v0
$fresnel_dcl
dcl_2d s0
dcl_2d s1
dcl_cube s2
$light_sampler
def c20, 2, -1, 0, 1
def c21, 0.35, 0, 0, 0
texld r0, t0, s0
texld r1, t1, s1
$light_tex
mad r1.xyz, r1, c20.x, c20.y
mul r2.xyz, t3, r1.x
mad r2.xyz, t4, r1.y, r2
mad r2.xyz, t5, r1.z, r2
nrm r3.xyz, r2
nrm r4.xyz, t6
dp3 r5.x, r3, r4
mul r6.xyz, r3, r5.x
add r6.xyz, r6, r6
add r6.xyz, r6, -r4
texld r7, r6, s2
mad r9.xyz, v0, c20.x, c20.y
dp3_sat r5.y, r3, r9
mul r5.y, r5.y, v0.w
mul r10.xyz, r0, c0
mul r10.xyz, r10, r5.y
$light_mul
$reflection
$specular
mov r10.w, r0.w
mov oC0, r10
"""

ENVBUMPVS_LUA = """-- Vertex shader of the environment bump effects: the tangent frame and eye vector in world space for a
-- per-pixel reflection, the light vector for an omni light, optionally a Fresnel term in the second colour.
os.setlocale("C")

local program = %s
local fresnelCode = %s

local function Register(declType, number, semantics)
    return string.format('<Register Type="%%s" Number="%%d" Semantics="%%s"/>', declType, number, semantics)
end

function EnvironmentBumpVS(diffuseIndex, bumpIndex, lightIndex, fresnel)
    diffuseIndex = math.max(diffuseIndex or 0, 0)
    bumpIndex = math.max(bumpIndex or 0, 0)
    lightIndex = lightIndex or -1
    local sets = math.max(diffuseIndex, bumpIndex, lightIndex) + 1
    local registers = Register("Float3", 0, "Position") .. Register("Float3", 1, "Normal")
    local dcls = {}
    for i = 0, sets - 1 do
        registers = registers .. Register("Float2", 2 + i, "TexCoord")
        dcls[#dcls + 1] = string.format("dcl_texcoord%%d v%%d", i, 2 + i)
    end
    local tangents = Register("Float4", 2 + sets, "Tangent") .. Register("Float4", 3 + sets, "Binormal")
    local moves = string.format("mov oT0, v%%d\\nmov oT1, v%%d\\n", 2 + diffuseIndex, 2 + bumpIndex)
    if lightIndex >= 0 then
        moves = moves .. string.format("mov oT2, v%%d\\n", 2 + lightIndex)
    end
    local parts = { dcls = table.concat(dcls, "\\n"), t = tostring(2 + sets), b = tostring(3 + sets),
        coords = moves, fresnel = fresnel and fresnelCode or "" }
    local code = program:gsub("%%$(%%w+)", parts)
    return "<VertexShader>\\n<Declaration>\\n<Stream>" .. registers .. "</Stream>\\n<Stream>" .. tangents ..
        "</Stream>\\n</Declaration>\\n<Code><![CDATA[" .. code .. "]]></Code>\\n</VertexShader>\\n"
end
"""

ENVBUMPPS_LUA = """-- Pixel shader of the environment bump effects: the lit diffuse map plus the reflected environment, weighted
-- by a constant or the Fresnel term, with an optional specular highlight and light map.
os.setlocale("C")

local program = %s

function EnvironmentBumpPS(lightMap, specularPower, fresnel)
    local power = tonumber(specularPower) or 0
    local parts = { light_dcl = "", light_sampler = "", light_tex = "", light_mul = "", fresnel_dcl = "",
        specular = "" }
    if lightMap then
        parts.light_dcl = "dcl t2.xy"
        parts.light_sampler = "dcl_2d s3"
        parts.light_tex = "texld r8, t2, s3"
        parts.light_mul = "mul r10.xyz, r10, r8\\nadd r10.xyz, r10, r10"
    end
    if fresnel then
        parts.fresnel_dcl = "dcl v1"
        parts.reflection = "mad r10.xyz, r7, v1.x, r10"
    else
        parts.reflection = "mad r10.xyz, r7, c21.x, r10"
    end
    if power > 0 then
        parts.specular = "add r11.xyz, r9, r4\\nnrm r12.xyz, r11\\ndp3_sat r5.z, r3, r12\\npow r5.z, r5.z, c2.x\\n" ..
            "mul r5.z, r5.z, v0.w\\nmad r10.xyz, c1, r5.z, r10"
    end
    local code = program:gsub("%%$([%%w_]+)", parts)
    local constant = ""
    if power > 0 then
        constant = string.format('<PixelShaderConstant Type="Float4" Register="2" Value="(%%d, %%d, %%d, %%d)"/>\\n',
            power, power, power, power)
    end
    return constant .. "<PixelShader>\\n<Code><![CDATA[" .. code .. "]]></Code>\\n</PixelShader>\\n"
end
"""

PHOTOSHOP_LUA = """-- Blending modes of a diffuse layer with the material diffuse colour, as pixel shader assembly: the layer's
-- colour stands in a register, the material colour in c0, the result replaces the layer's colour.
os.setlocale("C")

-- The constants every blending mode uses, defined once at the top of the shader.
function BlendingModesPS()
    return "def c30, 0.5, 1, 2, 0\\ndef c31, 0.299, 0.587, 0.114, 0\\n"
end

local modes = {
    -- 1 multiply
    "mul %%s.xyz, %%s, c0\\n",
    -- 2 overlay: below 0.5 twice the product, above it the inverted product of the inverses
    "mul r20.xyz, %%s, c0\\nadd r20.xyz, r20, r20\\nadd r21.xyz, c30.y, -%%s\\nadd r22.xyz, c30.y, -c0\\n" ..
        "mul r21.xyz, r21, r22\\nmad r21.xyz, r21, -c30.z, c30.y\\nadd r23.xyz, %%s, -c30.x\\n" ..
        "cmp %%s.xyz, r23, r21, r20\\n",
    -- 3 add
    "add_sat %%s.xyz, %%s, c0\\n",
    -- 4 color: the hue of the material colour at the brightness of the layer
    "dp3 r20.x, %%s, c31\\ndp3 r20.y, c0, c31\\nadd r20.x, r20.x, -r20.y\\nadd_sat %%s.xyz, c0, r20.x\\n",
    -- 5 screen
    "add r20.xyz, c30.y, -%%s\\nadd r21.xyz, c30.y, -c0\\nmul r20.xyz, r20, r21\\nadd %%s.xyz, c30.y, -r20\\n",
}

function PhotoshopBlend(layer, mixType)
    local mode = modes[tonumber(mixType) or 0]
    if not mode then
        return ""
    end
    return (mode:gsub("%%%%s", layer))
end
"""

MIX_PS_HEAD = """ps_2_0
dcl t0.xy
$dcls
dcl v0
dcl_2d s0
$samplers
"""


def bump_effect(name, maps, description, light):
    light_index = "Variable.LightTexCoordIndex" if light else "-1"
    items = list(ADDITIVE) + [rs("Lighting", "False")]
    items.append(stage(sampled("Diffuse")))
    items.append(stage(sampled("Bump")))
    if light:
        items.append(stage(sampled("Light")))
    items += constants("Vertex", VS_CONSTANTS)
    items += constants("Pixel", [("Float4", "LightMaterialDiffuse"), ("Float4", "LightMaterialSpecular")])
    items.append('<lua>require("BumpVS") print(BumpVS(Variable.DiffuseTexCoordIndex, Variable.BumpTexCoordIndex, '
                 '%s))</lua>' % light_index)
    items.append('<lua>require("BumpPS") print(BumpPS(Variable.SpecularPow, %s))</lua>'
                 % ("true" if light else "false"))
    return effect(name, maps, description, technique("OmniPass", [pass_(items)]))


def env_bump_effect(name, maps, description, light, specular, fresnel):
    light_index = "Variable.LightTexCoordIndex" if light else "-1"
    items = list(ADDITIVE) + [rs("Lighting", "False")]
    items.append(stage(sampled("Diffuse")))
    items.append(stage(sampled("Bump")))
    items.append(stage(sampled("Environment")))
    if light:
        items.append(stage(sampled("Light")))
    items += constants("Vertex", VS_CONSTANTS)
    items += constants("Pixel", [("Float4", "LightMaterialDiffuse"), ("Float4", "LightMaterialSpecular")])
    flag = "true" if fresnel else "false"
    items.append('<lua>require("EnvironmentBumpVS") print(EnvironmentBumpVS(Variable.DiffuseTexCoordIndex, '
                 'Variable.BumpTexCoordIndex, %s, %s))</lua>' % (light_index, flag))
    power = "Variable.SpecularPow" if specular else "0"
    items.append('<lua>require("EnvironmentBumpPS") print(EnvironmentBumpPS(%s, %s, %s))</lua>'
                 % ("true" if light else "false", power, flag))
    return effect(name, maps, description, technique("OmniPass", [pass_(items)]))


def fixed_shader_bump(name, maps, description, extra_maps, env, specular_cube=False):
    """Non-meta bump effects: the environment bump shaders with fixed options, written out in full."""
    items = list(ADDITIVE) + [rs("Lighting", "False")]
    items.append(stage(sampled("Diffuse")))
    items.append(stage(sampled("Bump")))
    items.append(stage(sampled("Environment" if env else extra_maps[0])))
    items += constants("Vertex", VS_CONSTANTS)
    items += constants("Pixel", [("Float4", "LightMaterialDiffuse"), ("Float4", "LightMaterialSpecular")])
    if env:
        vs = (ENV_BUMP_VS.replace("$dcls", "dcl_texcoord0 v2\ndcl_texcoord1 v3").replace("$t", "4")
              .replace("$b", "5").replace("$fresnel", "").replace("$coords", "mov oT0, v2\nmov oT1, v2\n"))
        ps = ENV_BUMP_PS
        for key, value in (("$light_dcl", ""), ("$light_sampler", ""), ("$light_tex", ""), ("$light_mul", ""),
                           ("$fresnel_dcl", ""), ("$reflection", "mad r10.xyz, r7, c21.x, r10"),
                           ("$specular", "add r11.xyz, r9, r4\nnrm r12.xyz, r11\ndp3_sat r5.z, r3, r12\n"
                                         "pow r5.z, r5.z, c2.x\nmad r10.xyz, c1, r5.z, r10" if specular_cube else "")):
            ps = ps.replace(key, value)
    else:
        # The third map modulates like a light map, on the diffuse coordinates.
        vs = tangent_light_vs(2, [(0, 0), (1, 0), (2, 0)])
        ps = BUMP_PS % {"light_dcl": "dcl t2.xy", "light_sampler": "dcl_2d s2", "light_tex": "texld r8, t2, s2",
                        "light_mul": "mul r5.xyz, r5, r8", "specular": BUMP_SPECULAR if specular_cube else ""}
    decl = declaration(2)
    kind = "EnvironmentBump" if env else "Bump"
    if specular_cube and env:
        items.append('<PixelShaderConstant Type="Float4" Register="2" Value="(16, 16, 16, 16)"/>')
    items.append("<VertexShader Name=\"%sVS\">\n%s\n<Code>%s</Code>\n</VertexShader>" % (kind, decl, cdata(vs)))
    if specular_cube and not env:
        # One variant per specular exponent, chosen by the material's SpecularPow; the first sets its default.
        for power in range(3, 11):
            default = ' Default="3"' if power == 3 else ""
            code = ps.replace("def c20, 2, -1, 0, 1", "def c20, 2, -1, 0, 1\ndef c2, %d, %d, %d, %d" % ((power,) * 4))
            items.append('<PixelShader Name="%sPS%d"><Match Value="Variable:SpecularPow" Equal="%d"%s/>'
                         "<Code>%s</Code></PixelShader>" % (kind, power, power, default, cdata(code)))
    else:
        items.append("<PixelShader Name=\"%sPS\"><Code>%s</Code></PixelShader>" % (kind, cdata(ps)))
    return effect(name, maps, description, technique("OmniPass", [pass_(items)]))


def mix_effect(name, maps, description, second_diffuse, alpha, light):
    """Material diffuse mix: a diffuse layer blended with the material colour by a mode the material picks."""
    items = list(LIT) + (list(BLEND) if alpha else [])
    stages = ["Diffuse"] + (["Diffuse2"] if second_diffuse else []) + (["Alpha"] if alpha else []) + \
        (["Light"] if light else [])
    for s in stages:
        items.append(stage(sampled(s)))
    items += constants("Vertex", [("Matrix", "WorldViewProjectionMatrix"), ("Matrix", "WorldMatrix"),
                                  ("Float4", "LightPosition"), ("Float4", "LightMaterialDiffuse"),
                                  ("Float4", "LightMaterialAmbient")])
    items += constants("Pixel", [("Float4", "MaterialDiffuse")])
    decl_sets = "math.max(Variable.DiffuseTexCoordIndex%s%s) + 1" % (
        ", Variable.Diffuse2TexCoordIndex" if second_diffuse else "", ", Variable.LightTexCoordIndex" if light else "")
    coord_names = ["Variable.DiffuseTexCoordIndex"] + (["Variable.Diffuse2TexCoordIndex"] if second_diffuse else []) \
        + (["Variable.DiffuseTexCoordIndex"] if alpha else []) + (["Variable.LightTexCoordIndex"] if light else [])
    # The vertex shader is lit per vertex by the first light as the fixed-function pipeline would: it passes
    # the texture sets the stages sample and the lit colour.
    script = ["require(\"BumpVS\") require(\"PhotoshopMathFP.lua\")",
              "local sets = %s" % decl_sets,
              "local coords = { %s }" % ", ".join(coord_names),
              "local registers = VSRegister(\"Float3\", 0, \"Position\") .. VSRegister(\"Float3\", 1, \"Normal\")",
              "local dcls = \"\"",
              "for i = 0, sets - 1 do registers = registers .. VSRegister(\"Float2\", 2 + i, \"TexCoord\") "
              "dcls = dcls .. string.format(\"dcl_texcoord%d v%d\\n\", i, 2 + i) end",
              "local moves = \"\"",
              "for s = 1, #coords do moves = moves .. string.format(\"mov oT%d, v%d\\n\", s - 1, 2 + math.max(coords[s], 0)) end",
              "print('<VertexShader>\\n<Declaration><Stream>' .. registers .. '</Stream></Declaration>\\n<Code><![CDATA[vs.1.1\\n"
              "dcl_position v0\\ndcl_normal v1\\n' .. dcls .. 'def c90, 0.5, 1, 0, 0\\nm4x4 oPos, v0, c0\\n"
              "m4x3 r1.xyz, v0, c4\\nadd r2.xyz, c8, -r1\\ndp3 r2.w, r2, r2\\nrsq r2.w, r2.w\\nmul r2.xyz, r2, r2.w\\n"
              "m3x3 r0.xyz, v1, c4\\ndp3 r3.x, r0, r2\\nmax r3.x, r3.x, c90.z\\nmad oD0.xyz, c9, r3.x, c10\\n"
              "mov oD0.w, c90.y\\n' .. moves .. ']]></Code>\\n</VertexShader>\\n')"]
    n = len(stages)
    dcls = "".join("dcl t%d.xy\\n" % i for i in range(1, n))
    samplers = "".join("dcl_2d s%d\\n" % i for i in range(1, n))
    body = ["texld r0, t0, s0"]
    layer_blend = "PhotoshopBlend('r0', Variable.MatDiffMixType)"
    if second_diffuse:
        body.append("texld r1, t1, s1")
    rest = []
    idx = 2 if second_diffuse else 1
    if alpha:
        rest.append("texld r2, t%d, s%d" % (idx, idx))
        rest.append("mul r0.w, r0.w, r2.x")
        idx += 1
    if light:
        rest.append("texld r3, t%d, s%d" % (idx, idx))
        rest.append("mul r0.xyz, r0, r3")
        rest.append("add r0.xyz, r0, r0")
    script.append("local head = 'ps_2_0\\ndcl t0.xy\\n%sdcl v0\\ndcl_2d s0\\n%s' .. BlendingModesPS()" % (dcls, samplers))
    mix_index = ("if Variable.MatDiffMixIndex == 1 then blend = PhotoshopBlend('r1', Variable.MatDiffMixType) "
                 "else blend = %s end" % layer_blend) if second_diffuse else "blend = %s" % layer_blend
    second = "lrp r0.xyz, r1.w, r1, r0\\n" if second_diffuse else ""
    script.append("local blend = \"\" " + mix_index)
    script.append("print('<PixelShader>\\n<Code><![CDATA[' .. head .. '%s\\n' .. blend .. '%s%s\\nmul r0.xyz, r0, v0\\nmov oC0, r0\\n]]></Code>\\n</PixelShader>\\n')"
                  % ("\\n".join(body), second, "\\n".join(rest)))
    items.append("<lua>\n%s\n</lua>" % "\n".join(script))
    return effect(name, maps, description, technique("Mix", [pass_(items)]))


def water_depth():
    items = [rs("Lighting", "False"), rs("ZWriteEnable", "False")] + BLEND
    items += constants("Vertex", [("Matrix", "ViewProjectionMatrix"), ("Matrix", "WorldMatrix")])
    items.append(stage(sampled("Diffuse")))
    items += constants("Pixel", [("Float4", "EyePosition"), ("Float4", "DepthFactor"), ("Float4", "WaterPosition"),
                                 ("Float4", "ClipPlane")])
    vs = """vs.1.1
dcl_position v0
dcl_texcoord0 v2
m4x3 r0.xyz, v0, c4
mov r0.w, v0.w
m4x4 oPos, r0, c0
mov oT0, v2
mov oT1, r0
"""
    ps = """ps_2_0
dcl t0.xy
dcl t1.xyz
dcl_2d s0
def c20, 0, 1, 0, 0
texld r0, t0, s0
add r1.x, c2.z, -t1.z
mul_sat r1.x, r1.x, c1.x
mov r0.w, r1.x
mov oC0, r0
"""
    items.append("<VertexShader>\n<Declaration><Stream>%s</Stream></Declaration>\n<Code>%s</Code>\n</VertexShader>"
                 % (register("Float3", 0, "Position") + register("Float3", 1, "Normal") +
                    register("Float2", 2, "TexCoord"), cdata(vs)))
    items.append("<PixelShader><Code>%s</Code></PixelShader>" % cdata(ps))
    return effect("WaterDepth", ["Depth"], "Water darkened with its depth below the water plane.",
                  technique("DepthPass", [pass_(items)]))


def library():
    d = fixed_library()
    d["RIVERDIFFUSEBUMP.XML"] = river()
    d["WATERDEPTH.XML"] = water_depth()
    d["DIFFUSEBUMP.XML"] = bump_effect("BasicDiffuseBumpOmni", ["Diffuse", "Bump"],
                                       "Diffuse map lit per pixel through a normal map, one pass a light.", False)
    d["DIFFUSEBUMPLIGHT.XML"] = bump_effect("BasicDiffuseBumpLightmapOmni", ["Diffuse", "Bump", "Light"],
                                            "Bump-lit diffuse map times a light map, one pass a light.", True)
    for file_name, name, maps, light, specular, fresnel in (
            ("DIFFUSEENVIRONMENTBUMP.XML", "BasicDiffuseEnvironmentBump", ["Bump", "Environment", "Diffuse"],
             False, False, False),
            ("DIFFUSEENVIRONMENTBUMPFRENSEL.XML", "BasicDiffuseEnvironmentBumpFrensel",
             ["Bump", "Environment", "Diffuse"], False, False, True),
            ("DIFFUSEENVIRONMENTSPECULARBUMP.XML", "BasicDiffuseEnvironmentSpecularBump",
             ["Bump", "Environment", "Specular", "Diffuse"], False, True, False),
            ("DIFFUSELIGHTENVIRONMENTBUMPFRENSEL.XML", "BasicDiffuseLightEnvironmentBumpFrensel",
             ["Bump", "Environment", "Diffuse", "Light"], True, False, True),
            ("DIFFUSELIGHTSPECULARENVIRONMENTBUMPFRENSEL.XML", "BasicDiffuseLightSpecularEnvironmentBumpFrensel",
             ["Bump", "Environment", "Diffuse", "Light", "Specular"], True, True, True)):
        d[file_name] = env_bump_effect(name, maps, "Bump-lit diffuse map reflecting the environment per pixel%s%s%s."
                                       % (", light-mapped" if light else "", ", with a highlight" if specular else "",
                                          ", Fresnel-weighted" if fresnel else ""), light, specular, fresnel)
    for file_name, name, maps, extra, env, spec in (
            ("BUMPENVIRONMENT.XML", "EnvironmentBump", ["Bump", "Environment"], [], True, False),
            ("DIFFUSEBUMPPROJECTION.XML", "BasicDiffuseBumpProjection", ["Diffuse", "Bump", "Projection"],
             ["Projection"], False, False),
            ("DIFFUSEBUMPSPECULAR.XML", "BasicDiffuseBumpSpecularOmni", ["Diffuse", "Bump", "EnvironmentAlpha"],
             ["EnvironmentAlpha"], False, True),
            ("DIFFUSESPECBUMP.XML", "BasicDiffuseSpecBump", ["Diffuse", "Bump", "Specular"], ["Specular"], False,
             True),
            ("DIFFUSEENVIRONMENTSPECULARBUMPALPHA.XML", "BasicDiffuseEnvironmentSpecularBumpAlpha",
             ["Bump", "Environment", "EnvironmentAlpha", "Specular", "Diffuse"], [], True, True),
            ("DIFFUSEENVIRONMENTSPECULARBUMPALPHAMOD.XML", "BasicDiffuseEnvironmentSpecularBumpAlphaMod",
             ["Bump", "Environment", "EnvironmentAlpha", "Specular", "Diffuse"], [], True, True),
            ("DIFFUSEREFRACTIONBUMP.XML", "BasicDiffuseRefractionBump", ["Bump", "Projection", "Diffuse",
                                                                         "Environment"], [], True, False)):
        d[file_name] = fixed_shader_bump(name, maps, "Bump-lit diffuse map with a per-pixel reflection.", extra, env,
                                         spec)
    for file_name, name, maps, second, alpha, light in (
            ("MATDIFFMIX_DIFFUSE.XML", "MatDiffMix_Diffuse", ["Diffuse"], False, False, False),
            ("MATDIFFMIX_DIFFUSEALPHALIGHT.XML", "MatDiffMix_DiffuseAlphaLight", ["Diffuse", "Alpha", "Light"],
             False, True, True),
            ("MATDIFFMIX_DIFFUSELIGHT.XML", "MatDiffMix_DiffuseLight", ["Diffuse", "Light"], False, False, True),
            ("MATDIFFMIX_TWODIFFUSEALPHALIGHT.XML", "MatDiffMix_TwoDiffuseAlphaLight",
             ["Diffuse", "Diffuse2", "Alpha", "Light"], True, True, True),
            ("MATDIFFMIX_TWODIFFUSELIGHTNORMALZMASK.XML", "MatDiffMix_TwoDiffuseLightNormalZMask",
             ["Diffuse", "Diffuse2", "Light"], True, False, True)):
        d[file_name] = mix_effect(name, maps, "Diffuse layers blended with the material colour by its mix mode.",
                                  second, alpha, light)
    d["BUMPVS.LUA"] = BUMPVS_LUA % lua_string(TANGENT_LIGHT_VS.replace("%(dcls)s", "$dcls").replace("%(t)d", "$t")
                                              .replace("%(b)d", "$b").replace("%(coords)s", "$coords"))
    d["BUMPPS.LUA"] = BUMPPS_LUA % (lua_string(BUMP_PS.replace("%(", "$").replace(")s", "")), lua_string(BUMP_SPECULAR))
    d["ENVIRONMENTBUMPVS.LUA"] = ENVBUMPVS_LUA % (lua_string(ENV_BUMP_VS), lua_string(ENV_BUMP_FRESNEL))
    d["ENVIRONMENTBUMPPS.LUA"] = ENVBUMPPS_LUA % lua_string(ENV_BUMP_PS)
    d["PHOTOSHOPMATHFP.LUA"] = PHOTOSHOP_LUA
    return d


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    files = library()
    for name, text in sorted(files.items()):
        if name.endswith(".XML") and "<lua>" not in text:
            xml.dom.minidom.parseString(text.encode("utf-8"))  # a broken description stops the build here
        with open(os.path.join(out, name), "w", newline="\n") as f:
            f.write(text)
    print("%d effect files written" % len(files))


if __name__ == "__main__":
    main()
