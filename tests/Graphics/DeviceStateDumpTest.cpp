// The device state dump: the seven kinds of files with their texts, state spellings, values outside the tables,
// and which bound textures are written.
#include "Engine/CDeviceStateCache.h"
#include "Engine/DeviceStateDump.h"
#include "GraphicsTestDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using Microsoft::WRL::ComPtr;

namespace
{
// A file that cannot be opened gives an empty list, so the line counts asserted below also fail
// for a file the dump did not write. getline drops the newline, so the expected texts carry none.
std::vector<std::string> ReadLines(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool Exists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Returns bare names without the folder. They are sorted because FindFirstFile promises no order
// and the tests compare whole lists. A missing folder gives an empty list, as does one without
// bitmaps.
std::vector<std::string> BitmapsIn(const std::string& folder)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA((folder + "\\*.bmp").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return names;
    // FindFirstFileA has already filled data with the first match, so it is stored before the
    // search moves on; a plain while loop would lose it.
    do
        names.push_back(data.cFileName);
    while (FindNextFileA(find, &data));
    FindClose(find);
    std::sort(names.begin(), names.end());
    return names;
}

// Bitmaps left by an earlier run would count as written by this one.
void RemoveBitmaps(const std::string& folder)
{
    for (const std::string& name : BitmapsIn(folder))
        DeleteFileA((folder + "\\" + name).c_str());
}

// Gives each test the shared device with no textures bound and a pushed state level, and undoes
// both afterwards. Textures and the material are set on the device itself, while render, stage and
// transform states go through the cache.
class DeviceStateDumpTest : public testing::Test
{
  protected:
    void SetUp() override
    {
        // These must be the folders the tests dump into. A test that counts bitmaps in a folder
        // not listed here would also count those of an earlier run.
        for (const char* folder : {"dump states", "dump gap", "dump cube"})
            RemoveBitmaps(folder);
        m_pDevice = GetGraphicsTestDevice();
        ASSERT_NE(m_pDevice, nullptr);
        m_pCache = CDeviceStateCache::GetInstance();
        // Paired with PopStates in TearDown, so that the states a test sets through the cache are
        // undone before the next one.
        m_pCache->PushStates();
        // The device is shared: textures another test left bound would be dumped too.
        for (DWORD stage = 0; stage < 8; ++stage)
            m_pDevice->SetTexture(stage, nullptr);
    }
    void TearDown() override
    {
        // Unbinding drops the references the device holds on a test's textures, which the test's
        // own ComPtr objects do not cover.
        for (DWORD stage = 0; stage < 8; ++stage)
            m_pDevice->SetTexture(stage, nullptr);
        m_pCache->PopStates();
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        // The world matrix is set to identity explicitly, so the translation from the first test
        // cannot reach a later user of the shared device.
        m_pCache->SetTransform(D3DTS_WORLD, &identity);
    }

    IDirect3DDevice9* m_pDevice = nullptr;
    CDeviceStateCache* m_pCache = nullptr;
};
} // namespace

TEST_F(DeviceStateDumpTest, WritesStatesMatricesMaterialAndShaders)
{
    // The values cover the different ways a state is written: by name, as a hexadecimal number, as
    // a float, and as an empty text when the value has no name.
    m_pCache->SetRenderState(D3DRS_ZENABLE, D3DZB_USEW);
    m_pCache->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_BLENDFACTOR);
    m_pCache->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    // Render states are DWORDs, so a float is passed by its bits: 0x3F800000 is 1.0f, which the
    // dump writes as 1.000000.
    m_pCache->SetRenderState(D3DRS_FOGSTART, 0x3F800000u);
    m_pCache->SetRenderState(D3DRS_ALPHAREF, 0x7F);
    // The complement flag is combined with the texture argument, 0x10 | 0x2 = 0x12. The sum has no
    // name of its own, so the line ends after the equals sign.
    m_pCache->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE | D3DTA_COMPLEMENT);
    m_pCache->SetTextureStageState(1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_PROJECTED);
    D3DXMATRIX world;
    D3DXMatrixTranslation(&world, 1.0f, 2.0f, 3.0f);
    m_pCache->SetTransform(D3DTS_WORLD, &world);
    D3DMATERIAL9 material = {};
    material.Ambient = {0.5f, 0.25f, 0.0f, 1.0f};
    material.Power = 8.0f;
    m_pDevice->SetMaterial(&material);

    DumpDeviceStates("dump states");
    const std::string folder = "dump states\\";

    std::vector<std::string> render = ReadLines(folder + "RenderStates.txt");
    // One line per state in a fixed order, which the indices below pin: adding, removing or moving
    // a state shifts them.
    ASSERT_EQ(render.size(), 69u);
    EXPECT_EQ(render[0], "ZEnable = True");
    EXPECT_EQ(render[6], "SrcBlend = ");
    EXPECT_EQ(render[7], "DestBlend = InvSrcAlpha");
    EXPECT_EQ(render[10], "AlphaRef = 0x0000007f");
    EXPECT_EQ(render[18], "FogStart = 1.000000");
    // The test sets neither this state nor the multisample mask, so only the label is compared and
    // not the value.
    EXPECT_EQ(render[21].substr(0, 12), "DepthBias = ");
    EXPECT_EQ(render[61].substr(0, 18), "MustisampleMask = ");
    EXPECT_EQ(render[68], "BlendOp = Add");

    std::vector<std::string> stages = ReadLines(folder + "TextureStageStates.txt");
    ASSERT_EQ(stages.size(), 8u * 18u);
    EXPECT_EQ(stages[0], "Stage: 0");
    EXPECT_EQ(stages[1], "\tColorOp = Modulate");
    EXPECT_EQ(stages[2], "\tColorArg1 = ");
    EXPECT_EQ(stages[18], "Stage: 1");
    EXPECT_EQ(stages[18 + 14], "\tTextureTransformFlags = Projected");
    // Not set here: Direct3D's default texture coordinate index is the number of the stage itself.
    EXPECT_EQ(stages[18 + 11], "\tTexcoordIndex = 0x00000001");

    std::vector<std::string> matrices = ReadLines(folder + "Matrices.txt");
    ASSERT_EQ(matrices.size(), 11u * 5u);
    EXPECT_EQ(matrices[0], "World:");
    // Direct3D matrices keep the translation in the fourth row. A space follows each number, the
    // last one included.
    EXPECT_EQ(matrices[4], "1.000000 2.000000 3.000000 1.000000 ");
    EXPECT_EQ(matrices[5], "View:");
    EXPECT_EQ(matrices[10], "Projections:");
    EXPECT_EQ(matrices[15], "Texture00:");
    EXPECT_EQ(matrices[50], "Texture07:");

    std::vector<std::string> materialLines = ReadLines(folder + "Material.txt");
    ASSERT_EQ(materialLines.size(), 5u);
    EXPECT_EQ(materialLines[0], "Ambient: R:0.500000 G:0.250000 B:0.000000 A:1.000000");
    EXPECT_EQ(materialLines[2], "Emissive: R:0.000000 G:0.000000 B:0.000000 A:0.000000");
    EXPECT_EQ(materialLines[4], "Power: 8.000000");

    // The length %p prints depends on the pointer size of the build, so the expected text is made
    // with the same format instead of being written out.
    char none[32];
    std::snprintf(none, sizeof(none), "0x%p", static_cast<void*>(nullptr));
    std::vector<std::string> shaders = ReadLines(folder + "Shaders.txt");
    ASSERT_EQ(shaders.size(), 2u);
    EXPECT_EQ(shaders[0], std::string("VertexShader: ") + none);
    EXPECT_EQ(shaders[1], std::string("PixelShader: ") + none);
    EXPECT_TRUE(BitmapsIn("dump states").empty());
}

