/*
 * Skins meshes on the processor with SSE and writes the results into their vertex buffers. Setup
 * bakes each usable mesh into world-space bind-pose records with packed bone weights, then
 * registers the bones named by the first mesh. Apply runs Setup when needed, builds a palette of
 * inverse bind times current bone matrix, and hands records and palette to one of two kernels,
 * with or without tangents. Both kernels blend one matrix per vertex and share the same vertex
 * writer. Bones and object must stand in their bind pose when Setup runs, because their world
 * matrices at that moment become the reference.
 */
#include "Engine/SkeletalAnimationModifierSSE.h"

#include "Engine/CManagedBuffer.h"
#include "Engine/FvfVertexLayout.h"
#include "Engine/GeomObject.h"
#include "Engine/Log.h"
#include "Engine/Mesh.h"
#include "Engine/Object.h"
#include "Engine/Scene.h"
#include "Engine/TimeUtils.h"

#include <d3dx9mesh.h>
#include <xmmintrin.h>

#include <cfloat>
#include <cstdio>
#include <cstring>

namespace
{
// One switch for all modifiers: while it is off, Apply returns before Setup and before touching
// the object's world matrix.
bool g_bSkinningEnabled = true;

// Position, normal and three 2D texture sets: what a mesh with two sets is converted to, so that the 48 bytes
// the kernel writes fit.
constexpr DWORD kSkinnedFvf = 0x312;
constexpr std::uint32_t kSkinnedVertexSize = 48;
// Two groups of four floats: the tangent and its fourth value, then the binormal and its own.
constexpr std::uint32_t kTangentFrameBytes = 32;

// The weights of one record: the dropped slots' weights are 0, the rest scaled to sum 1 through a refined
// reciprocal.
__attribute__((target("sse"))) void NormaliseWeights(float* weights)
{
    const float sum = weights[0] + weights[1] + weights[2] + weights[3];
    // Such weights are left alone; Setup has already set the influences of that record to 0, so
    // BlendMatrix does not read them.
    if (sum <= 0.0f)
        return;
    const __m128 s = _mm_set1_ps(sum);
    __m128 r = _mm_rcp_ps(s);
    // One Newton-Raphson step, 2r - r*r*s, because the estimate alone has only about 12 good bits.
    // For a sum of 0.8 and an estimate of 1.2495 it gives about 1.2499998, close to the exact
    // 1.25.
    r = _mm_sub_ps(_mm_add_ps(r, r), _mm_mul_ps(_mm_mul_ps(r, r), s));
    _mm_storeu_ps(weights, _mm_mul_ps(_mm_loadu_ps(weights), r));
}

struct BlendedMatrix
{
    __m128 row[4];
};

// The first record's influences, each row one multiply-add; identity without influences.
__attribute__((target("sse"))) inline void BlendMatrix(const SkinVertexRecord* record, const D3DXMATRIX* palette,
                                                       BlendedMatrix& m)
{
    // The record holds four bone slots, so a larger count is cut down before it can index past
    // them.
    const std::uint32_t influences = record->influences > 4 ? 4 : record->influences;
    if (influences == 0)
    {
        m.row[0] = _mm_setr_ps(1, 0, 0, 0);
        m.row[1] = _mm_setr_ps(0, 1, 0, 0);
        m.row[2] = _mm_setr_ps(0, 0, 1, 0);
        m.row[3] = _mm_setr_ps(0, 0, 0, 1);
        return;
    }
    // The aligned loads below need every palette matrix on a 16-byte boundary; a misaligned one
    // faults.
    const float* first = &palette[record->bones[0]]._11;
    __m128 w = _mm_set1_ps(record->weights[0]);
    for (int r = 0; r < 4; ++r)
        m.row[r] = _mm_mul_ps(_mm_load_ps(first + 4 * r), w);
    for (std::uint32_t j = 1; j < influences; ++j)
    {
        const float* matrix = &palette[record->bones[j]]._11;
        w = _mm_set1_ps(record->weights[j]);
        for (int r = 0; r < 4; ++r)
            m.row[r] = _mm_add_ps(m.row[r], _mm_mul_ps(_mm_load_ps(matrix + 4 * r), w));
    }
}

// Row vector times the upper three rows. The fourth row, the translation, is left out, so normals
// and tangents only turn and scale; SkinOneVertex adds it for positions. The result is not brought
// back to unit length.
__attribute__((target("sse"))) inline __m128 TransformDirection(const float* v, const BlendedMatrix& m)
{
    __m128 out = _mm_mul_ps(_mm_set1_ps(v[0]), m.row[0]);
    out = _mm_add_ps(out, _mm_mul_ps(_mm_set1_ps(v[1]), m.row[1]));
    return _mm_add_ps(out, _mm_mul_ps(_mm_set1_ps(v[2]), m.row[2]));
}

// Texture sets 1 and 2 go where the destination vertex has room for them: a mesh with two sets that kept its own
// 40-byte vertices (its converted buffer could not be made) takes set 1 alone, never bytes of the next vertex or
// beyond the buffer's end.
__attribute__((target("sse"))) inline void SkinOneVertex(const SkinVertexRecord* record, int stride,
                                                         const BlendedMatrix& m, std::uint8_t* destination,
                                                         std::uint32_t destinationSize)
{
    __m128 p =
        _mm_add_ps(TransformDirection(record->position, m), _mm_mul_ps(_mm_set1_ps(record->position[3]), m.row[3]));
    float blendedW[4];
    _mm_storeu_ps(blendedW, m.row[3]);
    // For bone matrices whose last column is 0, 0, 0, 1 this lane is the sum of the weights, so
    // dividing by it removes the small error the reciprocal leaves in them.
    p = _mm_div_ps(p, _mm_set1_ps(blendedW[3]));
    const __m128 n = TransformDirection(record->normal, m);
    float position[4];
    float normal[4];
    _mm_storeu_ps(position, p);
    _mm_storeu_ps(normal, n);
    // Only 12 of the 16 stored bytes go out; the fourth lane would land in the field behind.
    std::memcpy(destination, position, 12);
    std::memcpy(destination + 12, normal, 12);
    if (destinationSize >= 32)
        std::memcpy(destination + 24, record->texture0, 8);
    // The 16-byte copy runs from texture1 on into texture2, so the two must stay adjacent in
    // SkinVertexRecord. A 40-byte vertex gets 40 - 32 = 8 bytes, set 1 alone.
    if (stride > 64 && destinationSize > 32)
        std::memcpy(destination + 32, record->texture1, destinationSize < 48 ? destinationSize - 32 : 16);
}
} // namespace

