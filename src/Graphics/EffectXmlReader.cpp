/*
 * Turns the XML text of an effect description into techniques and passes on an Effect. Static
 * tables map upper-case state names to Direct3D 9 numbers and tell how each state's value is
 * written, so one ParseValue serves texture stage, sampler and render states. The reader walks
 * down from Effect to Technique, Pass and Stage, building in m_Technique and m_Pass, which are
 * cleared before use and handed on when complete. Errors in single states become messages and do
 * not stop the reading. A failed lookup shows in a non-empty expected text, not in the returned
 * number, since 0 is a legal value.
 */
#include "EffectXmlNames.h"
#include "Engine/EffectXmlReader.h"

#include "Engine/CDeviceStateCache.h"
#include "Engine/XmlUtils.h"

#include <tinyxml.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

using NameTable = std::map<std::string, std::int32_t>;

// Tells ParseValue how a state's text becomes 32 bits: by name table, as an integer, as the raw
// bits of a float, as TRUE or FALSE, or, for TexCoordIndex, as a number or one of the CoordSources
// names.
enum class ValueForm
{
    Name,
    Integer,
    Float,
    Boolean,
    TexCoordIndex,
};

// The table is set for ValueForm::Name and null for the other forms; ParseValue dereferences it
// for Name without a test.
struct StateForm
{
    ValueForm form;
    const NameTable* table;
};

// Builds the list of allowed words for messages. The map is sorted, so CullModes gives "CCW, CW,
// NONE" whatever order the table was written in.
std::string KeyList(const NameTable& table)
{
    std::string list;
    for (const auto& [key, value] : table)
    {
        if (!list.empty())
            list += ", ";
        list += key;
    }
    return list;
}

// The numbers are those of D3DTEXTUREOP and are stored in the pass unchanged, so they must not be
// renumbered. Like the other tables it is built on first use and lives until exit, which lets
// StateForm keep its address.
const NameTable& TextureOps()
{
    static const NameTable table = {
        {"DISABLE", 1},
        {"SELECTARG1", 2},
        {"SELECTARG2", 3},
        {"MODULATE", 4},
        {"MODULATE2X", 5},
        {"MODULATE4X", 6},
        {"ADD", 7},
        {"ADDSIGNED", 8},
        {"ADDSIGNED2X", 9},
        {"SUBTRACT", 10},
        {"ADDSMOOTH", 11},
        {"BLENDDIFFUSEALPHA", 12},
        {"BLENDTEXTUREALPHA", 13},
        {"BLENDFACTORALPHA", 14},
        {"BLENDTEXTUREALPHAPM", 15},
        {"BLENDCURRENTALPHA", 16},
        {"PREMODULATE", 17},
        {"MODULATEALPHAADDCOLOR", 18},
        {"MODULATECOLORADDALPHA", 19},
        {"MODULATEINVALPHAADDCOLOR", 20},
        {"MODULATEINVCOLORADDALPHA", 21},
        {"BUMPENVMAP", 22},
        {"BUMPENVMAPLUMINANCE", 23},
        {"DOTPRODUCT3", 24},
        {"MULTIPLYADD", 25},
        {"LERP", 26},
    };
    return table;
}

const NameTable& TextureArgs()
{
    static const NameTable table = {{"DIFFUSE", 0},  {"CURRENT", 1}, {"TEXTURE", 2},    {"TFACTOR", 3},
                                    {"SPECULAR", 4}, {"TEMP", 5},    {"SELECTMASK", 15}};
    return table;
}

// In TEXCOORDINDEX the high 16 bits choose the generated source and the low 16 bits the coordinate
// set, so each name here stands for set 0.
const NameTable& CoordSources()
{
    static const NameTable table = {
        {"CAMERASPACENORMAL", 0x10000}, {"CAMERASPACEPOSITION", 0x20000}, {"CAMERASPACEREFLECTIONVECTOR", 0x30000}};
    return table;
}

// Combined flags are whole keys, not parsed pieces: COUNT2|PROJECTED is 2 + 256 = 258. The
// spelling must match apart from case, so a space around the bar or the reverse order is not
// found.
const NameTable& TransformFlags()
{
    static const NameTable table = {{"DISABLE", 0},
                                    {"COUNT1", 1},
                                    {"COUNT2", 2},
                                    {"COUNT3", 3},
                                    {"COUNT4", 4},
                                    {"PROJECTED", 256},
                                    {"COUNT1|PROJECTED", 257},
                                    {"COUNT2|PROJECTED", 258},
                                    {"COUNT3|PROJECTED", 259},
                                    {"COUNT4|PROJECTED", 260}};
    return table;
}

