// Drawing a grass area: distances, culling, the wind program with its constants, the fixed-function fallback and
// the projected-shadow passes.
#include "GrassArea.h"

#include "GrassController.h"
#include "GrassSubArea.h"

#include "Engine/CDebugInfo.h"
#include "Engine/CDeviceStateCache.h"
#include "Engine/CSurface.h"
#include "Engine/Camera.h"
#include "Engine/GeomObject.h"
#include "Engine/Map.h"
#include "Engine/Material.h"
#include "Engine/Mesh.h"
#include "Engine/MeshGeometry.h"
#include "Engine/Scene.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

namespace
{
// D3DCOLOR packs alpha, red, green and blue from the top byte down. The alpha byte is dropped and
// the fourth component is fixed at 1: 0xFF804000 gives (0.502, 0.251, 0, 1).
D3DXVECTOR4 ColorVector(D3DCOLOR color)
{
    return D3DXVECTOR4(static_cast<float>(color >> 16 & 0xFF) / 255.0f, static_cast<float>(color >> 8 & 0xFF) / 255.0f,
                       static_cast<float>(color & 0xFF) / 255.0f, 1.0f);
}

// A span from 100 to 600 gives 0.002. An end below the start gives a negative value, which is
// passed on as it is.
float InverseSpan(float start, float end)
{
    // Equal start and end give no linear fog range; 0 keeps the programs finite.
    return end != start ? 1.0f / (end - start) : 0.0f;
}

} // namespace

// Reorders whole triangles within a range of 32-bit indices by the mean distance of their corners
// from the point. The matrix must bring the vertices into the space of the point. Corners keep
// their order inside a triangle, so the winding stays the same. The position has to be the first
// thing in each vertex, since it is copied from the vertex's start.
void GrassArea::SortWideTriangles(const D3DXVECTOR3& point, const D3DXMATRIX& matrix, bool farthestFirst,
                                  const std::uint8_t* vertices, std::uint32_t vertexCount, std::uint32_t stride,
                                  std::uint32_t* triangles, std::uint32_t triangleCount)
{
    struct Triangle
    {
        std::uint32_t corners[3];
        float key;
    };
    // The sort works on a copy, because the index range is both the source and the target.
    std::vector<Triangle> list(triangleCount);
    for (std::uint32_t t = 0; t < triangleCount; ++t)
    {
        float sum = 0.0f;
        for (int k = 0; k < 3; ++k)
        {
            const std::uint32_t index = triangles[size_t(t) * 3 + k];
            list[t].corners[k] = index;
            // An index beyond the vertices adds nothing to the key, so nothing is read past the
            // vertex data. The triangle itself stays in the list with its indices unchanged.
            if (index >= vertexCount)
                continue;
            D3DXVECTOR3 position;
            // The vertices are plain bytes with a stride known only at run time, so the position
            // is copied out and not read through a cast pointer.
            std::memcpy(&position, vertices + size_t(index) * stride, sizeof(position));
            D3DXVECTOR3 transformed;
            D3DXVec3TransformCoord(&transformed, &position, &matrix);
            const D3DXVECTOR3 d = transformed - point;
            sum += D3DXVec3Length(&d);
        }
        // Corner distances of 3, 4 and 5 give a key of 4. The sum is divided by three even when a
        // corner was skipped.
        list[t].key = sum * 0.33333334f;
    }
    // A key that is not a number answers false both ways in a plain comparison, which is no ordering and lets the
    // sort run off the list; such triangles go last.
    std::sort(list.begin(), list.end(), [farthestFirst](const Triangle& a, const Triangle& b) {
        return DistanceBefore(a.key, b.key, farthestFirst);
    });
    // The range gets back the same set of triangles in a new order, so its length and its place in
    // the buffer do not change.
    for (std::uint32_t t = 0; t < triangleCount; ++t)
        std::memcpy(triangles + size_t(t) * 3, list[t].corners, sizeof(list[t].corners));
}

namespace
{
// A missing material or an empty slot gives null, and setting a null texture unbinds the stage.
IDirect3DBaseTexture9* MapTexture(Material* material, int slot)
{
    Map* map = material ? material->GetMap(slot) : nullptr;
    return map ? map->GetTexture() : nullptr;
}

// Without a map the stage gets D3DTTFF_DISABLE, so its texture coordinates pass through
// untransformed.
DWORD MapTransformFlags(Material* material, int slot)
{
    Map* map = material ? material->GetMap(slot) : nullptr;
    return map ? map->GetTextureTransformFlags() : D3DTTFF_DISABLE;
}
} // namespace

