#include "Engine/lua_Scene.h"

#include "Engine/GeomObject.h"
#include "Engine/Log.h"
#include "Engine/LuaArguments.h"
#include "Engine/LuaState.h"
#include "Engine/Mesh.h"
#include "Engine/Object.h"
#include "Engine/Scene.h"
#include "Engine/lua_GeomObject.h"
#include "Engine/lua_Object.h"
#include "Storage/NamePattern.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <regex>

namespace
{

// A skeleton's bones end in their role: "_Dummy01" or "_Bip01" after a name of at least one character on one line.
// A clone's suffix goes before the role; head is the length of the name before it. A test of the ending answers at
// any length, where a regular expression recurses per character.
bool IsBoneName(const std::string& name, size_t& head)
{
    for (const char* role : {"_Dummy01", "_Bip01"})
    {
        const size_t length = std::strlen(role);
        if (name.size() <= length || name.compare(name.size() - length, length, role) != 0)
            continue;
        head = name.size() - length;
        return name.find_first_of("\r\n") >= head;
    }
    return false;
}

} // namespace

const char* const lua_Scene::s_LuaClassName = "lua_Scene";
int lua_Scene::s_LuaClassRef = LUA_NOREF;
const LuaMethodEntry<lua_Scene> lua_Scene::s_LuaMethods[] = {
    {"GetObject", &lua_Scene::GetObject},
    {"GetGeomObject", &lua_Scene::GetGeomObject},
    {"FillTableWithObjectNames", &lua_Scene::FillTableWithObjectNames},
    {"FillTableWithGeomObjectNames", &lua_Scene::FillTableWithGeomObjectNames},
    {"CloneUnitObject", &lua_Scene::CloneUnitObject},
    {"HasObject", &lua_Scene::HasObject},
    {nullptr, nullptr},
};

lua_Scene::~lua_Scene()
{
    ReleaseLuaReferences(m_pLuaState);
}

void lua_Scene::ReleaseLuaReferences(lua_State* L)
{
    if (L)
    {
        for (const auto& pinned : m_UserdataRefs)
            luaL_unref(L, LUA_REGISTRYINDEX, pinned.second);
    }
    m_UserdataRefs.clear();
    m_Objects.clear();
}

template <> int LuaBinding<lua_Scene>::GC(lua_State* L)
{
    auto* box = static_cast<LuaUserdataBox<lua_Scene>*>(lua_touserdata(L, 1));
    luaL_unref(L, LUA_REGISTRYINDEX, box->fieldTableRef);
    box->fieldTableRef = LUA_NOREF;
    lua_Scene* scene = box->pObject;
    box->pObject = nullptr;
    if (scene)
        scene->ReleaseLuaReferences(L);
    delete scene;
    return 0;
}

bool lua_Scene::AddLuaObject(lua_Object* wrapper)
{
    if (!wrapper || ContainsLuaObject(wrapper))
        return false;
    m_Objects.push_back(wrapper);
    return true;
}

bool lua_Scene::ContainsLuaObject(const lua_Object* wrapper) const
{
    return std::find(m_Objects.begin(), m_Objects.end(), wrapper) != m_Objects.end();
}

bool lua_Scene::ContainsLuaObject(const Object* object) const
{
    return std::any_of(m_Objects.begin(), m_Objects.end(),
                       [object](const lua_Object* wrapper) { return wrapper->GetObject() == object; });
}

bool lua_Scene::ContainsObjectName(const std::string& name) const
{
    return std::any_of(m_Objects.begin(), m_Objects.end(), [&name](const lua_Object* wrapper) {
        return wrapper->GetObject() && wrapper->GetObject()->GetName() == name;
    });
}

void lua_Scene::DrawDebugInfo()
{
    for (lua_Object* wrapper : m_Objects)
        wrapper->DrawDebugInfo();
}

