#include "Engine/FrustumClipping.h"

#include "Engine/CManagedBuffer.h"
#include "Engine/Camera.h"

#include <xmmintrin.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace
{
// The polygon being clipped, and the next one being built.
std::uint16_t s_PolygonA[FrustumClipping::kPolygonCapacity];
std::uint16_t s_PolygonB[FrustumClipping::kPolygonCapacity];

float PlaneValue(const D3DXPLANE& plane, const std::uint8_t* vertex)
{
    float p[3];
    std::memcpy(p, vertex, sizeof(p));
    return plane.a * p[0] + plane.b * p[1] + plane.c * p[2] + plane.d;
}

int Sign(float value)
{
    return value > 0.0f ? 1 : value < 0.0f ? -1 : 0;
}

// FLT_EPSILON: the bound below which the scene's normalisations keep a vector as it is.
const float kShortVectorLength = 1.1920929e-7f;
// Three squares of this size still add up below FLT_MAX.
const float kLargestSquaredComponent = 1e18f;
} // namespace

VertexLayout GetVertexLayout(DWORD fvf)
{
    VertexLayout layout = {};
    layout.hasNormal = (fvf & D3DFVF_NORMAL) ? 1 : 0;
    layout.normalOffset = 12;
    layout.texCoordSetCount = static_cast<std::uint8_t>((fvf >> 8) & 0xF);
    layout.hasDiffuse = ((fvf & D3DFVF_DIFFUSE) && layout.texCoordSetCount != 0) ? 1 : 0;
    layout.diffuseOffset = layout.hasNormal ? 24 : 12;
    std::uint8_t offset = layout.hasNormal ? 24 : 12;
    if (layout.texCoordSetCount != 0)
    {
        if (fvf & D3DFVF_DIFFUSE)
            offset += 4;
        if (fvf & D3DFVF_SPECULAR)
            offset += 4;
    }
    layout.texCoordOffset = offset;
    return layout;
}

// The reciprocal estimate is SSE's; the 32-bit build does not assume SSE elsewhere.
__attribute__((target("sse"))) void NormalizeApprox(D3DXVECTOR3* v)
{
    // A vector with a component that is no number or infinite has no direction to give; it stays as it is. Each
    // component is tested: the largest of them would drop a NaN that is not first.
    if (!std::isfinite(v->x) || !std::isfinite(v->y) || !std::isfinite(v->z))
        return;
    const float largest = std::max({std::fabs(v->x), std::fabs(v->y), std::fabs(v->z)});
    // The squares of larger components would overflow: the direction is that of the vector scaled down first.
    if (largest > kLargestSquaredComponent)
        *v /= largest;
    const float length = std::sqrt(v->x * v->x + v->y * v->y + v->z * v->z);
    // As everywhere else in the scene, a short vector stays as it is rather than turning into NaNs.
    if (!(length > kShortVectorLength))
        return;
    const float r = _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(length)));
    *v *= 2.0f * r - r * r * length;
}

void FrustumClipping::Init(const std::shared_ptr<CManagedVertexBuffer>& vertices,
                           const std::shared_ptr<CManagedIndexBuffer>& indices)
{
    m_pSourceVertices = vertices;
    m_SourceIndices.clear();
    m_SourceVertexCount = 0;
    m_SourceIndexCount = 0;
    m_pOutputVertices.reset();
    m_pOutputIndices.reset();
    if (!vertices || !indices)
        return;
    const DWORD fvf = vertices->GetFormat();
    m_Layout = GetVertexLayout(fvf);
    m_VertexSize = D3DXGetFVFVertexSize(fvf);
    if (m_VertexSize == 0)
        return;
    m_SourceVertexCount = vertices->GetSize() / m_VertexSize;
    m_SourceIndexCount = indices->GetSize() / 2;
    // The output starts with a copy of every source vertex, so its room is never below the source's; new vertices
    // stop at what 16-bit indices reach (ClipPolygon).
    m_VertexCapacity =
        std::max(m_SourceVertexCount, static_cast<std::uint32_t>(static_cast<float>(m_SourceVertexCount) * 1.5f));
    m_IndexCapacity = static_cast<std::uint32_t>(static_cast<float>(m_SourceIndexCount) * 1.5f);
    m_pOutputVertices = GetVertexBufferManager()->Allocate(m_VertexCapacity * m_VertexSize, fvf, D3DUSAGE_DYNAMIC,
                                                           D3DPOOL_SYSTEMMEM, true, "FrustumClipping");
    m_pOutputIndices = GetIndexBufferManager()->Allocate(m_IndexCapacity * 2, D3DFMT_INDEX16, D3DUSAGE_DYNAMIC,
                                                         D3DPOOL_SYSTEMMEM, true, "FrustumClipping");
    m_SourceIndices.resize(m_SourceIndexCount);
    if (const std::uint8_t* data = indices->GetData(false))
        std::memcpy(m_SourceIndices.data(), data, size_t(m_SourceIndexCount) * 2);
}

void FrustumClipping::Update(const D3DXMATRIX& world)
{
    m_NextVertex = m_SourceVertexCount;
    m_OutputIndexCount = 0;
    if (!m_pCamera)
        return;
    const D3DXMATRIX m = world * m_pCamera->GetViewMatrix() * m_pCamera->GetProjectionMatrix();
    UpdateWithPlanes(ExtractFrustumPlanes(m));
}