// Has to run before Render: the camera position goes into the shader constants, and DrawSubAreas
// compares each sub-area's distance with the draw distance. GrassController::Render calls it for
// all areas before it sorts them.
void GrassArea::UpdateCameraDistances(const D3DXVECTOR3& camera)
{
    m_CameraPosition = camera;
    // Without a surface object the last known position stays in use.
    if (m_Params.m_pSurfaceObject)
        m_SurfacePosition = m_Params.m_pSurfaceObject->GetPosition();
    const D3DXVECTOR3 d = m_SurfacePosition - camera;
    m_fSurfaceDistance = D3DXVec3Length(&d);
    for (GrassSubArea* subArea : m_SubAreas)
        subArea->UpdateDistance(camera);
}

// Tests the box of the whole area, so that Render can drop it before any state is set or any
// sub-area is looked at.
bool GrassArea::UpdateVisibility()
{
    m_bAreaVisible = !CornersOutsideFrustum(m_Corners);
    return m_bAreaVisible;
}

// Picks one of three paths. A shadow texture together with the projection shadow flag leads to the
// shadow passes; otherwise a missing fog program leads to the fixed-function path, and an
// available one to the single pass.
void GrassArea::Render(int)
{
    if (!m_bReady)
        return;
    // A pending change switches a disabled area on again, once; the flag is cleared so that a
    // later disable holds.
    if (m_bChanged)
    {
        m_bEnabled = true;
        m_bChanged = false;
    }
    if (!m_bEnabled)
        return;
    // Reset before the culling test, so an area outside the frustum reports 0 and not the count of
    // an earlier frame.
    m_nRenderedSubAreas = 0;
    if (m_bUseFrustumCulling && !UpdateVisibility())
        return;
    // Fog and time are read once per draw. The double-pass path loads its constants twice, and
    // both loads must see the same fog and the same wave phases.
    m_Fog = m_pController->GetFog();
    m_SecondFog = m_pController->GetSecondFog();
    m_fTime = m_Timer.GetTime();
    if (m_pShadowTexture && m_bUseProjectionShadows)
    {
        RenderWithProjectionShadows();
        return;
    }
    // The getter loads the program on demand, so null here means that it could not be loaded.
    if (!m_pController->GetFogShader())
    {
        RenderFixedFunction();
        return;
    }
    RenderSinglePass();
}

// Draws the grass once with the fog program. The state changes sit between PushStates and
// PopStates, and the fallback is taken before the push so that the two stay paired.
void GrassArea::RenderSinglePass()
{
    IDirect3DVertexShader9* shader = m_pController->GetFogShader();
    if (!shader)
    {
        RenderFixedFunction();
        return;
    }
    m_pStateCache->PushStates();
    m_pStateCache->SetRenderState(D3DRS_LIGHTING, TRUE);
    m_pStateCache->SetRenderState(D3DRS_AMBIENT, m_pScene ? m_pScene->GetAmbientColor() : 0);
    // The material goes first, so that the states set below win over whatever it set for the same
    // stages.
    if (m_pSampleMaterial)
        m_pSampleMaterial->BeginPass(m_pDevice, 0);
    SetSinglePassStates();
    IDirect3DVertexDeclaration9* declaration = m_pController->GetVertexDeclaration();
    SetShaderConstants();
    m_pDevice->SetVertexShader(shader);
    m_pDevice->SetVertexDeclaration(declaration);
    DrawSubAreas();
    // Whatever draws next sets its own program; none is left behind for fixed-function draws.
    m_pDevice->SetVertexShader(nullptr);
    m_pStateCache->PopStates();
}