void lua_Scene::DeleteWrapper(lua_State* L, lua_Object* wrapper, const char* stackName)
{
    const int top = lua_gettop(L);
    auto ref = m_UserdataRefs.find(wrapper);
    if (ref != m_UserdataRefs.end())
    {
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref->second);
        luaL_unref(L, LUA_REGISTRYINDEX, ref->second);
        m_UserdataRefs.erase(ref);
    }
    else
    {
        // Only the host's own additions have no reference; their global is the one place left to look. Raw: the
        // host deletes wrappers too, where a guarded table of globals must not raise.
        lua_pushstring(L, wrapper->GetObject() ? wrapper->GetObject()->GetName().c_str() : "");
        lua_rawget(L, LUA_GLOBALSINDEX);
    }
    // A box that no longer holds the wrapper was collected already (the state is closing): nothing to delete.
    if (lua_isuserdata(L, -1))
    {
        auto* box = static_cast<LuaUserdataBox<lua_Object>*>(lua_touserdata(L, -1));
        if (box->pObject == wrapper)
        {
            box->pObject = nullptr;
            delete wrapper;
            // The collector must not delete the wrapper again, and scripts can no longer call it.
            lua_pushnil(L);
            lua_setmetatable(L, -2);
        }
    }
    lua_pop(L, 1);
    CheckLuaStackSize(L, stackName, top);
}

void lua_Scene::DeleteLuaObject(lua_State* L, lua_Object* wrapper)
{
    m_Objects.erase(std::remove(m_Objects.begin(), m_Objects.end(), wrapper), m_Objects.end());
    DeleteWrapper(L, wrapper, "lua_Scene::DeleteLuaObject");
}

void lua_Scene::DeleteLuaGeomObject(lua_State* L, lua_Object* wrapper)
{
    m_Objects.erase(std::remove(m_Objects.begin(), m_Objects.end(), wrapper), m_Objects.end());
    DeleteWrapper(L, wrapper, "lua_Scene::DeleteLuaGeomObject");
}

void lua_Scene::DeleteLuaObjects(lua_State* L)
{
    const std::vector<lua_Object*> wrappers = m_Objects;
    m_Objects.clear();
    for (lua_Object* wrapper : wrappers)
    {
        if (wrapper->GetKind() == lua_Object::KindGeomObject)
            DeleteWrapper(L, wrapper, "lua_Scene::DeleteLuaGeomObject");
        else
            DeleteWrapper(L, wrapper, "lua_Scene::DeleteLuaObject");
    }
}

