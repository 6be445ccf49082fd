// The declaration an HLSL shader gets for an array constant whose ArraySize is zero, one or below: a plain name,
// which the compiler takes; and the variable's capacity, which holds no element for such a size.
#include "Engine/Effect.h"
#include "Engine/EffectXmlReader.h"
#include "Support/LogWatch.h"

#include <d3dx9.h>
#include <gtest/gtest.h>
#include <wrl/client.h>

#include <string>

namespace
{

// The vertex shader source the reader builds for one constant at register 2.
std::string DeclaredSource(const char* type, const char* arraySize, const std::string& code)
{
    // Register 2 in the description is what comes back as c2 in the declaration, and the part of
    // Value after "Variable:" is the name that gets declared.
    const std::string text = std::string("<Effect><Name>Test</Name><Technique><Name>T</Name><Pass>"
                                         "<VertexShaderConstant Type=\"") +
                             type + "\" Register=\"2\" ArraySize=\"" + arraySize +
                             "\" Value=\"Variable:Bones\"/></Pass></Technique></Effect>";
    // The effect is declared before the reader, so it is destroyed after it. The source is built
    // while both are alive, and the returned string depends on neither.
    Effect effect;
    EffectXmlReader reader;
    reader.Load(text.data(), text.size(), &effect);
    return reader.BuildVertexShaderSource(code);
}

// The vertex constant's variable the reader made, through an effect that stays alive with it.
EffectVariablePtr DeclaredVariable(Effect& effect, const char* type, const char* arraySize)
{
    const std::string text = std::string("<Effect><Name>Test</Name><Technique><Name>T</Name><Pass>"
                                         "<VertexShaderConstant Type=\"") +
                             type + "\" Register=\"2\" ArraySize=\"" + arraySize +
                             "\" Value=\"Variable:Bones\"/></Pass></Technique></Effect>";
    EffectXmlReader reader;
    reader.Load(text.data(), text.size(), &effect);
    // Null for a description that did not give exactly one technique lets the caller's ASSERT_NE
    // end the test, before GetTechnique(0) asks for a technique that may not exist.
    if (effect.GetTechniqueCount() != 1)
        return nullptr;
    return effect.GetTechnique(0).GetVariable("Bones");
}

// Empty on success, so a caller can compare with "" and have the compiler's own text shown as the
// difference when the source does not compile.
std::string CompileErrors(const std::string& source)
{
    Microsoft::WRL::ComPtr<ID3DXBuffer> code;
    Microsoft::WRL::ComPtr<ID3DXBuffer> errors;
    const HRESULT hr = D3DXCompileShader(source.c_str(), UINT(source.size()), nullptr, nullptr, "main", "vs_2_0", 0,
                                         code.GetAddressOf(), errors.GetAddressOf(), nullptr);
    // A compile that succeeds with warnings also counts as clean: the errors buffer is read only
    // after a failure.
    if (SUCCEEDED(hr))
        return "";
    // The buffer may be null, as a call can fail without writing a message. The text is copied
    // into the returned string before the ComPtr releases the buffer.
    return errors ? static_cast<const char*>(errors->GetBufferPointer()) : "failed without an error text";
}

} // namespace