// Stage 0 multiplies the grass texture by the vertex colour and by 4; stage 1 multiplies that by
// the surface's light map and by 2. A texture of 0.5 and a vertex colour of 0.25 give 0.5, which a
// light map value of 0.5 leaves at 0.5. The texture of stage 0 is not set here and has to be bound
// already.
void GrassArea::SetSinglePassStates()
{
    CDeviceStateCache* cache = m_pStateCache;
    m_pDevice->SetTexture(1, MapTexture(m_pSurfaceMaterial, SlotLight));
    cache->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    cache->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_CURRENT);
    cache->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE4X);
    cache->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    cache->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
    cache->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    cache->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_CURRENT);
    cache->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_TEXTURE);
    cache->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE2X);
    cache->SetTextureStageState(1, D3DTSS_ALPHAARG1, D3DTA_CURRENT);
    // Alpha passes through from stage 0, so the light map has no say in the alpha test or in the
    // blending.
    cache->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    cache->SetTextureStageState(1, D3DTSS_TEXTURETRANSFORMFLAGS, MapTransformFlags(m_pSurfaceMaterial, SlotLight));
    cache->SetSamplerState(1, D3DSAMP_ADDRESSU, D3DTADDRESS_MIRROR);
    cache->SetSamplerState(1, D3DSAMP_ADDRESSV, D3DTADDRESS_MIRROR);
    // Ends the stage chain, whatever the material set up for the later stages.
    cache->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_DISABLE);
    cache->SetTextureStageState(2, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    // Soft grass blends with the factors in effect: the device's own source-alpha blending, since every pass
    // before the grass restores what it changed.
    cache->SetRenderState(D3DRS_ALPHABLENDENABLE, m_bSoftGrass ? TRUE : FALSE);
    // Texels that fail the alpha test write no depth. The cut-out parts of a blade therefore do
    // not hide what is behind them, although depth writing is on.
    cache->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    cache->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
}

// Issues one draw call for each sub-area that is near enough and visible. The index buffer holds
// the instances sub-area by sub-area, in the order of m_SubAreas, so a running instance count
// finds each range. The caller sets the program, the textures and the blending beforehand.
void GrassArea::DrawSubAreas()
{
    CDeviceStateCache* cache = m_pStateCache;
    // Each stage reads the coordinate set of its own number. Four stages are enough, because the
    // shadow setup samples textures in stages 0 to 3 only.
    for (DWORD stage = 0; stage < 4; ++stage)
        cache->SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, stage);
    if (!m_pVertexBuffer || !m_pIndexBuffer)
        return;
    const bool cull = m_bUseFrustumCulling;
    bool bound = false;
    int first = 0;
    for (GrassSubArea* subArea : m_SubAreas)
    {
        // A sub-area exactly at the maximum distance is already left out.
        if (m_fMaxDrawDistance > subArea->m_fDistance)
        {
            // Visibility is worked out only for sub-areas within range and only while culling is
            // on. With culling off the stored flag may be old, and the test below ignores it.
            if (cull)
                subArea->UpdateVisibility();
            if (subArea->m_bVisible || !cull)
            {
                // The buffers are bound when the first sub-area passes the tests, so an area with
                // nothing to draw leaves the device's streams alone.
                if (!bound)
                {
                    m_pIndexBuffer->Update();
                    m_pDevice->SetIndices(m_pIndexBuffer->GetBuffer());
                    m_pVertexBuffer->Update();
                    m_pDevice->SetStreamSource(0, m_pVertexBuffer->GetBuffer(), m_pVertexBuffer->GetOffset(),
                                               static_cast<UINT>(m_nVertexSize));
                    bound = true;
                }
                // With 12 indices per sample and sub-areas of 5 and 3 instances, the second range
                // begins 60 indices after the buffer's own start index.
                const UINT startIndex =
                    m_pIndexBuffer->GetStartIndex() + static_cast<UINT>(m_nIndicesPerSample) * static_cast<UINT>(first);
                // The vertex range spans the whole area, so the indices of a sub-area may refer to
                // any of its vertices. The base vertex is 0 because the stream offset already
                // leads to the area's data.
                m_pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, static_cast<UINT>(m_nVertexCount), startIndex,
                                                static_cast<UINT>(m_nTrianglesPerSample * subArea->m_nInstanceCount));
                ++m_nRenderedSubAreas;
            }
        }
        // Skipped sub-areas count too; otherwise every later one would draw the instances of
        // another.
        first += subArea->m_nInstanceCount;
    }
}

