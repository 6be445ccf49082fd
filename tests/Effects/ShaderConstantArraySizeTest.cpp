// The declaration an HLSL shader gets for an array constant whose ArraySize is zero, one or below: a plain name,
// which the compiler takes.
#include "Engine/Effect.h"
#include "Engine/EffectXmlReader.h"

#include <d3dx9.h>
#include <gtest/gtest.h>
#include <wrl/client.h>

#include <string>

namespace
{

// The vertex shader source the reader builds for one constant at register 2.
std::string DeclaredSource(const char* type, const char* arraySize, const std::string& code)
{
    const std::string text = std::string("<Effect><Name>Test</Name><Technique><Name>T</Name><Pass>"
                                         "<VertexShaderConstant Type=\"") +
                             type + "\" Register=\"2\" ArraySize=\"" + arraySize +
                             "\" Value=\"Variable:Bones\"/></Pass></Technique></Effect>";
    Effect effect;
    EffectXmlReader reader;
    reader.Load(text.data(), text.size(), &effect);
    return reader.BuildVertexShaderSource(code);
}

std::string CompileErrors(const std::string& source)
{
    Microsoft::WRL::ComPtr<ID3DXBuffer> code;
    Microsoft::WRL::ComPtr<ID3DXBuffer> errors;
    const HRESULT hr = D3DXCompileShader(source.c_str(), UINT(source.size()), nullptr, nullptr, "main", "vs_2_0", 0,
                                         code.GetAddressOf(), errors.GetAddressOf(), nullptr);
    if (SUCCEEDED(hr))
        return "";
    return errors ? static_cast<const char*>(errors->GetBufferPointer()) : "failed without an error text";
}

} // namespace

TEST(ShaderConstantArraySizeTest, SizesNotAboveOneDeclareAPlainName)
{
    const char* const arrayUse = "float4 main(float4 p : POSITION) : POSITION { return p * Bones[0]; }";
    const char* const plainUse = "float4 main(float4 p : POSITION) : POSITION { return p * Bones; }";
    const char* const matrixArrayUse = "float4 main(float4 p : POSITION) : POSITION { return mul(p, Bones[0]); }";
    const char* const matrixUse = "float4 main(float4 p : POSITION) : POSITION { return mul(p, Bones); }";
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
        EXPECT_EQ(std::string(c.declaration) + c.code, source);
        EXPECT_EQ("", CompileErrors(source)) << source;
    }
}