TEST(ShaderConstantArraySizeTest, SizesNotAboveOneDeclareAPlainName)
{
    // Each type has one body that indexes Bones and one that uses it plainly. They are not
    // interchangeable: Bones[0] on a plain float4 is a single component, and on a plain matrix a
    // single row.
    const char* const arrayUse = "float4 main(float4 p : POSITION) : POSITION { return p * Bones[0]; }";
    const char* const plainUse = "float4 main(float4 p : POSITION) : POSITION { return p * Bones; }";
    const char* const matrixArrayUse = "float4 main(float4 p : POSITION) : POSITION { return mul(p, Bones[0]); }";
    const char* const matrixUse = "float4 main(float4 p : POSITION) : POSITION { return mul(p, Bones); }";
    // Multiplying a float4 by a float4x3 gives a float3, so these two bodies add a fourth
    // component to fill the float4 position.
    const char* const rowsArrayUse =
        "float4 main(float4 p : POSITION) : POSITION { return float4(mul(p, Bones[0]), 1); }";
    const char* const rowsUse = "float4 main(float4 p : POSITION) : POSITION { return float4(mul(p, Bones), 1); }";
    const struct
    {
        const char* type;
        const char* arraySize;
        const char* declaration;
        const char* code;
    } cases[] = {
        {"Float4Array", "-5", "float4 Bones : register(c2);\n", plainUse},
        {"Float4Array", "-1", "float4 Bones : register(c2);\n", plainUse},
        {"Float4Array", "0", "float4 Bones : register(c2);\n", plainUse},
        {"Float4Array", "1", "float4 Bones : register(c2);\n", plainUse},
        {"Float4Array", "3", "float4 Bones[3] : register(c2);\n", arrayUse},
        {"MatrixArray", "-2", "float4x4 Bones : register(c2);\n", matrixUse},
        {"MatrixArray", "2", "float4x4 Bones[2] : register(c2);\n", matrixArrayUse},
        // The element count of these counts rows, three to a matrix; the declared length is the matrices.
        {"MatrixArray4x3", "-2", "float4x3 Bones : register(c2);\n", rowsUse},
        {"MatrixArray4x3", "-1", "float4x3 Bones : register(c2);\n", rowsUse},
        {"MatrixArray4x3", "2", "float4x3 Bones[2] : register(c2);\n", rowsArrayUse},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.type) + " ArraySize " + c.arraySize);
        const std::string source = DeclaredSource(c.type, c.arraySize, c.code);
        // The whole source is compared, so the declaration must stand directly before the code
        // with nothing added. "Float4Array" with "-5" must give "float4 Bones : register(c2);" and
        // a line break, then the body.
        EXPECT_EQ(std::string(c.declaration) + c.code, source);
        EXPECT_EQ("", CompileErrors(source)) << source;
    }
}

TEST(ShaderConstantArraySizeTest, SizesBelowOneGiveTheVariableNoRoom)
{
    const struct
    {
        const char* type;
        const char* arraySize;
        // Counted in the units of the setter used below: whole matrices for MatrixArray,
        // four-float vectors for the other two. A MatrixArray4x3 of size 2 therefore has room for
        // 2 * 3 = 6.
        std::uint32_t capacity;
    } cases[] = {
        {"Float4Array", "-5", 0}, {"Float4Array", "0", 0},     {"Float4Array", "3", 3},    {"MatrixArray", "-2", 0},
        {"MatrixArray", "2", 2},  {"MatrixArray4x3", "-1", 0}, {"MatrixArray4x3", "0", 0}, {"MatrixArray4x3", "2", 6},
    };
    // Large enough for the longest request in the table: capacity 6 plus one asks for 7 vectors,
    // and 8 are here. For matrices it is 2 plus one, again below 8.
    const float vectors[4 * 8] = {};
    const D3DMATRIX matrices[8] = {};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.type) + " ArraySize " + c.arraySize);
        Effect effect;
        const EffectVariablePtr variable = DeclaredVariable(effect, c.type, c.arraySize);
        ASSERT_NE(nullptr, variable);
        EXPECT_EQ(c.capacity, variable->GetArrayCapacity());
        // One element more than there is room for is refused with its line; the count stops at the room.
        LogWatch watch;
        // An exact comparison, so MatrixArray4x3 does not count as a matrix here and is filled
        // through SetVectorArray, row by row.
        const bool matrix = std::string(c.type) == "MatrixArray";
        if (matrix)
        {
            variable->SetMatrixArray(matrices, c.capacity + 1);
            EXPECT_EQ(c.capacity, variable->GetMatrixArrayCount());
        }
        else
        {
            variable->SetVectorArray(vectors, c.capacity + 1);
            EXPECT_EQ(c.capacity, variable->GetVectorArrayCount());
        }
        // For MatrixArray4x3 of size 2 this reads "Error: constant float4 vector array too big (7
        // > 6) [". It stops at the bracket, so what the log writes inside it is left open.
        const std::string line = std::string("Error: constant ") + (matrix ? "float4x4 matrix" : "float4 vector") +
                                 " array too big (" + std::to_string(c.capacity + 1) + " > " +
                                 std::to_string(c.capacity) + ") [";
        EXPECT_EQ(1u, Occurrences(watch.Added(), line)) << watch.Added();
    }
}
