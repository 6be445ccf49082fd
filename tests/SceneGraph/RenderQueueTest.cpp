// The render queue: one part a mesh, grouped by vertex buffer and ordered by distance, the per-object render
// states around each mesh and the lights culled for an object.
#include "Engine/CBufferManager.h"
#include "Engine/CDeviceStateCache.h"
#include "Engine/CManagedBuffer.h"
#include "Engine/Camera.h"
#include "Engine/GeomObject.h"
#include "Engine/GeomObjectPart.h"
#include "Engine/Light.h"
#include "Engine/LightManager.h"
#include "Engine/Mesh.h"
#include "Engine/Scene.h"

#include "SceneGraphTestSupport.h"

#include <gtest/gtest.h>
#include "Support/SuiteDeviceTest.h"

#include <cfloat>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{
using RenderQueueTest = SuiteDeviceTest<64, 64>;

// Builds a record with one mesh frame holding the given number of copies of the same triangle, all
// using the named material. With the default format the vertices stay as FillMesh packed them. Any
// other format gets exactly 8 extra bytes a vertex, so the only layout this suits is one that is 8
// bytes longer, such as D3DFVF_TEX2 in place of D3DFVF_TEX1.
ScenePack::GeomObject Record(const std::string& name, const D3DXMATRIX& local, int meshes, const std::string& material,
                             DWORD format = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1)
{
    ScenePack::GeomObject record;
    FillObject(record.mutable_object(), name, "", local);
    ScenePack::MeshFrame* frame = record.add_meshframe();
    for (int i = 0; i < meshes; ++i)
    {
        ScenePack::Mesh* mesh = frame->add_mesh();
        FillMesh(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2}, material);
        if (format != mesh->vertexformat())
        {
            // The same triangle with a second texture set: another vertex format, so another pooled buffer.
            const std::string& bytes = mesh->vertices();
            std::string widened;
            for (size_t v = 0; v < 3; ++v)
            {
                // A source vertex takes 32 bytes: 12 of position, 12 of normal and 8 of texture
                // coordinates. Vertex 2 is therefore read from bytes 64 to 95, and the three
                // vertices grow from 96 to 120 bytes in all.
                widened.append(bytes, v * 32, 32);
                widened.append(8, '\0');
            }
            // The format and the bytes have to change together, since the vertex size follows from
            // the format: 40 bytes with two texture sets.
            mesh->set_vertexformat(format);
            mesh->set_vertices(widened);
        }
    }
    return record;
}

// Draws nothing of its own; notes which object each pass belongs to and what the device states were.
FakeMaterial* Recording(const std::string& name, bool alpha, std::vector<std::string>* order)
{
    FakeMaterial* material = new FakeMaterial(name);
    material->alpha = alpha;
    // The pointer to the list is captured by value, so the list must outlive the material. The
    // tests declare it before the scene for that reason.
    material->onBeginPass = [order](IDirect3DDevice9*, int) {
        // One name is added for each pass begun, so an object with two meshes appears twice in the
        // list.
        order->push_back(GetCurrentGeomObject()->GetName());
        return E_FAIL;
    };
    return material;
}

// Puts an object made from the record into the scene and returns it for further set-up. The
// frustum test is switched off on each mesh first, so that objects beside, behind or on top of the
// camera, or at a NaN position, still reach the queue's drawing and show up in the recorded order.
GeomObject* Add(Scene& scene, const ScenePack::GeomObject& record)
{
    GeomObject* object = new GeomObject(record, &scene);
    for (size_t i = 0; i < object->GetMeshCount(); ++i)
        object->GetMesh(i)->SetFrustumTestOn(false);
    EXPECT_TRUE(scene.AddObject(object));
    return object;
}
} // namespace

// Parts are reached by index and match the meshes one to one. An index at or past the mesh count
// gives null rather than a new part, both for an object without meshes and for index 3 of an
// object with three.
TEST_F(RenderQueueTest, AnObjectGivesOnePartAMeshMadeOnce)
{
    GeomObject empty("Empty");
    EXPECT_EQ(empty.GetPartCount(), 0u);
    EXPECT_EQ(empty.GetPart(0), nullptr);

    GeomObject three(Record("Three", Translation(0, 0, 0), 3, "Rock"), nullptr);
    ASSERT_EQ(three.GetPartCount(), 3u);
    for (size_t i = 0; i < 3; ++i)
    {
        GeomObjectPart* part = dynamic_cast<GeomObjectPart*>(three.GetPart(i));
        ASSERT_NE(part, nullptr);
        EXPECT_EQ(part->GetMeshIndex(), i);
        EXPECT_EQ(part->GetMesh(), three.GetMesh(i));
        // Asking again must return the same pointer. The other tests set a group on a part before
        // rendering and read its key afterwards through a new GetPart call, which works only if
        // the part persists.
        EXPECT_EQ(three.GetPart(i), part) << "made once";
    }
    EXPECT_EQ(three.GetPart(3), nullptr) << "no part past the meshes";
}

