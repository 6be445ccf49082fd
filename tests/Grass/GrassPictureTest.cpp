// The meadow drawn by the valley application with and without its grass: blades appear over the meadow where the
// height maps let them grow, wave between two moments, fade with distance, and the fixed-function path draws them
// where vertex programs are missing; the debug drawing, frustum culling and the projected-shadow passes.
#include "GrassPictureFixture.h"

#include "GrassArea.h"
#include "GrassSubArea.h"

#include "Engine/CDebugInfo.h"
#include "Engine/CSurface.h"
#include "Engine/Camera.h"
#include "Engine/GeomObject.h"
#include "Engine/Material.h"
#include "Engine/NetNode.h"

#include "Support/TestWindow.h"

#include <gtest/gtest.h>

#include <d3dx9.h>
#include <wrl/client.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

TEST_F(GrassPictures, BladesStandOnTheMeadowWhereTheHeightMapsLetThemGrow)
{
    const D3DXVECTOR3 centre = (low + high) * 0.5f;
    LookFrom(D3DXVECTOR3(low.x - 60.0f, low.y - 60.0f, high.z + 120.0f), D3DXVECTOR3(centre.x, centre.y, low.z));
    const Picture with = Draw(true, "GrassMeadow.png");
    const Picture without = Draw(false, "GrassMeadowBare.png");
    const Change change = Compare(with, without);
    // The meadow thins out towards its border, so the corner nearest the camera is sparse.
    EXPECT_GT(change.changed, kWidth * kHeight / 14) << "grass covers a good part of the view";
    EXPECT_GT(change.green * 10, change.changed * 8) << "and it is green";
    GrassArea* first = Grass()->GetArea(0);
    EXPECT_GT(first->GetRenderedSubAreas(), 0);
    ASSERT_NE(first->m_pSurfaceMaterial, nullptr);
    ASSERT_NE(first->m_pSurfaceMaterial->GetMap(SlotLight), nullptr);
    EXPECT_NE(first->m_pSurfaceMaterial->GetMap(SlotLight)->GetTexture(), nullptr);

    // Along the meadow's edge the height maps are black: ground points a little inside the border grow nothing,
    // points well inside grow grass. Sampled on the near edges, which the camera sees closest.
    CSurface* net = Grass()->GetSurface(Grass()->GetSurfaces()[0], 30, 30);
    int bareEdge = 0, edgeSamples = 0, grownInside = 0, insideSamples = 0;
    for (float t = 0.15f; t <= 0.85f; t += 0.05f)
    {
        for (bool alongX : {true, false})
        {
            const float inset = 2.0f;
            const D3DXVECTOR3 edge = alongX ? D3DXVECTOR3(low.x + t * (high.x - low.x), low.y + inset, 0)
                                            : D3DXVECTOR3(low.x + inset, low.y + t * (high.y - low.y), 0);
            const D3DXVECTOR3 inside = alongX ? D3DXVECTOR3(edge.x, low.y + 0.3f * (high.y - low.y), 0)
                                              : D3DXVECTOR3(low.x + 0.3f * (high.x - low.x), edge.y, 0);
            for (const auto& [point, isEdge] : {std::pair{edge, true}, std::pair{inside, false}})
            {
                D3DXVECTOR3 ground;
                if (!net->GetHeight(point.x, point.y, &ground))
                    continue;
                int x = 0, y = 0;
                // A point a blade's half height above the ground, where a blade rooted there shows.
                if (!Project(ground + D3DXVECTOR3(0, 0, 3.0f), x, y))
                    continue;
                // Inside, a blade anywhere in the few pixels around counts; blades leave gaps between them.
                const int reach = isEdge ? 0 : 2;
                bool grown = false;
                for (int dy = -reach; dy <= reach; ++dy)
                {
                    for (int dx = -reach; dx <= reach; ++dx)
                    {
                        const int px = std::clamp(x + dx, 0, kWidth - 1), py = std::clamp(y + dy, 0, kHeight - 1);
                        grown = grown || Differs(static_cast<std::uint32_t>(with.At(px, py)),
                                                 static_cast<std::uint32_t>(without.At(px, py)));
                    }
                }
                if (isEdge)
                {
                    ++edgeSamples;
                    bareEdge += grown ? 0 : 1;
                }
                else
                {
                    ++insideSamples;
                    grownInside += grown ? 1 : 0;
                }
            }
        }
    }
    ASSERT_GT(edgeSamples, 10);
    ASSERT_GT(insideSamples, 10);
    EXPECT_GT(bareEdge * 10, edgeSamples * 7)
        << "the black border grows no grass: " << bareEdge << " of " << edgeSamples;
    EXPECT_GT(grownInside * 10, insideSamples * 7)
        << "inside the meadow grass grows: " << grownInside << " of " << insideSamples;
}