// Draws without a vertex program: the device transforms and lights the vertices itself. The wave
// constants feed only the programs, so the grass stands still on this path.
void GrassArea::RenderFixedFunction()
{
    m_pStateCache->PushStates();
    m_pStateCache->SetRenderState(D3DRS_LIGHTING, TRUE);
    m_pStateCache->SetRenderState(D3DRS_AMBIENT, m_pScene ? m_pScene->GetAmbientColor() : 0);
    if (m_pSampleMaterial)
        m_pSampleMaterial->BeginPass(m_pDevice, 0);
    // Soft grass blends with the factors in effect, as on the vertex-program path.
    if (!m_bSoftGrass)
        m_pStateCache->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    // The buffers hold grass vertices, whatever the sample's own format was.
    m_pDevice->SetFVF(m_dwFVF);
    // A program left bound would run in place of the device's own transform and lighting.
    m_pDevice->SetVertexShader(nullptr);
    // The programs get the world matrix through their constants, but here the device needs it as a
    // transform.
    if (m_Params.m_pSurfaceObject)
        m_pStateCache->SetTransform(D3DTS_WORLD, &m_Params.m_pSurfaceObject->GetWorldMatrix());
    DrawSubAreas();
    m_pStateCache->PopStates();
}

// Draws with the projected shadow texture in one of two ways. The double pass lays down the
// coloured grass and then multiplies light and shadow over it, and needs both programs. The single
// pass combines everything in five texture stages and needs only the shadow program. When a needed
// program is missing, the fixed-function path draws the grass without shadows.
void GrassArea::RenderWithProjectionShadows()
{
    IDirect3DVertexDeclaration9* declaration = m_pController->GetVertexDeclaration();
    if (m_bDoublePass)
    {
        IDirect3DVertexShader9* fog = m_pController->GetFogShader();
        IDirect3DVertexShader9* shadows = m_pController->GetProjShadowsShader();
        if (!fog || !shadows)
        {
            RenderFixedFunction();
            return;
        }
        m_pStateCache->PushStates();
        m_pStateCache->SetRenderState(D3DRS_LIGHTING, TRUE);
        m_pStateCache->SetRenderState(D3DRS_AMBIENT, m_pScene ? m_pScene->GetAmbientColor() : 0);
        SetupFirstPass();
        DrawSubAreas();
        m_pStateCache->PopStates();

        // The states are restored and saved anew between the passes, so the second one does not
        // start from the stages and blend factors of the first.
        m_pStateCache->PushStates();
        m_pStateCache->SetRenderState(D3DRS_LIGHTING, TRUE);
        m_pStateCache->SetRenderState(D3DRS_AMBIENT, m_pScene ? m_pScene->GetAmbientColor() : 0);
        SetupShadowPass();
        DrawSubAreas();
        // Only needed after the second pass, since SetupShadowPass replaces the program of the
        // first.
        m_pDevice->SetVertexShader(nullptr);
        m_pStateCache->PopStates();
        return;
    }
    IDirect3DVertexShader9* shadows = m_pController->GetProjShadowsShader();
    if (!shadows)
    {
        RenderFixedFunction();
        return;
    }
    m_pStateCache->PushStates();
    m_pStateCache->SetRenderState(D3DRS_LIGHTING, TRUE);
    m_pStateCache->SetRenderState(D3DRS_AMBIENT, m_pScene ? m_pScene->GetAmbientColor() : 0);
    SetProjectionShadowStates();
    SetShadowShader(shadows, declaration);
    DrawSubAreas();
    m_pDevice->SetVertexShader(nullptr);
    m_pStateCache->PopStates();
}

// Prepares the coloured layer of the double pass with the fog program. The light map is left to
// the shadow pass.
void GrassArea::SetupFirstPass()
{
    SetShaderConstants();
    m_pDevice->SetVertexShader(m_pController->GetFogShader());
    m_pDevice->SetVertexDeclaration(m_pController->GetVertexDeclaration());
    SetFirstPassStates();
}

// Prepares the layer that is multiplied over the first. SetShadowShader loads all constants again,
// with wave phases taken from the same m_fTime.
void GrassArea::SetupShadowPass()
{
    SetShadowShader(m_pController->GetProjShadowsShader(), m_pController->GetVertexDeclaration());
    SetShadowPassStates();
}

// Loads the common constants and then puts the transposed shadow matrix into c27 to c30. The order
// matters: SetShaderConstants fills those four registers with other values and would overwrite the
// matrix if it came second.
void GrassArea::SetShadowShader(IDirect3DVertexShader9* shader, IDirect3DVertexDeclaration9* declaration)
{
    SetShaderConstants();
    D3DXMATRIX shadow;
    D3DXMatrixTranspose(&shadow, &m_ShadowMatrix);
    m_pDevice->SetVertexShaderConstantF(27, shadow, 4);
    m_pDevice->SetVertexShader(shader);
    m_pDevice->SetVertexDeclaration(declaration);
}

