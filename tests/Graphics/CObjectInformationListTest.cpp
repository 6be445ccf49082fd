// The object information panel: registration, picking that cycles through overlapping objects, the selection's
// marker bits and its clearing when the object goes, visibility toggling, and the written description.
#include "Engine/CDebugInfo.h"
#include "Engine/CObjectInformation.h"
#include "Engine/CObjectInformationList.h"
#include "GraphicsTestDevice.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
// Stands in for a geometry object: the panel treats GeomObject pointers as opaque handles and reaches the object
// only through the access functions below.
class FakeObject : public CObjectInformation
{
  public:
    // The tests pick objects straight after constructing them: construction enters an object in
    // the list and destruction takes it out, with no call to Register here.
    FakeObject(std::string name, float distance, bool geometry = true)
        : m_Name(std::move(name)), m_Distance(distance), m_bGeometry(geometry)
    {
    }
    const std::string& GetName() override { return m_Name; }
    int GetVertexCount() override { return 0; }
    int GetFaceCount() override { return 0; }
    const float* GetPosition() override { return m_Position; }
    bool PickAtScreenPoint(unsigned x, unsigned /*y*/, float& distance) override
    {
        // Points with x of 100 or more miss, whatever y is, and a distance of 0 makes an object
        // that can't be hit. A negative distance is still reported as a hit, leaving it to the
        // list to reject it.
        if (x >= 100 || m_Distance == 0.0f)
            return false;
        distance = m_Distance;
        return true;
    }
    bool IsVisible() override { return m_bVisible; }

    std::string m_Name;
    float m_Distance;
    bool m_bGeometry;
    bool m_bVisible = true;
    bool m_bRecursive = false;
    // Bit 0x40 lies outside the marker's six bits, 0x3F. A selected object thus reads 0x7F and a
    // deselected one 0x40, which shows that other flags survive.
    unsigned m_Flags = 0x40;
    float m_Position[3] = {1.0f, 2.0f, 3.0f};
    ObjectInformationDetails m_Details;
};

GeomObject* Handle(FakeObject* object)
{
    // The cast adjusts nothing, so a handle must be made from a FakeObject pointer and turned back
    // by Fake. A CObjectInformation pointer has to be converted to FakeObject first, as
    // toGeomObject does.
    return reinterpret_cast<GeomObject*>(object);
}

FakeObject* Fake(GeomObject* object)
{
    return reinterpret_cast<FakeObject*>(object);
}

// Connects the singleton list to FakeObject through the access functions and turns picks into
// names that are easy to compare. The list outlives each test, so SetUp replaces the access
// functions and clears both the selection and the pick cycle.
class ObjectInformationTest : public testing::Test
{
  protected:
    void SetUp() override
    {
        m_pList = CObjectInformationList::GetInstance();
        GeomObjectAccess access;
        access.toGeomObject = [](CObjectInformation* info) -> GeomObject* {
            // An object of another class, or a fake made with geometry set to false, gives null
            // here, so the list can pick it but has nothing to select.
            auto* fake = dynamic_cast<FakeObject*>(info);
            return fake && fake->m_bGeometry ? Handle(fake) : nullptr;
        };
        access.toInformation = [](GeomObject* object) -> CObjectInformation* { return Fake(object); };
        access.setMarker = [](GeomObject* object, bool selected) {
            Fake(object)->m_Flags = selected ? (Fake(object)->m_Flags | 0x3F) : (Fake(object)->m_Flags & ~0x3Fu);
        };
        access.isVisible = [](GeomObject* object) { return Fake(object)->m_bVisible; };
        access.setVisible = [](GeomObject* object, bool visible, bool recursive) {
            Fake(object)->m_bVisible = visible;
            // Keeps the recursive argument so that a test can see how the list called setVisible.
            Fake(object)->m_bRecursive = recursive;
        };
        access.describe = [](GeomObject* object, ObjectInformationDetails& details) {
            details = Fake(object)->m_Details;
        };
        m_pList->SetGeomObjectAccess(access);
        m_pList->SetSelected(nullptr);
        // A pick elsewhere that hits nothing forgets the previous test's place in the cycle.
        m_pList->HandleInput(0, 500, 500);
    }

    std::string SelectedName() const
    {
        GeomObject* selected = m_pList->GetSelected();
        return selected ? Fake(selected)->m_Name : std::string("none");
    }

    std::vector<std::string> PickNames(int picks, int x = 10, int y = 10)
    {
        std::vector<std::string> names;
        for (int i = 0; i < picks; ++i)
        {
            // Input 0 is a pick at x, y. The selection is read after each one, so the result shows
            // every step of the cycle.
            m_pList->HandleInput(0, x, y);
            names.push_back(SelectedName());
        }
        return names;
    }

    CObjectInformationList* m_pList = nullptr;
};

using Names = std::vector<std::string>;
} // namespace