// Seven objects with one mesh each are added out of order, rendered once, and the order of their
// passes is compared with the expected one. The groups and sort keys behind that order are then
// checked on the parts themselves.
TEST_F(RenderQueueTest, OpaquePartsGatherByVertexBufferNearFirstThenTransparentPartsFarFirst)
{
    // The table of buffer groups is global. Entries left by an earlier test would shift the
    // numbers, and the exact groups 100000 and 100001 expected below would no longer hold.
    g_VertexBufferGroups.clear();
    std::vector<std::string> order;
    Scene scene(device);
    scene.AddMaterial("Opaque", Recording("Opaque", false, &order));
    scene.AddMaterial("Glass", Recording("Glass", true, &order));
    // The camera stays at the origin, so an object's x translation is its distance.
    Camera* camera = new Camera("Eye");
    ASSERT_TRUE(scene.AddObject(camera));
    scene.SetCurrentCamera(camera);

    struct Case
    {
        const char* name;
        float distance;
        const char* material;
        DWORD format;
    };
    // The two formats differ only in the number of texture sets, which is enough to place their
    // vertices in different pooled buffers.
    const DWORD first = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;
    const DWORD second = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX2;
    // In queue order; the second format's buffer is seen after the first's, so its nearer object comes later.
    const Case cases[] = {{"OpaqueFar", 30, "Opaque", first},   {"OpaqueNear", 10, "Opaque", first},
                          {"OtherBuffer", 5, "Opaque", second}, {"Glass10", 10, "Glass", first},
                          {"Glass30", 30, "Glass", first},      {"Glass20", 20, "Glass", first},
                          {"GlassNearest", 1, "Glass", first}};
    for (const Case& c : cases)
        Add(scene, Record(c.name, Translation(c.distance, 0, 0), 1, c.material, c.format));

    ASSERT_EQ(device->BeginScene(), D3D_OK);
    scene.Render();
    device->EndScene();
    // The group is compared first, then the key in ascending order. Group 100000 holds keys 10 and
    // 30, group 100001 holds key 5, and group 200000 holds keys -30, -20, -10 and -1. OtherBuffer
    // is nearer than both objects before it but follows them because its group is higher.
    const std::vector<std::string> expected = {"OpaqueNear", "OpaqueFar", "OtherBuffer", "Glass30",
                                               "Glass20",    "Glass10",   "GlassNearest"};
    EXPECT_EQ(order, expected);

    // The unchecked cast relies on an object's parts being GeomObjectPart, which the first test
    // verifies with dynamic_cast.
    const auto part = [&](const char* name) {
        return static_cast<GeomObjectPart*>(scene.FindGeomObject(name)->GetPart(0));
    };
    EXPECT_EQ(part("OpaqueFar")->GetGroup(), 100000u);
    EXPECT_EQ(part("OpaqueNear")->GetGroup(), 100000u);
    EXPECT_EQ(part("OtherBuffer")->GetGroup(), 100001u);
    // Glass10 has the same vertex format as OpaqueNear, yet its group carries no buffer number.
    // Were transparent parts split by buffer, distance could no longer order them across buffers.
    EXPECT_EQ(part("Glass10")->GetGroup(), 200000u);
    EXPECT_FLOAT_EQ(part("OpaqueNear")->GetSortKey(), 10.0f);
    EXPECT_FLOAT_EQ(part("Glass20")->GetSortKey(), -20.0f) << "transparent keys are negated";
}