bool lua_Scene::PublishWrapper(lua_State* L, Object* object, const char* className)
{
    // Both classes' boxes hold the wrapper at the start of the object, so they are read as lua_Object boxes.
    lua_Object* wrapper = static_cast<lua_Object*>(CreateLuaInstance(L, className));
    if (!wrapper)
        return false;
    wrapper->SetObject(object);
    wrapper->SetScene(m_pScene);
    if (AddLuaObject(wrapper))
    {
        // The registry is shared by every thread; the main state is the one that lives as long as the references.
        m_pLuaState = GetLuaMainState(L);
        lua_pushvalue(L, -1);
        m_UserdataRefs[wrapper] = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    lua_setfield(L, LUA_GLOBALSINDEX, object->GetName().c_str());
    lua_getfield(L, LUA_GLOBALSINDEX, object->GetName().c_str());
    return true;
}

int lua_Scene::GetObject(lua_State* L)
{
    std::string name;
    if (!PopLuaString(L, lua_gettop(L), name))
    {
        LogPrintf(&g_MainLog, "Error in function Scene:GetObject bad parameters\n");
        lua_pushnil(L);
        return 1;
    }
    if (ContainsObjectName(name))
    {
        lua_getfield(L, LUA_GLOBALSINDEX, name.c_str());
        return 1;
    }
    Object* object = m_pScene ? m_pScene->FindObject(name, ObjectTypeAny) : nullptr;
    if (!object)
    {
        LogPrintf(&g_MainLog, "Error in function Scene:GetObject() no object with name \"%s\"\n", name.c_str());
        lua_pushnil(L);
        return 1;
    }
    PublishWrapper(L, object, lua_Object::s_LuaClassName);
    return 1;
}

int lua_Scene::GetGeomObject(lua_State* L)
{
    std::string name;
    if (!PopLuaString(L, lua_gettop(L), name))
    {
        LogPrintf(&g_MainLog, "Error in function Scene:GetObject bad parameters\n");
        lua_pushnil(L);
        return 1;
    }
    for (const lua_Object* wrapper : m_Objects)
    {
        if (!wrapper->GetObject() || wrapper->GetObject()->GetName() != name)
            continue;
        if (wrapper->GetKind() == lua_Object::KindGeomObject)
        {
            lua_getfield(L, LUA_GLOBALSINDEX, name.c_str());
            return 1;
        }
        LogPrintf(&g_MainLog, "Warning. There is object and GeomObject in scene with name \"%s\"\n", name.c_str());
    }
    GeomObject* object = m_pScene ? m_pScene->FindGeomObject(name) : nullptr;
    if (!object)
    {
        LogPrintf(&g_MainLog, "Error in function Scene:GetGeomObject() no object with name \"%s\"\n", name.c_str());
        lua_pushnil(L);
        return 1;
    }
    PublishWrapper(L, object, lua_GeomObject::s_LuaClassName);
    return 1;
}

int lua_Scene::FillTableWithNames(lua_State* L, bool geomOnly, const char* stackName, const char* patternMessage,
                                  const char* countMessage)
{
    const int entry = lua_gettop(L);
    std::string pattern;
    if (!PopLuaString(L, lua_gettop(L), pattern))
    {
        LogPrintf(&g_MainLog, "%s", patternMessage);
        return 0;
    }
    // Exactly the table must remain; anything else cannot be filled.
    if (lua_gettop(L) != 1 || !lua_istable(L, 1))
    {
        lua_settop(L, 0);
        LogPrintf(&g_MainLog, "%s", countMessage);
        return 0;
    }
    int count = 0;
    try
    {
        // Names are bounded as the scene bounds its own and patterns as the storages do: a longer name is listed under
        // no pattern, a longer pattern is refused.
        const std::regex expression = Storage::CompileExactNamePattern(pattern);
        if (m_pScene)
        {
            for (const auto& named : m_pScene->GetObjects())
            {
                if (geomOnly && named.second->GetType() != ObjectTypeGeomObject)
                    continue;
                if (!Storage::MatchesWholeName(expression, named.first))
                    continue;
                lua_pushstring(L, named.first.c_str());
                lua_rawseti(L, 1, ++count);
            }
        }
    }
    catch (const std::regex_error& e)
    {
        LogPrintf(&g_MainLog, "Error: pattern %s is not a regular expression: %s\n",
                  Storage::QuotedNamePattern(pattern).c_str(), e.what());
    }
    lua_remove(L, 1);
    lua_pushnumber(L, count);
    CheckLuaStackSize(L, stackName, entry - 1);
    return 1;
}

int lua_Scene::FillTableWithObjectNames(lua_State* L)
{
    return FillTableWithNames(L, false, "Scene::FillTableWithObjects",
                              "Error at function CUnit::FillTableWithObjects bad parameter 1, expected string.\n",
                              "Error at function CUnit::FillTableWithObjects invalid parameter count.\n");
}

int lua_Scene::FillTableWithGeomObjectNames(lua_State* L)
{
    return FillTableWithNames(
        L, true, "Scene::FillTableWithGeomObjectNames",
        "Error at function Scene::FillTableWithGeomObjectNames bad parameter 1, expected string.\n",
        "Error at function Scene::FillTableWithGeomObjectNames invalid parameter count.\n");
}

int lua_Scene::CloneUnitObject(lua_State* L)
{
    bool ownData = true;
    PopLuaBoolean(L, ownData);
    std::string suffix;
    std::string name;
    if (!PopLuaString(L, lua_gettop(L), suffix))
    {
        LogPrintf(&g_MainLog, "Error at function Scene::CloneUnitObject bad parameter 2, expected string.\n");
        return 0;
    }
    if (!PopLuaString(L, lua_gettop(L), name))
    {
        LogPrintf(&g_MainLog, "Error at function Scene::CloneUnitObject bad parameter 1, expected string.\n");
        return 0;
    }
    GeomObject* unitObject = m_pScene ? m_pScene->FindGeomObject(name) : nullptr;
    if (!unitObject)
    {
        LogPrintf(&g_MainLog, "Error at function Scene::CloneUnitObject. Failed to find unit object %s in scene.\n",
                  name.c_str());
        return 0;
    }
    // The unit's hierarchy hangs under its parent (its skeleton's dummy); without one there is nothing to clone.
    Object* root = unitObject->GetParent();
    if (!root)
    {
        LogPrintf(&g_MainLog, "Error at function Scene::CloneUnitObject. Unit object %s has no parent.\n",
                  name.c_str());
        return 0;
    }

    std::vector<Object*> collected;
    std::deque<Object*> queue{root};
    while (!queue.empty())
    {
        Object* node = queue.front();
        queue.pop_front();
        collected.push_back(node);
        for (Object* child : node->GetChildren())
            queue.push_back(child);
    }

    std::map<Object*, Object*> clones;
    std::vector<GeomObject*> made;
    // Bone references gain the suffix at the end; bones renamed by IsBoneName's rule are found under their new name.
    std::vector<std::pair<std::string, std::string>> renamedBones;
    for (Object* source : collected)
    {
        if (source->GetType() != ObjectTypeGeomObject)
            continue;
        auto cloneOfParent = clones.find(source->GetParent());
        Object* parent = cloneOfParent != clones.end() ? cloneOfParent->second : source->GetParent();
        GeomObject* clone =
            static_cast<GeomObject*>(source)->Clone(suffix, m_pScene, parent, false, ownData, false, false);
        if (clone->GetParent())
            clone->GetParent()->RemoveChild(clone);
        if (parent)
            parent->AddChild(clone);
        size_t head = 0;
        if (IsBoneName(source->GetName(), head))
        {
            const std::string& sourceName = source->GetName();
            clone->SetName(sourceName.substr(0, head) + suffix + sourceName.substr(head));
            renamedBones.emplace_back(sourceName + suffix, clone->GetName());
        }
        // A clone the scene refuses (an earlier clone with the same suffix holds its name) would belong to nobody;
        // objects below it hang under the source's parent as for a source whose parent was not cloned.
        if (!m_pScene->AddObject(clone))
        {
            if (clone->GetParent())
                clone->GetParent()->RemoveChild(clone);
            delete clone;
            continue;
        }
        clones[source] = clone;
        made.push_back(clone);
    }
    for (GeomObject* clone : made)
    {
        for (std::size_t i = 0; i < clone->GetMeshCount(); ++i)
        {
            Mesh* mesh = clone->GetMesh(i);
            mesh->AppendNameSuffix(suffix);
            for (const auto& renamed : renamedBones)
                mesh->RenameBone(renamed.first, renamed.second);
        }
    }
    lua_pushstring(L, (name + suffix).c_str());
    return 1;
}

int lua_Scene::HasObject(lua_State* L)
{
    std::string name;
    if (!PopLuaString(L, lua_gettop(L), name))
    {
        LogPrintf(&g_MainLog, "Error in function Scene:GetObject bad parameters\n");
        lua_pushboolean(L, false);
        return 1;
    }
    lua_pushboolean(L, m_pScene && m_pScene->FindObject(name, ObjectTypeAny) != nullptr);
    return 1;
}
