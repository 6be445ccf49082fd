/*
 * Writes the current Direct3D 9 device state to text files and bitmaps in a folder, and turns
 * state numbers and values into words. Two tables pair render states and texture stage states with
 * a name and a kind; the value functions look up the kind and switch on it to print an enum word,
 * a float or a hex number. DumpDeviceStates walks the same tables and reads the values from the
 * device, but takes the transforms from the state cache. Its text files are opened one by one, so
 * one that cannot be opened is skipped and the others are still written.
 */
#include "Engine/DeviceStateDump.h"

#include "Engine/CDeviceStateCache.h"

#include <d3dx9.h>

#include <cstdarg>
#include <cstring>
#include <memory>

namespace
{
// Tells GetRenderStateValueText how to print a value. Several states share one kind: ZFunc,
// AlphaFunc and StencilFunc are all Compare. A new kind needs its own case in that switch, or its
// values print as empty text.
enum class ValueKind
{
    Bool,
    FillMode,
    ShadeMode,
    Blend,
    Cull,
    Compare,
    Fog,
    StencilOp,
    MaterialSource,
    VertexBlend,
    PatchEdge,
    BlendOp,
    Float,
    Hex,
};

// One row of kRenderStates: the D3DRS number used as the search key, the name printed for it, and
// the way its value is printed.
struct StateInfo
{
    DWORD state;
    const char* name;
    ValueKind kind;
};

// The row order is the line order of RenderStates.txt. A state without a row is left out of the
// dump, and the text functions answer "Undefined" for it.
const StateInfo kRenderStates[] = {
    {D3DRS_ZENABLE, "ZEnable", ValueKind::Bool},
    {D3DRS_FILLMODE, "FillMode", ValueKind::FillMode},
    {D3DRS_SHADEMODE, "ShadeMode", ValueKind::ShadeMode},
    {D3DRS_ZWRITEENABLE, "ZWriteEnable", ValueKind::Bool},
    {D3DRS_ALPHATESTENABLE, "AlphaTestEnable", ValueKind::Bool},
    {D3DRS_LASTPIXEL, "LastPixel", ValueKind::Bool},
    {D3DRS_SRCBLEND, "SrcBlend", ValueKind::Blend},
    {D3DRS_DESTBLEND, "DestBlend", ValueKind::Blend},
    {D3DRS_CULLMODE, "CullMode", ValueKind::Cull},
    {D3DRS_ZFUNC, "ZFunc", ValueKind::Compare},
    {D3DRS_ALPHAREF, "AlphaRef", ValueKind::Hex},
    {D3DRS_ALPHAFUNC, "AlphaFunc", ValueKind::Compare},
    {D3DRS_DITHERENABLE, "DitherEnable", ValueKind::Bool},
    {D3DRS_ALPHABLENDENABLE, "AlphaBlendEnable", ValueKind::Bool},
    {D3DRS_FOGENABLE, "FogEnable", ValueKind::Bool},
    {D3DRS_SPECULARENABLE, "SpecularEnable", ValueKind::Bool},
    {D3DRS_FOGCOLOR, "FogColor", ValueKind::Hex},
    {D3DRS_FOGTABLEMODE, "FogTableMode", ValueKind::Fog},
    {D3DRS_FOGSTART, "FogStart", ValueKind::Float},
    {D3DRS_FOGEND, "FogEnd", ValueKind::Float},
    {D3DRS_FOGDENSITY, "FogDensity", ValueKind::Float},
    {D3DRS_DEPTHBIAS, "DepthBias", ValueKind::Hex},
    {D3DRS_RANGEFOGENABLE, "RangeFogEnable", ValueKind::Bool},
    {D3DRS_STENCILENABLE, "StencilEnable", ValueKind::Bool},
    {D3DRS_STENCILFAIL, "StencilFail", ValueKind::StencilOp},
    {D3DRS_STENCILZFAIL, "StencilZFail", ValueKind::StencilOp},
    {D3DRS_STENCILPASS, "StencilPass", ValueKind::StencilOp},
    {D3DRS_STENCILFUNC, "StencilFunc", ValueKind::Compare},
    {D3DRS_STENCILREF, "StencilRef", ValueKind::Hex},
    {D3DRS_STENCILMASK, "StencilMask", ValueKind::Hex},
    {D3DRS_STENCILWRITEMASK, "StencilWriteMask", ValueKind::Hex},
    {D3DRS_TEXTUREFACTOR, "TextureFactor", ValueKind::Hex},
    {D3DRS_WRAP0, "Wrap0", ValueKind::Hex},
    {D3DRS_WRAP1, "Wrap1", ValueKind::Hex},
    {D3DRS_WRAP2, "Wrap2", ValueKind::Hex},
    {D3DRS_WRAP3, "Wrap3", ValueKind::Hex},
    {D3DRS_WRAP4, "Wrap4", ValueKind::Hex},
    {D3DRS_WRAP5, "Wrap5", ValueKind::Hex},
    {D3DRS_WRAP6, "Wrap6", ValueKind::Hex},
    {D3DRS_WRAP7, "Wrap7", ValueKind::Hex},
    {D3DRS_CLIPPING, "Clipping", ValueKind::Bool},
    {D3DRS_LIGHTING, "Lighting", ValueKind::Bool},
    {D3DRS_AMBIENT, "Ambient", ValueKind::Hex},
    {D3DRS_FOGVERTEXMODE, "FogVertexMode", ValueKind::Fog},
    {D3DRS_COLORVERTEX, "ColorVertex", ValueKind::Bool},
    {D3DRS_LOCALVIEWER, "LocalViewer", ValueKind::Bool},
    {D3DRS_NORMALIZENORMALS, "NormalizeNormals", ValueKind::Bool},
    {D3DRS_DIFFUSEMATERIALSOURCE, "DiffuseMaterialSource", ValueKind::MaterialSource},
    {D3DRS_SPECULARMATERIALSOURCE, "SpecularMaterialSource", ValueKind::MaterialSource},
    {D3DRS_AMBIENTMATERIALSOURCE, "AmbientMaterialSource", ValueKind::MaterialSource},
    {D3DRS_EMISSIVEMATERIALSOURCE, "EmissiveMaterialSource", ValueKind::MaterialSource},
    {D3DRS_VERTEXBLEND, "VertexBlend", ValueKind::VertexBlend},
    {D3DRS_CLIPPLANEENABLE, "ClipPlaneEnable", ValueKind::Bool},
    {D3DRS_POINTSIZE, "PointSize", ValueKind::Float},
    {D3DRS_POINTSIZE_MIN, "PointSizeMin", ValueKind::Float},
    {D3DRS_POINTSPRITEENABLE, "PointSpriteEnable", ValueKind::Bool},
    {D3DRS_POINTSCALEENABLE, "PointScaleEnable", ValueKind::Bool},
    {D3DRS_POINTSCALE_A, "PointScaleA", ValueKind::Float},
    {D3DRS_POINTSCALE_B, "PointScaleB", ValueKind::Float},
    {D3DRS_POINTSCALE_C, "PointScaleC", ValueKind::Float},
    {D3DRS_MULTISAMPLEANTIALIAS, "MultisampleAntialias", ValueKind::Bool},
    {D3DRS_MULTISAMPLEMASK, "MustisampleMask", ValueKind::Hex},
    {D3DRS_PATCHEDGESTYLE, "PatchEdgeStyle", ValueKind::PatchEdge},
    {D3DRS_DEBUGMONITORTOKEN, "DebugMonitorToken", ValueKind::Bool},
    {D3DRS_POINTSIZE_MAX, "PointSizeMax", ValueKind::Float},
    {D3DRS_INDEXEDVERTEXBLENDENABLE, "IndexedVertexBlendEnable", ValueKind::Bool},
    {D3DRS_COLORWRITEENABLE, "ColorWriteEnable", ValueKind::Bool},
    {D3DRS_TWEENFACTOR, "TweenFactor", ValueKind::Float},
    {D3DRS_BLENDOP, "BlendOp", ValueKind::BlendOp},
};
// Adding or removing a row stops the build until this count is changed too, so the set of dumped
// states cannot change by accident.
static_assert(sizeof(kRenderStates) / sizeof(kRenderStates[0]) == 69, "the dump lists 69 render states");

// The same idea as ValueKind for texture stage states, read by GetTextureStageValueText.
enum class StageKind
{
    TextureOp,
    Argument,
    Float,
    Hex,
    TransformFlags,
};

struct StageInfo
{
    DWORD type;
    const char* name;
    StageKind kind;
};

// The row order is the line order within each stage of TextureStageStates.txt. This table has no
// count check, so a new row needs no other edit unless it brings a new kind.
const StageInfo kStageStates[] = {
    {D3DTSS_COLOROP, "ColorOp", StageKind::TextureOp},
    {D3DTSS_COLORARG1, "ColorArg1", StageKind::Argument},
    {D3DTSS_COLORARG2, "ColorArg2", StageKind::Argument},
    {D3DTSS_ALPHAOP, "AlphaOp", StageKind::TextureOp},
    {D3DTSS_ALPHAARG1, "AlphaArg1", StageKind::Argument},
    {D3DTSS_ALPHAARG2, "AlphaArg2", StageKind::Argument},
    {D3DTSS_BUMPENVMAT00, "BumpenvMat00", StageKind::Float},
    {D3DTSS_BUMPENVMAT01, "BumpenvMat01", StageKind::Float},
    {D3DTSS_BUMPENVMAT10, "BumpenvMat10", StageKind::Float},
    {D3DTSS_BUMPENVMAT11, "BumpenvMat11", StageKind::Float},
    {D3DTSS_TEXCOORDINDEX, "TexcoordIndex", StageKind::Hex},
    {D3DTSS_BUMPENVLSCALE, "BumpenvScale", StageKind::Float},
    {D3DTSS_BUMPENVLOFFSET, "BumpenvLoffSet", StageKind::Float},
    {D3DTSS_TEXTURETRANSFORMFLAGS, "TextureTransformFlags", StageKind::TransformFlags},
    {D3DTSS_COLORARG0, "ColorArg0", StageKind::Argument},
    {D3DTSS_ALPHAARG0, "AlphaArg0", StageKind::Argument},
    {D3DTSS_RESULTARG, "ResultArg", StageKind::Argument},
};

// The separate declaration carries the attribute, which GCC does not accept on a definition. It
// makes the compiler check the arguments against the format string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...)
{
    // Holds 255 characters and the terminator; vsnprintf cuts longer text off instead of
    // overrunning. The numbers formatted here stay well below that: even the largest float takes
    // fewer than 50 characters with %f.
    char buffer[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    return buffer;
}

// Direct3D passes float states as the raw bits of a DWORD. The bits are reinterpreted, not
// converted: 0x3F800000 prints as 1.000000, while a numeric conversion would give 1065353216.
std::string FloatBits(DWORD value)
{
    float f;
    // memcpy reads the bits without breaking the aliasing rules, as a pointer cast would.
    std::memcpy(&f, &value, sizeof(f));
    return Format("%f", f);
}

// Texts of a table indexed from first; values outside it print empty.
std::string Pick(DWORD value, DWORD first, std::initializer_list<const char*> names)
{
    // With first 1 and three names, value 3 gives index 2, the last name; value 4 gives index 3,
    // which is out of range, and value 0 is below first. The names must therefore be listed
    // without gaps in the order of the enum.
    if (value < first || value - first >= names.size())
        return std::string();
    return names.begin()[value - first];
}

// Searches the table row by row. The result points into the constant table, so it stays valid and
// must not be freed; null means the state has no row.
const StateInfo* FindRenderState(DWORD state)
{
    for (const StateInfo& info : kRenderStates)
    {
        if (info.state == state)
            return &info;
    }
    return nullptr;
}

const StageInfo* FindStageState(DWORD type)
{
    for (const StageInfo& info : kStageStates)
    {
        if (info.type == type)
            return &info;
    }
    return nullptr;
}

// Deleter that lets a unique_ptr close the FILE when it goes out of scope, on each path out of a
// block.
struct FileCloser
{
    void operator()(FILE* file) const
    {
        // unique_ptr does not call its deleter for a null pointer; the test covers direct calls,
        // as fclose must not get null.
        if (file)
            std::fclose(file);
    }
};
using FileHolder = std::unique_ptr<FILE, FileCloser>;

// Joins folder and name as they are, so the callers start the name with a backslash. An existing
// file is overwritten. If the open fails the holder is empty and tests false, which the callers
// use to skip the file.
FileHolder OpenText(const std::string& folder, const char* name)
{
    return FileHolder(std::fopen((folder + name).c_str(), "wt"));
}

// Writes four lines of four numbers, one line per matrix row. A null matrix is written as the
// identity, so the file keeps the same layout for a transform the cache gives no matrix for.
void WriteMatrix(FILE* file, const D3DMATRIX* matrix)
{
    D3DMATRIX identity = {};
    if (!matrix)
    {
        // The matrix starts as all zeros, so setting the diagonal is enough. The pointer to this
        // local is used only until the function returns.
        identity._11 = identity._22 = identity._33 = identity._44 = 1.0f;
        matrix = &identity;
    }
    for (int row = 0; row < 4; ++row)
    {
        for (int column = 0; column < 4; ++column)
            std::fprintf(file, "%f ", matrix->m[row][column]);
        std::fprintf(file, "\n");
    }
}
} // namespace

// A state without a row gives its number, so 174 becomes "Undefined: 174".
std::string GetRenderStateName(DWORD state)
{
    const StateInfo* info = FindRenderState(state);
    // One branch is a const char* and the other a std::string, so both end up as a std::string and
    // the result does not point into the table.
    return info ? info->name : Format("Undefined: %u", unsigned(state));
}

// Needs no device, so it can also describe a value that has not been set. The state selects the
// row, and the row's kind decides how the value is read.
std::string GetRenderStateValueText(DWORD state, DWORD value)
{
    const StateInfo* info = FindRenderState(state);
    // The number in this text is the state, not the value.
    if (!info)
        return Format("Undefined: %u", unsigned(state));
    switch (info->kind)
    {
    // Any value other than zero counts as true, not just 1.
    case ValueKind::Bool:
        return value ? "True" : "False";
    // The first index given to Pick follows the Direct3D enum: most of these enums start at 1, so
    // a value of 0 prints as empty text. The fog, material source, vertex blend and patch edge
    // enums start at 0.
    case ValueKind::FillMode:
        return Pick(value, 1, {"Point", "WireFrame", "Solid"});
    case ValueKind::ShadeMode:
        return Pick(value, 1, {"Flat", "Gouraud", "Phong"});
    case ValueKind::Blend:
        return Pick(value, 1,
                    {"Zero", "One", "SrcColor", "InvSrcColor", "SrcAlpha", "InvSrcAlpha", "DestAlpha", "InvDestAlpha",
                     "DestColor", "InvDestColor", "SrcAlphaSat", "BothSrcAlpha", "BothInvSrcAlpha"});
    case ValueKind::Cull:
        return Pick(value, 1, {"None", "Front", "Back"});
    case ValueKind::Compare:
        return Pick(value, 1, {"Never", "Less", "Equal", "LessEqual", "Greater", "NotEqual", "GreaterEqual", "Always"});
    case ValueKind::Fog:
        return Pick(value, 0, {"None", "Exp", "Exp2", "Linear"});
    case ValueKind::StencilOp:
        return Pick(value, 1, {"Keep", "Zero", "Replace", "IncrSat", "DecrSat", "Invert", "Incr", "Decr"});
    case ValueKind::MaterialSource:
        return Pick(value, 0, {"Material", "Diffuse", "Specular"});
    case ValueKind::VertexBlend:
        // Tweening and zero weights have the values 255 and 256, far from the run 0 to 3, so they
        // are tested before the table lookup.
        if (value == 255)
            return "Tweening";
        if (value == 256)
            return "0Weights";
        return Pick(value, 0, {"Disable", "1Weights", "2Weights", "3Weights"});
    case ValueKind::PatchEdge:
        return Pick(value, 0, {"Discrete", "Continuous"});
    case ValueKind::BlendOp:
        return Pick(value, 1, {"Add", "Subtract", "RevSubtract", "Min", "Max"});
    case ValueKind::Float:
        return FloatBits(value);
    case ValueKind::Hex:
        return Format("0x%08x", unsigned(value));
    }
    // Reached only if the kind matches no case, since every case returns; it also gives the
    // function a result on its last path.
    return std::string();
}

// Counterpart of GetRenderStateName for D3DTSS numbers.
std::string GetTextureStageStateName(DWORD type)
{
    const StageInfo* info = FindStageState(type);
    return info ? info->name : Format("Undefined: %u", unsigned(type));
}

// Works like GetRenderStateValueText, on the stage table. An unlisted type prints the type's
// number, whatever the value is.
std::string GetTextureStageValueText(DWORD type, DWORD value)
{
    const StageInfo* info = FindStageState(type);
    if (!info)
        return Format("Undefined: %u", unsigned(type));
    switch (info->kind)
    {
    // The operations run from 1 without gaps, so 4 gives index 3, "Modulate", and 26 gives the
    // last name, "Lerp". A name dropped from the middle would shift all those after it.
    case StageKind::TextureOp:
        return Pick(value, 1,
                    {"Disable",
                     "SelectArg1",
                     "SelectArg2",
                     "Modulate",
                     "Modulate2x",
                     "Modulate4x",
                     "Add",
                     "AddSigned",
                     "AddSigned2x",
                     "Subtract",
                     "AddSmooth",
                     "BlendDiffuseAlpha",
                     "BlendTextureAlpha",
                     "BlendFactorAlpha",
                     "BlendTextureAlphaPM",
                     "BlendCurrentAlpha",
                     "Premodulate",
                     "ModulateAlpha_AddColor",
                     "ModulateAlpha_AddAlpha",
                     "ModulateInvAlpha_AddColor",
                     "ModulateInvColor_AddAlpha",
                     "BumpenvMap",
                     "BumpenvMapLuminance",
                     "DotProduct3",
                     "MultiplyAdd",
                     "Lerp"});
    case StageKind::Argument:
        // 15, 16 and 32 lie outside the run 0 to 5 that the default handles. Each branch returns,
        // so control cannot fall through into the Float case below.
        switch (value)
        {
        case 15:
            return "SelectMask";
        case 16:
            return "Complement";
        case 32:
            return "AlphaReplicate";
        default:
            return Pick(value, 0, {"Diffuse", "Current", "Texture", "TFactor", "Specular", "Temp"});
        }
    case StageKind::Float:
        return FloatBits(value);
    case StageKind::Hex:
        return Format("0x%08x", unsigned(value));
    case StageKind::TransformFlags:
        // 256 is tested first because it lies outside the run 0 to 4 used for the lookup.
        if (value == 256)
            return "Projected";
        return Pick(value, 0, {"Disable", "Count1", "Count2", "Count3", "Count4"});
    }
    return std::string();
}

// Reads the current value from the device and passes it on for formatting.
std::string GetRenderStateText(IDirect3DDevice9* device, DWORD state)
{
    // Starting at 0 gives a defined value when there is no device. The text is then the one for 0:
    // "False" for ZEnable, but empty for FillMode, whose names start at 1.
    DWORD value = 0;
    if (device)
        device->GetRenderState(D3DRENDERSTATETYPE(state), &value);
    return GetRenderStateValueText(state, value);
}

// Same pattern as GetRenderStateText, including the value 0 for a null device; the stage only
// selects where to read and does not appear in the text.
std::string GetTextureStageStateText(IDirect3DDevice9* device, DWORD stage, DWORD type)
{
    DWORD value = 0;
    if (device)
        device->GetTextureStageState(stage, D3DTEXTURESTAGESTATETYPE(type), &value);
    return GetTextureStageValueText(type, value);
}

// The sampler state types run from 1 to 10, so a plain list replaces a table of rows.
std::string GetSamplerStateName(DWORD type)
{
    std::string name = Pick(type, 1,
                            {"AddressU", "AddressV", "AddressW", "BorderColor", "MagFilter", "MinFilter", "MipFilter",
                             "MipMapLodBias", "MaxMipLevel", "MaxAnisotropy"});
    // No name in the list is empty, so an empty result can only mean that the type is out of
    // range; 11 becomes "Undefined: 11".
    return name.empty() ? Format("Undefined: %u", unsigned(type)) : name;
}

// Picks the format straight from the sampler state type, as there is no kind table for samplers.
std::string GetSamplerValueText(DWORD type, DWORD value)
{
    switch (type)
    {
    case D3DSAMP_ADDRESSU:
    case D3DSAMP_ADDRESSV:
    case D3DSAMP_ADDRESSW:
        // Address modes start at 1, while the filters below start at 0, where "None" is a valid
        // choice.
        return Pick(value, 1, {"Wrap", "Mirror", "Clamp", "Border", "MirrorOnce"});
    case D3DSAMP_MAGFILTER:
    case D3DSAMP_MINFILTER:
    case D3DSAMP_MIPFILTER:
        return Pick(value, 0, {"None", "Point", "Linear", "Anisotropic"});
    case D3DSAMP_MIPMAPLODBIAS:
        return FloatBits(value);
    // Takes the border colour, the maximum mip level, the maximum anisotropy and unknown types
    // alike. An anisotropy of 16 prints as 0x00000010.
    default:
        return Format("0x%08x", unsigned(value));
    }
}

std::string GetTransformName(DWORD type)
{
    switch (type)
    {
    case D3DTS_VIEW:
        return "View";
    case D3DTS_PROJECTION:
        return "Projection";
    // Direct3D numbers the world matrices from 256 upwards, so 256 is the same as D3DTS_WORLD.
    case 256:
        return "World";
    case 257:
        return "World1";
    case 258:
        return "World2";
    case 259:
        return "World3";
    default:
        // The eight texture transforms have consecutive numbers, so the difference is the stage:
        // D3DTS_TEXTURE0 + 2 becomes "Texture2".
        if (type >= D3DTS_TEXTURE0 && type <= D3DTS_TEXTURE7)
            return Format("Texture%u", unsigned(type - D3DTS_TEXTURE0));
        return "Undefined";
    }
}

// Returns four lines, one per row, with commas between the numbers; the last line ends with a line
// break too.
std::string MatrixToText(const D3DMATRIX& matrix)
{
    std::string text;
    for (int i = 0; i < 16; ++i)
    {
        // i / 4 is the row and i % 4 the column: i = 7 is row 1, column 3, the end of the second
        // line.
        text += Format("%f", matrix.m[i / 4][i % 4]);
        text += (i % 4 == 3) ? "\n" : ", ";
    }
    return text;
}

// Returns false for a null argument or when D3DX reports a failure. The surface is only borrowed;
// the caller keeps its reference.
bool SaveSurfaceToBmp(IDirect3DSurface9* surface, const char* path)
{
    if (!surface || !path)
        return false;
    // The two null arguments stand for no palette and no source rectangle, so the whole surface is
    // saved.
    return SUCCEEDED(D3DXSaveSurfaceToFileA(path, D3DXIFF_BMP, surface, nullptr, nullptr));
}

// Writes only the addresses of the current shaders, which tell whether two dumps in one run used
// the same ones, not their code.
void WriteShaders(IDirect3DDevice9* device, FILE* file)
{
    if (!device || !file)
        return;
    // Both start as null, which is also what Direct3D returns when no shader is set and the fixed
    // pipeline is in use.
    IDirect3DVertexShader9* vertexShader = nullptr;
    IDirect3DPixelShader9* pixelShader = nullptr;
    device->GetVertexShader(&vertexShader);
    device->GetPixelShader(&pixelShader);
    std::fprintf(file, "VertexShader: 0x%p\n", static_cast<void*>(vertexShader));
    std::fprintf(file, "PixelShader: 0x%p\n", static_cast<void*>(pixelShader));
    // GetVertexShader and GetPixelShader add a reference to what they return, so each shader must
    // be released here or it would outlive its owner.
    if (vertexShader)
        vertexShader->Release();
    if (pixelShader)
        pixelShader->Release();
}

// Does nothing without a folder name or a device. Failures of single files or surfaces are not
// reported; the dump goes on with what is left.
void DumpDeviceStates(const char* folderName)
{
    CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
    IDirect3DDevice9* device = cache->GetDevice();
    if (!folderName || !device)
        return;
    std::string folder = folderName;
    // The result is ignored because the call also fails when the folder already exists. It creates
    // only the last folder of the path; if the parent is missing, the opens below fail.
    CreateDirectoryA(folder.c_str(), nullptr);

    if (FileHolder file = OpenText(folder, "\\RenderStates.txt"))
    {
        for (const StateInfo& info : kRenderStates)
            std::fprintf(file.get(), "%s = %s\n", info.name, GetRenderStateText(device, info.state).c_str());
    }

    // The holder's scope is the if statement, so each file is closed before the next one is
    // opened.
    if (FileHolder file = OpenText(folder, "\\TextureStageStates.txt"))
    {
        for (DWORD stage = 0; stage < 8; ++stage)
        {
            std::fprintf(file.get(), "Stage: %u\n", unsigned(stage));
            for (const StageInfo& info : kStageStates)
                std::fprintf(file.get(), "\t%s = %s\n", info.name,
                             GetTextureStageStateText(device, stage, info.type).c_str());
        }
    }

    if (FileHolder file = OpenText(folder, "\\Matrices.txt"))
    {
        std::fprintf(file.get(), "World:\n");
        // Transforms come from the cache, not from the device, so this file shows what the cache
        // holds.
        WriteMatrix(file.get(), cache->GetTransform(D3DTS_WORLD));
        std::fprintf(file.get(), "View:\n");
        WriteMatrix(file.get(), cache->GetTransform(D3DTS_VIEW));
        std::fprintf(file.get(), "Projections:\n");
        WriteMatrix(file.get(), cache->GetTransform(D3DTS_PROJECTION));
        for (unsigned i = 0; i < 8; ++i)
        {
            std::fprintf(file.get(), "Texture%02u:\n", i);
            WriteMatrix(file.get(), cache->GetTransform(D3DTRANSFORMSTATETYPE(D3DTS_TEXTURE0 + i)));
        }
    }

    // The order matches D3DCUBEMAP_FACES, where positive X is 0 and negative Z is 5, so the face
    // number can index it.
    static const char* const kFaceNames[6] = {"PosX", "NegX", "PosY", "NegY", "PosZ", "NegZ"};
    for (DWORD stage = 0; stage < 8; ++stage)
    {
        IDirect3DBaseTexture9* base = nullptr;
        // The first stage without a texture ends the loop, so textures bound after a gap are not
        // saved.
        if (FAILED(device->GetTexture(stage, &base)) || !base)
            break;
        D3DRESOURCETYPE type = base->GetType();
        DWORD levels = base->GetLevelCount();
        // The type decides which cast is valid. Textures that are neither 2D nor cube, such as
        // volume textures, write no files but are still released below.
        if (type == D3DRTYPE_TEXTURE)
        {
            auto* texture = static_cast<IDirect3DTexture9*>(base);
            for (DWORD level = 0; level < levels; ++level)
            {
                IDirect3DSurface9* surface = nullptr;
                // A level that cannot be had is skipped, and the next ones are still tried.
                if (FAILED(texture->GetSurfaceLevel(level, &surface)) || !surface)
                    continue;
                char name[64];
                // Stage 0, level 2 gives Texture_0_2.bmp; both numbers are needed to keep the
                // names apart.
                std::snprintf(name, sizeof(name), "\\Texture_%u_%u.bmp", unsigned(stage), unsigned(level));
                SaveSurfaceToBmp(surface, (folder + name).c_str());
                // GetSurfaceLevel added a reference; it is dropped whether or not the save worked.
                surface->Release();
            }
        }
        else if (type == D3DRTYPE_CUBETEXTURE)
        {
            auto* cube = static_cast<IDirect3DCubeTexture9*>(base);
            for (DWORD level = 0; level < levels; ++level)
            {
                for (int face = 0; face < 6; ++face)
                {
                    IDirect3DSurface9* surface = nullptr;
                    if (FAILED(cube->GetCubeMapSurface(D3DCUBEMAP_FACES(face), level, &surface)) || !surface)
                        continue;
                    char name[64];
                    std::snprintf(name, sizeof(name), "\\Texture_%u_%s_%u.bmp", unsigned(stage), kFaceNames[face],
                                  unsigned(level));
                    SaveSurfaceToBmp(surface, (folder + name).c_str());
                    surface->Release();
                }
            }
        }
        // Balances the reference added by GetTexture. It comes after the loops because they still
        // use the texture through the cast pointer.
        base->Release();
    }

    if (FileHolder file = OpenText(folder, "\\Material.txt"))
    {
        D3DMATERIAL9 material = {};
        device->GetMaterial(&material);
        // The two arrays run in parallel: entry i of names labels entry i of colors, so they must
        // be changed together.
        const D3DCOLORVALUE* colors[4] = {&material.Ambient, &material.Diffuse, &material.Emissive, &material.Specular};
        const char* names[4] = {"Ambient", "Diffuse", "Emissive", "Specular"};
        for (int i = 0; i < 4; ++i)
            std::fprintf(file.get(), "%s: R:%f G:%f B:%f A:%f\n", names[i], colors[i]->r, colors[i]->g, colors[i]->b,
                         colors[i]->a);
        std::fprintf(file.get(), "Power: %f\n", material.Power);
    }

    if (FileHolder file = OpenText(folder, "\\Shaders.txt"))
        WriteShaders(device, file.get());
}