TEST_F(ObjectInformationTest, PicksCycleFromNearestToFarthestAndWrap)
{
    FakeObject a("five", 5.0f), b("two", 2.0f), c("nine", 9.0f);
    // The distances are registered as 5, 2, 9 and visited as 2, 5, 9. The fourth pick wraps to
    // "two", which is why only that object carries the marker bits below.
    EXPECT_EQ(PickNames(4), (Names{"two", "five", "nine", "two"}));
    EXPECT_EQ(a.m_Flags, 0x40u);
    EXPECT_EQ(b.m_Flags, 0x7Fu);
    EXPECT_EQ(c.m_Flags, 0x40u);
    // The point has not changed, so the cycle goes on from "two" to "five" instead of starting
    // again.
    EXPECT_EQ(PickNames(1), (Names{"five"}));
    // A new point starts again at the nearest object under it.
    EXPECT_EQ(PickNames(2, 11, 10), (Names{"two", "five"}));
}

TEST_F(ObjectInformationTest, EqualDistancesFollowRegistrationOrder)
{
    FakeObject first("first", 3.0f), second("second", 3.0f);
    // With equal distances the sort must keep the list's order, or the cycle could visit the
    // objects in a different sequence.
    EXPECT_EQ(PickNames(3), (Names{"first", "second", "first"}));
}

TEST_F(ObjectInformationTest, ASingleObjectTogglesBetweenSelectedAndNot)
{
    FakeObject only("only", 4.0f);
    // With one object under the point, picking it again deselects it, and the third pick selects
    // it anew.
    EXPECT_EQ(PickNames(3), (Names{"only", "none", "only"}));
}

TEST_F(ObjectInformationTest, MissesAndUnpickableObjectsChangeNothing)
{
    FakeObject hidden("hidden", 1.0f), behind("behind", -2.0f), target("target", 6.0f);
    hidden.SetPickable(false);
    // Both other objects would come before the target by distance: 1 is nearest but not pickable,
    // and -2 is a hit at a negative distance. Neither may take the pick.
    EXPECT_EQ(PickNames(1), (Names{"target"}));
    m_pList->HandleInput(0, 500, 10);
    EXPECT_EQ(SelectedName(), "target");
    EXPECT_EQ(target.m_Flags, 0x7Fu);
    // Input 7 is neither the pick (0) nor the visibility toggle (1), so it must leave the
    // selection alone even over an object.
    m_pList->HandleInput(7, 10, 10);
    EXPECT_EQ(SelectedName(), "target");
}

TEST_F(ObjectInformationTest, PickingAnObjectThatIsNoGeometryClearsTheSelection)
{
    FakeObject geometry("geometry", 1.0f), other("light", 2.0f, false);
    // The light is second at distance 2. It has no geometry handle, so the pick ends with no
    // selection, and the first object's marker bits are taken off.
    EXPECT_EQ(PickNames(2), (Names{"geometry", "none"}));
    EXPECT_EQ(geometry.m_Flags, 0x40u);
}

TEST_F(ObjectInformationTest, DestroyingAnObjectRemovesOneEntryAndAnySelectionOfIt)
{
    auto a = std::make_unique<FakeObject>("a", 1.0f);
    FakeObject b("b", 2.0f), c("c", 3.0f);
    const size_t before = m_pList->GetObjects().size();
    m_pList->HandleInput(0, 10, 10);
    ASSERT_EQ(SelectedName(), "a");
    a.reset();
    EXPECT_EQ(m_pList->GetObjects().size(), before - 1);
    // The three fakes were the last entries, at before - 3 to before - 1. Removing "a" moves the
    // others down by one and keeps their order.
    EXPECT_EQ(m_pList->GetObjects()[before - 3], &b);
    EXPECT_EQ(m_pList->GetObjects()[before - 2], &c);
    // The selection referred to the destroyed object; nothing may reach it any more.
    EXPECT_EQ(m_pList->GetSelected(), nullptr);
    // Updating the panel and toggling visibility must both cope with having no selection.
    m_pList->UpdateInfo();
    m_pList->HandleInput(1, 0, 0);
    m_pList->Unregister(&b);
    // Unregistering an object that is no longer listed removes nothing, so the size drops by one
    // for the two calls.
    m_pList->Unregister(&b);
    EXPECT_EQ(m_pList->GetObjects().size(), before - 2);
    // Puts b back on the list, so that its destruction finds it registered like the others.
    m_pList->Register(&b);
}

TEST_F(ObjectInformationTest, ToggleFlipsTheSelectionsVisibilityRecursively)
{
    FakeObject object("object", 1.0f);
    // Nothing is selected yet, so the toggle has no object to act on, although one lies under the
    // point.
    m_pList->HandleInput(1, 10, 10);
    EXPECT_TRUE(object.m_bVisible);
    m_pList->HandleInput(0, 10, 10);
    m_pList->HandleInput(1, 10, 10);
    EXPECT_FALSE(object.m_bVisible);
    EXPECT_TRUE(object.m_bRecursive);
    m_pList->HandleInput(1, 10, 10);
    EXPECT_TRUE(object.m_bVisible);
}