TEST_F(GrassPictures, TheGrassWavesBetweenTwoMomentsAndFadesWithDistance)
{
    const D3DXVECTOR3 centre = (low + high) * 0.5f;
    LookFrom(D3DXVECTOR3(low.x - 60.0f, low.y - 60.0f, high.z + 120.0f), D3DXVECTOR3(centre.x, centre.y, low.z));
    // Stronger wind than shipped, so that a pixel's worth of motion shows in a small picture.
    *app->m_Tuning.GetFloat("Grass.WaveDistort.X", 0.0f) = 2.0f;
    app->m_Tuning.NotifyValueChanged("Grass.WaveDistort.X", 2.0f);
    for (int i = 0; i < Grass()->GetAreaCount(); ++i)
        Grass()->GetArea(i)->m_Timer.SetTime(1.0f);
    const Picture early = Draw(true, "GrassWaveEarly.png");
    for (int i = 0; i < Grass()->GetAreaCount(); ++i)
        Grass()->GetArea(i)->m_Timer.SetTime(2.5f);
    const Picture late = Draw(true, "GrassWaveLate.png");
    const Change moved = Compare(early, late);
    EXPECT_GT(moved.changed, 200) << "blades moved";

    // With a short draw distance the far part of the meadow fades out while the near part stays.
    const Picture bare = Draw(false);
    const Picture full = late;
    *app->m_Tuning.GetFloat("Grass.MaxDrawDistance", 0.0f) = 1100.0f;
    app->m_Tuning.NotifyValueChanged("Grass.MaxDrawDistance", 1100.0f);
    const Picture closeUp = Draw(true, "GrassNearOnly.png");
    const Change all = Compare(full, bare);
    const Change nearOnly = Compare(closeUp, bare);
    EXPECT_LT(nearOnly.changed * 10, all.changed * 8) << "far grass is gone";
    EXPECT_GT(nearOnly.changed, 100) << "near grass stays";
    // The lower half of the picture is nearest; its very bottom is the bare corner by the meadow's border.
    const Change bottomAll = Compare(full, bare, kHeight / 2, kHeight);
    const Change bottomNear = Compare(closeUp, bare, kHeight / 2, kHeight);
    EXPECT_GT(bottomAll.changed, 200);
    EXPECT_GT(bottomNear.changed * 10, bottomAll.changed * 6);
}

TEST_F(GrassPictures, SoftGrassBlendsItsBladesOverTheMeadow)
{
    const D3DXVECTOR3 centre = (low + high) * 0.5f;
    LookFrom(D3DXVECTOR3(low.x - 60.0f, low.y - 60.0f, high.z + 120.0f), D3DXVECTOR3(centre.x, centre.y, low.z));
    const Picture bare = Draw(false);
    const Picture cut = Draw(true);
    for (int i = 0; i < Grass()->GetAreaCount(); ++i)
        Grass()->GetArea(i)->SetSoftGrass(true);
    const Picture soft = Draw(true, "GrassSoft.png");
    // With the factors the shell gives the device the blades are laid over the ground by their alpha: the same
    // green meadow as the cut-out one, neither washed out nor darkened.
    const Change cutChange = Compare(cut, bare);
    const Change softChange = Compare(soft, bare);
    EXPECT_GT(softChange.changed * 10, cutChange.changed * 8);
    EXPECT_LT(softChange.changed * 10, cutChange.changed * 12);
    EXPECT_GT(softChange.green * 10, softChange.changed * 8) << "and it is green";
    auto brightness = [](const Picture& picture) {
        double sum = 0.0;
        for (std::uint32_t pixel : picture.pixels)
            sum += double(pixel >> 16 & 0xFF) + double(pixel >> 8 & 0xFF) + double(pixel & 0xFF);
        return sum / double(picture.pixels.size());
    };
    EXPECT_NEAR(brightness(soft), brightness(cut), 0.05 * brightness(cut));
    EXPECT_LT(Compare(soft, cut).changed, cutChange.changed / 4) << "only the blades' edges differ";
}

