/*
 * Lets Lua scripts drive a geometry object: clone it together with its children, show or hide it,
 * attach mesh and skeletal animations, and read or change the materials of its meshes. The method
 * table joins these calls to others taken from lua_Object, which holds the wrapped object, its
 * scene and its animation controller. A call first asks HasObject whether anything is wrapped,
 * then pops its arguments from the Lua stack from last to first, and only then acts on the object.
 * Failures found here go to the log and end the call early.
 */
#include "Engine/lua_GeomObject.h"

#include "Engine/AnimationController.h"
#include "Engine/FloatToInt.h"
#include "Engine/GeomObject.h"
#include "Engine/Log.h"
#include "Engine/LuaArguments.h"
#include "Engine/Material.h"
#include "Engine/Mesh.h"
#include "Engine/Scene.h"

#include <cmath>

const char* const lua_GeomObject::s_LuaClassName = "lua_GeomObject";
int lua_GeomObject::s_LuaClassRef = LUA_NOREF;
// "Clone" leads to CloneGeom here, while the table of lua_Object binds the same script name to its
// own Clone. "StartAnimation" and "StartUnblockedAnimation" share one method. The null pair marks
// the end, so new entries go before it.
const LuaMethodEntry<lua_GeomObject> lua_GeomObject::s_LuaMethods[] = {
    {"GetPosition", &lua_Object::GetPosition},
    {"SetPosition", &lua_Object::SetPosition},
    {"AddAnimation", &lua_Object::AddAnimation},
    {"StartAnimation", &lua_Object::StartAnimation},
    {"StopAnimation", &lua_Object::StopAnimation},
    {"Link", &lua_Object::Link},
    {"Unlink", &lua_Object::Unlink},
    {"Clone", &lua_GeomObject::CloneGeom},
    {"IsVisible", &lua_GeomObject::IsVisible},
    {"SetVisible", &lua_GeomObject::SetVisible},
    {"AddMeshAnimation", &lua_GeomObject::AddMeshAnimation},
    {"AddSkeletalAnimation", &lua_GeomObject::AddSkeletalAnimation},
    {"GetName", &lua_Object::GetName},
    {"IsAnimationStarted", &lua_Object::IsAnimationStarted},
    {"StartUnblockedAnimation", &lua_Object::StartAnimation},
    {"SetStartAnimationFromParent", &lua_Object::SetStartAnimationFromParent},
    {"SetMaterial", &lua_GeomObject::SetMaterial},
    {"GetMaterialName", &lua_GeomObject::GetMaterialName},
    {"GetDistanceToUnit", &lua_Object::GetDistanceToUnit},
    {"GetEulerAngles", &lua_Object::GetEulerAngles},
    {"GetParentName", &lua_Object::GetParentName},
    {nullptr, nullptr},
};

namespace
{
// The type tag is tested before the static_cast, which checks nothing itself. Null and objects of
// other types both give nullptr, so callers need one test for both cases.
GeomObject* AsGeom(Object* object)
{
    return object && object->GetType() == ObjectTypeGeomObject ? static_cast<GeomObject*>(object) : nullptr;
}
} // namespace

// Walks the hierarchy depth first and returns the first source object whose name plus suffix is
// already in the scene, or nullptr if there is none. With the suffix "_2", a "door" with a child
// "handle" and an existing "handle_2", the result is "handle", not "handle_2"; the caller appends
// the suffix again for its message.
const GeomObject* lua_GeomObject::FindTakenCloneName(const GeomObject* object, const std::string& suffix) const
{
    if (!m_pScene)
        return nullptr;
    if (m_pScene->FindObject(object->GetName() + suffix, ObjectTypeAny))
        return object;
    for (Object* child : object->GetChildren())
    {
        // A child that is not geometry is skipped along with everything below it, so names in that
        // branch are not compared.
        if (const GeomObject* geom = AsGeom(child))
        {
            if (const GeomObject* taken = FindTakenCloneName(geom, suffix))
                return taken;
        }
    }
    return nullptr;
}

// The kind reaches the base class, whose destructor picks the indentation of its log line by it.
lua_GeomObject::lua_GeomObject() : lua_Object(KindGeomObject)
{
}

// Runs before the base destructor, so m_pObject can still be read for the name and this line
// precedes the base's own line in the log.
lua_GeomObject::~lua_GeomObject()
{
    if (m_bDebugOutput)
        LogObjectName("\tLuaGeomObject \"%s\" deleted.\n");
}