// Covers keys that distance alone cannot tell apart or cannot give: two meshes of one object at
// the camera, a NaN position, and a part whose group was set by hand.
TEST_F(RenderQueueTest, SortKeysFromDistanceAndMeshIndex)
{
    std::vector<std::string> order;
    Scene scene(device);
    scene.AddMaterial("Opaque", Recording("Opaque", false, &order));
    scene.AddMaterial("Glass", Recording("Glass", true, &order));
    Camera* camera = new Camera("Eye");
    scene.AddObject(camera);
    scene.SetCurrentCamera(camera);
    GeomObject* opaque = Add(scene, Record("Pair", Translation(0, 0, 0), 2, "Opaque"));
    GeomObject* glass = Add(scene, Record("GlassPair", Translation(0, 0, 0), 2, "Glass"));
    // The distance to this object is NaN, and the key is expected to be 0 instead. NaN compares
    // false with everything, so as a key it would leave the sort without a consistent order.
    GeomObject* lost = Add(scene, Record("Lost", Translation(NAN, 0, 0), 1, "Opaque"));
    GeomObject* pinned = Add(scene, Record("Pinned", Translation(50, 0, 0), 1, "Opaque"));
    // The group is set before the first frame, so the render below has the chance to replace it
    // and must not.
    static_cast<GeomObjectPart*>(pinned->GetPart(0))->SetGroup(5);

    device->BeginScene();
    scene.Render();
    device->EndScene();
    // The camera sits on both objects: the key is the mesh index x 0.0001, negated when transparent.
    struct Case
    {
        GeomObject* object;
        size_t part;
        float key;
    };
    // The value 9.9999997e-05f is simply the float nearest to 0.0001, which is why an exact
    // comparison works. The expected -0.0f for the first glass mesh proves nothing about the sign
    // here, because 0.0f and -0.0f compare equal.
    for (const Case& c : {Case{opaque, 0, 0.0f}, Case{opaque, 1, 9.9999997e-05f}, Case{glass, 0, -0.0f},
                          Case{glass, 1, -9.9999997e-05f}, Case{lost, 0, 0.0f}})
        EXPECT_EQ(c.object->GetPart(c.part)->GetSortKey(), c.key) << c.object->GetName() << " " << c.part;
    // Only the sign bit tells -0.0f from 0.0f, so this check shows that mesh 0 is negated as well.
    EXPECT_TRUE(std::signbit(glass->GetPart(0)->GetSortKey())) << "the sign bit is flipped";
    EXPECT_EQ(static_cast<GeomObjectPart*>(pinned->GetPart(0))->GetGroup(), 5u) << "a set group stays";
    // Two meshes each from the opaque and glass pairs and one each from Lost and Pinned make six
    // passes. The assertion also guards the iterator arithmetic below, which needs at least two
    // entries.
    ASSERT_GE(order.size(), 6u);
    EXPECT_EQ(order.front(), "Pinned") << "group 5 sorts before every other group";
    // Both glass meshes belong to the same object, so this shows that transparent parts come last
    // but not which of the two meshes was drawn first.
    const std::vector<std::string> glassOrder(order.end() - 2, order.end());
    EXPECT_EQ(glassOrder, (std::vector<std::string>{"GlassPair", "GlassPair"}));
}

// Parts address meshes by index. When mesh 0 is removed, mesh 1 moves down to index 0, so it is
// the part with the highest index that leaves the queue while part 0 stays and takes on the
// remaining mesh.
TEST_F(RenderQueueTest, RemovingAMeshTakesItsPartOutOfTheQueue)
{
    std::vector<std::string> order;
    Scene scene(device);
    scene.AddMaterial("Opaque", Recording("Opaque", false, &order));
    scene.AddMaterial("Glass", Recording("Glass", true, &order));
    Camera* camera = new Camera("Eye");
    scene.AddObject(camera);
    scene.SetCurrentCamera(camera);
    ScenePack::GeomObject record = Record("Mixed", Translation(3, 0, 0), 2, "Glass");
    // Giving the two meshes different transparency makes the shift visible: part 0 starts on a
    // glass mesh and ends on an opaque one.
    record.mutable_meshframe(0)->mutable_mesh(1)->set_materialname("Opaque");
    GeomObject* object = Add(scene, record);
    ASSERT_EQ(scene.GetRenderQueue().size(), 2u);
    Mesh* glass = object->GetMesh(0);
    Mesh* opaque = object->GetMesh(1);
    // A copy has the same content but another address, so this shows that RemoveMesh finds its
    // mesh by identity and not by comparing contents.
    Mesh stranger(*opaque);
    object->RemoveMesh(&stranger);
    EXPECT_EQ(object->GetMeshCount(), 2u) << "a mesh the object lacks changes nothing";

    object->RemoveMesh(glass);
    ASSERT_EQ(object->GetMeshCount(), 1u);
    ASSERT_EQ(scene.GetRenderQueue().size(), 1u) << "the last part left the queue";
    GeomObjectPart* part = static_cast<GeomObjectPart*>(scene.GetRenderQueue()[0]);
    EXPECT_EQ(part->GetMesh(), opaque);
    EXPECT_FALSE(part->IsTransparent()) << "the part took the remaining mesh's transparency";
    device->BeginScene();
    scene.Render();
    device->EndScene();
    // A single entry shows that the removed mesh is no longer drawn and that the remaining one is
    // drawn once.
    EXPECT_EQ(order, (std::vector<std::string>{"Mixed"}));
}