class GrassWithoutVertexPrograms : public GrassPictures
{
  protected:
    void AdjustCaps(D3DCAPS9& caps) override { caps.VertexShaderVersion = 0; }
};

TEST_F(GrassWithoutVertexPrograms, TheFixedFunctionPathDrawsTheGrass)
{
    const D3DXVECTOR3 centre = (low + high) * 0.5f;
    LookFrom(D3DXVECTOR3(low.x - 60.0f, low.y - 60.0f, high.z + 120.0f), D3DXVECTOR3(centre.x, centre.y, low.z));
    const Picture with = Draw(true, "GrassFixedFunction.png");
    const Picture without = Draw(false);
    EXPECT_EQ(Grass()->m_pFogShader, nullptr) << "no program without vertex shader 1.1";
    EXPECT_GT(Grass()->GetArea(0)->GetRenderedSubAreas(), 0);
    const Change change = Compare(with, without);
    EXPECT_GT(change.changed, kWidth * kHeight / 20) << "the fixed-function path drew the blades";
}

TEST_F(GrassWithoutVertexPrograms, APixelShaderLeftByAnEarlierDrawDoesNotReachTheBlades)
{
    const D3DXVECTOR3 centre = (low + high) * 0.5f;
    LookFrom(D3DXVECTOR3(low.x - 60.0f, low.y - 60.0f, high.z + 120.0f), D3DXVECTOR3(centre.x, centre.y, low.z));
    const Picture without = Draw(false);
    // Paints magenta wherever it is bound.
    const char text[] = "ps_2_0\ndef c0, 1, 0, 1, 1\nmov oC0, c0\n";
    Microsoft::WRL::ComPtr<ID3DXBuffer> code;
    ASSERT_EQ(D3DXAssembleShader(text, sizeof(text) - 1, nullptr, nullptr, 0, code.GetAddressOf(), nullptr), S_OK);
    Microsoft::WRL::ComPtr<IDirect3DPixelShader9> magenta;
    ASSERT_EQ(device->CreatePixelShader(static_cast<const DWORD*>(code->GetBufferPointer()), magenta.GetAddressOf()),
              S_OK);

    device->BeginScene();
    device->SetPixelShader(magenta.Get());
    app->DrawGrass();
    device->EndScene();
    const Picture with = ReadBack("GrassAfterAPixelShader.png");
    device->SetPixelShader(nullptr);

    EXPECT_GT(Compare(with, without).changed, kWidth * kHeight / 20) << "the blades were drawn";
    int painted = 0;
    for (std::uint32_t pixel : with.pixels)
        painted += (pixel & 0xFFFFFF) == 0xFF00FF ? 1 : 0;
    EXPECT_EQ(painted, 0) << "the blades are the sample's, not the earlier draw's";
}