const NameTable& AddressModes()
{
    static const NameTable table = {{"WRAP", 1}, {"MIRROR", 2}, {"CLAMP", 3}, {"BORDER", 4}, {"MIRRORONCE", 5}};
    return table;
}

const NameTable& Filters()
{
    static const NameTable table = {{"NONE", 0}, {"POINT", 1}, {"LINEAR", 2}, {"ANISOTROPIC", 3}};
    return table;
}

const NameTable& ZEnableValues()
{
    static const NameTable table = {{"FALSE", 0}, {"TRUE", 1}, {"USEW", 2}};
    return table;
}

const NameTable& FillModes()
{
    static const NameTable table = {{"POINT", 1}, {"WIREFRAME", 2}, {"SOLID", 3}};
    return table;
}

const NameTable& ShadeModes()
{
    static const NameTable table = {{"FLAT", 1}, {"GOURAUD", 2}, {"PHONG", 3}};
    return table;
}

const NameTable& BlendFactors()
{
    static const NameTable table = {
        {"ZERO", 1},         {"ONE", 2},           {"SRCCOLOR", 3},        {"INVSRCCOLOR", 4}, {"SRCALPHA", 5},
        {"INVSRCALPHA", 6},  {"DESTALPHA", 7},     {"INVDESTALPHA", 8},    {"DESTCOLOR", 9},   {"INVDESTCOLOR", 10},
        {"SRCALPHASAT", 11}, {"BOTHSRCALPHA", 12}, {"BOTHINVSRCALPHA", 13}};
    return table;
}

const NameTable& CullModes()
{
    static const NameTable table = {{"NONE", 1}, {"CW", 2}, {"CCW", 3}};
    return table;
}

const NameTable& CompareFuncs()
{
    static const NameTable table = {{"NEVER", 1},   {"LESS", 2},     {"EQUAL", 3},        {"LESSEQUAL", 4},
                                    {"GREATER", 5}, {"NOTEQUAL", 6}, {"GREATEREQUAL", 7}, {"ALWAYS", 8}};
    return table;
}

const NameTable& FogModes()
{
    static const NameTable table = {{"NONE", 0}, {"EXP", 1}, {"EXP2", 2}, {"LINEAR", 3}};
    return table;
}

const NameTable& StencilOps()
{
    static const NameTable table = {{"KEEP", 1},    {"ZERO", 2},   {"REPLACE", 3}, {"INCRSAT", 4},
                                    {"DECRSAT", 5}, {"INVERT", 6}, {"INCR", 7},    {"DECR", 8}};
    return table;
}

const NameTable& MaterialSources()
{
    static const NameTable table = {{"MATERIAL", 0}, {"COLOR1", 1}, {"COLOR2", 2}};
    return table;
}

const NameTable& VertexBlends()
{
    static const NameTable table = {{"DISABLE", 0},  {"1WEIGHTS", 1},   {"2WEIGHTS", 2},
                                    {"3WEIGHTS", 3}, {"TWEENING", 255}, {"0WEIGHTS", 256}};
    return table;
}

const NameTable& PatchEdges()
{
    static const NameTable table = {{"DISCRETE", 0}, {"CONTINUOUS", 1}};
    return table;
}

// ENABLE is 0 and DISABLE is 1, as in Direct3D. This runs against the usual sense of a switch, so
// the state must not be changed to the Boolean form.
const NameTable& DebugMonitorTokens()
{
    static const NameTable table = {{"ENABLE", 0}, {"DISABLE", 1}};
    return table;
}

const NameTable& BlendOps()
{
    static const NameTable table = {{"ADD", 1}, {"SUBTRACT", 2}, {"REVSUBTRACT", 3}, {"MIN", 4}, {"MAX", 5}};
    return table;
}

struct NamedState
{
    const char* name;
    std::int32_t value;
    ValueForm form;
    const NameTable* (*table)();
};

// MakeTables calls the function of every row, so rows without a name table need one that returns
// null.
const NameTable* NoTable()
{
    return nullptr;
}
const NameTable* TextureOpsTable()
{
    return &TextureOps();
}
const NameTable* TextureArgsTable()
{
    return &TextureArgs();
}

// Two views of the same rows: names leads from the upper-case text to the state number, forms from
// that number to the way its value is read.
struct StateTables
{
    NameTable names;
    std::map<std::int32_t, StateForm> forms;
};

// The row ZENABLE, 7 yields names["ZENABLE"] = 7 and forms[7] with the Name form and the address
// of ZEnableValues. A number used by two rows would keep the form of the later one.
StateTables MakeTables(std::initializer_list<NamedState> states)
{
    StateTables tables;
    for (const NamedState& state : states)
    {
        tables.names[state.name] = state.value;
        tables.forms[state.value] = {state.form, state.table()};
    }
    return tables;
}

