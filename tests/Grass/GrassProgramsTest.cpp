// The six grass vertex programs as shipped: each assembles as vertex shader 1.1, reads only the constants the grass
// sets, and a vertex drawn through it lands, coloured, fogged and faded where the wind formula puts it.
#include "Engine/CMainStorage.h"
#include "Engine/IStorageFile.h"

#include "Support/SuiteDeviceTest.h"

#include <gtest/gtest.h>

#include <d3dx9.h>
#include <wrl/client.h>

#include <algorithm>
#include <cmath>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace
{
// Clip space spans 200 units over these 64 pixels, so one pixel covers 3.125 units; the movement
// and position tolerances in the tests are of that order.
constexpr int kSize = 64;

// Reads the whole file in one go into a string sized from the file. A name that can't be opened
// gives an empty string, which the first test asserts against before it assembles anything.
std::string ReadProgram(const std::string& name)
{
    Storage::CMainStorage* storage = Storage::GetMainStorage();
    Storage::IStorageFile* file = storage->OpenFile(name);
    if (!file)
        return std::string();
    std::string text(static_cast<size_t>(file->GetSize()), '\0');
    file->Read(text.data(), static_cast<std::int32_t>(text.size()));
    storage->CloseFile(file);
    return text;
}

// A null result means the text did not assemble. The error text is written only when the assembler
// returns messages, so the caller's string otherwise keeps what it held.
Microsoft::WRL::ComPtr<ID3DXBuffer> Assemble(const std::string& text, std::string& errors)
{
    Microsoft::WRL::ComPtr<ID3DXBuffer> code;
    Microsoft::WRL::ComPtr<ID3DXBuffer> messages;
    const HRESULT hr = D3DXAssembleShader(text.data(), static_cast<UINT>(text.size()), nullptr, nullptr, 0,
                                          code.GetAddressOf(), messages.GetAddressOf());
    if (messages)
        errors.assign(static_cast<const char*>(messages->GetBufferPointer()), messages->GetBufferSize());
    return SUCCEEDED(hr) ? code : nullptr;
}

struct Program
{
    // Set for programs that may also read c27 to c30 and must not read c37; clear for those that
    // must read c37 to fade.
    const char* name;
    bool shadows;
};
const Program kPrograms[] = {{"GrassFogExp.vsh", false},
                             {"GrassFogExp2.vsh", false},
                             {"GrassFogLinear.vsh", false},
                             {"GrassProjShadowsFogExp.vsh", true},
                             {"GrassProjShadowsFogExp2.vsh", true},
                             {"GrassProjShadowsFogLinear.vsh", true}};

// What the programs compute for one vertex, written out on the CPU.
struct Expected
{
    // Object space, after the wind but before the clip rows, so a test has to project it itself
    // before comparing it with a pixel. The fog value is the share of the vertex colour that
    // remains: 1 is unfogged, 0 is all fog colour.
    D3DXVECTOR3 position;
    float r, g, b, alpha, fog;
};

// Rounds down rather than toward zero, as the shader's frc does, so a negative phase still lands
// in 0 to 1: -10.01 gives 0.99, not -0.01.
float Fraction(float x)
{
    return x - std::floor(x);
}

// A CPU copy of registers c0 to c38. Evaluate and DrawPoint take the same object, so a prediction
// and its drawing cannot differ in their inputs. Fog (c22) and fade (c37) stay zero until their
// setters are called, which has to happen before either use.
struct Constants
{
    D3DXVECTOR4 c[39];
    Constants()
    {
        // The default constructor of D3DXVECTOR4 leaves its floats uninitialised; this makes
        // registers not listed below a definite zero.
        std::fill(std::begin(c), std::end(c), D3DXVECTOR4(0, 0, 0, 0));
        c[0] = D3DXVECTOR4(0, 0.5f, 1, 2);
        // Each wave's own phase of the time, the fraction of its speed x time, taken on the CPU: about 3.7 s at the
        // speeds of c16, which the programs no longer read.
        c[1] = D3DXVECTOR4(0.11f, 0.15f, 0.07f, 0.19f);
        // Clip space: x and y over +-100 units, depth 0.5.
        c[4] = D3DXVECTOR4(0.01f, 0, 0, 0);
        c[5] = D3DXVECTOR4(0, 0.01f, 0, 0);
        c[6] = D3DXVECTOR4(0, 0, 0, 0.5f);
        // Keeps w at 1 whatever the position, so there is no perspective and a pixel follows from
        // x and y alone.
        c[7] = D3DXVECTOR4(0, 0, 0, 1);
        // Factors of the third, fifth, seventh and ninth powers in the sine polynomial, close to
        // -1/3!, 1/5!, -1/7! and 1/9!.
        c[8] = D3DXVECTOR4(-0.16161616f, 0.0083333f, -0.00019841f, 0.0000027557f);
        c[10] = D3DXVECTOR4(1.07f, 0, 0, 0);
        // One row per axis: the four sines dotted with c11, c12 and c13 give the x, y and z
        // displacement, so this wind pushes 6 : 4 : 1.
        c[11] = D3DXVECTOR4(6, 6, 6, 6);
        c[12] = D3DXVECTOR4(4, 4, 4, 4);
        c[13] = D3DXVECTOR4(1, 1, 1, 1);
        // c14 and c15 hold, per wave, how far the phase advances for each unit of x and of y,
        // which is why neighbouring blades differ.
        c[14] = D3DXVECTOR4(-0.004f, 0.001f, 0.005f, 0.008f);
        c[15] = D3DXVECTOR4(0.504f, 0.501f, 0.005f, -0.002f);
        c[16] = D3DXVECTOR4(0.3f, 0.3f, 0.3f, 0.3f);
        c[17] = D3DXVECTOR4(4, D3DX_PI / 2, D3DX_PI, 2 * D3DX_PI);
        // Weights that blend the four sines into the single brightness term, which c19 then scales
        // and offsets for the colour.
        c[18] = D3DXVECTOR4(0.1f, 0.05f, 0.02f, 0.1f);
        c[19] = D3DXVECTOR4(0.5f, 0.9f, 0.4f, 0.4f);
        c[20] = D3DXVECTOR4(1.0f / 200, 1.0f / 200, 1, 0);
        c[21] = D3DXVECTOR4(100, 100, 0, 0);
        // Camera space is the object's own: the distance is the vertex's length.
        c[23] = D3DXVECTOR4(1, 0, 0, 0);
        c[24] = D3DXVECTOR4(0, 1, 0, 0);
        c[25] = D3DXVECTOR4(0, 0, 1, 0);
        c[26] = D3DXVECTOR4(0, 0, 0, 1);
        c[38] = D3DXVECTOR4(0.5f, 0.6f, 0.7f, 1);
    }
    // Stores the reciprocal of the range so that linear fog needs only a multiplication; start and
    // end must differ. With 0 and 80 the third component is 0.0125.
    void SetFog(float start, float end, float density)
    {
        c[22] = D3DXVECTOR4(start, end, 1.0f / (end - start), density);
    }
    // The fade takes up the last 1000 units before the maximum distance, and 0.001 maps that
    // stretch to 0 to 1. A maximum of 550 makes the fade start at -450, so a vertex 50 units away
    // is half faded.
    void SetMaxDrawDistance(float distance) { c[37] = D3DXVECTOR4(distance - 1000.0f, 0.001f, distance, distance); }
};

float Dot(const D3DXVECTOR4& a, const D3DXVECTOR4& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}

// The texture argument carries u, v and the blade's scale; u plays no part here. Constants must
// already hold the fog and fade values wanted.
Expected Evaluate(const Constants& k, int fogMode, const D3DXVECTOR3& pos, const D3DXVECTOR3& tex)
{
    const D3DXVECTOR4* c = k.c;
    float s[4];
    for (int i = 0; i < 4; ++i)
    {
        // Indexing from x walks the four floats of a register, one per wave. For the vertex (10,
        // -20), wave 0 has -0.04 - 10.08 + 0.11 = -10.01, whose fraction is 0.99.
        const float phase = (&c[14].x)[i] * pos.x + (&c[15].x)[i] * pos.y + (&c[1].x)[i];
        // Turns the fraction into an angle starting at -pi. A fraction of 0.99 gives (1.0593 -
        // 0.5) * 2 pi, about 3.51 radians.
        const float a = (Fraction(phase) * c[10].x - 0.5f) * c[17].w;
        s[i] = a + std::pow(a, 3.0f) * c[8].x + std::pow(a, 5.0f) * c[8].y + std::pow(a, 7.0f) * c[8].z +
               std::pow(a, 9.0f) * c[8].w;
    }
    const D3DXVECTOR4 sv(s[0], s[1], s[2], s[3]);
    // Squared falloff along the blade: v = 1 gives 0, so the root stays put, and v = 0 gives the
    // full scale. With v = 0.2 and scale 1.3 the weight is 0.64 * 1.3 = 0.832.
    const float weight = (1.0f - tex.y) * (1.0f - tex.y) * tex.z;
    Expected e;
    e.position = pos + D3DXVECTOR3(Dot(sv, c[11]), Dot(sv, c[12]), Dot(sv, c[13])) * weight;
    const float l = Dot(sv, c[18]);
    // Matches the clamping of colour outputs to 0 to 1 before they reach the pixel.
    auto saturate = [](float x) { return std::min(1.0f, std::max(0.0f, x)); };
    e.r = saturate((c[19].x * -l + c[19].y) * c[38].x);
    e.g = saturate((c[19].z * -l + c[19].y) * c[38].y);
    e.b = saturate((c[19].x * -l + c[19].y) * c[38].z);
    // Taken from the position before the wind moves it, so swaying changes neither fog nor fade.
    const float dist = D3DXVec3Length(&pos);
    // The exponentials are base 2, not e. At 33.6 units and density 0.03 the plain one gives
    // 2^-1.008, about 0.50. The linear result is not clamped here, so a distance outside start to
    // end would leave 0 to 1.
    if (fogMode == D3DFOG_EXP)
        e.fog = std::pow(2.0f, -dist * c[22].w);
    else if (fogMode == D3DFOG_EXP2)
        e.fog = std::pow(2.0f, -(dist * c[22].w) * (dist * c[22].w));
    else
        e.fog = (c[22].y - dist) * c[22].z;
    e.alpha = 1.0f - saturate((dist - c[37].x) * c[37].y);
    return e;
}

struct Vertex
{
    // The field order is the vertex format: the declaration in DrawPoint reads position at byte 0
    // and the other three floats as one texture coordinate at byte 12.
    float x, y, z, u, v, scale;
};

class GrassPrograms : public SuiteDeviceTest<kSize, kSize>
{
  protected:
    // Draws one point through the program and returns the lit pixels (their index and colour).
    std::vector<std::pair<int, std::uint32_t>> DrawPoint(IDirect3DVertexShader9* shader, const Constants& constants,
                                                         const Vertex& vertex, DWORD colorArg, bool fog)
    {
        const D3DVERTEXELEMENT9 elements[] = {
            {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
            {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
            D3DDECL_END()};
        Microsoft::WRL::ComPtr<IDirect3DVertexDeclaration9> declaration;
        device->CreateVertexDeclaration(elements, declaration.GetAddressOf());
        // Clearing to black is what lets the scan below treat a non-black pixel as the drawn
        // point.
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        device->BeginScene();
        device->SetRenderState(D3DRS_ZENABLE, FALSE);
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        // With blending and alpha test off, a half or fully faded vertex still writes its colour
        // unchanged, so colour and alpha can be measured in separate draws.
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
        device->SetRenderState(D3DRS_FOGENABLE, fog);
        device->SetRenderState(D3DRS_FOGCOLOR, 0);
        // With both fixed-function fog modes off, the fog factor comes from the vertex shader's
        // own fog output.
        device->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_NONE);
        device->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_NONE);
        device->SetTexture(0, nullptr);
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        // Plain diffuse shows the vertex colour; with the alpha-replicate flag the alpha is copied
        // into red, green and blue, so it can be read from the back buffer's colour.
        device->SetTextureStageState(0, D3DTSS_COLORARG1, colorArg);
        device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
        device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
        device->SetPixelShader(nullptr);
        device->SetVertexShaderConstantF(0, &constants.c[0].x, 39);
        device->SetVertexShader(shader);
        device->SetVertexDeclaration(declaration.Get());
        device->DrawPrimitiveUP(D3DPT_POINTLIST, 1, &vertex, sizeof(vertex));
        device->SetVertexShader(nullptr);
        device->SetRenderState(D3DRS_FOGENABLE, FALSE);
        device->EndScene();
        Microsoft::WRL::ComPtr<IDirect3DSurface9> back;
        device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, back.GetAddressOf());
        std::vector<std::uint32_t> pixels(kSize * kSize);
        EXPECT_TRUE(ReadBackRenderTarget(device, back.Get(), pixels.data(), kSize, kSize));
        std::vector<std::pair<int, std::uint32_t>> lit;
        for (int i = 0; i < kSize * kSize; ++i)
        {
            // The top byte is masked off, so a black point counts as unlit. A fully faded vertex
            // drawn with replicated alpha therefore gives an empty list.
            if (pixels[size_t(i)] & 0xFFFFFF)
                lit.emplace_back(i, pixels[size_t(i)] & 0xFFFFFF);
        }
        return lit;
    }

    // Returns null if the program is absent, fails to assemble or is refused by the device;
    // callers assert on the result before drawing.
    Microsoft::WRL::ComPtr<IDirect3DVertexShader9> Create(const char* name)
    {
        std::string errors;
        auto code = Assemble(ReadProgram(name), errors);
        Microsoft::WRL::ComPtr<IDirect3DVertexShader9> shader;
        if (code)
            device->CreateVertexShader(static_cast<const DWORD*>(code->GetBufferPointer()), shader.GetAddressOf());
        return shader;
    }
};
} // namespace

