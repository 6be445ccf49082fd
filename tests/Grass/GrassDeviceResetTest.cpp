// The grass across a device reset: its vertex and index buffers belong to the buffer pools, which drop them before
// the reset and build them anew at the next draw, so the meadow shows the same blades after a reset as before it.
#include "GrassPictureFixture.h"

#include "GrassArea.h"

#include <gtest/gtest.h>

#include <wrl/client.h>

#include <cstdio>

namespace
{
class GrassDeviceReset : public GrassPictures
{
  protected:
    // The blades at one moment of their waving, so that two pictures differ only by what the reset did.
    Picture DrawAtOneMoment(bool withGrass, const char* file = nullptr)
    {
        for (int i = 0; i < Grass()->GetAreaCount(); ++i)
            Grass()->GetArea(i)->m_Timer.SetTime(1.0f);
        return Draw(withGrass, file);
    }

    int RenderedSubAreas()
    {
        int n = 0;
        for (int i = 0; i < Grass()->GetAreaCount(); ++i)
            n += Grass()->GetArea(i)->GetRenderedSubAreas();
        return n;
    }

    // The reset as the shell makes it when the device is lost or the window changes size, with the states the shell
    // sets again afterwards.
    void ResetDevice()
    {
        Microsoft::WRL::ComPtr<IDirect3DSwapChain9> swapChain;
        ASSERT_EQ(device->GetSwapChain(0, swapChain.GetAddressOf()), D3D_OK);
        D3DPRESENT_PARAMETERS parameters;
        ASSERT_EQ(swapChain->GetPresentParameters(&parameters), D3D_OK);
        swapChain.Reset();
        // The reset only succeeds when every default-pool resource, the grass's pooled buffers among them, was let
        // go first.
        ASSERT_TRUE(CDeviceStateCache::GetInstance()->ResetDevice(&parameters));
        SetShellStates();
    }
};
} // namespace

TEST_F(GrassDeviceReset, TheMeadowShowsTheSameBladesAfterAResetAsBefore)
{
    const D3DXVECTOR3 centre = (low + high) * 0.5f;
    LookFrom(D3DXVECTOR3(low.x - 60.0f, low.y - 60.0f, high.z + 120.0f), D3DXVECTOR3(centre.x, centre.y, low.z));
    const Picture bare = DrawAtOneMoment(false);
    const Picture before = DrawAtOneMoment(true, "GrassBeforeReset.png");
    const int renderedBefore = RenderedSubAreas();
    const Change grown = Compare(before, bare);
    ASSERT_GT(renderedBefore, 0);
    ASSERT_GT(grown.changed, 1000) << "the blades cover part of the picture";

    GrassArea* area = Grass()->GetArea(0);
    ASSERT_NE(area->m_pVertexBuffer, nullptr);
    ASSERT_NE(area->m_pIndexBuffer, nullptr);
    ASSERT_NO_FATAL_FAILURE(ResetDevice());
    EXPECT_FALSE(area->m_pVertexBuffer->IsUploaded()) << "the reset took the buffers away";
    EXPECT_FALSE(area->m_pIndexBuffer->IsUploaded());

    const Picture after = DrawAtOneMoment(true, "GrassAfterReset.png");
    const int renderedAfter = RenderedSubAreas();
    const Picture bareAfter = DrawAtOneMoment(false);
    EXPECT_EQ(renderedAfter, renderedBefore);
    EXPECT_TRUE(area->m_pVertexBuffer->IsUploaded());
    EXPECT_TRUE(area->m_pIndexBuffer->IsUploaded());
    // The same blades where they were: at most a few pixels in a hundred of those they cover differ.
    const Change regrown = Compare(after, bareAfter);
    const int moved = Compare(after, before).changed;
    std::printf("blade pixels before the reset %d (%d green), after it %d (%d green); %d pixels differ\n",
                grown.changed, grown.green, regrown.changed, regrown.green, moved);
    EXPECT_GT(regrown.changed * 100, grown.changed * 95) << regrown.changed << " of " << grown.changed;
    EXPECT_GT(regrown.green * 100, grown.green * 95) << regrown.green << " of " << grown.green;
    EXPECT_LT(moved * 100, grown.changed * 3);
}