// A removal makes the remaining parts read their transparency anew, and with it their group. A
// group set by hand must survive that, while an automatic one must be worked out again.
TEST_F(RenderQueueTest, AGroupSetOnAPartOutlastsTheRemovalOfAMesh)
{
    std::vector<std::string> order;
    Scene scene(device);
    scene.AddMaterial("Opaque", Recording("Opaque", false, &order));
    scene.AddMaterial("Glass", Recording("Glass", true, &order));
    ScenePack::GeomObject record = Record("Trio", Translation(0, 0, 0), 3, "Opaque");
    // The meshes are now opaque, glass, opaque. Removing the first moves every later mesh down
    // one, so both remaining parts change transparency: part 0 from opaque to glass and part 1
    // from glass to opaque.
    record.mutable_meshframe(0)->mutable_mesh(1)->set_materialname("Glass");
    GeomObject* object = Add(scene, record);
    GeomObjectPart* pinned = static_cast<GeomObjectPart*>(object->GetPart(0));
    GeomObjectPart* unpinned = static_cast<GeomObjectPart*>(object->GetPart(1));
    pinned->SetGroup(5);
    // This first frame gives the parts their groups and transparency, so the removal has old
    // values to replace.
    device->BeginScene();
    scene.Render();
    device->EndScene();
    ASSERT_TRUE(unpinned->IsTransparent());

    // Mesh 0 goes: the pinned part now addresses the glass mesh, the free one the last opaque mesh.
    object->RemoveMesh(object->GetMesh(0));
    ASSERT_EQ(object->GetMeshCount(), 2u);
    EXPECT_TRUE(pinned->IsTransparent()) << "the part takes the transparency of its new mesh";
    EXPECT_EQ(pinned->GetGroup(), 5u) << "but keeps the group it was given";
    EXPECT_TRUE(pinned->IsGroupAssigned());
    EXPECT_FALSE(unpinned->IsTransparent());
    // Right after the removal the part holds the bare opaque base of 100000. The number of its
    // buffer is added when the key is next updated.
    EXPECT_EQ(unpinned->GetGroup(), 100000u) << "an opaque part finds its group again";
    device->BeginScene();
    scene.Render();
    device->EndScene();
    EXPECT_EQ(pinned->GetGroup(), 5u);
    // Only the opaque range is checked, because the global buffer table is not cleared in this
    // test and the number added to 100000 depends on what ran before.
    EXPECT_GE(unpinned->GetGroup(), 100000u);
    EXPECT_LT(unpinned->GetGroup(), 200000u);
}