TEST_F(GrassPrograms, EachAssemblesAsVertexShader11AndReadsOnlyTheGrassConstants)
{
    for (const Program& program : kPrograms)
    {
        SCOPED_TRACE(program.name);
        const std::string text = ReadProgram(program.name);
        ASSERT_FALSE(text.empty()) << "embedded under its name";
        std::string errors;
        auto code = Assemble(text, errors);
        ASSERT_TRUE(code) << errors;
        const DWORD* tokens = static_cast<const DWORD*>(code->GetBufferPointer());
        EXPECT_EQ(tokens[0], D3DVS_VERSION(1, 1));
        Microsoft::WRL::ComPtr<IDirect3DVertexShader9> shader;
        EXPECT_EQ(device->CreateVertexShader(tokens, shader.GetAddressOf()), D3D_OK);

        Microsoft::WRL::ComPtr<ID3DXBuffer> listing;
        // The registers are gathered from the disassembled code rather than the source, so one
        // mentioned only in a source comment doesn't count as read.
        ASSERT_EQ(D3DXDisassembleShader(tokens, FALSE, nullptr, listing.GetAddressOf()), D3D_OK);
        const std::string text2(static_cast<const char*>(listing->GetBufferPointer()));
        std::set<int> read;
        const std::regex constant("\\bc([0-9]+)\\b");
        for (auto it = std::sregex_iterator(text2.begin(), text2.end(), constant); it != std::sregex_iterator(); ++it)
            read.insert(std::stoi((*it)[1]));
        // Being listed is not enough for two of these: the checks below reject c16 for each
        // program and c37 for the shadow ones.
        std::set<int> allowed = {0,  1,  4,  5,  6,  7,  8,  10, 11, 12, 13, 14, 15,
                                 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 37, 38};
        if (program.shadows)
            allowed.insert({27, 28, 29, 30});
        for (int reg : read)
            EXPECT_TRUE(allowed.count(reg)) << "c" << reg << " is not set by the grass";
        EXPECT_TRUE(read.count(1)) << "the waves' phases drive the wind";
        EXPECT_FALSE(read.count(16)) << "the speeds are in the phases already: the program multiplies no time";
        EXPECT_EQ(read.count(37) != 0, !program.shadows) << "only the fog programs fade";
    }
}