namespace
{
// One texture stage, with the colour operation standing between its two arguments. There is no
// second alpha argument, because the setups built from it select the first one.
struct StageSetup
{
    IDirect3DBaseTexture9* texture;
    DWORD colorArg1, colorOp, colorArg2;
    DWORD alphaOp, alphaArg1;
};

// The texture goes straight to the device, while the stage states go through the cache.
void SetStage(CDeviceStateCache* cache, IDirect3DDevice9* device, DWORD stage, const StageSetup& setup)
{
    device->SetTexture(stage, setup.texture);
    cache->SetTextureStageState(stage, D3DTSS_COLORARG1, setup.colorArg1);
    cache->SetTextureStageState(stage, D3DTSS_COLORARG2, setup.colorArg2);
    cache->SetTextureStageState(stage, D3DTSS_COLOROP, setup.colorOp);
    cache->SetTextureStageState(stage, D3DTSS_ALPHAARG1, setup.alphaArg1);
    cache->SetTextureStageState(stage, D3DTSS_ALPHAOP, setup.alphaOp);
}

// A disabled colour operation also ends the chain for every later stage, so callers disable only
// the first stage they do not use.
void DisableStage(CDeviceStateCache* cache, DWORD stage)
{
    cache->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
    cache->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
}

void SetAddress(CDeviceStateCache* cache, DWORD stage, DWORD u, DWORD v)
{
    cache->SetSamplerState(stage, D3DSAMP_ADDRESSU, u);
    cache->SetSamplerState(stage, D3DSAMP_ADDRESSV, v);
}
} // namespace

// The colour is the grass texture times the vertex colour, and the alpha comes from the texture
// alone. Stage 1 is disabled, as the light map joins in the second pass.
void GrassArea::SetFirstPassStates()
{
    CDeviceStateCache* cache = m_pStateCache;
    if (m_pSampleMaterial)
        m_pDevice->SetMaterial(&m_pSampleMaterial->GetColors());
    Map* diffuse = m_pSampleMaterial ? m_pSampleMaterial->GetMap(SlotDiffuseAlpha) : nullptr;
    SetStage(cache, m_pDevice, 0,
             {diffuse ? diffuse->GetTexture() : nullptr, D3DTA_TEXTURE, D3DTOP_MODULATE, D3DTA_CURRENT,
              D3DTOP_SELECTARG1, D3DTA_TEXTURE});
    if (diffuse)
    {
        SetAddress(cache, 0, diffuse->GetAddressU(), diffuse->GetAddressV());
        cache->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, diffuse->GetTextureTransformFlags());
    }
    DisableStage(cache, 1);
    // Without culling, a flat blade shows from both sides.
    cache->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    cache->SetRenderState(D3DRS_ALPHAREF, m_pSampleMaterial ? m_pSampleMaterial->GetAlphaRef() : 0);
    cache->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    cache->SetRenderState(D3DRS_ALPHABLENDENABLE, m_bSoftGrass ? TRUE : FALSE);
    // The factors are set in either case but take effect only while blending is on, that is for
    // soft grass.
    cache->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    cache->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
}

// Draws the blades again to multiply light and shadow onto them. The alpha test uses the same
// reference value as the first pass and the same grass texture, so that the blades are cut out
// alike.
void GrassArea::SetShadowPassStates()
{
    SetShadowStages(false);
    CDeviceStateCache* cache = m_pStateCache;
    cache->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    cache->SetRenderState(D3DRS_ALPHAREF, m_pSampleMaterial ? m_pSampleMaterial->GetAlphaRef() : 0);
    cache->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    // The second pass darkens what the first drew: both colours multiply.
    cache->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    // These factors add source times destination twice, giving 2 * source * destination. A source
    // of 0.5 leaves the picture as it was, and 0.25 over 0.8 gives 0.4.
    cache->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_DESTCOLOR);
    cache->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_SRCCOLOR);
}

// The single pass already holds the final colour, so it blends as ordinary transparency for soft
// grass and replaces the background otherwise.
void GrassArea::SetProjectionShadowStates()
{
    SetShadowStages(true);
    CDeviceStateCache* cache = m_pStateCache;
    cache->SetRenderState(D3DRS_ALPHAREF, m_pSampleMaterial ? m_pSampleMaterial->GetAlphaRef() : 0);
    cache->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    cache->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    cache->SetRenderState(D3DRS_ALPHABLENDENABLE, m_bSoftGrass ? TRUE : FALSE);
    cache->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    cache->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
}