// A lambda without captures converts to the plain function pointer in NamedState. The function
// named here must return a reference to a static table, because its address is kept.
#define TABLE(fn) [] { return &fn(); }

// The numbers follow D3DTEXTURESTAGESTATETYPE, gaps included. The bump matrix and luminance
// entries are floats, which the device takes as the bits of a DWORD.
const StateTables& TextureStageStates()
{
    static const StateTables tables = MakeTables({
        {"COLOROP", 1, ValueForm::Name, TextureOpsTable},
        {"COLORARG1", 2, ValueForm::Name, TextureArgsTable},
        {"COLORARG2", 3, ValueForm::Name, TextureArgsTable},
        {"ALPHAOP", 4, ValueForm::Name, TextureOpsTable},
        {"ALPHAARG1", 5, ValueForm::Name, TextureArgsTable},
        {"ALPHAARG2", 6, ValueForm::Name, TextureArgsTable},
        {"BUMPENVMAT00", 7, ValueForm::Float, NoTable},
        {"BUMPENVMAT01", 8, ValueForm::Float, NoTable},
        {"BUMPENVMAT10", 9, ValueForm::Float, NoTable},
        {"BUMPENVMAT11", 10, ValueForm::Float, NoTable},
        {"TEXCOORDINDEX", 11, ValueForm::TexCoordIndex, NoTable},
        {"BUMPENVLSCALE", 22, ValueForm::Float, NoTable},
        {"BUMPENVLOFFSET", 23, ValueForm::Float, NoTable},
        {"TEXTURETRANSFORMFLAGS", 24, ValueForm::Name, TABLE(TransformFlags)},
        {"COLORARG0", 26, ValueForm::Name, TextureArgsTable},
        {"ALPHAARG0", 27, ValueForm::Name, TextureArgsTable},
        {"RESULTARG", 28, ValueForm::Name, TextureArgsTable},
    });
    return tables;
}

const StateTables& SamplerStates()
{
    static const StateTables tables = MakeTables({
        {"ADDRESSU", 1, ValueForm::Name, TABLE(AddressModes)},
        {"ADDRESSV", 2, ValueForm::Name, TABLE(AddressModes)},
        {"ADDRESSW", 3, ValueForm::Name, TABLE(AddressModes)},
        {"BORDERCOLOR", 4, ValueForm::Integer, NoTable},
        {"MAGFILTER", 5, ValueForm::Name, TABLE(Filters)},
        {"MINFILTER", 6, ValueForm::Name, TABLE(Filters)},
        {"MIPFILTER", 7, ValueForm::Name, TABLE(Filters)},
        {"MIPMAPLODBIAS", 8, ValueForm::Float, NoTable},
        {"MAXMIPLEVEL", 9, ValueForm::Integer, NoTable},
        {"MAXANISOTROPY", 10, ValueForm::Integer, NoTable},
    });
    return tables;
}