TEST_F(ObjectInformationTest, DescriptionLinesGoToTheOverlay)
{
    ASSERT_NE(GetGraphicsTestDevice(), nullptr);
    // The percent signs here and in the material name must come out unchanged, which they would
    // not if the text were used as a printf format.
    FakeObject object("tree 100%", 1.0f);
    object.m_Details.animationTime = 250.0f;
    object.m_Details.hasParent = true;
    object.m_Details.parentName = "forest";
    object.m_Details.visible = true;
    ObjectInformationMesh bare;
    bare.faceCount = 12;
    bare.vertexCount = 8;
    // 0x112 is D3DFVF_XYZ, D3DFVF_NORMAL and D3DFVF_TEX1 together, hence POSITION, NORMAL and one
    // texture coordinate set below.
    bare.fvf = 0x112;
    ObjectInformationMesh dressed;
    dressed.faceCount = 2;
    dressed.vertexCount = 4;
    dressed.hasMaterial = true;
    dressed.materialName = "bark 50%";
    dressed.maps[0] = dressed.maps[3] = dressed.maps[7] = true;
    dressed.effectName = "Lit";
    dressed.ambient[0] = 0.25f;
    dressed.diffuse[3] = 1.0f;
    dressed.hasMetadata = true;
    dressed.metadata = "{\"mix\":1}";
    // Set 1 is given three components and set 0 keeps the default of two, so the line reads
    // TEXCOORD0(2) TEXCOORD1(3). The tangent and skinning flags each add a further "S:" group.
    dressed.fvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX2 | D3DFVF_TEXCOORDSIZE3(1);
    dressed.needsTangents = true;
    dressed.skinned = true;
    object.m_Details.meshes = {bare, dressed};
    m_pList->HandleInput(0, 10, 10);

    CDebugInfo* overlay = CDebugInfo::GetInstance();
    // Begins with an empty overlay, so that the lines compared are those of the one UpdateInfo
    // call.
    overlay->BeginFrame();
    m_pList->UpdateInfo();
    const std::vector<std::string> lines(overlay->GetPrintedLines().begin(), overlay->GetPrintedLines().end());
    const std::vector<std::string> expected = {
        "Object: tree 100%",
        "Position: 1.000000, 2.000000, 3.000000",
        "Animation time: 250.000000",
        "Parent: forest",
        "Visible: true",
        "Mesh 0: [faces: 12   vertices: 8",
        "   format: S: POSITION NORMAL TEXCOORD0(2) \n",
        "Mesh 0: [faces: 12   vertices: 8]",
        "Mesh 1: [faces: 2   vertices: 4   material: bark 50%   maps: DBDa",
        "   effect: Lit",
        "   format: S: POSITION NORMAL TEXCOORD0(2) TEXCOORD1(3)  S: TANGENT BINORMAL  S: TEXCOORD0(3) BLENDINDICES \n",
        "   material props: (D 0.25 0.00 0.00 0.00, A 0.00 0.00 0.00 1.00, S 0.00 0.00 0.00 0.00)",
        "   metadata: {\"mix\":1}]",
    };
    EXPECT_EQ(lines, expected);
    // Clears this test's lines from the shared overlay.
    overlay->BeginFrame();
}

TEST(ObjectInformationFormat, VertexFormatsAndColours)
{
    struct Case
    {
        DWORD fvf;
        const char* text;
    };
    // The position bits choose the first word, and each coordinate set shows its component count,
    // 2 unless a size macro says otherwise. A format of 0 still gives the stream prefix.
    const Case cases[] = {
        {0x112, "S: POSITION NORMAL TEXCOORD0(2) "},
        {D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR, "S: POSITION_RHW COLOR0 COLOR1 "},
        {D3DFVF_XYZW, "S: POSITION_W "},
        {D3DFVF_XYZB3 | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE1(0), "S: POSITION_B3 TEXCOORD0(1) "},
        {D3DFVF_XYZB5 | D3DFVF_TEX2 | D3DFVF_TEXCOORDSIZE4(1), "S: POSITION_B5 TEXCOORD0(2) TEXCOORD1(4) "},
        {0, "S: "},
    };
    for (const Case& c : cases)
    {
        ObjectInformationMesh mesh;
        mesh.fvf = c.fvf;
        // Tangents are only shown for meshes with a material.
        mesh.needsTangents = true;
        EXPECT_EQ(FormatVertexFormat(mesh), c.text) << c.fvf;
    }
    const float colour[4] = {0.125f, 1.0f, 0.333f, 0.5f};
    // 0.125 is exact in binary and lies midway between two results, and the tie goes to the even
    // digit, 0.12.
    EXPECT_EQ(FormatColor(colour), "0.12 1.00 0.33 0.50");
}