// Stages 0 to 2 work out the darker of light map and shadow texture without a minimum operation.
// Stage 1 takes light minus shadow, clamped at 0, and stage 2 subtracts that from the light again.
// Light 0.6 and shadow 0.4 give 0.2, then 0.4; with shadow 1.0 the difference is 0 and the light
// stays 0.6.
void GrassArea::SetShadowStages(bool singlePass)
{
    CDeviceStateCache* cache = m_pStateCache;
    if (m_pSampleMaterial)
        m_pDevice->SetMaterial(&m_pSampleMaterial->GetColors());
    IDirect3DBaseTexture9* lightMap = MapTexture(m_pSurfaceMaterial, SlotLight);
    const DWORD lightFlags = MapTransformFlags(m_pSurfaceMaterial, SlotLight);
    Map* diffuse = m_pSampleMaterial ? m_pSampleMaterial->GetMap(SlotDiffuseAlpha) : nullptr;
    SetStage(cache, m_pDevice, 0,
             {lightMap, D3DTA_TEXTURE, D3DTOP_SELECTARG1, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TEXTURE});
    cache->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, lightFlags);
    SetAddress(cache, 0, D3DTADDRESS_MIRROR, D3DTADDRESS_MIRROR);
    SetStage(cache, m_pDevice, 1,
             {m_pShadowTexture, D3DTA_CURRENT, D3DTOP_SUBTRACT, D3DTA_TEXTURE, D3DTOP_SELECTARG1, D3DTA_TEXTURE});
    // Clamping stretches the border texels outwards, so the shadow texture does not repeat across
    // the area.
    SetAddress(cache, 1, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP);
    SetStage(cache, m_pDevice, 2,
             {lightMap, D3DTA_TEXTURE, D3DTOP_SUBTRACT, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TEXTURE});
    cache->SetTextureStageState(2, D3DTSS_TEXTURETRANSFORMFLAGS, lightFlags);
    SetAddress(cache, 2, D3DTADDRESS_MIRROR, D3DTADDRESS_MIRROR);
    // The shadow pass only cuts the blades out; the single pass also lays the grass's colour over the light.
    const StageSetup grass = singlePass ? StageSetup{diffuse ? diffuse->GetTexture() : nullptr,
                                                     D3DTA_TEXTURE,
                                                     D3DTOP_MODULATE2X,
                                                     D3DTA_CURRENT,
                                                     D3DTOP_SELECTARG1,
                                                     D3DTA_TEXTURE}
                                        : StageSetup{diffuse ? diffuse->GetTexture() : nullptr,
                                                     D3DTA_CURRENT,
                                                     D3DTOP_SELECTARG1,
                                                     D3DTA_CURRENT,
                                                     D3DTOP_SELECTARG1,
                                                     D3DTA_TEXTURE};
    // The alpha of the grass texture replaces that of the earlier stages here, and the alpha test
    // depends on it.
    SetStage(cache, m_pDevice, 3, grass);
    if (diffuse)
    {
        SetAddress(cache, 3, diffuse->GetAddressU(), diffuse->GetAddressV());
        cache->SetTextureStageState(3, D3DTSS_TEXTURETRANSFORMFLAGS, diffuse->GetTextureTransformFlags());
    }
    // The shadow pass ends here, because the vertex colour is already in the picture from the
    // first pass.
    if (!singlePass)
    {
        DisableStage(cache, 4);
        return;
    }
    // Needs no texture: the vertex colour is multiplied in with a factor of 4, and the blade's
    // alpha is handed on.
    SetStage(cache, m_pDevice, 4,
             {nullptr, D3DTA_CURRENT, D3DTOP_MODULATE4X, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_CURRENT});
    DisableStage(cache, 5);
}

D3DXVECTOR4 GrassArea::GetWavePhases() const
{
    // The programs keep only each phase's fraction. Taken there from a float time times the speed, it would move in
    // steps of a large part of a wave once the clock has run for days; in double here it stays exact for months.
    const float speeds[4] = {m_WaveSpeed.x, m_WaveSpeed.y, m_WaveSpeed.z, m_WaveSpeed.w};
    float phases[4];
    for (int i = 0; i < 4; ++i)
    {
        const double phase = static_cast<double>(speeds[i]) * m_fTime;
        phases[i] = static_cast<float>(phase - std::floor(phase));
    }
    return D3DXVECTOR4(phases[0], phases[1], phases[2], phases[3]);
}