// Follows D3DRENDERSTATETYPE. A state left out of this list cannot be set from a description: its
// name is reported as unknown. Masks such as COLORWRITEENABLE are plain integers, so red, green
// and blue together are written as 7.
const StateTables& RenderStates()
{
    static const StateTables tables = MakeTables({
        {"ZENABLE", 7, ValueForm::Name, TABLE(ZEnableValues)},
        {"FILLMODE", 8, ValueForm::Name, TABLE(FillModes)},
        {"SHADEMODE", 9, ValueForm::Name, TABLE(ShadeModes)},
        {"ZWRITEENABLE", 14, ValueForm::Boolean, NoTable},
        {"ALPHATESTENABLE", 15, ValueForm::Boolean, NoTable},
        {"LASTPIXEL", 16, ValueForm::Boolean, NoTable},
        {"SRCBLEND", 19, ValueForm::Name, TABLE(BlendFactors)},
        {"DESTBLEND", 20, ValueForm::Name, TABLE(BlendFactors)},
        {"CULLMODE", 22, ValueForm::Name, TABLE(CullModes)},
        {"ZFUNC", 23, ValueForm::Name, TABLE(CompareFuncs)},
        {"ALPHAREF", 24, ValueForm::Integer, NoTable},
        {"ALPHAFUNC", 25, ValueForm::Name, TABLE(CompareFuncs)},
        {"DITHERENABLE", 26, ValueForm::Boolean, NoTable},
        {"ALPHABLENDENABLE", 27, ValueForm::Boolean, NoTable},
        {"FOGENABLE", 28, ValueForm::Boolean, NoTable},
        {"SPECULARENABLE", 29, ValueForm::Boolean, NoTable},
        {"FOGCOLOR", 34, ValueForm::Integer, NoTable},
        {"FOGTABLEMODE", 35, ValueForm::Name, TABLE(FogModes)},
        {"FOGSTART", 36, ValueForm::Float, NoTable},
        {"FOGEND", 37, ValueForm::Float, NoTable},
        {"FOGDENSITY", 38, ValueForm::Float, NoTable},
        {"RANGEFOGENABLE", 48, ValueForm::Boolean, NoTable},
        {"STENCILENABLE", 52, ValueForm::Boolean, NoTable},
        {"STENCILFAIL", 53, ValueForm::Name, TABLE(StencilOps)},
        {"STENCILZFAIL", 54, ValueForm::Name, TABLE(StencilOps)},
        {"STENCILPASS", 55, ValueForm::Name, TABLE(StencilOps)},
        {"STENCILFUNC", 56, ValueForm::Name, TABLE(CompareFuncs)},
        {"STENCILREF", 57, ValueForm::Integer, NoTable},
        {"STENCILMASK", 58, ValueForm::Integer, NoTable},
        {"STENCILWRITEMASK", 59, ValueForm::Integer, NoTable},
        {"TEXTUREFACTOR", 60, ValueForm::Integer, NoTable},
        {"WRAP0", 128, ValueForm::Integer, NoTable},
        {"WRAP1", 129, ValueForm::Integer, NoTable},
        {"WRAP2", 130, ValueForm::Integer, NoTable},
        {"WRAP3", 131, ValueForm::Integer, NoTable},
        {"WRAP4", 132, ValueForm::Integer, NoTable},
        {"WRAP5", 133, ValueForm::Integer, NoTable},
        {"WRAP6", 134, ValueForm::Integer, NoTable},
        {"WRAP7", 135, ValueForm::Integer, NoTable},
        {"CLIPPING", 136, ValueForm::Boolean, NoTable},
        {"LIGHTING", 137, ValueForm::Boolean, NoTable},
        {"AMBIENT", 139, ValueForm::Integer, NoTable},
        {"FOGVERTEXMODE", 140, ValueForm::Name, TABLE(FogModes)},
        {"COLORVERTEX", 141, ValueForm::Boolean, NoTable},
        {"LOCALVIEWER", 142, ValueForm::Boolean, NoTable},
        {"NORMALIZENORMALS", 143, ValueForm::Boolean, NoTable},
        {"DIFFUSEMATERIALSOURCE", 145, ValueForm::Name, TABLE(MaterialSources)},
        {"SPECULARMATERIALSOURCE", 146, ValueForm::Name, TABLE(MaterialSources)},
        {"AMBIENTMATERIALSOURCE", 147, ValueForm::Name, TABLE(MaterialSources)},
        {"EMISSIVEMATERIALSOURCE", 148, ValueForm::Name, TABLE(MaterialSources)},
        {"VERTEXBLEND", 151, ValueForm::Name, TABLE(VertexBlends)},
        {"CLIPPLANEENABLE", 152, ValueForm::Integer, NoTable},
        {"POINTSIZE", 154, ValueForm::Float, NoTable},
        {"POINTSIZEMIN", 155, ValueForm::Float, NoTable},
        {"POINTSPRITEENABLE", 156, ValueForm::Boolean, NoTable},
        {"POINTSCALEENABLE", 157, ValueForm::Boolean, NoTable},
        {"POINTSCALEA", 158, ValueForm::Float, NoTable},
        {"POINTSCALEB", 159, ValueForm::Float, NoTable},
        {"POINTSCALEC", 160, ValueForm::Float, NoTable},
        {"MULTISAMPLEANTIALIAS", 161, ValueForm::Boolean, NoTable},
        {"MULTISAMPLEMASK", 162, ValueForm::Integer, NoTable},
        {"PATCHEDGESTYLE", 163, ValueForm::Name, TABLE(PatchEdges)},
        {"DEBUGMONITORTOKEN", 165, ValueForm::Name, TABLE(DebugMonitorTokens)},
        {"POINTSIZEMAX", 166, ValueForm::Float, NoTable},
        {"INDEXEDVERTEXBLENDENABLE", 167, ValueForm::Boolean, NoTable},
        {"COLORWRITEENABLE", 168, ValueForm::Integer, NoTable},
        {"TWEENFACTOR", 170, ValueForm::Float, NoTable},
        {"BLENDOP", 171, ValueForm::Name, TABLE(BlendOps)},
        {"DEPTHBIAS", 195, ValueForm::Float, NoTable},
    });
    return tables;
}