void FrustumClipping::UpdateWithPlanes(const FrustumPlanes& frustum)
{
    m_NextVertex = m_SourceVertexCount;
    m_OutputIndexCount = 0;
    if (!m_pSourceVertices || !m_pOutputVertices || !m_pOutputIndices)
        return;
    const std::uint8_t* source = m_pSourceVertices->GetData(false);
    if (!source)
        return;
    std::uint8_t* indexBytes = m_pOutputIndices->GetData(true);
    if (!indexBytes)
        return;
    std::uint8_t* vertices = m_pOutputVertices->GetData(true);
    if (!vertices)
        return;
    std::memcpy(vertices, source, size_t(m_SourceVertexCount) * m_VertexSize);
    std::uint16_t* output = reinterpret_cast<std::uint16_t*>(indexBytes);
    auto emit = [&](std::uint16_t a, std::uint16_t b, std::uint16_t c) {
        if (m_OutputIndexCount + 3 > m_IndexCapacity)
            return false;
        output[m_OutputIndexCount++] = a;
        output[m_OutputIndexCount++] = b;
        output[m_OutputIndexCount++] = c;
        return true;
    };
    for (std::uint32_t i = 0; i + 2 < m_SourceIndexCount; i += 3)
    {
        const std::uint16_t* triangle = &m_SourceIndices[i];
        // Indices past the vertices are not followed.
        if (triangle[0] >= m_SourceVertexCount || triangle[1] >= m_SourceVertexCount ||
            triangle[2] >= m_SourceVertexCount)
            continue;
        bool inside = true;
        for (int k = 0; k < 3 && inside; ++k)
        {
            for (const D3DXPLANE& plane : frustum.planes)
            {
                if (PlaneValue(plane, vertices + size_t(triangle[k]) * m_VertexSize) < 0.0f)
                {
                    inside = false;
                    break;
                }
            }
        }
        if (inside)
        {
            if (!emit(triangle[0], triangle[1], triangle[2]))
                return;
            continue;
        }
        std::uint16_t polygon[kPolygonCapacity];
        const int count = ClipPolygon(polygon, triangle, frustum.planes, vertices);
        for (int k = 1; k + 1 < count; ++k)
        {
            if (!emit(polygon[0], polygon[k], polygon[k + 1]))
                return;
        }
    }
}

void FrustumClipping::Interpolate(std::uint8_t* vertices, std::uint16_t a, std::uint16_t b, float t,
                                  std::uint16_t target) const
{
    const std::uint8_t* va = vertices + size_t(a) * m_VertexSize;
    const std::uint8_t* vb = vertices + size_t(b) * m_VertexSize;
    std::uint8_t* out = vertices + size_t(target) * m_VertexSize;
    auto lerp = [&](std::uint32_t offset, std::uint32_t floats) {
        // Only the floats that lie inside the vertex.
        for (std::uint32_t f = 0; f < floats && offset + 4 * (f + 1) <= m_VertexSize; ++f)
        {
            float x;
            float y;
            std::memcpy(&x, va + offset + 4 * f, 4);
            std::memcpy(&y, vb + offset + 4 * f, 4);
            const float value = x + t * (y - x);
            std::memcpy(out + offset + 4 * f, &value, 4);
        }
    };
    lerp(0, 3);
    if (m_Layout.hasNormal)
        lerp(m_Layout.normalOffset, 3);
    // Three pairs from the texture offset on, taken as six floats whatever size the format gives its sets, so that a
    // set of three or four floats among them is blended whole. Without a set that offset is where the colours lie,
    // and colours are not blended.
    if (m_Layout.texCoordSetCount != 0)
        lerp(m_Layout.texCoordOffset, 6);
}

int FrustumClipping::ClipPolygon(std::uint16_t* out, const std::uint16_t* triangle, const D3DXPLANE* planes,
                                 std::uint8_t* vertices)
{
    std::uint16_t* current = s_PolygonA;
    std::uint16_t* next = s_PolygonB;
    int count = 3;
    std::copy(triangle, triangle + 3, current);
    for (int p = 0; p < 6 && count > 0; ++p)
    {
        int built = 0;
        for (int i = 0; i < count; ++i)
        {
            const std::uint16_t a = current[i];
            const std::uint16_t b = current[(i + 1) % count];
            const float valueA = PlaneValue(planes[p], vertices + size_t(a) * m_VertexSize);
            const float valueB = PlaneValue(planes[p], vertices + size_t(b) * m_VertexSize);
            const int signA = Sign(valueA);
            const int signB = Sign(valueB);
            const bool crossing = (signA > 0) != (signB > 0);
            if (signA > 0)
            {
                if (built >= kPolygonCapacity)
                    return 0;
                next[built++] = a;
            }
            if (!crossing)
                continue;
            // A new vertex must fit the buffer, a 16-bit index and the polygon; otherwise the triangle is left out.
            if (m_NextVertex >= std::min<std::uint32_t>(m_VertexCapacity, kIndexLimit) || built >= kPolygonCapacity)
                return 0;
            const float t = valueA != 0.0f ? 1.0f / (1.0f + std::fabs(valueB / valueA)) : 0.0f;
            const std::uint16_t target = static_cast<std::uint16_t>(m_NextVertex++);
            Interpolate(vertices, a, b, t, target);
            next[built++] = target;
        }
        std::swap(current, next);
        count = built;
    }
    std::copy(current, current + count, out);
    return count;
}