// Builds registers c0 to c38 in one array and uploads the parts in use. D3DX matrices are meant
// for row vectors, so each is transposed: a register then holds one column, and a dot product with
// the position gives one output component.
void GrassArea::SetShaderConstants()
{
    D3DXMATRIX world, view, projection;
    D3DXMatrixIdentity(&world);
    if (m_Params.m_pSurfaceObject)
        world = m_Params.m_pSurfaceObject->GetWorldMatrix();
    D3DXMatrixIdentity(&view);
    D3DXMatrixIdentity(&projection);
    // A transform the cache cannot supply leaves the identity in place.
    if (const D3DMATRIX* current = m_pStateCache->GetTransform(D3DTS_VIEW))
        view = *current;
    if (const D3DMATRIX* current = m_pStateCache->GetTransform(D3DTS_PROJECTION))
        projection = *current;
    const D3DXMATRIX worldView = world * view;
    const D3DXMATRIX worldViewProjection = worldView * projection;

    D3DXVECTOR4 c[39];
    // Registers that are not filled below, such as c20 and c21 without a surface, go up as zeros
    // and not as stack contents.
    std::fill(std::begin(c), std::end(c), D3DXVECTOR4(0, 0, 0, 0));
    c[0] = D3DXVECTOR4(0.0f, 0.5f, 1.0f, 2.0f);
    c[1] = GetWavePhases();
    D3DXMATRIX transposed;
    D3DXMatrixTranspose(&transposed, &worldViewProjection);
    std::memcpy(&c[4], &transposed, sizeof(transposed));
    c[8] = D3DXVECTOR4(-0.16161616f, 0.0083333f, -0.00019841f, 0.0000027557f);
    c[10] = D3DXVECTOR4(1.07f, 0, 0, 0);
    c[11] = m_WaveDistortX;
    c[12] = m_WaveDistortY;
    c[13] = m_WaveDistortZ;
    c[14] = m_WaveDirX;
    c[15] = m_WaveDirY;
    c[16] = m_WaveSpeed;
    c[17] = D3DXVECTOR4(4.0f, D3DX_PI / 2.0f, D3DX_PI, 2.0f * D3DX_PI);
    c[18] = m_LightingWaveScale;
    c[19] = m_LightingScaleBias;
    const D3DXVECTOR3 origin =
        m_Params.m_pSurfaceObject ? m_Params.m_pSurfaceObject->GetPosition() : D3DXVECTOR3(0, 0, 0);
    if (m_pSurface)
    {
        const float width = m_pSurface->GetMaxX() - m_pSurface->GetMinX();
        const float depth = m_pSurface->GetMaxY() - m_pSurface->GetMinY();
        // The height is measured from the surface object, with 1 added. A highest point of 35
        // above an origin at 20 gives 16; until the surface is ready its height counts as 0, which
        // gives -19.
        const float top = m_pSurface->IsReady() ? m_pSurface->GetMaxHeight() - origin.z + 1.0f : 1.0f - origin.z;
        // Reciprocal sizes: a width of 200 gives 0.005. A flat extent gives 0 and not infinity.
        c[20] = D3DXVECTOR4(width != 0.0f ? 1.0f / width : 0.0f, depth != 0.0f ? 1.0f / depth : 0.0f, top, 0.0f);
        c[21] = D3DXVECTOR4(m_pSurface->GetMaxX() - origin.x, m_pSurface->GetMaxY() - origin.y, 0, 0);
    }
    c[22] = D3DXVECTOR4(m_Fog.m_fStart, m_Fog.m_fEnd, InverseSpan(m_Fog.m_fStart, m_Fog.m_fEnd), m_Fog.m_fDensity);
    D3DXMatrixTranspose(&transposed, &worldView);
    std::memcpy(&c[23], &transposed, sizeof(transposed));
    c[27] = D3DXVECTOR4(0, 0, 1, 0);
    c[28] = D3DXVECTOR4(0.999f, m_Fog.m_fEnd, InverseSpan(m_Fog.m_fStart, m_Fog.m_fEnd), 1.0f);
    c[29] = D3DXVECTOR4(0.999f, m_SecondFog.m_fEnd, InverseSpan(m_SecondFog.m_fStart, m_SecondFog.m_fEnd), 0.0f);
    c[30] = ColorVector(m_Fog.m_dwColor);
    c[31] = ColorVector(m_SecondFog.m_dwColor);
    c[32] = D3DXVECTOR4(m_CameraPosition.x, m_CameraPosition.y, m_CameraPosition.z, 0);
    D3DXMatrixTranspose(&transposed, &world);
    std::memcpy(&c[33], &transposed, sizeof(transposed));
    // 0.001 is the reciprocal of the 1000 units between the first value and the third. A draw
    // distance of 3000 gives 2000, 0.001, 3000, 3000; below 1000 the first value turns negative.
    c[37] = D3DXVECTOR4(m_fMaxDrawDistance - 1000.0f, 0.001f, m_fMaxDrawDistance, m_fMaxDrawDistance);
    c[38] = m_Ambient;
    // Three runs cover c0 to c1, c4 to c8 and c10 to c38. Registers c2, c3 and c9 are not touched,
    // so a constant placed there needs a wider range.
    m_pDevice->SetVertexShaderConstantF(0, &c[0].x, 2);
    m_pDevice->SetVertexShaderConstantF(4, &c[4].x, 5);
    m_pDevice->SetVertexShaderConstantF(10, &c[10].x, 29);
    // The texture stage states take effect only while no pixel shader is bound.
    m_pDevice->SetPixelShader(nullptr);
}

