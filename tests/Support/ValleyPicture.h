#pragma once
// What a rendered view of the shipped valley must show, whatever draws it.
#include <cstddef>
#include <cstdint>
#include <vector>

class Scene;
struct IDirect3DDevice9;

enum class ValleyPictureParts
{
    All,
    // The river's water is drawn by the scene application; a view drawn without it has grass where it runs.
    WithoutRiver
};

// Pixels are X8R8G8B8 rows of `width`. Checks that the picture is not flat, not mostly black, and holds forest,
// grass, river water below the horizon and sky in the upper third, with blue at the top and ground at the bottom.
void ExpectValleyPicture(const std::vector<std::uint32_t>& pixels, int width, int height,
                         ValleyPictureParts parts = ValleyPictureParts::All);

// Every mesh of the scene through every pass of its material: opaque ones first, then the transparent ones blended
// and alpha-tested over them, as the scene's render queue orders and sets them.
void DrawSceneMeshes(Scene& scene, IDirect3DDevice9* device);