TEST_F(GrassPictures, TheDebugDrawingShowsTheNetTheBoxesAndTheCountOfDrawnSubAreas)
{
    const D3DXVECTOR3 centre = (low + high) * 0.5f;
    LookFrom(D3DXVECTOR3(low.x - 600.0f, low.y - 600.0f, high.z + 900.0f), D3DXVECTOR3(centre.x, centre.y, low.z));
    const Picture plain = Draw(true);
    CDebugInfo* debug = CDebugInfo::GetInstance();
    debug->BeginFrame();
    Grass()->DrawDebug();
    // Every area draws its net, its box and one box per sub area: twelve edges a box.
    size_t boxes = 0;
    for (int i = 0; i < Grass()->GetAreaCount(); ++i)
        boxes += 1 + Grass()->GetArea(i)->m_SubAreas.size();
    const CSurface* net = Grass()->GetArea(0)->m_pSurface;
    ASSERT_NE(net, nullptr);
    size_t netLinks = 0;
    for (int r = 0; r < 31; ++r)
    {
        for (int c = 0; c < 31; ++c)
        {
            if (const NetNode* node = const_cast<CSurface*>(net)->GetNodeAt(r, c))
                netLinks += node->m_Neighbours.size();
        }
    }
    ASSERT_GT(netLinks, 0u);
    EXPECT_EQ(debug->GetLines().GetVertices().size(),
              2 * (12 * boxes + netLinks * static_cast<size_t>(Grass()->GetAreaCount())));
    // One line of text an area, naming its surface and the sub areas it drew.
    int characters = 0;
    for (int i = 0; i < Grass()->GetAreaCount(); ++i)
    {
        char text[128];
        characters += std::snprintf(text, sizeof(text), "Grass_Surface01 Rendered sub areas: %d",
                                    Grass()->GetArea(i)->GetRenderedSubAreas());
        EXPECT_GT(Grass()->GetArea(i)->GetRenderedSubAreas(), 0);
    }
    EXPECT_EQ(debug->GetText().GetCharCount(), characters);

    // Read back over the drawn valley: white lines where the boxes' edges fall.
    device->BeginScene();
    debug->Draw();
    device->EndScene();
    Microsoft::WRL::ComPtr<IDirect3DSurface9> back;
    device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, back.GetAddressOf());
    D3DXSaveSurfaceToFileA("GrassDebug.png", D3DXIFF_PNG, back.Get(), nullptr, nullptr);
    Picture shown;
    shown.pixels.resize(size_t(kWidth) * kHeight);
    ASSERT_TRUE(ReadBackRenderTarget(device, back.Get(), shown.pixels.data(), kWidth, kHeight));
    int white = 0;
    for (int y = 0; y < kHeight; ++y)
    {
        for (int x = 0; x < kWidth; ++x)
            white += shown.At(x, y) == 0xFFFFFF && plain.At(x, y) != 0xFFFFFF ? 1 : 0;
    }
    EXPECT_GT(white, 500) << "the net and the boxes as white lines";
    // Points along the first area box's top edges, which nothing of the valley hides, are white or next to a white
    // pixel.
    const std::vector<D3DXVECTOR3>& corners = Grass()->GetArea(0)->m_Corners;
    ASSERT_EQ(corners.size(), 8u);
    int onScreen = 0, hit = 0;
    for (const auto& edge : {std::pair{4, 5}, std::pair{5, 6}, std::pair{6, 7}, std::pair{7, 4}})
    {
        for (float t = 0.2f; t <= 0.8f; t += 0.2f)
        {
            int x = 0, y = 0;
            if (!Project(corners[edge.first] + (corners[edge.second] - corners[edge.first]) * t, x, y))
                continue;
            ++onScreen;
            bool found = false;
            for (int dy = -1; dy <= 1 && !found; ++dy)
            {
                for (int dx = -1; dx <= 1 && !found; ++dx)
                    found = shown.At(std::clamp(x + dx, 0, kWidth - 1), std::clamp(y + dy, 0, kHeight - 1)) == 0xFFFFFF;
            }
            hit += found ? 1 : 0;
        }
    }
    ASSERT_GT(onScreen, 4);
    EXPECT_GE(hit * 10, onScreen * 9) << hit << " of " << onScreen;
    debug->BeginFrame();
}

TEST_F(GrassPictures, FrustumCullingSkipsWhatTheCameraCannotSee)
{
    const D3DXVECTOR3 centre = (low + high) * 0.5f;
    const D3DXVECTOR3 eye(low.x - 60.0f, low.y - 60.0f, high.z + 120.0f);
    auto rendered = [this]() {
        int n = 0;
        for (int i = 0; i < Grass()->GetAreaCount(); ++i)
            n += Grass()->GetArea(i)->GetRenderedSubAreas();
        return n;
    };
    auto culling = [this](float on) {
        *app->m_Tuning.GetFloat("Grass.UseFrustumCulling", 0.0f) = on;
        app->m_Tuning.NotifyValueChanged("Grass.UseFrustumCulling", on);
    };
    struct Case
    {
        const char* what;
        bool lookAway;
        float culling;
    };
    const Case cases[] = {{"towards, culling off", false, 0.0f},
                          {"away, culling off", true, 0.0f},
                          {"towards, culling on", false, 1.0f},
                          {"away, culling on", true, 1.0f}};
    int counts[4] = {};
    for (int i = 0; i < 4; ++i)
    {
        const Case& c = cases[i];
        culling(c.culling);
        // Away: the same place, looking out of the valley to the south-west.
        LookFrom(eye, c.lookAway ? eye + (eye - D3DXVECTOR3(centre.x, centre.y, eye.z))
                                 : D3DXVECTOR3(centre.x, centre.y, low.z));
        const Picture picture = Draw(true);
        counts[i] = rendered();
        if (c.lookAway && c.culling > 0.5f)
        {
            for (int a = 0; a < Grass()->GetAreaCount(); ++a)
                EXPECT_FALSE(Grass()->GetArea(a)->IsAreaVisible()) << c.what;
        }
    }
    EXPECT_GT(counts[0], 0);
    // Without culling, everything within the draw distance goes to the device, behind the camera too.
    EXPECT_EQ(counts[1], counts[0]);
    EXPECT_GT(counts[2], 0);
    EXPECT_LE(counts[2], counts[0]);
    EXPECT_EQ(counts[3], 0) << "nothing drawn while the camera looks away";

    // A sub area's own test agrees with the view: each one is outside while the camera looks away, and one whose
    // middle is on screen is inside while it looks at the meadow.
    const std::vector<GrassSubArea*>& subAreas = Grass()->GetArea(0)->m_SubAreas;
    ASSERT_FALSE(subAreas.empty());
    LookFrom(eye, eye + (eye - D3DXVECTOR3(centre.x, centre.y, eye.z)));
    Draw(true);
    for (GrassSubArea* subArea : subAreas)
        EXPECT_FALSE(subArea->UpdateVisibility());
    LookFrom(eye, D3DXVECTOR3(centre.x, centre.y, low.z));
    Draw(true);
    int inView = 0;
    for (GrassSubArea* subArea : subAreas)
    {
        int x = 0, y = 0;
        if (!Project((subArea->m_Corners[0] + subArea->m_Corners[6]) * 0.5f, x, y))
            continue;
        ++inView;
        EXPECT_TRUE(subArea->UpdateVisibility());
        EXPECT_TRUE(subArea->m_bVisible);
    }
    EXPECT_GT(inView, 0);
}