// Sorts the triangles of each sub-area by their distance from a point in world space. Triangles
// never move from one sub-area to another, because DrawSubAreas finds each range by its instance
// count.
void GrassArea::SortTriangles(const D3DXVECTOR3& point, bool farthestFirst)
{
    if (!m_bReady || !m_pVertexBuffer || !m_pIndexBuffer || m_nVertexSize <= 0 || m_nIndicesPerSample <= 0)
        return;
    const std::uint8_t* vertices = m_pVertexBuffer->GetData(false);
    std::uint8_t* indices = m_pIndexBuffer->GetData(true);
    if (!vertices || !indices)
        return;
    D3DXMATRIX world;
    D3DXMatrixIdentity(&world);
    if (m_Params.m_pSurfaceObject)
        world = m_Params.m_pSurfaceObject->GetWorldMatrix();
    // The smaller of the recorded count and what the buffer can hold, so a wrong index cannot lead
    // past the vertex data.
    const std::uint32_t vertexCount =
        std::min<std::uint32_t>(static_cast<std::uint32_t>(m_nVertexCount), m_pVertexBuffer->GetSize() / m_nVertexSize);
    // Counted in indices, not bytes: 6000 bytes of 2-byte indices give 3000.
    const size_t indexCapacity = m_pIndexBuffer->GetSize() / static_cast<size_t>(m_nIndexSize);
    size_t first = 0;
    for (GrassSubArea* subArea : m_SubAreas)
    {
        const size_t start = first * static_cast<size_t>(m_nIndicesPerSample);
        const size_t count = static_cast<size_t>(subArea->m_nInstanceCount) * m_nIndicesPerSample;
        first += static_cast<size_t>(subArea->m_nInstanceCount);
        // The ranges follow one another, so once one reaches past the end, the later ones would as
        // well.
        if (start + count > indexCapacity)
            break;
        const std::uint32_t triangles = static_cast<std::uint32_t>(count / 3);
        // The index size decides which routine can read the range; both get the same point, matrix
        // and order.
        if (m_nIndexSize == 2)
            ComputeVertexDistances(point, world, farthestFirst, vertices, vertexCount,
                                   static_cast<std::uint32_t>(m_nVertexSize),
                                   reinterpret_cast<std::uint16_t*>(indices) + start, triangles);
        else
            SortWideTriangles(point, world, farthestFirst, vertices, vertexCount,
                              static_cast<std::uint32_t>(m_nVertexSize),
                              reinterpret_cast<std::uint32_t*>(indices) + start, triangles);
    }
}

// Shows the surface's net once it is ready, then the box of the area and the boxes of its
// sub-areas, whether or not they were culled.
void GrassArea::DrawDebug()
{
    if (m_pSurface && m_pSurface->IsReady())
        m_pSurface->GetNet().DrawDebug(CDebugInfo::GetInstance());
    DrawBox();
    for (GrassSubArea* subArea : m_SubAreas)
        subArea->DrawBox();
}

void GrassArea::DrawBox()
{
    DrawBoxEdges(m_Corners);
}