// A part may record its group only once its vertex buffer really exists. Until then it keeps the
// opaque base group and tries again at each key update, which the test calls directly instead of
// rendering frames.
TEST_F(RenderQueueTest, APartWhoseBufferFailsToUploadFindsItsGroupOnALaterFrame)
{
    GeomObject object(Record("Unlucky", Translation(0, 0, 0), 1, "Rock"), nullptr);
    Mesh* mesh = object.GetMesh(0);
    // This shared pointer keeps the working buffer alive while the mesh holds the refused one, so
    // it can be put back later.
    const std::shared_ptr<CManagedVertexBuffer> good = mesh->GetVertexBuffer();
    const DWORD format = good->GetFormat();
    // Direct3D refuses vertex buffers in the scratch pool: the upload fails and leaves no buffer.
    std::shared_ptr<CManagedVertexBuffer> refused =
        GetVertexBufferManager()->Allocate(good->GetSize(), format, 0, D3DPOOL_SCRATCH, true, "Refused");
    ASSERT_NE(refused, nullptr);
    // The allocation itself succeeds, as the assertion above shows. The buffer turns out to be
    // missing only after the key update below.
    mesh->ReplaceVertexBuffer(refused, format);
    GeomObjectPart* part = static_cast<GeomObjectPart*>(object.GetPart(0));
    // The table is global and may already hold entries from other tests, so its size is compared
    // with this snapshot rather than with zero.
    const size_t groups = g_VertexBufferGroups.size();
    part->UpdateSortKey();
    ASSERT_EQ(refused->GetBuffer(), nullptr);
    EXPECT_FALSE(part->IsGroupAssigned());
    EXPECT_EQ(part->GetGroup(), 100000u);
    // The keys are buffer addresses, so a missing buffer would be entered as 0, and every part
    // whose upload failed would then share that entry's group.
    EXPECT_EQ(g_VertexBufferGroups.count(0), 0u) << "no group for the missing buffer";
    EXPECT_EQ(g_VertexBufferGroups.size(), groups);

    mesh->ReplaceVertexBuffer(good, format);
    part->UpdateSortKey();
    ASSERT_TRUE(part->IsGroupAssigned());
    // The address is read after the key update, when the buffer is known to exist, and converted
    // in the same way as the table's keys.
    const std::uintptr_t pooled = reinterpret_cast<std::uintptr_t>(good->GetBuffer());
    ASSERT_EQ(g_VertexBufferGroups.count(pooled), 1u);
    // The assertion above matters here: operator[] would insert a zero entry for a missing key,
    // and the comparison could then pass by accident.
    EXPECT_EQ(part->GetGroup(), 100000u + g_VertexBufferGroups[pooled]);
}

// Needs no device, since the states go to a callback that lists them. The list fixes both which
// states are applied and their order: the dedicated overrides in a set sequence, then the entries
// of the state map by ascending number.
TEST(GeomObjectRenderStates, FixedOverridesThenTheStateMapInAscendingOrder)
{
    GeomObject object("Plain");
    std::vector<std::pair<D3DRENDERSTATETYPE, DWORD>> calls;
    const GeomObject::RenderStateSetter record = [&calls](D3DRENDERSTATETYPE state, DWORD value) {
        calls.emplace_back(state, value);
    };
    // An object without overrides still issues one call.
    object.ApplyRenderStates(record);
    ASSERT_EQ(calls.size(), 1u) << "Z writing is always set";
    EXPECT_EQ(calls[0], std::make_pair(D3DRS_ZWRITEENABLE, DWORD(TRUE)));

    // Set in another order than they are applied.
    object.SetRenderStateOverride(static_cast<D3DRENDERSTATETYPE>(27), 1);
    object.SetFogDensity(0.5f);
    object.DisableAlphaBlending();
    object.SetDepthBias(-0.25f);
    object.DisableFog();
    object.SetAlphaTestEnable(TRUE);
    object.SetFogColor(0x00112233);
    object.SetDestinationBlend(D3DBLEND_ONE);
    object.SetSourceBlend(D3DBLEND_ZERO);
    object.SetAmbientColor(0xFF808080);
    object.SetRenderStateOverride(static_cast<D3DRENDERSTATETYPE>(7), 0);
    object.SetZWriteEnable(FALSE);
    calls.clear();
    object.ApplyRenderStates(record);
    // Direct3D takes every render state as a DWORD, so float states travel as their bit pattern
    // and not as a converted number. 0.5f becomes 0x3F000000 and -0.25f becomes 0xBE800000, where
    // a plain cast of 0.5f would give 0.
    DWORD half;
    DWORD bias;
    const float halfValue = 0.5f;
    const float biasValue = -0.25f;
    std::memcpy(&half, &halfValue, 4);
    std::memcpy(&bias, &biasValue, 4);
    // Ten dedicated states come first, in an order unrelated to the order of the setters above.
    // The two map entries follow, 7 before 27 although 27 was set first.
    const std::vector<std::pair<D3DRENDERSTATETYPE, DWORD>> expected = {{D3DRS_ZWRITEENABLE, FALSE},
                                                                        {D3DRS_AMBIENT, 0xFF808080},
                                                                        {D3DRS_SRCBLEND, D3DBLEND_ZERO},
                                                                        {D3DRS_DESTBLEND, D3DBLEND_ONE},
                                                                        {D3DRS_FOGCOLOR, 0x00112233},
                                                                        {D3DRS_ALPHATESTENABLE, TRUE},
                                                                        {D3DRS_FOGENABLE, FALSE},
                                                                        {D3DRS_DEPTHBIAS, bias},
                                                                        {D3DRS_ALPHABLENDENABLE, FALSE},
                                                                        {D3DRS_FOGDENSITY, half},
                                                                        {static_cast<D3DRENDERSTATETYPE>(7), 0},
                                                                        {static_cast<D3DRENDERSTATETYPE>(27), 1}};
    EXPECT_EQ(calls, expected);

    object.RemoveRenderStateOverride(static_cast<D3DRENDERSTATETYPE>(27));
    // State 99 was never set, so removing it must leave the map as it is.
    object.RemoveRenderStateOverride(static_cast<D3DRENDERSTATETYPE>(99));
    calls.clear();
    // This call applies the map alone, so not even the Z writing state appears.
    object.ApplyRenderStateOverrides(record);
    EXPECT_EQ(calls, (std::vector<std::pair<D3DRENDERSTATETYPE, DWORD>>{{static_cast<D3DRENDERSTATETYPE>(7), 0}}));

    // Cleared, the ambient override is no longer applied; the others stay.
    object.ClearAmbientColor(0xFFFFFFFF, 7);
    EXPECT_FALSE(object.HasAmbientColor());
    calls.clear();
    object.ApplyRenderStates(record);
    // Twelve calls less the ambient colour and the entry for state 27 leave ten.
    ASSERT_EQ(calls.size(), expected.size() - 2) << "without the ambient and the removed map entry";
    for (const auto& call : calls)
        EXPECT_NE(call.first, D3DRS_AMBIENT);
}

