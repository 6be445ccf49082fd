/*
 * Gives Lua scripts access to a scene object: its position, matrices, place in the hierarchy,
 * animations, distances and debug drawing. Each wrapper points to one object and owns an
 * AnimationController, to which the animation calls are handed. Methods pop their arguments from
 * last to first and return the number of results pushed; those that need the object ask HasObject
 * or test the pointer first. Most changes of the local matrix pass through StoreLocalMatrix, and
 * Link and Unlink recompute that matrix when they move an object to another parent. Distances to
 * units depend on a reader installed through SetUnitPositionReader.
 */
#include "Engine/lua_Object.h"

#include "Engine/AnimationController.h"
#include "Engine/CDebugInfo.h"
#include "Engine/CDeviceStateCache.h"
#include "Engine/Camera.h"
#include "Engine/GeomObject.h"
#include "Engine/Log.h"
#include "Engine/LuaArguments.h"
#include "Engine/Object.h"
#include "Engine/Scene.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
const float kDegreesToRadians = 0.017453294f;

// The reader is shared by all wrappers. As a local static it is built on first use, so setting it
// does not depend on the order in which globals are initialised.
lua_Object::UnitPositionReader& UnitPositionReaderSlot()
{
    static lua_Object::UnitPositionReader reader;
    return reader;
}

// A {x, y, z} table under the keys 1..3 with the script library's "Vector" metatable when there is one.
void PushVector(lua_State* L, float x, float y, float z)
{
    lua_createtable(L, 3, 0);
    const float values[3] = {x, y, z};
    for (int i = 0; i < 3; ++i)
    {
        // The number lies on top and the table just below it at -2. lua_rawseti pops the number,
        // so the same index is right on every turn.
        lua_pushnumber(L, values[i]);
        lua_rawseti(L, -2, i + 1);
    }
    lua_getfield(L, LUA_GLOBALSINDEX, "Vector");
    // Both branches take the looked-up value off the stack, since lua_setmetatable pops the
    // metatable. The new table is left on top as the only addition, which callers rely on when
    // they return 1.
    if (lua_istable(L, -1))
        lua_setmetatable(L, -2);
    else
        lua_pop(L, 1);
}

// Climbs from object towards the root. An object counts as its own ancestor, and a null object
// gives false.
bool IsAncestorOrSelf(const Object* candidate, const Object* object)
{
    for (const Object* node = object; node; node = node->GetParent())
    {
        if (node == candidate)
            return true;
    }
    return false;
}

// Stands in for the world matrix of a missing parent, so that Link and Unlink can use one formula
// for objects with and without a parent.
const D3DXMATRIX& Identity()
{
    static D3DXMATRIX identity(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    return identity;
}
} // namespace

const char* const lua_Object::s_LuaClassName = "lua_Object";
int lua_Object::s_LuaClassRef = LUA_NOREF;
// "StartUnblockedAnimation" is a second script name for StartAnimation. The null pair ends the
// table and must stay last.
const LuaMethodEntry<lua_Object> lua_Object::s_LuaMethods[] = {
    {"GetPosition", &lua_Object::GetPosition},
    {"SetPosition", &lua_Object::SetPosition},
    {"AddAnimation", &lua_Object::AddAnimation},
    {"StartAnimation", &lua_Object::StartAnimation},
    {"StopAnimation", &lua_Object::StopAnimation},
    {"Link", &lua_Object::Link},
    {"Unlink", &lua_Object::Unlink},
    {"Clone", &lua_Object::Clone},
    {"GetName", &lua_Object::GetName},
    {"IsAnimationStarted", &lua_Object::IsAnimationStarted},
    {"StartUnblockedAnimation", &lua_Object::StartAnimation},
    {"OutputDebugInfo", &lua_Object::OutputDebugInfo},
    {"SetBoundingBoxSize", &lua_Object::SetBoundingBoxSize},
    {"SetStartAnimationFromParent", &lua_Object::SetStartAnimationFromParent},
    {"GetDistanceToUnit", &lua_Object::GetDistanceToUnit},
    {"GetDistanceToCamera", &lua_Object::GetDistanceToCamera},
    {"SetAnimationSpeed", &lua_Object::SetAnimationSpeed},
    {"PrintHierarchyToLog", &lua_Object::PrintHierarchyToLog},
    {"SetMatrixFromObject", &lua_Object::SetMatrixFromObject},
    {"SetMatrixFromObjectAbs", &lua_Object::SetMatrixFromObjectAbs},
    {"RotateX", &lua_Object::RotateX},
    {"RotateY", &lua_Object::RotateY},
    {"RotateZ", &lua_Object::RotateZ},
    {"RotateParentZ", &lua_Object::RotateParentZ},
    {"SetScale", &lua_Object::SetScale},
    {"GetEulerAngles", &lua_Object::GetEulerAngles},
    {"GetParentName", &lua_Object::GetParentName},
    {nullptr, nullptr},
};