SkeletalAnimationModifierSSE::SkeletalAnimationModifierSSE(Scene* scene, CTimer* clockSource)
    : m_Bones(kBoneSlots), m_Palette(kBoneSlots), m_pScene(scene),
      m_Clock(1.0f, 0.0f, clockSource ? clockSource : GetGlobalTimer())
{
    // Apply fills only slots that hold a bone, so a slot that never had one stays at identity and
    // the vertices tied to it keep their bind pose.
    for (D3DXMATRIX& matrix : m_Palette)
        D3DXMatrixIdentity(&matrix);
}

SkeletalAnimationModifierSSE::~SkeletalAnimationModifierSSE() = default;

void SkeletalAnimationModifierSSE::SetGlobalEnabled(bool enabled)
{
    g_bSkinningEnabled = enabled;
}

bool SkeletalAnimationModifierSSE::IsGlobalEnabled()
{
    return g_bSkinningEnabled;
}

// Takes the bone's world matrix at this moment as its bind pose, so the call must come before the
// bone is animated. The first bone in a slot stays; a second one is logged and ignored.
void SkeletalAnimationModifierSSE::RegisterBone(Object* bone, int index)
{
    // The index is cut to its low byte: -1 becomes 255 and is refused below, while 256 becomes
    // slot 0.
    const std::uint8_t slot = static_cast<std::uint8_t>(index);
    if (!bone)
        return;
    // 255 means "no bone" in the mesh data; the tables have no slot for it.
    if (slot == kNoBone)
    {
        LogPrintf(&g_MainLog, "Error: bone %s has index %i, which names no bone; skipped.\n", bone->GetName().c_str(),
                  int(slot));
        return;
    }
    SkinBone& entry = m_Bones[slot];
    if (entry.bone)
    {
        LogPrintf(&g_MainLog, "Error: bone %s with index %i is already present!\n", bone->GetName().c_str(), int(slot));
        return;
    }
    // A bone squashed flat has no inverse: the identity stands in, never the slot's matrix of an earlier bone.
    if (!D3DXMatrixInverse(&entry.inverseBind, nullptr, &bone->GetWorldMatrix()))
        D3DXMatrixIdentity(&entry.inverseBind);
    entry.bone = bone;
    // One past the highest slot in use, not the number of bones: bones in slots 2 and 7 give 8.
    if (m_BoneCount < slot + 1)
        m_BoneCount = slot + 1;
}