// The states are sampled from inside the material's pass, the moment at which they matter, and
// again after the frame to see what was put back.
TEST_F(RenderQueueTest, StatesSetForAMeshReturnAfterItAndAnObjectOverrideBeatsThePartsBlending)
{
    Scene scene(device);
    // The value 99 is neither TRUE nor FALSE, so the checks below fail if the pass never runs.
    DWORD blendWhileDrawn = 99;
    DWORD testWhileDrawn = 99;
    DWORD zWriteWhileDrawn = 99;
    FakeMaterial* glass = new FakeMaterial("Glass");
    glass->alpha = true;
    glass->onBeginPass = [&](IDirect3DDevice9*, int) {
        CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
        blendWhileDrawn = cache->GetRenderState(D3DRS_ALPHABLENDENABLE);
        testWhileDrawn = cache->GetRenderState(D3DRS_ALPHATESTENABLE);
        zWriteWhileDrawn = cache->GetRenderState(D3DRS_ZWRITEENABLE);
        return E_FAIL;
    };
    scene.AddMaterial("Glass", glass);
    Camera* camera = new Camera("Eye");
    scene.AddObject(camera);
    scene.SetCurrentCamera(camera);
    GeomObject* trees = Add(scene, Record("Trees", Translation(5, 0, 0), 1, "Glass"));
    // The glass part switches blending and alpha testing on. The object's override comes after
    // that and turns off blending only.
    trees->DisableAlphaBlending();
    trees->SetZWriteEnable(FALSE);
    CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
    // Starts from the opposite of the object's own setting, so a Z write state that was not
    // restored would show.
    cache->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);

    device->BeginScene();
    scene.Render();
    device->EndScene();
    EXPECT_EQ(blendWhileDrawn, DWORD(FALSE)) << "drawn without blending";
    EXPECT_EQ(testWhileDrawn, DWORD(TRUE)) << "still alpha-tested as a transparent part";
    EXPECT_EQ(zWriteWhileDrawn, DWORD(FALSE));
    EXPECT_EQ(cache->GetRenderState(D3DRS_ZWRITEENABLE), DWORD(TRUE)) << "the state came back after the mesh";
    // The override is undone to the value found just before it, which was the part's TRUE. The
    // part's own setting is not undone along with it.
    EXPECT_EQ(cache->GetRenderState(D3DRS_ALPHABLENDENABLE), DWORD(TRUE)) << "the part's own blending stays";
}