TEST_F(DeviceStateDumpTest, WritesTheBoundTexturesUpToTheFirstEmptyStage)
{
    ComPtr<IDirect3DTexture9> flat, other;
    ComPtr<IDirect3DCubeTexture9> cube;
    ASSERT_EQ(m_pDevice->CreateTexture(16, 16, 3, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, flat.GetAddressOf(), nullptr),
              D3D_OK);
    ASSERT_EQ(m_pDevice->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, other.GetAddressOf(), nullptr),
              D3D_OK);
    ASSERT_EQ(m_pDevice->CreateCubeTexture(8, 3, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, cube.GetAddressOf(), nullptr),
              D3D_OK);

    // Stage 1 empty: stage 2's texture is never reached.
    m_pDevice->SetTexture(0, flat.Get());
    m_pDevice->SetTexture(2, other.Get());
    DumpDeviceStates("dump gap");
    // The names are stage, then mip level: the 16 x 16 texture was created with three levels and
    // gives three files.
    EXPECT_EQ(BitmapsIn("dump gap"),
              (std::vector<std::string>{"Texture_0_0.bmp", "Texture_0_1.bmp", "Texture_0_2.bmp"}));

    m_pDevice->SetTexture(0, other.Get());
    m_pDevice->SetTexture(1, cube.Get());
    m_pDevice->SetTexture(2, nullptr);
    DumpDeviceStates("dump cube");
    std::vector<std::string> names = BitmapsIn("dump cube");
    // One file for the single-level texture on stage 0, plus 6 faces * 3 levels for the cube: 1 +
    // 18 = 19.
    EXPECT_EQ(names.size(), 19u);
    for (const char* face : {"PosX", "NegX", "PosY", "NegY", "PosZ", "NegZ"})
        for (int level = 0; level < 3; ++level)
            EXPECT_TRUE(Exists("dump cube\\Texture_1_" + std::string(face) + "_" + std::to_string(level) + ".bmp"))
                << face << level;
    EXPECT_TRUE(Exists("dump cube\\Texture_0_0.bmp"));
    // A dump into an existing folder replaces its files.
    DumpDeviceStates("dump cube");
    EXPECT_EQ(BitmapsIn("dump cube").size(), 19u);
    EXPECT_TRUE(Exists("dump cube\\Shaders.txt"));
}