void SkeletalAnimationModifierSSE::UnregisterBone(int index)
{
    const std::uint8_t slot = static_cast<std::uint8_t>(index);
    if (slot == kNoBone)
        return;
    // m_BoneCount and the palette entry stay, so vertices tied to this slot hold the last pose
    // computed for it.
    m_Bones[slot].bone = nullptr;
}

// Looks for meshes that vanished or changed their vertex count since Setup, whose records would no
// longer fit. Meshes that Setup rejected have no record, so they do not cause a new setup on every
// call.
bool SkeletalAnimationModifierSSE::NeedsSetup(Object* object) const
{
    if (!m_bSetUp)
        return true;
    if (object->GetType() != ObjectTypeGeomObject)
        return false;
    GeomObject* geom = static_cast<GeomObject*>(object);
    for (const SkinMeshRecord& record : m_MeshRecords)
    {
        if (record.meshIndex >= geom->GetMeshCount() ||
            geom->GetMesh(record.meshIndex)->GetVertexCount() != record.vertexCount)
            return true;
    }
    return false;
}

void SkeletalAnimationModifierSSE::Setup(Object* object)
{
    for (SkinBone& bone : m_Bones)
        bone.bone = nullptr;
    m_BoneCount = 0;
    // Set before the type test, so an object that is no GeomObject does not go through Setup again
    // on each Apply.
    m_bSetUp = true;
    m_MeshRecords.clear();
    if (object->GetType() != ObjectTypeGeomObject)
        return;
    GeomObject* geom = static_cast<GeomObject*>(object);
    // The bones' matrices are in world space, so the vertices are moved there too; Apply then
    // gives the object an identity world matrix.
    const D3DXMATRIX world = object->GetWorldMatrix();
    // Without an inverse the normals keep their directions (the identity), as every other inverse does.
    D3DXMATRIX normalMatrix;
    if (!D3DXMatrixInverse(&normalMatrix, nullptr, &world))
        D3DXMatrixIdentity(&normalMatrix);
    // Normals need the inverse transpose to stay perpendicular under uneven scale: a scale of 2
    // along x multiplies a normal's x by 0.5. The object's translation has no effect on the
    // result, as D3DXVec3TransformNormal uses only the upper 3x3 part.
    D3DXMatrixTranspose(&normalMatrix, &normalMatrix);

    for (std::size_t k = 0; k < geom->GetMeshCount(); ++k)
    {
        Mesh* mesh = geom->GetMesh(k);
        mesh->PrepareTangentsIfNeeded();
        if (mesh->GetBoneCount() == 0)
        {
            LogPrintf(&g_MainLog, "Error: mesh %u of object %s doesn't contain bones!\n", unsigned(k),
                      object->GetName().c_str());
            continue;
        }
        const std::uint32_t count = mesh->GetVertexCount();
        if (mesh->GetSkinRecords().size() < count)
        {
            LogPrintf(&g_MainLog, "Error: mesh %u of object %s doesn't contain bone weights!\n", unsigned(k),
                      object->GetName().c_str());
            continue;
        }
        const std::shared_ptr<CManagedVertexBuffer>& vertexBuffer = mesh->GetVertexBuffer();
        std::uint8_t* vertices = vertexBuffer ? vertexBuffer->GetData(false) : nullptr;
        FvfVertexLayout layout(vertices, mesh->GetVertexFormat());
        // The kernel writes position, normal and texture set 0 in this order; other layouts would be overrun.
        if (!vertices || !layout.m_bHasPosition || !layout.m_bHasNormal || layout.m_TextureSetCount < 1 ||
            layout.m_NormalOffset != 12 || layout.m_TextureOffsets[0] != 24 ||
            vertexBuffer->GetSize() < count * layout.m_VertexSize)
        {
            LogPrintf(&g_MainLog, "Error: mesh %u of object %s has a vertex layout that cannot be skinned!\n",
                      unsigned(k), object->GetName().c_str());
            continue;
        }

        SkinMeshRecord record;
        record.meshIndex = k;
        record.vertexCount = count;
        // The short record ends after texture set 0; the long one adds 16 bytes for sets 1 and 2.
        // The kernels tell them apart by this stride alone.
        record.stride = layout.m_TextureSetCount < 2 ? 64 : 80;
        // The zero fill matters: unused weights, missing texture sets and the second float of a
        // one-float set are never written later.
        record.records.assign(static_cast<size_t>(count) * record.stride, 0);
        const std::shared_ptr<CManagedVertexBuffer>& tangents = mesh->GetTangentBuffer(mesh->HasSmoothNormals());
        const std::uint8_t* tangentData = tangents ? tangents->GetData(false) : nullptr;
        // Whether this array is empty decides which kernel Apply calls for the mesh.
        if (tangentData && tangents->GetSize() >= count * kTangentFrameBytes)
            record.tangentFrames.assign(static_cast<size_t>(count) * 8, 0.0f);

        std::shared_ptr<CManagedVertexBuffer> converted;
        std::uint8_t* convertedData = nullptr;
        if (layout.m_TextureSetCount == 2)
        {
            char suffix[32];
            std::snprintf(suffix, sizeof(suffix), "mesh%02u_skeletal", unsigned(k));
            const std::string name = (mesh->GetOwner() ? mesh->GetOwner()->GetName() : std::string()) + suffix;
            converted = GetVertexBufferManager()->Allocate(count * kSkinnedVertexSize, kSkinnedFvf,
                                                           D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, D3DPOOL_DEFAULT,
                                                           false, name.c_str());
            convertedData = converted ? converted->GetData(true) : nullptr;
            // The copy below fills 40 of each 48 bytes; this leaves the third texture set at 0.
            if (convertedData)
                std::memset(convertedData, 0, count * kSkinnedVertexSize);
            else
                LogPrintf(&g_MainLog, "FAILED to make the vertex buffer %s; the mesh is skinned in its own vertices.\n",
                          name.c_str());
        }

        const std::vector<Mesh::SkinRecord>& skin = mesh->GetSkinRecords();
        for (std::uint32_t j = 0; j < count; ++j)
        {
            SkinVertexRecord* out = reinterpret_cast<SkinVertexRecord*>(record.records.data() + j * record.stride);
            D3DXVECTOR3 position;
            D3DXVec3TransformCoord(&position, reinterpret_cast<const D3DXVECTOR3*>(layout.GetVertex(j)), &world);
            out->position[0] = position.x;
            out->position[1] = position.y;
            out->position[2] = position.z;
            out->position[3] = 1.0f;

            // Influences first: slots whose index is 255 name no bone and are dropped with their weight, so the
            // kernel never reads past the 255-entry palette.
            const Mesh::SkinRecord& weights = skin[j];
            // The mesh stores three weights and the fourth is the rest to 1: 0.5, 0.3 and 0.1
            // leave 0.1.
            const float all[4] = {weights.weights[0], weights.weights[1], weights.weights[2],
                                  1.0f - (weights.weights[0] + weights.weights[1] + weights.weights[2])};
            std::uint32_t influences = 0;
            // Packs the kept slots to the front. Bones 7, 255, 3, 255 with weights 0.5, 0.2, 0.3,
            // 0 become bones 7, 3 with 0.5, 0.3; NormaliseWeights then scales them to 0.625 and
            // 0.375.
            for (int s = 0; s < 4; ++s)
            {
                if (weights.bones[s] == kNoBone)
                    continue;
                out->bones[influences] = weights.bones[s];
                out->weights[influences] = all[s];
                ++influences;
            }
            for (std::uint32_t s = influences; s < 4; ++s)
                out->bones[s] = kNoBone;
            // Without weight on any real bone the vertex keeps its bind pose instead of collapsing to the origin.
            if (out->weights[0] + out->weights[1] + out->weights[2] + out->weights[3] <= 0.0f)
                influences = 0;
            out->influences = influences;
            NormaliseWeights(out->weights);

            D3DXVECTOR3 normal;
            D3DXVec3TransformNormal(&normal, reinterpret_cast<const D3DXVECTOR3*>(layout.GetNormal(j)), &normalMatrix);
            out->normal[0] = normal.x;
            out->normal[1] = normal.y;
            out->normal[2] = normal.z;
            out->normal[3] = 0.0f;

            if (!record.tangentFrames.empty())
            {
                const float* source = reinterpret_cast<const float*>(tangentData + j * kTangentFrameBytes);
                float* frame = record.tangentFrames.data() + j * 8;
                D3DXVECTOR3 tangent;
                D3DXVECTOR3 binormal;
                D3DXVec3TransformNormal(&tangent, reinterpret_cast<const D3DXVECTOR3*>(source), &normalMatrix);
                D3DXVec3TransformNormal(&binormal, reinterpret_cast<const D3DXVECTOR3*>(source + 4), &normalMatrix);
                std::memcpy(frame, &tangent, 12);
                std::memcpy(frame + 4, &binormal, 12);
                // The fourth lanes carry what the tangent stream keeps there; the kernel hands them on unchanged.
                std::memcpy(frame + 3, source + 3, 4);
                std::memcpy(frame + 7, source + 7, 4);
            }

            const int sets = layout.m_TextureSetCount < 3 ? layout.m_TextureSetCount : 3;
            float* textures[3] = {out->texture0, out->texture1, out->texture2};
            for (int set = 0; set < sets; ++set)
            {
                // The 64-byte record has no room for texture1 and texture2; writing them would run
                // into the next record.
                if (set > 0 && record.stride < 80)
                    break;
                // At most two floats of a set fit in the record, so longer sets are cut to their
                // first two.
                const int floats = layout.m_TextureFloats[set] < 2 ? layout.m_TextureFloats[set] : 2;
                std::memcpy(textures[set], layout.GetTextureSet(j, set), 4 * floats);
            }

            if (convertedData)
            {
                std::uint8_t* target = convertedData + j * kSkinnedVertexSize;
                // These are the untransformed vertices, so the new buffer already shows the mesh
                // in its own space before a kernel first writes to it.
                std::memcpy(target, layout.GetVertex(j), 12);
                std::memcpy(target + 12, layout.GetNormal(j), 12);
                std::memcpy(target + 24, layout.GetTextureSet(j, 0), 8);
                std::memcpy(target + 32, layout.GetTextureSet(j, 1), 8);
            }
        }
        // Must wait until the loop is over, because layout still points into the data of the old
        // buffer.
        if (convertedData)
            mesh->ReplaceVertexBuffer(converted, kSkinnedFvf);
        m_MeshRecords.push_back(std::move(record));
    }

    if (geom->GetMeshCount() == 0)
        return;
    // All meshes share one palette filled from the bones of mesh 0, so bone indices in the other
    // meshes must follow the same numbering.
    Mesh* first = geom->GetMesh(0);
    for (std::size_t b = 0; b < first->GetBoneCount(); ++b)
    {
        const Mesh::Bone& reference = first->GetBone(b);
        Object* bone = m_pScene ? m_pScene->FindObject(reference.name, ObjectTypeAny) : nullptr;
        if (!bone)
        {
            LogPrintf(&g_MainLog, "Error: can't find bone object %s\n", reference.name.c_str());
            continue;
        }
        if (bone->GetType() == ObjectTypeGeomObject)
            static_cast<GeomObject*>(bone)->SetVisible(false, false);
        // Slots may be sparse: a bone that was not found leaves its slot empty, and its palette
        // entry is not updated.
        RegisterBone(bone, reference.index);
    }
}