// Covers the view, projection and eight texture matrices; a WORLD transform has no entry and is
// refused with a message.
const NameTable& Transforms()
{
    static const NameTable table = {{"VIEW", 2},      {"PROJECTION", 3}, {"TEXTURE0", 16}, {"TEXTURE1", 17},
                                    {"TEXTURE2", 18}, {"TEXTURE3", 19},  {"TEXTURE4", 20}, {"TEXTURE5", 21},
                                    {"TEXTURE6", 22}, {"TEXTURE7", 23}};
    return table;
}

// "%i": decimal, 0x hexadecimal or leading-0 octal with an optional sign, the longest leading part; wider values
// keep their low 32 bits, so "0xFF808080" reads as written.
bool ReadInteger(const char* text, std::uint32_t* value)
{
    if (!text)
        return false;
    char* end = nullptr;
    // Base 0 lets the prefix choose the base: "0x10" is 16, "010" is 8 and "10" is 10. A negative
    // number wraps on the cast below, so "-1" gives 0xFFFFFFFF.
    const long long number = std::strtoll(text, &end, 0);
    if (end == text)
    {
        // strtoll refuses values past its range; those still read, as the scanf family does.
        const unsigned long long big = std::strtoull(text, &end, 0);
        if (end == text)
            return false;
        *value = std::uint32_t(big);
        return true;
    }
    *value = std::uint32_t(number);
    return true;
}

// Float states travel as DWORDs holding the float's bit pattern, so "1.0" gives 0x3F800000 and not
// 1. Text after the number is ignored; text with no number at its start fails.
bool ReadFloatBits(const char* text, std::uint32_t* value)
{
    if (!text)
        return false;
    char* end = nullptr;
    const float number = std::strtof(text, &end);
    if (end == text)
        return false;
    std::memcpy(value, &number, sizeof(number));
    return true;
}

// Failure is told through expected, which receives what would have been accepted; a returned 0
// alone says nothing. The caller must pass expected empty and test it afterwards.
std::uint32_t ParseValue(const StateTables& tables, std::int32_t state, const char* text, std::string& expected)
{
    auto it = tables.forms.find(state);
    // A number without an entry gives 0 with expected left as it was. The state readers below do
    // not meet this case, since their number comes from the names map of the same tables.
    if (it == tables.forms.end())
        return 0;
    std::uint32_t value = 0;
    switch (it->second.form)
    {
    case ValueForm::Name:
        return std::uint32_t(LookupName(*it->second.table, text, expected));
    case ValueForm::Integer:
        if (ReadInteger(text, &value))
            return value;
        expected = "dec or hex number";
        return 0;
    case ValueForm::Float:
        if (ReadFloatBits(text, &value))
            return value;
        expected = "float number";
        return 0;
    case ValueForm::Boolean: {
        const std::string upper = Upper(text);
        if (upper == "FALSE")
            return 0;
        if (upper == "TRUE")
            return 1;
        expected = "TRUE or FALSE";
        return 0;
    }
    case ValueForm::TexCoordIndex: {
        // The number is tried first: "2" selects coordinate set 2. CAMERASPACENORMAL does not
        // start as a number, so it falls through to the names and gives 0x10000.
        if (ReadInteger(text, &value))
            return value;
        auto source = CoordSources().find(Upper(text));
        if (source != CoordSources().end())
            return std::uint32_t(source->second);
        expected = "Dec or Hex number or " + KeyList(CoordSources());
        return 0;
    }
    }
    return 0;
}

const char* Attribute(TiXmlElement* element, const char* name)
{
    return element->Attribute(name);
}

} // namespace

// Looks at the first child alone: an element that opens with a comment or a nested element gives
// an empty string even if text follows.
std::string GetElementText(const TiXmlElement* element)
{
    if (!element)
        return std::string();
    const TiXmlNode* first = element->FirstChild();
    if (first && first->ToText())
        return first->Value() ? first->Value() : "";
    return std::string();
}

// The prefix is nine characters long and matches in any case, while the rest keeps its case:
// "Variable:Diffuse" gives Diffuse. The length test comes first because building a string from
// nine characters would read past a shorter text.
bool IsVariableValue(const char* value, std::string& name)
{
    if (!value || std::strlen(value) < 9 || Upper(std::string(value, 9).c_str()) != "VARIABLE:")
        return false;
    name = value + 9;
    return true;
}

// Table keys must be upper case, since the name is raised before the search. On a miss the allowed
// names are appended to expected and 0 is returned; with 0 also a valid entry, as DISABLE in
// TransformFlags, callers must test expected.
std::int32_t LookupName(const std::map<std::string, std::int32_t>& table, const char* name, std::string& expected)
{
    auto it = table.find(Upper(name));
    if (it != table.end())
        return it->second;
    expected += KeyList(table);
    return 0;
}