TEST(DeviceStateNames, TablesAndUndefinedStates)
{
    EXPECT_EQ(GetRenderStateName(D3DRS_MULTISAMPLEMASK), "MustisampleMask");
    EXPECT_EQ(GetRenderStateName(999), "Undefined: 999");
    // An unknown state is reported by its number and its value is not written, whereas an unknown
    // value of a known state gives an empty text, as for vertex blend 4 below.
    EXPECT_EQ(GetRenderStateValueText(999, 1), "Undefined: 999");
    EXPECT_EQ(GetRenderStateValueText(D3DRS_VERTEXBLEND, 256), "0Weights");
    EXPECT_EQ(GetRenderStateValueText(D3DRS_VERTEXBLEND, 255), "Tweening");
    EXPECT_EQ(GetRenderStateValueText(D3DRS_VERTEXBLEND, 4), "");
    EXPECT_EQ(GetRenderStateValueText(D3DRS_FOGTABLEMODE, 3), "Linear");
    EXPECT_EQ(GetRenderStateValueText(D3DRS_STENCILFAIL, 8), "Decr");
    EXPECT_EQ(GetTextureStageStateName(D3DTSS_BUMPENVLOFFSET), "BumpenvLoffSet");
    EXPECT_EQ(GetTextureStageValueText(D3DTSS_COLOROP, 26), "Lerp");
    EXPECT_EQ(GetTextureStageValueText(D3DTSS_RESULTARG, 32), "AlphaReplicate");
    EXPECT_EQ(GetSamplerStateName(5), "MagFilter");
    EXPECT_EQ(GetSamplerStateName(11), "Undefined: 11");
    EXPECT_EQ(GetSamplerValueText(D3DSAMP_ADDRESSU, 5), "MirrorOnce");
    EXPECT_EQ(GetSamplerValueText(D3DSAMP_MINFILTER, 3), "Anisotropic");
    EXPECT_EQ(GetTransformName(D3DTS_TEXTURE3), "Texture3");
    // World matrices are numbered from 256, so 258 is World2. 1 is no transform at all, as view is
    // 2 and projection 3.
    EXPECT_EQ(GetTransformName(258), "World2");
    EXPECT_EQ(GetTransformName(1), "Undefined");
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    // A row is four numbers of 8 characters and three separators of 2, so 38. With the line break
    // and 7 characters of the next row that makes 46, enough to show that no separator ends a row.
    EXPECT_EQ(MatrixToText(identity).substr(0, 46), "1.000000, 0.000000, 0.000000, 0.000000\n0.00000");
}