namespace
{
// Makes an enabled white point light that belongs to no scene. Its world matrix is therefore set
// by hand in addition to the position in the record.
std::unique_ptr<Light> PointLight(const char* name, const D3DXVECTOR3& position, float range)
{
    ScenePack::Light record;
    FillObject(record.mutable_object(), name, "", Translation(position.x, position.y, position.z));
    record.set_type(ScenePack::Light::POINT);
    SetColor(record.mutable_diffuse(), 1, 1, 1);
    SetColor(record.mutable_specular(), 1, 1, 1);
    SetColor(record.mutable_ambient(), 0, 0, 0);
    record.set_range(range);
    record.set_attenconst(1);
    std::unique_ptr<Light> light(new Light(record));
    D3DXMATRIX world = Translation(position.x, position.y, position.z);
    light->SetWorldMatrix(world);
    light->SetLightingRange(range);
    light->Enable();
    return light;
}

// A unit box from (0, 0, 0) to (1, 1, 1) in the object's space.
std::unique_ptr<GeomObject> Box(const D3DXMATRIX& world)
{
    ScenePack::GeomObject record;
    FillObject(record.mutable_object(), "Box", "", world);
    // The first two vertices are opposite corners and alone determine the bounds. The third only
    // completes the triangle.
    FillMesh(record.add_meshframe()->add_mesh(), {{0, 0, 0}, {1, 1, 1}, {0, 1, 0}}, {0, 1, 2});
    std::unique_ptr<GeomObject> box(new GeomObject(record, nullptr));
    // No scene updates this object, so the world matrix that culling and projection work from is
    // set directly.
    box->SetWorldMatrix(world);
    return box;
}
} // namespace

// Each case puts one light on the device, culls for one box, and checks three results that must
// agree: the list of culled lights, the list of device indices switched off, and the enabled state
// in the cache.
TEST_F(RenderQueueTest, LightsOutOfRangeOfTheBoxOrExcludedAreSwitchedOffForTheObject)
{
    CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
    struct Case
    {
        const char* what;
        D3DXMATRIX world;
        D3DXVECTOR3 light;
        float range;
        bool excluded;
        bool culled;
    };
    D3DXMATRIX scaled;
    D3DXMatrixScaling(&scaled, 2, 2, 2);
    // The range is compared with the distance to the nearest point of the box. A light at (8, 8,
    // 0.5) is 7 away on two axes, about 9.9 in all, and stays. At (9, 9, 0.5) it is 8 away on
    // each, about 11.3, and is culled, though either axis alone is within the range of 10.
    const Case cases[] = {
        {"10.5 from the box, range 10", Translation(0, 0, 0), {11.5f, 0.5f, 0.5f}, 10, false, true},
        {"9.5 from the box, range 10", Translation(0, 0, 0), {10.5f, 0.5f, 0.5f}, 10, false, false},
        {"inside the box", Translation(0, 0, 0), {0.5f, 0.5f, 0.5f}, 1, false, false},
        {"past a corner, not past a face", Translation(0, 0, 0), {8.0f, 8.0f, 0.5f}, 10, false, false},
        {"past a corner by more than the range", Translation(0, 0, 0), {9.0f, 9.0f, 0.5f}, 10, false, true},
        // Scaled by 2 the box reaches x = 2; the range of 10 is 5 in the object's space.
        {"scaled object, 11 units (5.5 local) away", scaled, {13.0f, 1.0f, 1.0f}, 10, false, true},
        {"scaled object, 9 units (4.5 local) away", scaled, {11.0f, 1.0f, 1.0f}, 10, false, false},
        {"excluded though it touches", Translation(0, 0, 0), {0.5f, 0.5f, 0.5f}, 10, true, true}};
    for (const Case& c : cases)
    {
        std::unique_ptr<Light> light = PointLight("Lamp", c.light, c.range);
        LightManager manager;
        manager.AddLight(light.get());
        // The manager's only light goes to device index 0, the index used in all the checks below.
        manager.Apply();
        ASSERT_TRUE(cache->IsLightEnabled(0));
        std::unique_ptr<GeomObject> box = Box(c.world);
        if (c.excluded)
            box->AddExcludedLight(light.get());
        std::vector<Light*> culled;
        std::vector<DWORD> switchedOff;
        box->CullLights(&culled, &switchedOff);
        EXPECT_EQ(culled.size(), c.culled ? 1u : 0u) << c.what;
        EXPECT_EQ(cache->IsLightEnabled(0), !c.culled) << c.what;
        EXPECT_EQ(switchedOff, c.culled ? std::vector<DWORD>{0} : std::vector<DWORD>{}) << c.what;
        // The state cache is shared by all cases, so the light is switched off to keep one case
        // from affecting the next.
        cache->LightEnable(0, FALSE);
    }

    // A material that does not light light by light turns range culling off for the whole object.
    std::unique_ptr<Light> distant = PointLight("Far", {50, 0, 0}, 10);
    LightManager manager;
    manager.AddLight(distant.get());
    manager.Apply();
    std::unique_ptr<GeomObject> box = Box(Translation(0, 0, 0));
    FakeMaterial ambientOnly("AmbientOnly");
    box->GetMesh(0)->SetMaterial(&ambientOnly);
    std::vector<Light*> culled;
    box->CullLights(&culled);
    EXPECT_TRUE(culled.empty());
    EXPECT_TRUE(cache->IsLightEnabled(0));
    // Without a material, range culling applies again, as in the cases above, so the next check
    // depends on SetLightCulling alone. It also drops the pointer to the local material, which is
    // destroyed before the box.
    box->GetMesh(0)->SetMaterial(nullptr);
    box->SetLightCulling(false);
    box->CullLights(&culled);
    EXPECT_TRUE(culled.empty()) << "culling switched off";
    cache->LightEnable(0, FALSE);
}