void SkeletalAnimationModifierSSE::Apply(Object* object)
{
    if (!g_bSkinningEnabled || !object)
        return;
    // Comes before the m_bEnabled test, so a disabled modifier still takes its bind pose on the
    // first call.
    if (NeedsSetup(object))
        Setup(object);
    if (!m_bEnabled)
        return;
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    // The kernels write world-space vertices, so the object's own matrix would move them a second
    // time. This must follow Setup, which reads the real matrix.
    object->SetWorldMatrix(identity);

    // At most once per advance of the frame clock, and not at all while it is paused.
    if (m_Clock.GetTime() < FLT_EPSILON)
        return;
    // Restarting the clock at 0 is what makes a second call within the same frame stop at the test
    // above.
    m_Clock.SetTime(0.0f);

    for (int i = 0; i < m_BoneCount && i < kBoneSlots; ++i)
    {
        const SkinBone& bone = m_Bones[static_cast<size_t>(i)];
        // With row vectors the left matrix acts first: world bind position to bone space, then to
        // the bone's present place. For a bone bound at x = 10 and now at x = 12, a vertex at x =
        // 11 becomes 1, then 13.
        if (bone.bone)
            D3DXMatrixMultiply(&m_Palette[static_cast<size_t>(i)], &bone.inverseBind, &bone.bone->GetWorldMatrix());
    }

    if (object->GetType() != ObjectTypeGeomObject)
        return;
    GeomObject* geom = static_cast<GeomObject*>(object);
    for (const SkinMeshRecord& record : m_MeshRecords)
    {
        Mesh* mesh = geom->GetMesh(record.meshIndex);
        const std::shared_ptr<CManagedVertexBuffer>& buffer = mesh->GetVertexBuffer();
        const std::uint32_t vertexSize = static_cast<std::uint32_t>(mesh->GetStride());
        // The buffer may have been exchanged since Setup, so its size is checked against the
        // present stride before the kernel writes.
        if (!buffer || buffer->GetSize() < record.vertexCount * vertexSize)
            continue;
        std::uint8_t* destination = buffer->GetData(true);
        if (record.tangentFrames.empty())
        {
            SkinPositionNormal(record.vertexCount, record.records.data(), record.stride, destination, vertexSize,
                               m_Palette.data());
            continue;
        }
        const std::shared_ptr<CManagedVertexBuffer>& tangents = mesh->GetTangentBuffer(mesh->HasSmoothNormals());
        // Vertices and tangents are written in one pass, so without a fitting tangent buffer
        // neither is updated.
        if (!tangents || tangents->GetSize() < record.vertexCount * kTangentFrameBytes)
            continue;
        SkinTangents(record.vertexCount, record.records.data(), record.stride, record.tangentFrames.data(), destination,
                     vertexSize, reinterpret_cast<float*>(tangents->GetData(true)), m_Palette.data());
    }
}

