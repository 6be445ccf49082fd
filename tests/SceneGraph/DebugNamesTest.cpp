// Object names in the debug display: white where the object is on screen, light red at the screen border on the
// object's side when it is not; drawn with the player's own font and read back from the target.
#include "TestPaths.h"
#include "Engine/CDebugInfo.h"
#include "Engine/CDeviceStateCache.h"
#include "Engine/Camera.h"
#include "Engine/Object.h"

#include "SceneGraphTestSupport.h"

#include <gtest/gtest.h>
#include "Support/SuiteDeviceTest.h"

#include <wrl/client.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace
{
constexpr int kWidth = 320;
constexpr int kHeight = 240;

class DebugNamesTest : public SuiteDeviceTest<kWidth, kHeight>
{
  protected:
    void SetUp() override
    {
        SuiteDeviceTest::SetUp();
        // An overlay of this device's own, with the font the player ships.
        CDebugInfo::SetInstance(new CDebugInfo());
        ASSERT_TRUE(CDebugInfo::GetInstance()->LoadFont(TARNWICK_CONTENT_DIR "/NEWFONT.FNT"));
    }
    void TearDown() override { CDebugInfo::SetInstance(nullptr); }

    const TextEntry* Entry(const std::string& text) const
    {
        for (const TextEntry& entry : CDebugInfo::GetInstance()->GetText().GetEntries())
        {
            if (entry.text == text)
                return &entry;
        }
        return nullptr;
    }
};

struct Picture
{
    std::vector<std::uint32_t> pixels;
    std::uint32_t At(int x, int y) const { return pixels[size_t(y * kWidth + x)] & 0xFFFFFF; }
    // Pixels in the box whose colour passes the test.
    template <class Test> int Count(int left, int top, int right, int bottom, Test test) const
    {
        int count = 0;
        for (int y = std::max(top, 0); y < std::min(bottom, kHeight); ++y)
            for (int x = std::max(left, 0); x < std::min(right, kWidth); ++x)
                count += test(At(x, y)) ? 1 : 0;
        return count;
    }
};

bool White(std::uint32_t c)
{
    return c == 0xFFFFFF;
}

// (255, 179, 179) where the glyphs are solid.
bool LightRed(std::uint32_t c)
{
    const int r = int(c >> 16) & 0xFF, g = int(c >> 8) & 0xFF, b = int(c) & 0xFF;
    return r >= 250 && g >= 170 && g <= 190 && b >= 170 && b <= 190;
}
} // namespace

TEST_F(DebugNamesTest, NamesShowWhereTheObjectsAreOrAtTheBorderOnTheirSide)
{
    // Eye height 20, looking along +y; at 100 units the view reaches 133 units to either side.
    Camera camera("Viewer");
    camera.SetWorldMatrix(Translation(0, -100, 20));
    camera.SetTargetPoint(D3DXVECTOR3(0, 0, 20));
    camera.Apply(device);

    Object root("Root");
    Object tower("Tower");
    Object mill("Mill");
    Object well("Well");
    struct Placed
    {
        Object* object;
        D3DXVECTOR3 position;
    };
    // Ahead; far off to the right and below the eye; behind the eye on the left.
    const Placed placed[] = {{&tower, {0, 0, 20}}, {&mill, {500, 0, -60}}, {&well, {-60, -300, 20}}};
    for (const Placed& p : placed)
    {
        p.object->SetLocalMatrix(Translation(p.position.x, p.position.y, p.position.z));
        p.object->SetShowDebugInfo(true);
        root.AddChild(p.object);
    }
    root.UpdateHierarchy();

    CDebugInfo* debug = CDebugInfo::GetInstance();
    const TextEntry* towerText = Entry("Tower");
    const TextEntry* millText = Entry("Mill");
    const TextEntry* wellText = Entry("Well");
    ASSERT_NE(towerText, nullptr);
    ASSERT_NE(millText, nullptr);
    ASSERT_NE(wellText, nullptr);
    EXPECT_EQ(towerText->g, 1.0f) << "white on screen";
    EXPECT_FLOAT_EQ(millText->g, 0.7f) << "light red off screen";
    EXPECT_FLOAT_EQ(wellText->b, 0.7f);
    EXPECT_NEAR(towerText->x, kWidth / 2, 1.0f);
    EXPECT_NEAR(towerText->y, kHeight / 2, 1.0f);
    const int millWidth = debug->GetTextWidth("Mill");
    const int wellWidth = debug->GetTextWidth("Well");
    EXPECT_NEAR(millText->x, kWidth - millWidth, 1.0f) << "right border, the whole name on screen";
    EXPECT_NEAR(wellText->x, 0.0f, 1.0f) << "behind on the left: the left border";
    // Below the eye: lower than the middle, higher than the object's own projection (y 216).
    EXPECT_GT(millText->y, kHeight / 2 + 20);
    EXPECT_LT(millText->y, kHeight / 2 + 60);

    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    debug->Draw();
    device->EndScene();
    Microsoft::WRL::ComPtr<IDirect3DSurface9> back;
    ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, back.GetAddressOf()), D3D_OK);
    Picture picture;
    picture.pixels.resize(size_t(kWidth * kHeight));
    ASSERT_TRUE(ReadBackRenderTarget(device, back.Get(), picture.pixels.data(), kWidth, kHeight));
    D3DXSaveSurfaceToFileA("DebugNames.png", D3DXIFF_PNG, back.Get(), nullptr, nullptr);

    const int line = debug->GetFontLineHeight();
    const int towerX = int(towerText->x), towerY = int(towerText->y);
    const int millY = int(millText->y);
    EXPECT_GT(picture.Count(towerX, towerY, towerX + debug->GetTextWidth("Tower"), towerY + line, White), 20)
        << "the name on screen";
    EXPECT_GT(picture.Count(kWidth - millWidth, millY, kWidth, millY + line, LightRed), 20)
        << "the name at the right border";
    EXPECT_GT(picture.Count(0, int(wellText->y), wellWidth, int(wellText->y) + line, LightRed), 20)
        << "the name at the left border";
    EXPECT_EQ(picture.Count(towerX, towerY, towerX + debug->GetTextWidth("Tower"), towerY + line, LightRed), 0);
}