// Three placements are projected into a 64 by 64 viewport: wholly in view, behind the camera, and
// reaching past the edges.
TEST_F(RenderQueueTest, ScreenRectangleOfTheWorldBox)
{
    D3DVIEWPORT9 viewport = {0, 0, 64, 64, 0.0f, 1.0f};
    device->SetViewport(&viewport);
    // Looking along +X from the origin, Z up: screen x follows world y.
    Camera camera("Eye");
    camera.SetTargetPoint(D3DXVECTOR3(20, 0, 0));
    camera.SetAspect(1.0f);
    camera.GetDirection(); // brings the view matrix up to date
    float left, top, right, bottom;

    std::unique_ptr<GeomObject> inside = Box(Translation(20, -0.5f, -0.5f));
    inside->GetScreenRect(&camera, &left, &top, &right, &bottom);
    EXPECT_LT(left, right);
    EXPECT_LT(top, bottom);
    EXPECT_GT(left, 0.0f);
    EXPECT_LT(right, 64.0f);
    // Wholly inside: the bounds of the eight projected corners.
    const D3DXMATRIX viewProjection = camera.GetViewMatrix() * camera.GetProjectionMatrix();
    float expectedLeft = FLT_MAX;
    float expectedRight = -FLT_MAX;
    for (int i = 0; i < 8; ++i)
    {
        // The three low bits of i choose the low or high side on x, y and z. For i = 5 the corner
        // is (21, -0.5, 0.5).
        const D3DXVECTOR3 corner(20.0f + (i & 1), -0.5f + ((i >> 1) & 1), -0.5f + ((i >> 2) & 1));
        D3DXVECTOR4 q;
        D3DXVec3Transform(&q, &corner, &viewProjection);
        // The division by w gives a position from -1 to 1 across the view, which is then scaled to
        // pixels: 0 lands on 32 and 1 on 64.
        const float sx = (q.x / q.w * 0.5f + 0.5f) * 64.0f;
        expectedLeft = std::min(expectedLeft, sx);
        expectedRight = std::max(expectedRight, sx);
    }
    EXPECT_FLOAT_EQ(left, expectedLeft);
    EXPECT_FLOAT_EQ(right, expectedRight);

    std::unique_ptr<GeomObject> behind = Box(Translation(-20, 0, 0));
    behind->GetScreenRect(&camera, &left, &top, &right, &bottom);
    // With no corner in front of the camera there are no bounds to report, and the result is an
    // inverted rectangle whose left is greater than its right.
    EXPECT_EQ(left, FLT_MAX);
    EXPECT_EQ(top, FLT_MAX);
    EXPECT_EQ(right, 1.1754944e-38f) << "the smallest positive normal float, not its negative";
    EXPECT_EQ(bottom, 1.1754944e-38f);

    // Partly left of the view: its left edge is the viewport's.
    D3DXMATRIX wide;
    D3DXMatrixScaling(&wide, 1, 100, 1);
    // The offset is written after the scaling and so is not scaled itself. The box runs from -50
    // to 50 in y at x = 20 and passes both sides of the view, so both edges are clamped.
    wide._41 = 20;
    wide._42 = -50;
    std::unique_ptr<GeomObject> partly = Box(wide);
    partly->GetScreenRect(&camera, &left, &top, &right, &bottom);
    EXPECT_FLOAT_EQ(left, 0.0f);
    EXPECT_FLOAT_EQ(right, 64.0f);
}