lua_Object::lua_Object() : lua_Object(KindObject)
{
}

// The controller is created for every wrapper, even one that wraps no object, and is deleted in
// the destructor.
lua_Object::lua_Object(int kind) : m_pAnimations(new AnimationController()), m_Kind(kind)
{
}

lua_Object::~lua_Object()
{
    // A plain wrapper logs with one tab. For a derived kind this line uses two tabs, so it appears
    // nested below the line that the derived destructor has already written.
    if (m_bDebugOutput)
        LogPrintf(&g_MainLog,
                  m_Kind == KindObject ? "\tLuaObject \"%s\" deleted.\n" : "\t\tLuaObject \"%s\" deleted.\n",
                  m_pObject ? m_pObject->GetName().c_str() : "");
    // Only the controller is deleted; the wrapped object outlives its wrapper.
    delete m_pAnimations;
}

void lua_Object::SetUnitPositionReader(UnitPositionReader reader)
{
    UnitPositionReaderSlot() = std::move(reader);
}

// Guards methods that use m_pObject. On failure it logs and empties the stack, so a caller that
// owes the script a result can push a default onto a clean stack and return 1. The class name in
// the message is that of lua_Object, for geometry wrappers too.
bool lua_Object::HasObject(lua_State* L, const char* method) const
{
    if (m_pObject)
        return true;
    // A wrapper a script made with "new" wraps nothing.
    LogPrintf(&g_MainLog, "Error at function %s::%s, the wrapper holds no object.\n", s_LuaClassName, method);
    lua_settop(L, 0);
    return false;
}

// The format must hold exactly one %s, which receives the object's name, or an empty text if
// nothing is wrapped.
void lua_Object::LogObjectName(const char* format) const
{
    LogPrintf(&g_MainLog, format, m_pObject ? m_pObject->GetName().c_str() : "");
}

// Needs a non-null m_pObject; callers check that beforehand. A static object is told of the change
// at once, while for others only the local matrix is set here.
void lua_Object::StoreLocalMatrix(const D3DXMATRIX& matrix)
{
    m_pObject->SetLocalMatrix(matrix);
    if (m_pObject->IsStatic())
        m_pObject->OnTransformChanged();
}