// Here destinationSize is the size of one vertex, not of the buffer; the caller has to make sure
// that count such vertices fit. The records are only read, so every pass starts from the bind pose
// and errors do not build up.
__attribute__((target("sse"))) void
SkeletalAnimationModifierSSE::SkinPositionNormal(std::uint32_t count, const std::uint8_t* records, int stride,
                                                 std::uint8_t* destination, std::uint32_t destinationSize,
                                                 const D3DXMATRIX* palette)
{
    for (std::uint32_t i = 0; i < count; ++i)
    {
        const SkinVertexRecord* record = reinterpret_cast<const SkinVertexRecord*>(records + i * stride);
        BlendedMatrix m;
        BlendMatrix(record, palette, m);
        SkinOneVertex(record, stride, m, destination + i * destinationSize, destinationSize);
    }
}

// Same work as SkinPositionNormal, plus the tangent and binormal of each vertex, turned by the
// same blended matrix so that they follow the normal. frames and tangentDestination both hold 8
// floats per vertex.
__attribute__((target("sse"))) void SkeletalAnimationModifierSSE::SkinTangents(
    std::uint32_t count, const std::uint8_t* records, int stride, const float* frames, std::uint8_t* destination,
    std::uint32_t destinationSize, float* tangentDestination, const D3DXMATRIX* palette)
{
    for (std::uint32_t i = 0; i < count; ++i)
    {
        const SkinVertexRecord* record = reinterpret_cast<const SkinVertexRecord*>(records + i * stride);
        BlendedMatrix m;
        BlendMatrix(record, palette, m);
        SkinOneVertex(record, stride, m, destination + i * destinationSize, destinationSize);
        const float* frame = frames + i * 8;
        float* out = tangentDestination + i * 8;
        _mm_storeu_ps(out, TransformDirection(frame, m));
        _mm_storeu_ps(out + 4, TransformDirection(frame + 4, m));
        // The four-lane stores above also overwrite the fourth values, so these two copies have to
        // come after them.
        std::memcpy(out + 3, frame + 3, 4);
        std::memcpy(out + 7, frame + 7, 4);
    }
}