TEST_F(GrassPrograms, AVertexWavesColoursFogsAndFadesAsTheFormulaSays)
{
    struct Case
    {
        const char* name;
        int fogMode;
        Vertex vertex;
    };
    // Each fog mode is covered once with a moving vertex, at differing heights along the blade and
    // scales.
    const Case cases[] = {{"GrassFogExp2.vsh", D3DFOG_EXP2, {10, -20, 0, 0.5f, 0.0f, 1.0f}},
                          {"GrassFogExp.vsh", D3DFOG_EXP, {-30, 15, 2, 0.5f, 0.2f, 1.3f}},
                          {"GrassFogLinear.vsh", D3DFOG_LINEAR, {25, 30, -1, 0.5f, 0.0f, 0.8f}},
                          // The root of a blade never moves.
                          {"GrassFogExp2.vsh", D3DFOG_EXP2, {-10, -35, 0, 0.5f, 1.0f, 1.0f}}};
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        auto shader = Create(test.name);
        ASSERT_TRUE(shader);
        Constants constants;
        constants.SetFog(0.0f, 80.0f, 0.03f);
        const D3DXVECTOR3 pos(test.vertex.x, test.vertex.y, test.vertex.z);
        // Halfway through the fade.
        constants.SetMaxDrawDistance(D3DXVec3Length(&pos) + 500.0f);
        const Expected e =
            Evaluate(constants, test.fogMode, pos, D3DXVECTOR3(test.vertex.u, test.vertex.v, test.vertex.scale));
        // At the root the weight is exactly 0, so the prediction must equal the input. Elsewhere
        // more than 3 units of movement, about a pixel, is demanded so that the case really
        // exercises the wind.
        if (test.vertex.v == 1.0f)
        {
            EXPECT_FLOAT_EQ(e.position.x, pos.x);
            EXPECT_FLOAT_EQ(e.position.y, pos.y);
        }
        else
            EXPECT_GT(std::fabs(e.position.x - pos.x) + std::fabs(e.position.y - pos.y), 3.0f) << "it moved";

        const auto colour = DrawPoint(shader.Get(), constants, test.vertex, D3DTA_DIFFUSE, false);
        ASSERT_EQ(colour.size(), 1u) << "one pixel";
        // Maps clip -1 to 1 onto 0 to 64. For the root vertex, x = -10 gives 0.9 * 32 = 28.8; y is
        // flipped because rows count downward, so -35 gives 1.35 * 32 = 43.2.
        const float px = (e.position.x * 0.01f + 1.0f) * 0.5f * kSize;
        const float py = (1.0f - e.position.y * 0.01f) * 0.5f * kSize;
        // The index is row * 64 + column. A tolerance of just over one pixel absorbs the rounding
        // to a whole pixel.
        EXPECT_NEAR(colour[0].first % kSize, px, 1.01f);
        EXPECT_NEAR(colour[0].first / kSize, py, 1.01f);
        const std::uint32_t p = colour[0].second;
        EXPECT_NEAR(float(p >> 16 & 0xFF) / 255.0f, e.r, 0.02f);
        EXPECT_NEAR(float(p >> 8 & 0xFF) / 255.0f, e.g, 0.02f);
        EXPECT_NEAR(float(p & 0xFF) / 255.0f, e.b, 0.02f);

        const auto alpha = DrawPoint(shader.Get(), constants, test.vertex, D3DTA_DIFFUSE | D3DTA_ALPHAREPLICATE, false);
        ASSERT_EQ(alpha.size(), 1u);
        EXPECT_EQ(alpha[0].first, colour[0].first);
        EXPECT_NEAR(float(alpha[0].second & 0xFF) / 255.0f, e.alpha, 0.02f) << "halfway faded";

        // The fog colour is black, so fogging reduces to multiplying by the factor; green alone is
        // compared.
        const auto fogged = DrawPoint(shader.Get(), constants, test.vertex, D3DTA_DIFFUSE, true);
        ASSERT_EQ(fogged.size(), 1u);
        EXPECT_NEAR(float(fogged[0].second >> 8 & 0xFF) / 255.0f, e.g * e.fog, 0.03f) << "fog toward black";
    }
}