TEST_F(GrassPictures, ProjectedShadowsDrawInOneOrTwoPassesAndLeaveNoStateBehind)
{
    const D3DXVECTOR3 centre = (low + high) * 0.5f;
    LookFrom(D3DXVECTOR3(low.x - 60.0f, low.y - 60.0f, high.z + 120.0f), D3DXVECTOR3(centre.x, centre.y, low.z));
    const Picture bare = Draw(false);
    const Picture plain = Draw(true);
    int plainCount = 0;
    for (int i = 0; i < Grass()->GetAreaCount(); ++i)
        plainCount += Grass()->GetArea(i)->GetRenderedSubAreas();
    ASSERT_GT(plainCount, 0);

    // A mid-grey shadow texture laid over the meadow from above.
    Microsoft::WRL::ComPtr<IDirect3DTexture9> shadow;
    ASSERT_EQ(device->CreateTexture(16, 16, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, shadow.GetAddressOf(), nullptr),
              D3D_OK);
    D3DLOCKED_RECT locked = {};
    ASSERT_EQ(shadow->LockRect(0, &locked, nullptr, 0), D3D_OK);
    for (int y = 0; y < 16; ++y)
    {
        auto* row = reinterpret_cast<std::uint32_t*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch);
        for (int x = 0; x < 16; ++x)
            row[x] = 0xFF404040;
    }
    shadow->UnlockRect(0);
    D3DXMATRIX projection;
    D3DXMatrixIdentity(&projection);
    for (int i = 0; i < Grass()->GetAreaCount(); ++i)
    {
        Grass()->GetArea(i)->SetShadowTexture(shadow.Get());
        Grass()->GetArea(i)->SetShadowMatrix(projection);
    }
    *app->m_Tuning.GetFloat("Grass.UseProjectionShadows", 0.0f) = 1.0f;
    app->m_Tuning.NotifyValueChanged("Grass.UseProjectionShadows", 1.0f);

    CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
    for (bool twoPasses : {false, true})
    {
        SCOPED_TRACE(twoPasses ? "two passes" : "one pass");
        *app->m_Tuning.GetFloat("Grass.UseDoublePassRendering", 0.0f) = twoPasses ? 1.0f : 0.0f;
        app->m_Tuning.NotifyValueChanged("Grass.UseDoublePassRendering", twoPasses ? 1.0f : 0.0f);
        const DWORD blendBefore = cache->GetRenderState(D3DRS_SRCBLEND);
        const DWORD stage4Before = cache->GetTextureStageState(4, D3DTSS_COLOROP);
        const DWORD stage3Before = cache->GetTextureStageState(3, D3DTSS_COLOROP);
        const Picture shaded = Draw(true, twoPasses ? "GrassShadowTwoPasses.png" : "GrassShadowOnePass.png");
        int count = 0;
        for (int i = 0; i < Grass()->GetAreaCount(); ++i)
            count += Grass()->GetArea(i)->GetRenderedSubAreas();
        EXPECT_EQ(count, twoPasses ? 2 * plainCount : plainCount) << "each pass counts its sub areas";
        EXPECT_NE(Grass()->m_pProjShadowsShader, nullptr) << "the projected-shadow program loaded";
        EXPECT_GT(Compare(shaded, bare).changed, kWidth * kHeight / 20) << "the blades are drawn";
        EXPECT_GT(Compare(shaded, plain).changed, 200) << "and the shadow path draws them its own way";
        EXPECT_EQ(cache->GetRenderState(D3DRS_SRCBLEND), blendBefore);
        EXPECT_EQ(cache->GetTextureStageState(4, D3DTSS_COLOROP), stage4Before);
        EXPECT_EQ(cache->GetTextureStageState(3, D3DTSS_COLOROP), stage3Before);
        IDirect3DVertexShader9* program = nullptr;
        device->GetVertexShader(&program);
        EXPECT_EQ(program, nullptr);
        if (program)
            program->Release();
    }
    for (int i = 0; i < Grass()->GetAreaCount(); ++i)
        Grass()->GetArea(i)->SetShadowTexture(nullptr);
}