std::int32_t LookupTextureStageState(const char* name, std::string& expected)
{
    return LookupName(TextureStageStates().names, name, expected);
}

std::int32_t LookupSamplerState(const char* name, std::string& expected)
{
    return LookupName(SamplerStates().names, name, expected);
}

std::int32_t LookupRenderState(const char* name, std::string& expected)
{
    return LookupName(RenderStates().names, name, expected);
}

std::int32_t LookupTransform(const char* name, std::string& expected)
{
    return LookupName(Transforms(), name, expected);
}

std::uint32_t ParseTextureStageStateValue(std::int32_t state, const char* text, std::string& expected)
{
    return ParseValue(TextureStageStates(), state, text, expected);
}

std::uint32_t ParseSamplerStateValue(std::int32_t state, const char* text, std::string& expected)
{
    return ParseValue(SamplerStates(), state, text, expected);
}

// Takes the text before the state, the reverse of the two functions above.
std::uint32_t ParseRenderStateValue(const char* text, std::int32_t state, std::string& expected)
{
    return ParseValue(RenderStates(), state, text, expected);
}

EffectXmlReader::EffectXmlReader() = default;
EffectXmlReader::~EffectXmlReader() = default;

void EffectXmlReader::AddMessage(const char* format, ...)
{
    char buffer[kMessageLimit + 1];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    // vsnprintf cuts a longer text at the limit; what fits is kept.
    m_Messages.push_back(length < 0 ? std::string() : std::string(buffer));
}

// The answer depends on whether the tree holds a top-level Effect element, not on how the parsing
// went. The effect is borrowed: m_pEffect keeps the pointer after the return, so the caller goes
// on owning the object.
bool EffectXmlReader::Load(const char* text, size_t length, Effect* effect)
{
    m_pEffect = effect;
    const std::string copy = (text && length) ? std::string(text, length) : std::string();
    TiXmlDocument document;
    ParseXmlDocument(document, copy, TIXML_DEFAULT_ENCODING, "effect description");
    return ReadDocument(&document);
}

bool EffectXmlReader::LoadFile(const std::string& path, Effect* effect)
{
    m_pEffect = effect;
    TiXmlDocument document;
    if (!LoadXmlDocumentFile(document, path.c_str(), TIXML_DEFAULT_ENCODING, "effect description"))
        return false;
    return ReadDocument(&document);
}

// Returns true once an Effect element was found, even if its contents gave nothing but messages.
// Several such elements are all read into the same m_pEffect.
bool EffectXmlReader::ReadDocument(TiXmlNode* document)
{
    m_Messages.clear();
    bool read = false;
    if (!document || !m_pEffect)
        return false;
    for (TiXmlNode* node = document->FirstChild(); node; node = node->NextSibling())
    {
        TiXmlElement* element = node->ToElement();
        if (element && SameName(element->Value(), "Effect"))
        {
            ReadEffect(element);
            read = true;
        }
    }
    return read;
}

// Reads the first node whatever its tag is called, so the text should be the condition element
// itself; a declaration or comment before it leaves nothing read. The result is true in each case,
// so it says nothing about what was found.
bool EffectXmlReader::LoadConditionText(const char* text, Effect* effect)
{
    m_pEffect = effect;
    m_Messages.clear();
    TiXmlDocument document;
    ParseXmlDocument(document, text ? text : "", TIXML_DEFAULT_ENCODING, "effect description");
    TiXmlNode* first = document.FirstChild();
    if (first && first->ToElement() && m_pEffect)
        ReadCondition(first->ToElement());
    return true;
}

bool EffectXmlReader::LoadNameText(const char* text, Effect* effect)
{
    m_pEffect = effect;
    m_Messages.clear();
    TiXmlDocument document;
    ParseXmlDocument(document, text ? text : "", TIXML_DEFAULT_ENCODING, "effect description");
    TiXmlNode* first = document.FirstChild();
    if (m_pEffect)
        m_pEffect->SetName(first && first->ToElement() ? GetElementText(first->ToElement()) : std::string());
    return true;
}

void EffectXmlReader::ReadConditionTexture(TiXmlElement* element)
{
    const TiXmlNode* first = element ? element->FirstChild() : nullptr;
    if (!first || !first->ToText() || !m_pEffect)
        return;
    const char* type = element->Attribute("Type");
    m_pEffect->AddConditionTexture(first->Value(), type ? type : "");
}

void EffectXmlReader::ReadCondition(TiXmlElement* element)
{
    if (!element)
        return;
    for (TiXmlElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement())
        if (SameName(child->Value(), "Texture"))
            ReadConditionTexture(child);
}

