// The declarations put before a shader's code name the effect's variables whatever their length.
#include "Engine/Effect.h"
#include "Engine/EffectXmlReader.h"

#include <gtest/gtest.h>

#include <string>

TEST(EffectShaderDeclarationTest, LongVariableNamesKeepEveryDeclarationWhole)
{
    // Longer than any fixed line a declaration could be formatted into.
    const std::string sampler = "Sampler" + std::string(1200, 's');
    // With their prefixes the three names run to 1207, 1506 and 1105 characters, and each has its
    // own fill letter, so a mix-up shows in the comparison.
    const std::string single = "Single" + std::string(1500, 'a');
    const std::string array = "Array" + std::string(1100, 'b');
    // The single constant goes to both shaders, the sampler and the array only to the pixel
    // shader's expected text.
    const std::string text = "<Effect><Name>Test</Name><Technique><Name>T</Name><Pass>"
                             "<Stage><Texture Value=\"Variable:" +
                             sampler +
                             "\"/></Stage>"
                             "<VertexShaderConstant Type=\"Float4\" Value=\"Variable:" +
                             single +
                             "\"/>"
                             "<PixelShaderConstant Type=\"Float4\" Value=\"Variable:" +
                             single +
                             "\"/>"
                             "<PixelShaderConstant Type=\"Float4Array\" ArraySize=\"8\" Value=\"Variable:" +
                             array + "\"/></Pass></Technique></Effect>";
    Effect effect;
    EffectXmlReader reader;
    reader.Load(text.data(), text.size(), &effect);

    // Comparing the whole string catches a cut name as well as a lost register or semicolon.
    EXPECT_EQ("float4 " + single + " : register(c0);\nmain", reader.BuildVertexShaderSource("main"));
    // Samplers and constants number their registers separately: s0 and c0 both occur. The single
    // float4 fills c0, so the array of 8 starts at c1 and reaches c8.
    EXPECT_EQ("sampler " + sampler + " : register(s0);\n\nfloat4 " + single + " : register(c0);\nfloat4 " + array +
                  "[8] : register(c1);\nmain",
              reader.BuildPixelShaderSource("main"));
}