void lua_Object::DrawDebugInfo()
{
    if (!m_bDebugOutput || !m_pObject)
        return;
    const D3DXVECTOR3 position = m_pObject->GetPosition();
    CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
    CDebugInfo* debug = CDebugInfo::GetInstance();
    const D3DXCOLOR white(1.0f, 1.0f, 1.0f, 1.0f);
    IDirect3DDevice9* device = cache ? cache->GetDevice() : nullptr;
    if (device && debug)
    {
        // View and projection are applied in two steps because the depth in view space is needed
        // on its own below.
        const D3DXMATRIX view(*reinterpret_cast<const D3DXMATRIX*>(cache->GetTransform(D3DTS_VIEW)));
        const D3DXMATRIX projection(*reinterpret_cast<const D3DXMATRIX*>(cache->GetTransform(D3DTS_PROJECTION)));
        D3DXVECTOR3 inView;
        D3DXVec3TransformCoord(&inView, &position, &view);
        D3DXVECTOR3 projected;
        D3DXVec3TransformCoord(&projected, &inView, &projection);
        D3DVIEWPORT9 viewport = {};
        // The division by w can bring a point behind the camera back into the range -1 to 1, so
        // inView.z must be positive as well. Without that test, names of objects behind the viewer
        // would show up on screen.
        if (projected.x > -1.0f && projected.x < 1.0f && projected.y > -1.0f && projected.y < 1.0f && inView.z > 0.0f &&
            SUCCEEDED(device->GetViewport(&viewport)))
        {
            // Maps -1..1 to pixels, with y flipped because screen rows grow downwards. In an 800
            // by 600 viewport at the origin, (0.5, 0.5) becomes x = 1.5 * 800 * 0.5 = 600 and y =
            // 0.5 * 600 * 0.5 = 150.
            const int x = static_cast<int>(viewport.X + (projected.x + 1.0f) * viewport.Width * 0.5f);
            const int y = static_cast<int>(viewport.Y + (1.0f - projected.y) * viewport.Height * 0.5f);
            debug->PrintText(static_cast<unsigned>(x), static_cast<unsigned>(y), m_pObject->GetName(), white, false);
        }
    }
    if (!debug)
        return;
    // The size is the full edge length, so a size of 2 reaches 1 to each side of the position. The
    // box stays aligned to the axes whatever the object's rotation, and is drawn even when the
    // name was left out.
    const float h = m_DebugBoxSize * 0.5f;
    const D3DXVECTOR3 lo = position - D3DXVECTOR3(h, h, h);
    const D3DXVECTOR3 hi = position + D3DXVECTOR3(h, h, h);
    const D3DXVECTOR3 c[8] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z},
                              {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
    // Pairs of indices into c: four edges around the lo.z face, four around the hi.z face, then
    // the four joining them. Reordering the corners breaks these pairs.
    static const int kEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                      {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    for (const auto& edge : kEdges)
        debug->DrawLine(c[edge[0]], c[edge[1]], white);
}

int lua_Object::GetPosition(lua_State* L)
{
    if (!HasObject(L, "GetPosition"))
    {
        lua_pushnil(L);
        return 1;
    }
    // The table is built where the arguments would be: an argument is a wrong call, not a debug break.
    if (lua_gettop(L) != 0)
    {
        LogPrintf(&g_MainLog, "Object Error: bad parameters at function lua_Object::GetPosition\n");
        LogObjectName("\tObject name: \"%s\"\n");
        lua_settop(L, 0);
        lua_pushnil(L);
        return 1;
    }
    const D3DXVECTOR3 position = m_pObject->GetPosition();
    PushVector(L, position.x, position.y, position.z);
    return 1;
}

int lua_Object::SetPosition(lua_State* L)
{
    if (!HasObject(L, "SetPosition"))
        return 0;
    float z = 0.0f;
    float y = 0.0f;
    float x = 0.0f;
    // The script passes x, y, z, so z is on top and comes off first.
    if (!PopLuaNumber(L, z) || !PopLuaNumber(L, y) || !PopLuaNumber(L, x))
    {
        LogPrintf(&g_MainLog, "Object Error: bad parameters at function Object::SetPosition\n");
        LogObjectName("\tObject name: \"%s\"\n");
        return 0;
    }
    D3DXMATRIX local;
    // The new local matrix is a pure translation: any rotation or scale the object had is dropped.
    D3DXMatrixTranslation(&local, x, y, z);
    StoreLocalMatrix(local);
    const Object* parent = m_pObject->GetParent();
    // The world matrix is brought up to date at once instead of waiting for a later update. Under
    // an unrotated, unscaled parent at (10, 0, 0), SetPosition(1, 2, 3) puts the object at (11, 2,
    // 3) in the world.
    m_pObject->SetWorldMatrix(parent ? local * parent->GetWorldMatrix() : local);
    return 0;
}

int lua_Object::AddAnimation(lua_State* L)
{
    if (!HasObject(L, "AddAnimation"))
        return 0;
    // The arguments stay on the stack for the controller to read; the same holds for Start and
    // Stop below.
    m_pAnimations->AddAnimation(L, m_pObject);
    return 0;
}

int lua_Object::StartAnimation(lua_State* L)
{
    if (!HasObject(L, "StartAnimation"))
        return 0;
    m_pAnimations->Start(L);
    return 0;
}

int lua_Object::StopAnimation(lua_State* L)
{
    if (!HasObject(L, "StopAnimation"))
        return 0;
    m_pAnimations->Stop(L);
    return 0;
}

// Hangs the argument's object below this one while keeping its place in the world. The arguments
// and the cycle test are dealt with first, so a refused call leaves the hierarchy unchanged.
int lua_Object::Link(lua_State* L)
{
    lua_Object* child = nullptr;
    if (!PopLuaObjectArg(L, child))
    {
        LogPrintf(&g_MainLog, "lua_Object::Link wrong argument passed\n");
        return 0;
    }
    if (!HasObject(L, "Link"))
        return 0;
    if (!child->m_pObject)
    {
        LogPrintf(&g_MainLog, "lua_Object::Link lua_Object does not have attached Object\n");
        return 0;
    }
    Object* object = child->m_pObject;
    // An object hung under itself or its own descendant would leave the hierarchy as a cycle.
    if (IsAncestorOrSelf(object, m_pObject))
    {
        LogPrintf(&g_MainLog, "Error: lua_Object::Link cannot link \"%s\" below itself.\n", object->GetName().c_str());
        return 0;
    }
    Object* oldParent = object->GetParent();
    D3DXMATRIX inverse;
    // A parent squashed flat has no inverse: the identity stands in, as everywhere else, never an unwritten matrix.
    if (!D3DXMatrixInverse(&inverse, nullptr, &m_pObject->GetWorldMatrix()))
        D3DXMatrixIdentity(&inverse);
    // Goes from the old parent's space to the world and then into the new parent's space. With
    // plain translations along x, a local 2 under a parent at 10 is 12 in the world; below a new
    // parent at 5 the local value becomes 12 - 5 = 7.
    const D3DXMATRIX local =
        object->GetLocalMatrix() * (oldParent ? oldParent->GetWorldMatrix() : Identity()) * inverse;
    child->StoreLocalMatrix(local);
    // The object leaves its old parent before it joins the new one, so it is not listed as a child
    // of both.
    if (oldParent)
        oldParent->RemoveChild(object);
    m_pObject->AddChild(object);
    return 0;
}

// Moves the argument's object directly below the scene root rather than out of the hierarchy. This
// wrapper supplies the scene; whether the object was hanging below this wrapper's own object is
// not checked.
int lua_Object::Unlink(lua_State* L)
{
    lua_Object* child = nullptr;
    if (!PopLuaObjectArg(L, child))
    {
        LogPrintf(&g_MainLog, "lua_Object::Unlink wrong argument passed\n");
        return 0;
    }
    if (!HasObject(L, "Unlink"))
        return 0;
    if (!child->m_pObject)
    {
        LogPrintf(&g_MainLog, "lua_Object::Unlink lua_Object does not have attached Object\n");
        return 0;
    }
    Object* root = m_pScene ? m_pScene->GetRoot() : nullptr;
    if (!root)
    {
        LogPrintf(&g_MainLog, "Error: lua_Object::Unlink has no scene root.\n");
        return 0;
    }
    Object* object = child->m_pObject;
    // Catches the root itself, or anything above it, being passed as the child, which would close
    // the hierarchy into a loop.
    if (IsAncestorOrSelf(object, root))
    {
        LogPrintf(&g_MainLog, "Error: lua_Object::Unlink cannot move \"%s\" below the root.\n",
                  object->GetName().c_str());
        return 0;
    }
    Object* oldParent = object->GetParent();
    D3DXMATRIX inverse;
    if (!D3DXMatrixInverse(&inverse, nullptr, &root->GetLocalMatrix()))
        D3DXMatrixIdentity(&inverse);
    const D3DXMATRIX local =
        object->GetLocalMatrix() * (oldParent ? oldParent->GetWorldMatrix() : Identity()) * inverse;
    child->StoreLocalMatrix(local);
    if (oldParent)
        oldParent->RemoveChild(object);
    root->AddChild(object);
    return 0;
}

int lua_Object::Clone(lua_State* L)
{
    if (!HasObject(L, "Clone"))
        return 0;
    std::string suffix;
    if (!PopLuaString(L, lua_gettop(L), suffix))
    {
        LogPrintf(&g_MainLog, "Object Error: bad parameters at function lua_Object::Clone\n");
        LogObjectName("\tObject name: \"%s\"\n");
        return 0;
    }
    Object* copy = new Object(*m_pObject, m_pObject->GetName() + suffix);
    // A clone the scene refuses (its name is taken) would belong to nobody.
    if (!m_pScene || !m_pScene->AddObject(copy))
    {
        // The copy may already have a parent at this point. It has to be taken out of that
        // parent's list before the delete, or the list would keep a pointer to freed memory.
        if (copy->GetParent())
            copy->GetParent()->RemoveChild(copy);
        delete copy;
    }
    return 0;
}

int lua_Object::GetName(lua_State* L)
{
    if (!HasObject(L, "GetName"))
    {
        lua_pushstring(L, "");
        return 1;
    }
    lua_pushstring(L, m_pObject->GetName().c_str());
    return 1;
}

int lua_Object::IsAnimationStarted(lua_State* L)
{
    if (!HasObject(L, "IsAnimationStarted"))
    {
        lua_pushboolean(L, false);
        return 1;
    }
    std::string name;
    if (!PopLuaString(L, lua_gettop(L), name))
    {
        LogPrintf(&g_MainLog,
                  "Object Error: bad parameter(1) at function lua_Object::IsAnimationStarted. expected string\n");
        LogObjectName("\tObject name: \"%s\"\n");
        lua_pushboolean(L, false);
        return 1;
    }
    lua_pushboolean(L, m_pAnimations->IsAnimationStarted(name));
    return 1;
}

int lua_Object::OutputDebugInfo(lua_State* L)
{
    // HasObject is not needed here: the flag belongs to the wrapper, and DrawDebugInfo does
    // nothing while no object is wrapped.
    const int entry = lua_gettop(L);
    bool flag = false;
    if (!PopLuaBoolean(L, flag))
    {
        LogPrintf(&g_MainLog, "Object Error: bad parameters at function lua_Object::OutputDebugInfo\n");
        LogObjectName("\tObject name: \"%s\"\n");
        return 0;
    }
    m_bDebugOutput = flag;
    CheckLuaStackSize(L, "lua_Object::OutputDebugInfo", entry - 1);
    return 0;
}

int lua_Object::SetBoundingBoxSize(lua_State* L)
{
    const int entry = lua_gettop(L);
    float size = 0.0f;
    if (!PopLuaNumber(L, size))
    {
        LogPrintf(&g_MainLog, "Object Error: bad parameters at function lua_Object::SetBoundingBoxSize\n");
        LogObjectName("\tObject name: \"%s\"\n");
        return 0;
    }
    m_DebugBoxSize = size;
    CheckLuaStackSize(L, "lua_Object::SetBoundingBoxSize", entry - 1);
    return 0;
}

int lua_Object::SetStartAnimationFromParent(lua_State* L)
{
    if (!HasObject(L, "SetStartAnimationFromParent"))
        return 0;
    const int entry = lua_gettop(L);
    bool children = false;
    bool enable = false;
    // The two pops are tested separately so that the message can name the wrong parameter. The
    // last parameter is read first.
    if (!PopLuaBoolean(L, children))
    {
        LogPrintf(&g_MainLog,
                  "Error at function lua_Object::SetStartAnimationFromParent bad parameter 2 expected boolean.\n");
        LogObjectName("\tObject name: \"%s\"\n");
        return 0;
    }
    if (!PopLuaBoolean(L, enable))
    {
        LogPrintf(&g_MainLog,
                  "Error at function lua_Object::SetStartAnimationFromParent bad parameter 1 expected boolean.\n");
        LogObjectName("\tObject name: \"%s\"\n");
        return 0;
    }
    m_pObject->SetStartAnimationFromParent(enable, children);
    CheckLuaStackSize(L, "lua_Object::SetStartAnimationFromParent", entry - 2);
    return 0;
}

int lua_Object::GetDistanceToUnit(lua_State* L)
{
    const int entry = lua_gettop(L);
    CUnit* unit = nullptr;
    // The unit is popped before HasObject is asked, since a failing HasObject empties the stack
    // and the argument with it.
    if (!PopLuaUnitArg(L, unit))
    {
        LogPrintf(&g_MainLog, "Error at function lua_Object::GetDistanceToUnit bad parameter 1, expected unit.\n");
        LogObjectName("\tObject name: \"%s\"\n");
        lua_pushnumber(L, 0);
        return 1;
    }
    if (!HasObject(L, "GetDistanceToUnit"))
    {
        lua_pushnumber(L, 0);
        return 1;
    }
    D3DXVECTOR3 unitPosition(0, 0, 0);
    float distance = 0.0f;
    const UnitPositionReader& reader = UnitPositionReaderSlot();
    // A unit its manager deleted leaves an empty box: no position, distance 0.
    if (unit && reader && reader(unit, &unitPosition))
    {
        const D3DXVECTOR3 difference = unitPosition - m_pObject->GetPosition();
        distance = D3DXVec3Length(&difference);
    }
    // 0 is also the answer when no reader is installed or the reader finds no position, so a
    // script cannot take it as proof that the two are at the same spot.
    lua_pushnumber(L, distance);
    CheckLuaStackSize(L, "lua_Object::GetDistanceToUnit", entry);
    return 1;
}

int lua_Object::GetDistanceToCamera(lua_State* L)
{
    if (!HasObject(L, "GetDistanceToCamera"))
    {
        lua_pushnumber(L, 0);
        return 1;
    }
    // Without a scene or a current camera the distance stays 0.
    Camera* camera = m_pScene ? m_pScene->GetCurrentCamera() : nullptr;
    float distance = 0.0f;
    if (camera)
    {
        const D3DXVECTOR3 difference = camera->GetPosition() - m_pObject->GetPosition();
        distance = D3DXVec3Length(&difference);
    }
    lua_pushnumber(L, distance);
    return 1;
}

int lua_Object::SetAnimationSpeed(lua_State* L)
{
    if (!HasObject(L, "SetAnimationSpeed"))
        return 0;
    float speed = 0.0f;
    std::string name;
    if (!PopLuaNumber(L, speed))
    {
        LogPrintf(&g_MainLog, "Error: bad parameter(2) at function lua_Object::SetAnimationSpeeed. expected number\n");
        LogObjectName("\tObject name: \"%s\"\n");
        return 0;
    }
    if (!PopLuaString(L, lua_gettop(L), name))
    {
        LogPrintf(&g_MainLog, "Error: bad parameter(1) at function lua_Object::SetAnimationSpeeed. expected string\n");
        LogObjectName("\tObject name: \"%s\"\n");
        return 0;
    }
    m_pAnimations->SetAnimationSpeed(speed, name);
    return 0;
}

int lua_Object::PrintHierarchyToLog(lua_State* L)
{
    if (!HasObject(L, "PrintHierarchyToLog"))
        return 0;
    struct Entry
    {
        Object* node;
        int depth;
    };
    // An explicit stack replaces recursion, so a deep hierarchy does not use up the call stack.
    // Each entry carries its depth, which becomes the number of dashes before the name.
    std::vector<Entry> stack{{m_pObject, 0}};
    LogPrintf(&g_MainLog, "Hierarchy.\n");
    while (!stack.empty())
    {
        const Entry entry = stack.back();
        stack.pop_back();
        LogPrintf(&g_MainLog, "%s\"%s\"\n", std::string(static_cast<size_t>(entry.depth), '-').c_str(),
                  entry.node->GetName().c_str());
        const std::vector<Object*>& children = entry.node->GetChildren();
        // Pushed in reverse so that the first child is popped first. For A with children B and C,
        // and D below B, the log reads A, -B, --D, -C.
        for (auto child = children.rbegin(); child != children.rend(); ++child)
            stack.push_back({*child, entry.depth + 1});
    }
    return 0;
}

int lua_Object::SetMatrixFromObject(lua_State* L)
{
    const int entry = lua_gettop(L);
    lua_Object* other = nullptr;
    if (!PopLuaObjectArg(L, other))
    {
        LogPrintf(&g_MainLog, "Object Error: bad parameters at function lua_Object::SetMatrixFromObject\n");
        LogObjectName("\tObject name: \"%s\"\n");
        return 0;
    }
    // The test runs on both wrappers, because either may be empty.
    if (!HasObject(L, "SetMatrixFromObject") || !other->HasObject(L, "SetMatrixFromObject"))
        return 0;
    StoreLocalMatrix(other->m_pObject->GetLocalMatrix());
    CheckLuaStackSize(L, "lua_Object::SetMatrixFromObject", entry - 1);
    return 0;
}

int lua_Object::SetMatrixFromObjectAbs(lua_State* L)
{
    const int entry = lua_gettop(L);
    lua_Object* other = nullptr;
    if (!PopLuaObjectArg(L, other))
    {
        LogPrintf(&g_MainLog, "Object Error: bad parameters at function lua_Object::SetMatrixFromObjectAbs\n");
        LogObjectName("\tObject name: \"%s\"\n");
        return 0;
    }
    if (!HasObject(L, "SetMatrixFromObjectAbs") || !other->HasObject(L, "SetMatrixFromObjectAbs"))
        return 0;
    // The other object's world matrix is stored unconverted as the local one, so if this object
    // has a parent, the parent's transform applies on top of it.
    StoreLocalMatrix(other->m_pObject->GetWorldMatrix());
    CheckLuaStackSize(L, "lua_Object::SetMatrixFromObjectAbs", entry - 1);
    return 0;
}

// Shared body of the rotation methods. The method name serves only the messages; axis 0 is X, 1 is
// Y and any other value is Z. The angle comes in degrees and adds to the rotation already present.
int lua_Object::Rotate(lua_State* L, const char* method, int axis, bool parentFrame)
{
    if (!HasObject(L, method))
        return 0;
    const int entry = lua_gettop(L);
    float degrees = 0.0f;
    if (!PopLuaNumber(L, degrees))
    {
        LogPrintf(&g_MainLog, "Object Error: bad parameter (1) at function lua_Object::%s expected number\n", method);
        LogObjectName("\tObject name: \"%s\"\n");
        return 0;
    }
    const float radians = degrees * kDegreesToRadians;
    D3DXMATRIX rotation;
    if (axis == 0)
        D3DXMatrixRotationX(&rotation, radians);
    else if (axis == 1)
        D3DXMatrixRotationY(&rotation, radians);
    else
        D3DXMatrixRotationZ(&rotation, radians);
    const D3DXMATRIX& local = m_pObject->GetLocalMatrix();
    // Vectors are rows here, so the left factor acts first. On an object at local (1, 0, 0), a Z
    // turn of 90 degrees in the parent's frame moves it to (0, 1, 0), while one in its own frame
    // leaves it in place and only turns it.
    StoreLocalMatrix(parentFrame ? local * rotation : rotation * local);
    CheckLuaStackSize(L, (std::string("lua_Object::") + method).c_str(), entry - 1);
    return 0;
}

int lua_Object::RotateX(lua_State* L)
{
    return Rotate(L, "RotateX", 0, false);
}

int lua_Object::RotateY(lua_State* L)
{
    return Rotate(L, "RotateY", 1, false);
}

int lua_Object::RotateZ(lua_State* L)
{
    return Rotate(L, "RotateZ", 2, false);
}

int lua_Object::RotateParentZ(lua_State* L)
{
    return Rotate(L, "RotateParentZ", 2, true);
}

int lua_Object::SetScale(lua_State* L)
{
    if (!HasObject(L, "SetScale"))
        return 0;
    const int entry = lua_gettop(L);
    float factor = 0.0f;
    if (!PopLuaNumber(L, factor))
    {
        LogPrintf(&g_MainLog, "Object Error: bad parameter (1) at function lua_Object::SetScale expected number\n");
        LogObjectName("\tObject name: \"%s\"\n");
        return 0;
    }
    D3DXMATRIX scaling;
    D3DXMatrixScaling(&scaling, factor, factor, factor);
    // The scale multiplies what is already there: two calls with 2 give a factor of 4. As the left
    // factor it leaves the translation untouched. A factor of 0 makes the matrix impossible to
    // invert, the case for which Link has its fallback.
    StoreLocalMatrix(scaling * m_pObject->GetLocalMatrix());
    CheckLuaStackSize(L, "lua_Object::SetScale", entry - 1);
    return 0;
}

// Returns a table of two angles in radians, unlike the rotation methods, which take degrees; the
// third element is always 0. The angles come from the world matrix, so rotations of parents are
// included.
int lua_Object::GetEulerAngles(lua_State* L)
{
    if (!HasObject(L, "GetEulerAngles"))
    {
        lua_pushnil(L);
        return 1;
    }
    const int entry = lua_gettop(L);
    const D3DXMATRIX& m = m_pObject->GetWorldMatrix();
    // A scaled matrix may hold an element just beyond 1; asin would give no angle at all.
    const float a = std::asin(std::max(-1.0f, std::min(1.0f, m._13)));
    // The first angle reaches 1.5707964 only when _13 is 1 or was clamped to it, and then the sign
    // of the second one flips. An object without a parent, turned by RotateZ(30) from the
    // identity, has _21 = -0.5 and _22 = 0.866, which gives a = 0 and b = 0.5236.
    const float b = a < 1.5707964f ? -std::atan2(m._21, m._22) : std::atan2(m._21, m._22);
    PushVector(L, a, b, 0.0f);
    CheckLuaStackSize(L, "lua_Object::GetEulerAngles", entry + 1);
    return 1;
}

int lua_Object::GetParentName(lua_State* L)
{
    if (!HasObject(L, "GetParentName"))
    {
        lua_pushstring(L, "");
        return 1;
    }
    lua_pushstring(L, m_pObject->GetParentName().c_str());
    return 1;
}