// Children are handled in document order, and ReadTechnique takes the effect's name as it starts.
// Name must therefore stand before the techniques that are to carry it.
void EffectXmlReader::ReadEffect(TiXmlElement* element)
{
    for (TiXmlElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement())
    {
        const char* name = child->Value();
        if (SameName(name, "Name"))
            m_pEffect->SetName(GetElementText(child));
        else if (SameName(name, "Condition"))
            ReadCondition(child);
        else if (SameName(name, "Technique"))
            ReadTechnique(child);
    }
}

// Builds the technique in a member and adds it to the effect as the last step. A Disabled child,
// wherever it stands, or an ErrorShaderLoading exception leaves by an early return, so the effect
// gets nothing of that technique and ReadEffect goes on with the next child.
void EffectXmlReader::ReadTechnique(TiXmlElement* element)
{
    m_Technique.Clear();
    m_Technique.SetEffectName(m_pEffect->GetName().c_str());
    m_PassIndex = 0;
    try
    {
        for (TiXmlElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement())
        {
            const char* name = child->Value();
            if (SameName(name, "Name"))
                m_Technique.SetName(GetElementText(child));
            else if (SameName(name, "Pass"))
                ReadPass(child);
            else if (SameName(name, "Disabled"))
                return;
        }
    }
    catch (const ErrorShaderLoading&)
    {
        return;
    }
    m_pEffect->AddTechnique(m_Technique);
}

// The pass is collected in m_Pass, and the constant lists and register counters start afresh, so
// those of the pass before do not carry over. A Disabled child returns before AddPass and drops
// the pass whatever its position among the children.
void EffectXmlReader::ReadPass(TiXmlElement* element)
{
    m_Pass.Clear();
    m_VertexConstants.clear();
    m_PixelConstants.clear();
    m_Samplers.clear();
    m_NextVertexRegister = 0;
    m_NextPixelRegister = 0;
    std::int32_t stage = 0;
    for (TiXmlElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement())
    {
        const char* name = child->Value();
        if (SameName(name, "Stage"))
        {
            // The device has eight stages; a ninth would run past the state cache's tables.
            if (stage < std::int32_t(CDeviceStateCache::kStageCount))
                ReadStage(child, stage);
            else
                AddMessage("Error: Stage %i is beyond the last texture stage 7.", int(stage));
            // Counted even past the limit, so each surplus element is reported under its own
            // number: the ninth as 8, the tenth as 9.
            ++stage;
        }
        else if (SameName(name, "RenderState"))
            ReadRenderState(child);
        else if (SameName(name, "Transform"))
            ReadTransform(child);
        else if (SameName(name, "VertexShaderConstant"))
            ReadVertexShaderConstant(child);
        else if (SameName(name, "PixelShaderConstant"))
            ReadPixelShaderConstant(child);
        else if (SameName(name, "VertexShader"))
            ReadVertexShader(child);
        else if (SameName(name, "PixelShader"))
            ReadPixelShader(child);
        else if (SameName(name, "Disabled"))
            return;
    }
    // Both steps are skipped for a disabled pass, so m_PassIndex counts kept passes: if the first
    // of two is disabled, the second declares its variables under index 0.
    m_Technique.AddPass(m_Pass);
    ++m_PassIndex;
}

// Here Disabled only stops the reading: settings that stand before it are already in m_Pass and
// stay, those after it are ignored. Placed first, it leaves the stage without settings.
void EffectXmlReader::ReadStage(TiXmlElement* element, std::int32_t stage)
{
    for (TiXmlElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement())
    {
        const char* name = child->Value();
        if (SameName(name, "TextureStageState"))
            ReadTextureStageState(child, stage);
        else if (SameName(name, "Texture"))
            ReadTexture(child, stage);
        else if (SameName(name, "SamplerState"))
            ReadSamplerState(child, stage);
        else if (SameName(name, "Disabled"))
            return;
    }
}

// Declares the name under the current pass index before asking for it, so a variable first
// mentioned in a state value has been declared by the time its pointer is wanted.
EffectVariablePtr EffectXmlReader::DeclareAndGet(const std::string& name)
{
    m_Technique.DeclareVariable(name, m_PassIndex, "", "", "", "");
    return m_Technique.GetVariable(name);
}