TEST_F(GrassPictures, BeforeItsDrawDistanceTheGrassThinsOutGradually)
{
    // Low over the meadow, looking across it; the draw distance ends inside the meadow, so its last thousand units,
    // where the programs fade the blades, lie in view.
    const float inset = 250.0f;
    const D3DXVECTOR3 eye(low.x + inset, low.y + inset, high.z + 60.0f);
    LookFrom(eye, D3DXVECTOR3(high.x, high.y, low.z));
    auto drawDistance = [&](float distance) {
        *app->m_Tuning.GetFloat("Grass.MaxDrawDistance", 0.0f) = distance;
        app->m_Tuning.NotifyValueChanged("Grass.MaxDrawDistance", distance);
    };
    // The same view with no fade in reach tells where the height maps let grass grow at all.
    drawDistance(100000.0f);
    const Picture unfaded = Draw(true);
    drawDistance(1000.0f);
    const Picture faded = Draw(true, "GrassFadeEdge.png");
    const Picture without = Draw(false);

    // Of the ground points that show a blade without the fade, the share that still shows one, by distance from
    // the camera.
    CSurface* net = Grass()->GetSurface(Grass()->GetSurfaces()[0], 30, 30);
    struct Band
    {
        float from, to;
        int grown = 0, shown = 0;
    };
    Band bands[] = {{300.0f, 400.0f}, {550.0f, 650.0f}, {750.0f, 850.0f}, {1010.0f, 1100.0f}};
    for (float x = low.x; x < high.x; x += 10.0f)
    {
        for (float y = low.y; y < high.y; y += 10.0f)
        {
            D3DXVECTOR3 ground;
            int px = 0, py = 0;
            if (!net->GetHeight(x, y, &ground) || !Project(ground, px, py))
                continue;
            const auto bare = static_cast<std::uint32_t>(without.At(px, py));
            if (!Differs(static_cast<std::uint32_t>(unfaded.At(px, py)), bare))
                continue;
            const bool shown = Differs(static_cast<std::uint32_t>(faded.At(px, py)), bare);
            const D3DXVECTOR3 d = ground - eye;
            const float distance = D3DXVec3Length(&d);
            for (Band& band : bands)
            {
                if (distance >= band.from && distance < band.to)
                {
                    ++band.grown;
                    band.shown += shown ? 1 : 0;
                }
            }
        }
    }
    double share[4] = {};
    for (int i = 0; i < 4; ++i)
    {
        ASSERT_GT(bands[i].grown, 30) << bands[i].from;
        share[i] = double(bands[i].shown) / bands[i].grown;
    }
    // Most blades near the camera, fewer halfway through the fade, fewer still towards its end, none past the draw
    // distance: no edge where the grass stops at once.
    EXPECT_GT(share[0], 0.5) << share[0];
    EXPECT_LT(share[1], share[0] * 0.9) << share[1] << " " << share[0];
    EXPECT_GT(share[1], 0.05) << "not cut off: " << share[1];
    EXPECT_LT(share[2], share[1]) << share[2];
    EXPECT_LT(share[3], 0.02) << share[3];
}
