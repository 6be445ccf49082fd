// Link and Unlink under a parent squashed flat (scale 0), of a unit or of a scene object, or with the scene's root
// squashed: there is no inverse, and the identity stands in for it. The object keeps its old world matrix as its
// local one, never a matrix left unwritten.
#include "UnitTestHost.h"

#include "../SceneGraph/SceneGraphTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
enum class Flat
{
    UnitObject,
    Holder,
    SceneRoot
};

struct FlatParentCase
{
    const char* call;
    Flat flat;
    // Where the lamp hangs before the call and where it must hang after it.
    const char* parentBefore;
    const char* parentAfter;
};

const FlatParentCase kCases[] = {
    {"T:Link(lamp)", Flat::UnitObject, "SceneRoot", "FlatDummy"},
    {"T:Unlink(lamp)", Flat::SceneRoot, "FlatDummy", "SceneRoot"},
    {"holder:Link(lamp)", Flat::Holder, "SceneRoot", "Holder"},
    {"holder:Unlink(lamp)", Flat::SceneRoot, "Holder", "SceneRoot"},
};

Object* Named(UnitTestHost& host, const std::string& name)
{
    return name == "SceneRoot" ? host.scene->GetRoot() : host.scene->FindObject(name, ObjectTypeAny);
}
} // namespace

TEST(FlatParentLink, TheIdentityStandsInForTheMissingInverse)
{
    int count = 0;
    for (const FlatParentCase& c : kCases)
    {
        SCOPED_TRACE(c.call);
        UnitTestHost host;
        host.AddUnitObjects("FlatDummy", "FlatMesh", D3DXVECTOR3(10, 20, 0));
        host.AddUnitObjects("LampDummy", "LampMesh", D3DXVECTOR3(1, 2, 3));
        Object* holder = new Object("Holder");
        holder->SetLocalMatrix(Translation(0, 0, 5));
        host.scene->GetRoot()->AddChild(holder);
        host.scene->AddObject(holder);
        // Unit names are counted for the whole process: each case takes a fresh one.
        const std::string unitName = "FlatParent" + std::to_string(++count);
        ASSERT_TRUE(host.Run("function Unit:Idle() while true do coroutine.yield() end end"
                             " T = Manager:AddUnit('FlatDummy', 'FlatMesh', '" +
                             unitName +
                             "', 'Idle') scene = Proxy:GetScene() lamp = scene:GetObject('LampDummy')"
                             " holder = scene:GetObject('Holder')"))
            << host.error;

        Object* lamp = Named(host, "LampDummy");
        Object* before = Named(host, c.parentBefore);
        ASSERT_NE(lamp, nullptr);
        ASSERT_NE(before, nullptr);
        if (lamp->GetParent() != before)
        {
            lamp->GetParent()->RemoveChild(lamp);
            before->AddChild(lamp);
        }
        // Squashed the way a script or the host does it.
        if (c.flat == Flat::UnitObject)
            ASSERT_TRUE(host.Run("T:SetScale(0)")) << host.error;
        else if (c.flat == Flat::Holder)
            ASSERT_TRUE(host.Run("holder:SetScale(0)")) << host.error;
        else
        {
            D3DXMATRIX flat;
            D3DXMatrixScaling(&flat, 0.0f, 0.0f, 0.0f);
            host.scene->GetRoot()->SetLocalMatrix(flat);
        }
        host.scene->GetRoot()->UpdateHierarchy();
        const D3DXMATRIX expected = lamp->GetLocalMatrix() * before->GetWorldMatrix();

        ASSERT_TRUE(host.Run(c.call)) << host.error;
        EXPECT_EQ(lamp->GetParent(), Named(host, c.parentAfter));
        const D3DXMATRIX& local = lamp->GetLocalMatrix();
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(local.m[i / 4][i % 4], expected.m[i / 4][i % 4], 1e-4f) << "element " << i;
    }
}