// Works in three steps, as do ReadSamplerState and ReadRenderState: name to number, then a
// variable if the value has the prefix, else a parsed constant. COLOROP with MODULATE stores state
// 1 and value 4. A failure adds a message and leaves this one state out of the pass.
void EffectXmlReader::ReadTextureStageState(TiXmlElement* element, std::int32_t stage)
{
    const char* state = Attribute(element, "State");
    const char* value = Attribute(element, "Value");
    if (!state || !value)
    {
        AddMessage("Error: TextureStageState needs State and Value.");
        return;
    }
    // Serves both lookups. The early return on a non-empty text guarantees it is still empty for
    // the value, where a leftover would pass for an error.
    std::string expected;
    const std::int32_t number = LookupTextureStageState(state, expected);
    if (!expected.empty())
    {
        AddMessage("Error: Find: %s; expected: %s.", state, expected.c_str());
        return;
    }
    std::string variable;
    if (IsVariableValue(value, variable))
    {
        m_Pass.AddTextureStageState(stage, number, 0, DeclareAndGet(variable));
        return;
    }
    const std::uint32_t parsed = ParseTextureStageStateValue(number, value, expected);
    // Tests the text and not parsed, because 0 is a proper value, for example for the argument
    // DIFFUSE.
    if (!expected.empty())
    {
        AddMessage("Error: Find: %s; expected: %s.", value, expected.c_str());
        return;
    }
    m_Pass.AddTextureStageState(stage, number, parsed, nullptr);
}

void EffectXmlReader::ReadSamplerState(TiXmlElement* element, std::int32_t stage)
{
    const char* state = Attribute(element, "State");
    const char* value = Attribute(element, "Value");
    if (!state || !value)
    {
        AddMessage("Error: SamplerState needs State and Value.");
        return;
    }
    std::string expected;
    const std::int32_t number = LookupSamplerState(state, expected);
    if (!expected.empty())
    {
        AddMessage("Error: Find: %s; expected: %s.", state, expected.c_str());
        return;
    }
    std::string variable;
    if (IsVariableValue(value, variable))
    {
        m_Pass.AddSamplerState(stage, number, 0, DeclareAndGet(variable));
        return;
    }
    const std::uint32_t parsed = ParseSamplerStateValue(number, value, expected);
    if (!expected.empty())
    {
        AddMessage("Error: Find: %s; expected: %s.", value, expected.c_str());
        return;
    }
    m_Pass.AddSamplerState(stage, number, parsed, nullptr);
}

// Render states belong to the whole pass, so no stage is involved. ALPHAREF with 0x80 stores state
// 24 and value 128.
void EffectXmlReader::ReadRenderState(TiXmlElement* element)
{
    const char* state = Attribute(element, "State");
    const char* value = Attribute(element, "Value");
    if (!state || !value)
    {
        AddMessage("Error: RenderState needs State and Value.");
        return;
    }
    std::string expected;
    const std::int32_t number = LookupRenderState(state, expected);
    if (!expected.empty())
    {
        AddMessage("Error: Find: %s; expected: %s.", state, expected.c_str());
        return;
    }
    std::string variable;
    if (IsVariableValue(value, variable))
    {
        m_Pass.AddRenderState(number, 0, DeclareAndGet(variable));
        return;
    }
    const std::uint32_t parsed = ParseRenderStateValue(value, number, expected);
    if (!expected.empty())
    {
        AddMessage("Error: Find: %s; expected: %s.", value, expected.c_str());
        return;
    }
    m_Pass.AddRenderState(number, parsed, nullptr);
}

// A texture can come only from a variable; a fixed name is turned down with a warning. The stage
// and variable name also go to m_Samplers, which ReadPass empties at its start, so the list does
// not mix the textures of two passes.
void EffectXmlReader::ReadTexture(TiXmlElement* element, std::int32_t stage)
{
    const char* value = Attribute(element, "Value");
    std::string variable;
    if (value && IsVariableValue(value, variable))
    {
        m_Pass.AddTexture(stage, DeclareAndGet(variable));
        m_Samplers.push_back({stage, variable});
        return;
    }
    AddMessage("Warning: Texture value is not a variable(\"%s\").", value ? value : "");
}

// Takes variables only; a constant matrix cannot be written in the description. TEXTURE0 with
// Variable:Scroll binds transform 16 to the variable Scroll.
void EffectXmlReader::ReadTransform(TiXmlElement* element)
{
    const char* state = Attribute(element, "State");
    const char* value = Attribute(element, "Value");
    std::string expected;
    // A missing State is looked up as an empty name, which no key of the table matches, so it ends
    // in the message that lists the allowed names.
    const std::int32_t number = LookupTransform(state ? state : "", expected);
    if (!expected.empty())
    {
        AddMessage("Error: Find %s; Expected: %s\n", state ? state : "", expected.c_str());
        return;
    }
    std::string variable;
    if (value && IsVariableValue(value, variable))
    {
        m_Pass.AddTransform(number, DeclareAndGet(variable));
        return;
    }
    AddMessage("Transformation value must be variable\n");
}
