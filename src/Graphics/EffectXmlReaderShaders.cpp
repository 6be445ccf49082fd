// The shader part of the description reader: constants, declarations, shader code and links.
#include "EffectXmlNames.h"
#include "Engine/CDeviceStateCache.h"
#include "Engine/D3DErrorNames.h"
#include "Engine/EffectXmlReader.h"
#include "Engine/StartupProfile.h"

#include <d3dx9.h>
#include <tinyxml.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using Microsoft::WRL::ComPtr;

namespace
{

// Ties one accepted Type word to everything that depends on it: the constant's type value, its
// size in registers and the HLSL type written into generated declarations. A new kind needs a row
// in the table below, and the array handling in ReadShaderConstant and AppendConstantDeclarations
// has to know about it too.
struct ConstantKind
{
    const char* name;
    std::int32_t type;
    // Multiplied by ArraySize to find how far the register counter moves: a MATRIXARRAY4X3 with
    // ArraySize 10 takes 3 * 10 = 30 registers.
    std::int32_t registersPerElement;
    const char* hlslType;
};

// The names must be upper case, because FindConstantKind raises the searched text to upper case
// before it compares.
const ConstantKind kConstantKinds[] = {
    {"FLOAT4", SCTFloat4, 1, "float4"},
    {"MATRIX", SCTMatrix, 4, "float4x4"},
    {"MATRIXARRAY", SCTMatrixArray, 4, "float4x4"},
    {"MATRIXARRAY4X3", SCTMatrixArray4x3, 3, "float4x3"},
    {"FLOAT4ARRAY", SCTFloat4Array, 1, "float4"},
};

// The result points into the static table, so it stays valid and must not be freed. Null means
// that the word is not in the table.
const ConstantKind* FindConstantKind(const char* text)
{
    const std::string upper = Upper(text);
    for (const ConstantKind& kind : kConstantKinds)
        if (upper == kind.name)
            return &kind;
    return nullptr;
}

using NameTable = std::map<std::string, std::int32_t>;

// The returned 0 does not mark a failure, since 0 is also the value of FLOAT1 and POSITION. The
// caller has to pass an empty string in expected and test whether it was filled; a hit leaves it
// untouched.
std::int32_t LookupIn(const NameTable& table, const char* name, std::string& expected)
{
    auto it = table.find(Upper(name));
    if (it != table.end())
        return it->second;
    for (const auto& [key, value] : table)
    {
        // key refers to the string inside the map, so comparing addresses recognises the first
        // entry, which gets no comma in front. The map is sorted, so the list comes out in
        // alphabetical order.
        if (&key != &table.begin()->first)
            expected += ", ";
        expected += key;
    }
    return 0;
}

// "%i" without the scanf family's undefined behaviour on overflow.
bool ReadInt(const char* text, std::int32_t* value)
{
    if (!text)
        return false;
    char* end = nullptr;
    // Base 0 accepts the same forms as "%i": "16", "0x10" and "020" all give 16. Text after the
    // number is ignored, so "12abc" reads as 12.
    const long long number = std::strtoll(text, &end, 0);
    // No digits were consumed, so the text is empty or not a number; *value keeps what the caller
    // put there.
    if (end == text)
        return false;
    *value = std::int32_t(number);
    return true;
}

std::string BufferText(ID3DXBuffer* buffer)
{
    if (!buffer || !buffer->GetBufferPointer() || !buffer->GetBufferSize())
        return "(the compiler gave no error text)";
    const char* text = static_cast<const char*>(buffer->GetBufferPointer());
    // The length stops at the first null character or at the buffer's end, whichever comes first,
    // so a terminator counted in the buffer size does not end up in the string.
    return std::string(text, strnlen(text, buffer->GetBufferSize()));
}

// Any single character of separators ends a line, so "a\r\nb" split at "\r\n" gives "a", "" and
// "b". Empty text gives one empty line; callers have to expect empty entries.
std::vector<std::string> SplitLines(const std::string& text, const char* separators)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (;;)
    {
        const size_t end = text.find_first_of(separators, start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return lines;
}

// The last "(line,column):" of an error line, as a greedy ".*\((\d+),(\d+)\):.*" would take it.
bool FindLineColumn(const std::string& line, unsigned long* lineNumber, unsigned long* column)
{
    for (size_t open = line.rfind('('); open != std::string::npos;
         open = open ? line.rfind('(', open - 1) : std::string::npos)
    {
        size_t i = open + 1;
        const size_t firstDigits = i;
        while (i < line.size() && line[i] >= '0' && line[i] <= '9')
            ++i;
        if (i == firstDigits || i >= line.size() || line[i] != ',')
            continue;
        const size_t secondDigits = ++i;
        while (i < line.size() && line[i] >= '0' && line[i] <= '9')
            ++i;
        // i is at most line.size() here, so compare cannot throw; a line that ends too early
        // simply compares as different.
        if (i == secondDigits || line.compare(i, 2, "):") != 0)
            continue;
        *lineNumber = std::strtoul(line.c_str() + firstDigits, nullptr, 10);
        *column = std::strtoul(line.c_str() + secondDigits, nullptr, 10);
        return true;
    }
    return false;
}

} // namespace

// expected is written on failure alone. ReadShaderConstant relies on this: once its own table
// search has failed, it calls this method just to get the list for the message.
std::int32_t ParseConstantType(const char* text, std::string& expected)
{
    if (const ConstantKind* kind = FindConstantKind(text))
        return kind->type;
    expected = "\"Matrix\", \"Float4\", \"MatrixArray\", \"MatrixArray4x3\" or \"Float4Array\"";
    return 0;
}

bool ParseFloat4Value(const char* text, EffectVariable& variable)
{
    if (!text)
        return false;
    // The vector "(%f, %f, %f, %f)" reads, found by scanf without storing a number (so one past the float range is
    // no fault there): where each of the four ends, or -1 when the text does not read.
    int ends[4] = {-1, -1, -1, -1};
    // Suppressed conversions do not count in sscanf's return value, so the %n positions are the
    // sole proof of success. "(1, 2.5, 0, 1)" gives ends of 2, 7, 10 and 13. The first mismatch
    // stops the scan and leaves ends[3] at -1. The closing bracket is not part of the pattern, so
    // its absence is no error.
    std::sscanf(text, "(%*f%n, %*f%n, %*f%n, %*f%n", &ends[0], &ends[1], &ends[2], &ends[3]);
    if (ends[3] < 0)
        return false;
    float v[4];
    // Position 0 is the opening bracket, which the pattern requires as the very first character.
    int start = 1;
    for (int i = 0; i < 4; ++i)
    {
        // Each number's own text (with the blanks before it), read with strtof. Shader constants take no
        // infinities: a number past the float range, or written as one, is the largest float of its sign.
        const std::string number(text + start, text + ends[i]);
        v[i] = std::strtof(number.c_str(), nullptr);
        if (std::isinf(v[i]))
            v[i] = std::copysign(FLT_MAX, v[i]);
        // The pattern wants the comma directly after the number, so one past the end is the start
        // of the next number. For "(1, 2.5, 0, 1)" the pieces are "1", " 2.5", " 0" and " 1";
        // strtof skips the leading blank.
        start = ends[i] + 1;
    }
    variable.SetVector(v);
    return true;
}

std::int32_t LookupDeclarationType(const char* name, std::string& expected)
{
    // The values are Direct3D's D3DDECLTYPE numbers and go unchanged into the vertex element. They
    // also index kSizes in GetDeclarationTypeSize, so a type added here needs its size there.
    static const NameTable table = {{"FLOAT1", 0}, {"FLOAT2", 1}, {"FLOAT3", 2}, {"FLOAT4", 3},
                                    {"COLOR", 4},  {"UBYTE4", 5}, {"SHORT2", 6}, {"SHORT4", 7}};
    return LookupIn(table, name, expected);
}

std::int32_t LookupDeclarationUsage(const char* name, std::string& expected)
{
    // The values are Direct3D's D3DDECLUSAGE numbers, which is why they have gaps: the usages 4, 8
    // and 9 have no name here and are reported as unknown.
    static const NameTable table = {{"POSITION", 0}, {"BLENDWEIGHT", 1}, {"BLENDINDICES", 2}, {"NORMAL", 3},
                                    {"TEXCOORD", 5}, {"TANGENT", 6},     {"BINORMAL", 7},     {"COLOR", 10}};
    return LookupIn(table, name, expected);
}

std::uint32_t GetDeclarationTypeSize(std::int32_t type)
{
    // Sizes in bytes, in the order of the type numbers: FLOAT1 to FLOAT4, COLOR, UBYTE4, SHORT2,
    // SHORT4.
    static const std::uint32_t kSizes[] = {4, 8, 12, 16, 4, 4, 4, 8};
    return type >= 0 && type < 8 ? kSizes[type] : 0;
}

// Returns -1 for missing or unreadable text, which cannot be told from a written "-1". That suits
// register numbers, where anything below 0 is refused anyway.
std::int32_t ParseIntAttribute(const char* text)
{
    std::int32_t value = -1;
    return ReadInt(text, &value) ? value : -1;
}

// Follows each error line that carries a position with the source line it points at and a caret
// line. Lines without a position are dropped, so the result can be empty although there were
// errors; BuildShaderCode then falls back to the raw text. The source must be the exact text given
// to the compiler, or the line numbers do not match.
std::string AnnotateShaderErrors(const std::string& source, const std::string& errors)
{
    std::string result;
    const std::vector<std::string> sourceLines = SplitLines(source, "\n");
    for (const std::string& line : SplitLines(errors, "\r\n"))
    {
        unsigned long lineNumber = 0;
        unsigned long column = 0;
        if (line.empty() || !FindLineColumn(line, &lineNumber, &column))
            continue;
        result += line + "\n";
        // A line the source does not have gets no excerpt; the compiler's own line still says what went wrong.
        if (lineNumber == 0 || lineNumber > sourceLines.size())
            continue;
        std::string excerpt = sourceLines[lineNumber - 1];
        // The source is split at "\n" alone, so text with Windows line ends still has a "\r" at
        // the end of the line.
        excerpt.erase(std::remove(excerpt.begin(), excerpt.end(), '\r'), excerpt.end());
        result += excerpt + "\n";
        // The indent is capped at one past the excerpt's end: column 500 on a line of 20
        // characters gives 21 blanks, not 500.
        result += std::string(std::min<unsigned long>(column, excerpt.size() + 1), ' ') + "^\n";
    }
    return result;
}

void EffectXmlReader::ReadVertexShaderConstant(TiXmlElement* element)
{
    ReadShaderConstant(element, true);
}

void EffectXmlReader::ReadPixelShaderConstant(TiXmlElement* element)
{
    ReadShaderConstant(element, false);
}

// A Value naming a variable binds that variable to the register and records a ConstantDeclaration,
// from which the Build...ShaderSource methods later write the HLSL declaration. A Value holding a
// vector goes straight into the pass and gets no declaration. HLSL code sees just the constants
// recorded before it is compiled, so they have to be read first.
void EffectXmlReader::ReadShaderConstant(TiXmlElement* element, bool vertex)
{
    const char* kind = vertex ? "VertexShaderConstant" : "PixelShaderConstant";
    // A reference, so the assignment below advances the counter of the right stage; vertex and
    // pixel registers are numbered independently.
    std::int32_t& counter = vertex ? m_NextVertexRegister : m_NextPixelRegister;
    const char* registerText = element->Attribute("Register");
    const char* typeText = element->Attribute("Type");
    const char* valueText = element->Attribute("Value");
    const char* params = element->Attribute("Params");
    const char* paramNames[4] = {element->Attribute("ParamX"), element->Attribute("ParamY"),
                                 element->Attribute("ParamZ"), element->Attribute("ParamW")};
    const char* arraySizeText = element->Attribute("ArraySize");

    const ConstantKind* constant = FindConstantKind(typeText);
    if (!constant)
    {
        std::string expected;
        ParseConstantType(typeText, expected);
        AddMessage("Error in %s->Type: Find %s; Expected %s\n", kind, typeText ? typeText : "", expected.c_str());
        return;
    }

    // Without a Register attribute the constant takes the next free place. An explicit one also
    // moves the counter: a MATRIX at Register 20 takes c20 to c23, and the next constant without a
    // number gets 24.
    std::int32_t reg = counter;
    if (registerText)
        reg = ParseIntAttribute(registerText);
    // No device has more constant registers than this; a larger size could only overflow the register count.
    constexpr long kLargestArray = 4096;
    const long readSize = arraySizeText ? std::strtol(arraySizeText, nullptr, 10) : 1;
    const std::int32_t arraySize = std::int32_t(std::clamp(readSize, -kLargestArray, kLargestArray));
    // Counts matrices for MATRIXARRAY but float4 vectors for MATRIXARRAY4X3, where ArraySize 10
    // gives 30. AppendConstantDeclarations divides by 3 again to get back to matrices, so the two
    // places must change together.
    const std::int32_t elementCount = constant->type == SCTMatrixArray4x3 ? 3 * arraySize : arraySize;
    // Measured in registers, unlike elementCount: a MATRIXARRAY of 10 has 10 elements but a size
    // of 40.
    const std::int32_t size = arraySize * constant->registersPerElement;
    // A bad register leaves the count where it was, so the constants after it keep their places; no register
    // below 0 reaches the device.
    if (reg >= 0)
        counter = std::int32_t(std::clamp<long long>(static_cast<long long>(reg) + size, INT32_MIN, INT32_MAX));
    if (reg < 0)
    {
        AddMessage("Error in %s->Register: Find %s; Expected Integer\n", kind, registerText ? registerText : "");
        return;
    }
    // The counter has already moved by now, so a constant with a missing or bad Value still holds
    // its place and the later ones do not shift.
    if (!valueText)
    {
        AddMessage("Error in %s->Value: Find %s; Expected variable or vector\n", kind, "");
        return;
    }

    std::string variableName;
    if (IsVariableValue(valueText, variableName))
    {
        std::string tuning[4];
        // Params serves as the common setting for the four components; a ParamX to ParamW
        // attribute replaces it for its own component.
        for (int i = 0; i < 4; ++i)
        {
            if (params)
                tuning[i] = params;
            if (paramNames[i])
                tuning[i] = paramNames[i];
        }
        m_Technique.DeclareVariable(variableName, m_PassIndex, tuning[0], tuning[1], tuning[2], tuning[3]);
        EffectVariablePtr variable = m_Technique.GetVariable(variableName);
        // A negative ArraySize makes elementCount negative, and the conversion to unsigned would
        // turn that into a huge capacity, so it becomes 0.
        variable->SetArrayCapacity(std::uint32_t(elementCount > 0 ? elementCount : 0));
        // The 4x3 matrices go with the vector arrays because their elements are counted as
        // vectors.
        if (constant->type == SCTMatrixArray)
            variable->SetMatrixArray(nullptr, 0);
        else if (constant->type == SCTMatrixArray4x3 || constant->type == SCTFloat4Array)
            variable->SetVectorArray(nullptr, 0);
        if (vertex)
            m_Pass.AddVertexShaderConstant(std::uint32_t(reg), ShaderConstantType(constant->type), elementCount,
                                           variable);
        else
            m_Pass.AddPixelShaderConstant(std::uint32_t(reg), ShaderConstantType(constant->type), elementCount,
                                          variable);
        (vertex ? m_VertexConstants : m_PixelConstants).push_back({reg, typeText, variableName, elementCount});
        return;
    }

    EffectVariable literal("", "");
    if (!ParseFloat4Value(valueText, literal))
    {
        AddMessage("Error in %s->Value: Find %s; Expected variable or vector\n", kind, valueText);
        return;
    }
    if (vertex)
        m_Pass.AddVertexShaderConstant(std::uint32_t(reg), ShaderConstantType(constant->type), literal);
    else
        m_Pass.AddPixelShaderConstant(std::uint32_t(reg), ShaderConstantType(constant->type), literal);
}

// Just records the condition; BindMatch applies it when a shader is added to the pass. Code is
// compiled and added as soon as it is met, so a Match has to stand before the Code it belongs to.
// For a Link the order does not matter, as links are resolved after the children.
void EffectXmlReader::ReadMatch(TiXmlElement* element)
{
    const char* value = element->Attribute("Value");
    const char* equal = element->Attribute("Equal");
    const char* fallback = element->Attribute("Default");
    std::string name;
    if (!value || !IsVariableValue(value, name))
    {
        AddMessage("Expected variable in 'Value' attribute\n");
        return;
    }
    m_MatchVariableName = name;
    char* end = nullptr;
    // Equal is read as decimal, whereas Default goes through ReadInt and also takes hexadecimal
    // and octal.
    const unsigned long long number = equal ? std::strtoull(equal, &end, 10) : 0;
    if (!equal || end == equal)
    {
        AddMessage("Expected integer in 'Equal' attribute\n");
        return;
    }
    m_MatchValue = std::uint32_t(number);
    // A missing or unreadable Default becomes -1, which BindMatch takes as "leave the variable's
    // value alone".
    std::int32_t defaultValue = -1;
    m_MatchDefault = (fallback && ReadInt(fallback, &defaultValue)) ? defaultValue : -1;
}

// Null tells the pass that the shader has no condition; the callers pass a match value of 0 along
// with it. A Default of 0 is a real value and is stored, as the test below is for 0 or more.
EffectVariablePtr EffectXmlReader::BindMatch()
{
    if (m_MatchVariableName.empty())
        return nullptr;
    EffectVariablePtr variable = DeclareAndGet(m_MatchVariableName);
    if (m_MatchDefault >= 0)
        variable->SetDWORD(std::uint32_t(m_MatchDefault));
    return variable;
}

// Starts from empty lists, so a second Declaration replaces the first instead of adding to it. The
// usage counters are reset here and not per stream: two TEXCOORD registers in different streams
// get the usage indices 0 and 1.
void EffectXmlReader::ReadDeclaration(TiXmlElement* element)
{
    m_StreamIndex = 0;
    m_VertexElements.clear();
    m_SemanticNames.clear();
    m_UsageCounters.clear();
    for (TiXmlElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement())
        if (SameName(child->Value(), "Stream"))
            ReadStream(child);
    // Direct3D requires this end mark. It also means that an empty declaration has a size of 1,
    // which is why ReadVertexShaderCode tests for more than 1.
    m_VertexElements.push_back(D3DDECL_END());
}

// Offsets restart at 0 in each stream. The stream number is the position of the Stream element in
// its Declaration, so swapping two of them changes which vertex buffer feeds them.
void EffectXmlReader::ReadStream(TiXmlElement* element)
{
    m_StreamOffset = 0;
    for (TiXmlElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement())
        if (SameName(child->Value(), "Register"))
            ReadDeclarationRegister(child);
    ++m_StreamIndex;
}

void EffectXmlReader::ReadDeclarationRegister(TiXmlElement* element)
{
    const char* number = element->Attribute("Number");
    const char* type = element->Attribute("Type");
    const char* semantics = element->Attribute("Semantics");
    if (!semantics)
    {
        AddMessage("Error in Declaration->Stream->Register->Semantics: empty value\n");
        return;
    }
    std::int32_t index = -1;
    if (!ReadInt(number, &index) || index == -1)
    {
        AddMessage("Error in Declaration->Stream->Register->Number: Find %s; Expected Integer\n",
                   number ? number : "(nothing)");
        return;
    }
    std::string typeExpected;
    std::string usageExpected;
    const std::int32_t declType = LookupDeclarationType(type ? type : "", typeExpected);
    const std::int32_t usage = LookupDeclarationUsage(semantics, usageExpected);
    const std::int32_t usageIndex = m_UsageCounters[usage]++;
    // Type and semantic are checked separately, so a register with both wrong is reported for both
    // at once.
    if (!typeExpected.empty())
        AddMessage("Error in Declaration->Stream->Register->Type: Find %s; Expected one of: %s\n", type ? type : "",
                   typeExpected.c_str());
    if (!usageExpected.empty())
        AddMessage("Error in Declaration->Stream->Register->Semantic: Find %s; Expected one of: %s\n", semantics,
                   usageExpected.c_str());
    if (typeExpected.empty() && usageExpected.empty())
    {
        // Elements are packed without gaps in the order they are read. FLOAT3, COLOR and FLOAT2
        // land at offsets 0, 12 and 16, and the stream offset ends at 24; the vertex buffer's
        // layout has to match.
        D3DVERTEXELEMENT9 vertexElement = {};
        vertexElement.Stream = m_StreamIndex;
        vertexElement.Offset = m_StreamOffset;
        vertexElement.Type = BYTE(declType);
        vertexElement.Method = D3DDECLMETHOD_DEFAULT;
        vertexElement.Usage = BYTE(usage);
        vertexElement.UsageIndex = BYTE(usageIndex);
        m_VertexElements.push_back(vertexElement);
        m_StreamOffset = std::uint16_t(m_StreamOffset + GetDeclarationTypeSize(declType));
    }
    m_SemanticNames.push_back(semantics);
}

namespace
{

// Writes one HLSL line per constant. A MATRIXARRAY4X3 called Bones at register 8 with an element
// count of 30 becomes "float4x3 Bones[10] : register(c8);".
void AppendConstantDeclarations(std::string& source, const std::vector<ConstantDeclaration>& constants)
{
    for (const ConstantDeclaration& constant : constants)
    {
        const ConstantKind* kind = FindConstantKind(constant.type.c_str());
        if (!kind)
            continue;
        // A count of 1 or less, a negative ArraySize included, declares a plain name.
        std::int32_t length = 1;
        if (kind->type == SCTMatrixArray || kind->type == SCTFloat4Array)
            length = constant.elementCount;
        else if (kind->type == SCTMatrixArray4x3)
            length = constant.elementCount / 3;
        // Names come from the effect text and may be of any length: nothing here cuts a declaration short.
        source += kind->hlslType;
        source += ' ';
        source += constant.variableName;
        if (length > 1)
            source += "[" + std::to_string(length) + "]";
        source += " : register(c" + std::to_string(unsigned(constant.reg)) + ");\n";
    }
}

} // namespace

// The declarations go in front of the code, so the compiler's line numbers count them as well.
// Errors must therefore be annotated against this whole text and not against the element's own.
std::string EffectXmlReader::BuildVertexShaderSource(const std::string& code) const
{
    std::string source;
    AppendConstantDeclarations(source, m_VertexConstants);
    return source + code;
}

std::string EffectXmlReader::BuildPixelShaderSource(const std::string& code) const
{
    std::string source;
    // Binds each sampler name to the register of its stage, so the code can use the name without
    // declaring it. Samplers have to be known before the pixel shader's code is read.
    for (const auto& [stage, name] : m_Samplers)
        source += "sampler " + name + " : register(s" + std::to_string(unsigned(stage)) + ");\n";
    source += "\n";
    AppendConstantDeclarations(source, m_PixelConstants);
    return source + code;
}

namespace
{

// Compiles HLSL or assembles; false with the annotated error text.
bool BuildShaderCode(TiXmlElement* element, const std::string& source, bool hlsl, const char* defaultProfile,
                     ComPtr<ID3DXBuffer>& code, std::string& errorText)
{
    ComPtr<ID3DXBuffer> errors;
    HRESULT hr;
    if (hlsl)
    {
        // Entry and Profile matter for HLSL alone; assembly text states its own version.
        const char* entry = element->Attribute("Entry");
        const char* profile = element->Attribute("Profile");
        hr = D3DXCompileShader(source.c_str(), UINT(source.size()), nullptr, nullptr, entry ? entry : "main",
                               profile ? profile : defaultProfile, 0, code.GetAddressOf(), errors.GetAddressOf(),
                               nullptr);
    }
    else
        hr = D3DXAssembleShader(source.c_str(), UINT(source.size()), nullptr, nullptr, 0, code.GetAddressOf(),
                                errors.GetAddressOf());
    if (SUCCEEDED(hr) && code)
        return true;
    errorText = AnnotateShaderErrors(source, BufferText(errors.Get()));
    // None of the error lines had a position, so the compiler's text is passed on as it is rather
    // than reporting nothing.
    if (errorText.empty())
        errorText = BufferText(errors.Get());
    return false;
}

} // namespace

// Failures are handled on two levels: code that does not compile leaves a message and the pass
// without this shader, while a declaration or shader refused by the device throws and ends the
// reading of the element. The Declaration must have been read before, since its elements are used
// here.
void EffectXmlReader::ReadVertexShaderCode(TiXmlElement* element)
{
    StartupProfile::Scope timed(StartupProfile::Effects);
    const std::string text = GetElementText(element);
    if (text.empty())
        return;
    const char* type = element->Attribute("Type");
    const bool hlsl = type && SameName(type, "hlsl");
    // Assembly is passed on as written and gets no generated declarations, so it has to address
    // its registers by number.
    const std::string source = hlsl ? BuildVertexShaderSource(text) : text;
    ComPtr<ID3DXBuffer> code;
    std::string errorText;
    if (!BuildShaderCode(element, source, hlsl, "vs_2_0", code, errorText))
    {
        AddMessage("Error in vertex shader: %s\n", errorText.c_str());
        return;
    }
    IDirect3DDevice9* device = CDeviceStateCache::GetInstance()->GetDevice();
    ComPtr<IDirect3DVertexDeclaration9> declaration;
    // Preset to a failure, so a missing device or an empty declaration takes the same path as a
    // refused one.
    HRESULT hr = D3DERR_INVALIDCALL;
    // A declaration without elements is refused here: some drivers would accept it and draw garbage.
    if (device && m_VertexElements.size() > 1)
        hr = device->CreateVertexDeclaration(m_VertexElements.data(), declaration.GetAddressOf());
    if (FAILED(hr))
    {
        AddMessage("Effect %s: Failed to create vertex declaration: %s\n", m_pEffect->GetName().c_str(),
                   DXGetErrorString(hr));
        throw ErrorVertexShaderLoading();
    }
    ComPtr<IDirect3DVertexShader9> shader;
    // device cannot be null here: without one, hr keeps its failure value and the throw above is
    // reached.
    hr = device->CreateVertexShader(static_cast<const DWORD*>(code->GetBufferPointer()), shader.GetAddressOf());
    if (FAILED(hr))
    {
        AddMessage("Effect %s: Failed to create vertex shader: %s\n", m_pEffect->GetName().c_str(),
                   DXGetErrorString(hr));
        throw ErrorVertexShaderLoading();
    }
    const std::int32_t matchValue = m_MatchVariableName.empty() ? 0 : std::int32_t(m_MatchValue);
    m_Pass.AddVertexShader(shader.Get(), declaration.Get(), matchValue, BindMatch());
    m_Pass.SetVertexInputs(m_SemanticNames);
    // Keeps the shader together with its semantics and declaration, so a later Link can add it to
    // another pass without compiling again. A second shader with the same name replaces the entry.
    if (!m_ShaderName.empty())
        m_VertexShadersByName[m_ShaderName] = {shader, m_SemanticNames, declaration};
}

// Works like ReadVertexShaderCode but without a vertex declaration or inputs. Code that does not
// compile leaves a message; a shader the device refuses, or a missing device, throws.
void EffectXmlReader::ReadPixelShaderCode(TiXmlElement* element)
{
    StartupProfile::Scope timed(StartupProfile::Effects);
    const std::string text = GetElementText(element);
    if (text.empty())
        return;
    const char* type = element->Attribute("Type");
    const bool hlsl = type && SameName(type, "hlsl");
    const std::string source = hlsl ? BuildPixelShaderSource(text) : text;
    ComPtr<ID3DXBuffer> code;
    std::string errorText;
    if (!BuildShaderCode(element, source, hlsl, "ps_2_0", code, errorText))
    {
        AddMessage("Error in pixel shader: \n%s\n", errorText.c_str());
        return;
    }
    IDirect3DDevice9* device = CDeviceStateCache::GetInstance()->GetDevice();
    ComPtr<IDirect3DPixelShader9> shader;
    const HRESULT hr =
        device ? device->CreatePixelShader(static_cast<const DWORD*>(code->GetBufferPointer()), shader.GetAddressOf())
               : D3DERR_INVALIDCALL;
    if (FAILED(hr))
    {
        AddMessage("Effect %s: Failed to create pixel shader: %s\n", m_pEffect->GetName().c_str(),
                   DXGetErrorString(hr));
        throw ErrorPixelShaderLoading();
    }
    const std::int32_t matchValue = m_MatchVariableName.empty() ? 0 : std::int32_t(m_MatchValue);
    m_Pass.AddPixelShader(shader.Get(), matchValue, BindMatch());
    if (!m_ShaderName.empty())
        m_PixelShadersByName[m_ShaderName] = shader;
}

// Has to run before the children are read. Without the reset, a shader lacking a Match would
// inherit the variable and value of the one before it.
void EffectXmlReader::BeginShaderElement(TiXmlElement* element)
{
    m_MatchVariableName.clear();
    m_MatchValue = 0;
    m_MatchDefault = -1;
    const char* name = element->Attribute("Name");
    m_ShaderName = name ? name : "";
}

// Children are handled in the order of the text, and Code uses what was gathered so far, so
// Declaration and Match belong before it.
void EffectXmlReader::ReadVertexShader(TiXmlElement* element)
{
    BeginShaderElement(element);
    for (TiXmlElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement())
    {
        if (SameName(child->Value(), "Declaration"))
            ReadDeclaration(child);
        else if (SameName(child->Value(), "Code"))
            ReadVertexShaderCode(child);
        else if (SameName(child->Value(), "Match"))
            ReadMatch(child);
    }
    // Resolved after the children, so this element's own Match applies to the linked shader; the
    // condition of the shader it links to is not taken over. The target must have been read
    // earlier under that Name.
    const char* link = element->Attribute("Link");
    if (!link)
        return;
    auto it = m_VertexShadersByName.find(link);
    if (it == m_VertexShadersByName.end())
    {
        AddMessage("Can't find link to vertex shader %s\n", link);
        return;
    }
    const std::int32_t matchValue = m_MatchVariableName.empty() ? 0 : std::int32_t(m_MatchValue);
    m_Pass.AddVertexShader(it->second.shader.Get(), it->second.declaration.Get(), matchValue, BindMatch());
    m_Pass.SetVertexInputs(it->second.semantics);
}

void EffectXmlReader::ReadPixelShader(TiXmlElement* element)
{
    BeginShaderElement(element);
    for (TiXmlElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement())
    {
        if (SameName(child->Value(), "Code"))
            ReadPixelShaderCode(child);
        else if (SameName(child->Value(), "Match"))
            ReadMatch(child);
    }
    // Pixel shaders have their own name map, so a vertex and a pixel shader may share a name
    // without clashing.
    const char* link = element->Attribute("Link");
    if (!link)
        return;
    auto it = m_PixelShadersByName.find(link);
    if (it == m_PixelShadersByName.end())
    {
        AddMessage("Can't find link to pixel shader %s\n", link);
        return;
    }
    const std::int32_t matchValue = m_MatchVariableName.empty() ? 0 : std::int32_t(m_MatchValue);
    m_Pass.AddPixelShader(it->second.Get(), matchValue, BindMatch());
}