int lua_GeomObject::CloneGeom(lua_State* L)
{
    if (!HasObject(L, "Clone"))
        return 0;
    std::string parentName;
    std::string suffix;
    // The parent name lies on top, so a script calls Clone(suffix, parentName). If the first pop
    // fails, the second is not tried.
    if (!PopLuaString(L, lua_gettop(L), parentName) || !PopLuaString(L, lua_gettop(L), suffix))
    {
        LogPrintf(&g_MainLog, "Object Error: bad parameters at function lua_GeomObject::Clone\n");
        LogObjectName("\tObject name: \"%s\"\n");
        return 0;
    }
    GeomObject* geom = AsGeom(m_pObject);
    if (!geom)
        return 0;
    // The scene would refuse a copy whose name an earlier clone with this suffix holds, and the copy would hang in
    // the hierarchy belonging to nobody: such a clone is refused whole.
    if (const GeomObject* taken = FindTakenCloneName(geom, suffix))
    {
        LogPrintf(&g_MainLog, "Error at function lua_GeomObject::Clone, the scene already holds \"%s\".\n",
                  (taken->GetName() + suffix).c_str());
        LogObjectName("\tObject name: \"%s\"\n");
        return 0;
    }
    // A parent name that the scene does not know is not reported here; the null pointer is passed
    // on to GeomObject::Clone.
    Object* parent = m_pScene ? m_pScene->FindObject(parentName, ObjectTypeAny) : nullptr;
    geom->Clone(suffix, m_pScene, parent, false, true, true, true);
    return 0;
}

int lua_GeomObject::IsVisible(lua_State* L)
{
    if (!HasObject(L, "IsVisible"))
    {
        // HasObject has emptied the stack by now, so this false is the single result the script
        // receives.
        lua_pushboolean(L, false);
        return 1;
    }
    lua_pushboolean(L, m_pObject->IsVisible());
    return 1;
}

int lua_GeomObject::SetVisible(lua_State* L)
{
    if (!HasObject(L, "SetVisible"))
        return 0;
    bool visible = false;
    if (!PopLuaBoolean(L, visible))
    {
        LogPrintf(&g_MainLog, "Object Error: bad parameters at function lua_GeomObject::SetVisible\n");
        LogObjectName("\tObject name: \"%s\"\n");
        return 0;
    }
    // An object that is not geometry is left as it is, without a message.
    if (GeomObject* geom = AsGeom(m_pObject))
        geom->SetVisible(visible, true);
    return 0;
}

int lua_GeomObject::AddMeshAnimation(lua_State* L)
{
    if (!HasObject(L, "AddMeshAnimation"))
        return 0;
    const int entry = lua_gettop(L);
    float endFrame = 0.0f;
    float startFrame = 0.0f;
    std::string name;
    // Pops in reverse of the script's order, which is name, start frame, end frame. Swapping two
    // of these pops would swap the arguments.
    if (!PopLuaNumber(L, endFrame) || !PopLuaNumber(L, startFrame) || !PopLuaString(L, lua_gettop(L), name))
    {
        LogPrintf(&g_MainLog, "lua_GeomObject Error: bad parameters at function lua_GeomObject::AddMeshAnimation\n");
        LogObjectName("\tlua_GeomObject name: \"%s\"\n");
        return 0;
    }
    m_pAnimations->AddMeshAnimation(name, m_pObject, FloatToInt(startFrame), FloatToInt(endFrame));
    // Three arguments were consumed and nothing was pushed, so the stack should stand three below
    // its height at entry. A change in the number of arguments has to change this figure too.
    CheckLuaStackSize(L, "lua_GeomObject::AddMeshAnimation", entry - 3);
    return 0;
}

