/*
 * Judges a rendered valley by colour statistics instead of comparing it with a stored image, and
 * draws a scene's meshes for such a picture. The check counts distinct colours and black pixels,
 * then the share of pixels that fit each kind of landscape, and last compares average colours of
 * the top and bottom rows. The drawing goes through the shared state cache in two passes over the
 * scene's objects.
 */
#include "ValleyPicture.h"

#include "Engine/CDeviceStateCache.h"
#include "Engine/GeomObject.h"
#include "Engine/Mesh.h"
#include "Engine/Scene.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace
{
struct Average
{
    double r = 0, g = 0, b = 0;
};

// Averages each channel over the rows from top up to, but not including, bottom. The band must
// hold at least one row, or the division is 0 / 0; with the eighths used below, a picture needs 8
// rows or more.
Average AverageOfRows(const std::vector<std::uint32_t>& pixels, int width, int top, int bottom)
{
    Average sum;
    for (int y = top; y < bottom; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            const std::uint32_t p = pixels[size_t(y) * width + x];
            sum.r += (p >> 16) & 0xFF;
            sum.g += (p >> 8) & 0xFF;
            sum.b += p & 0xFF;
        }
    }
    const double n = double(bottom - top) * width;
    return {sum.r / n, sum.g / n, sum.b / n};
}
} // namespace

void ExpectValleyPicture(const std::vector<std::uint32_t>& pixels, int width, int height, ValleyPictureParts parts)
{
    // Stops here on a wrong size, because the loops below index by width and height.
    ASSERT_EQ(pixels.size(), size_t(width) * height);
    std::set<std::uint32_t> colours;
    size_t black = 0;
    for (std::uint32_t pixel : pixels)
    {
        // The top byte of X8R8G8B8 carries no colour and may hold anything, so it is cleared
        // before comparing.
        pixel &= 0xFFFFFF;
        // Keeps the upper five bits of each channel, so near shades count once: 0x80 and 0x87 both
        // become 0x10. The mask drops bits shifted in from the neighbouring channel.
        colours.insert(pixel >> 3 & 0x1F1F1F);
        black += pixel == 0 ? 1 : 0;
    }
    EXPECT_GT(colours.size(), 200u) << "a picture, not one flat colour";
    EXPECT_LT(black, pixels.size() / 20) << "the sky and the ground cover the view";

    // What each part of the valley looks like, and a share of the picture it surely covers from a tour view.
    struct Kind
    {
        const char* what;
        int top;
        int bottom;
        bool (*matches)(int r, int g, int b);
        // A share of the whole picture, not of the rows searched: 0.05 for the sky means 15 % of
        // the upper third.
        double share;
    };
    // The limits keep the kinds apart: green below 90 is forest and from 90 up grass, blue below
    // 150 is water and above 150 sky.
    const Kind kinds[] = {
        {"dark green forest", 0, height, [](int r, int g, int b) { return g > r && g > b && g < 90; }, 0.1},
        {"light green grass", 0, height, [](int r, int g, int b) { return g > r + 10 && g > b + 20 && g >= 90; }, 0.1},
        {"blue river water below the horizon", height / 2, height,
         [](int r, int g, int b) { return b > r + 10 && b >= g && b < 150; }, 0.005},
        {"light blue sky in the upper third", 0, height / 3, [](int r, int, int b) { return b > r + 30 && b > 150; },
         0.05}};
    for (const Kind& kind : kinds)
    {
        // The river is recognised by the word in its description, so rewording that text would
        // bring the check back for views without water.
        if (parts == ValleyPictureParts::WithoutRiver && std::string(kind.what).find("river") != std::string::npos)
            continue;
        size_t count = 0;
        for (int y = kind.top; y < kind.bottom; ++y)
        {
            for (int x = 0; x < width; ++x)
            {
                const std::uint32_t p = pixels[size_t(y) * width + x];
                count += kind.matches(int(p >> 16 & 0xFF), int(p >> 8 & 0xFF), int(p & 0xFF)) ? 1 : 0;
            }
        }
        EXPECT_GT(double(count) / pixels.size(), kind.share) << kind.what;
    }
    const Average top = AverageOfRows(pixels, width, 0, height / 8);
    const Average bottom = AverageOfRows(pixels, width, height * 7 / 8, height);
    EXPECT_GT(top.b, top.r) << "sky at the top is blue";
    EXPECT_GT(bottom.g, bottom.b) << "ground at the bottom is green or brown, not blue";
}

void DrawSceneMeshes(Scene& scene, IDirect3DDevice9* device)
{
    CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
    // Blending mixes with what is already in the target, so the opaque meshes must all be there
    // before the first transparent one.
    for (bool transparent : {false, true})
    {
        cache->SetRenderState(D3DRS_ALPHABLENDENABLE, transparent);
        cache->SetRenderState(D3DRS_ALPHATESTENABLE, transparent);
        cache->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        cache->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        for (const auto& [name, object] : scene.GetObjects())
        {
            // The type check is what makes the static_cast below valid.
            if (object->GetType() != ObjectTypeGeomObject)
                continue;
            GeomObject* geometry = static_cast<GeomObject*>(object);
            for (size_t i = 0; i < geometry->GetMeshCount(); ++i)
            {
                // Chosen per mesh, so an object with both kinds is drawn partly in each pass.
                if (geometry->GetMesh(i)->IsTransparent() == transparent)
                    geometry->RenderMesh(device, i);
            }
        }
    }
}