TEST_F(GrassPrograms, BeyondTheMaximumDrawDistanceTheGrassIsFullyFaded)
{
    auto shader = Create("GrassFogExp2.vsh");
    ASSERT_TRUE(shader);
    Constants constants;
    constants.SetFog(0.0f, 80.0f, 0.0f);
    const Vertex vertex = {30, 40, 0, 0.5f, 0.5f, 1.0f};
    // The vertex is 50 units away (30, 40, 0). A maximum of 1050 starts the fade exactly there,
    // giving 255; 550 gives half, 127.5; 50 ends the fade there, giving 0; and 10 would overshoot
    // to 1.04, which must clamp to 0 as well.
    for (const auto& [maxDistance, alpha] : {std::pair{2000.0f, 255u}, std::pair{1050.0f, 255u},
                                             std::pair{550.0f, 128u}, std::pair{50.0f, 0u}, std::pair{10.0f, 0u}})
    {
        SCOPED_TRACE(maxDistance);
        constants.SetMaxDrawDistance(maxDistance);
        const auto lit = DrawPoint(shader.Get(), constants, vertex, D3DTA_DIFFUSE | D3DTA_ALPHAREPLICATE, false);
        if (alpha == 0)
            EXPECT_TRUE(lit.empty());
        else
        {
            ASSERT_EQ(lit.size(), 1u);
            EXPECT_NEAR(double(lit[0].second & 0xFF), double(alpha), 2.0);
        }
    }
}