int lua_GeomObject::AddSkeletalAnimation(lua_State* L)
{
    if (!HasObject(L, "AddSkeletalAnimation"))
        return 0;
    const int entry = lua_gettop(L);
    float endFrame = 0.0f;
    float startFrame = 0.0f;
    std::string skeleton;
    std::string name;
    // The script's order is name, skeleton, start frame, end frame. Unlike the mesh variant, the
    // controller then gets the scene and the object's name instead of a pointer to the object.
    if (!PopLuaNumber(L, endFrame) || !PopLuaNumber(L, startFrame) || !PopLuaString(L, lua_gettop(L), skeleton) ||
        !PopLuaString(L, lua_gettop(L), name))
    {
        LogPrintf(&g_MainLog,
                  "lua_GeomObject Error: bad parameters at function lua_GeomObject::AddSkeletalAnimation\n");
        LogObjectName("\tlua_GeomObject name: \"%s\"\n");
        return 0;
    }
    m_pAnimations->AddSkeletalAnimation(name, FloatToInt(startFrame), FloatToInt(endFrame), m_pScene, skeleton,
                                        m_pObject->GetName());
    CheckLuaStackSize(L, "lua_GeomObject::AddSkeletalAnimation", entry - 4);
    return 0;
}

int lua_GeomObject::SetMaterial(lua_State* L)
{
    if (!HasObject(L, "SetMaterial"))
        return 0;
    const int entry = lua_gettop(L);
    float index = 0.0f;
    std::string materialName;
    if (!PopLuaNumber(L, index))
    {
        LogPrintf(&g_MainLog,
                  "lua_GeomObject Error: bad parameter 2 at function lua_GeomObject::SetMaterial expected number.\n");
        LogObjectName("\tlua_GeomObject name: \"%s\"\n");
        return 0;
    }
    if (!PopLuaString(L, lua_gettop(L), materialName))
    {
        LogPrintf(&g_MainLog,
                  "lua_GeomObject Error: bad parameter 1 at function lua_GeomObject::SetMaterial expected string.\n");
        LogObjectName("\tlua_GeomObject name: \"%s\"\n");
        return 0;
    }
    // The material is resolved before the mesh number is checked, so an unknown material is the
    // error reported when both are wrong.
    Material* material = m_pScene ? m_pScene->FindMaterial(materialName) : nullptr;
    if (!material)
    {
        LogPrintf(&g_MainLog, "Error at function lua_GeomObject::SetMaterial, no material with name %s.\n",
                  materialName.c_str());
        return 0;
    }
    GeomObject* geom = AsGeom(m_pObject);
    // A null geom counts as zero meshes, which makes the range test below refuse every number.
    // That test is therefore also what keeps geom from being used while null. With three meshes, 0
    // to 2 pass and 3 is refused.
    const int count = geom ? static_cast<int>(geom->GetMeshCount()) : 0;
    // NaN names no mesh: out of range.
    const int mesh = std::isnan(index) ? -1 : FloatToInt(index);
    if (mesh < 0 || mesh >= count)
    {
        LogPrintf(&g_MainLog, "Error at function lua_GeomObject::SetMaterial, mesh number must be in range [%d, %d].\n",
                  0, count - 1);
        return 0;
    }
    geom->GetMesh(static_cast<size_t>(mesh))->SetMaterial(material);
    CheckLuaStackSize(L, "lua_GeomObject::SetMaterial", entry - 2);
    return 0;
}

int lua_GeomObject::GetMaterialName(lua_State* L)
{
    if (!HasObject(L, "GetMaterialName"))
    {
        lua_pushstring(L, "");
        return 1;
    }
    const int entry = lua_gettop(L);
    float index = 0.0f;
    if (!PopLuaNumber(L, index))
    {
        LogPrintf(&g_MainLog, "lua_GeomObject Error: bad parameter 1 at function lua_GeomObject::GetMaterialName "
                              "expected number.\n");
        LogObjectName("\tlua_GeomObject name: \"%s\"\n");
        return 0;
    }
    GeomObject* geom = AsGeom(m_pObject);
    const int count = geom ? static_cast<int>(geom->GetMeshCount()) : 0;
    // NaN names no mesh: out of range.
    const int mesh = std::isnan(index) ? -1 : FloatToInt(index);
    if (mesh < 0 || mesh >= count)
    {
        LogPrintf(&g_MainLog,
                  "Error at function lua_GeomObject::GetMaterialName, mesh number must be in range [%d, %d].\n", 0,
                  count - 1);
        lua_pushstring(L, "");
        return 1;
    }
    Material* material = geom->GetMesh(static_cast<size_t>(mesh))->GetMaterial();
    // A mesh without a material gives the same empty string as a mesh number out of range, so a
    // script cannot tell the two apart.
    lua_pushstring(L, material ? material->GetName().c_str() : "");
    // One argument was popped and one result pushed, so the height equals that at entry.
    CheckLuaStackSize(L, "lua_GeomObject::GetMaterialName", entry);
    return 1;
}
