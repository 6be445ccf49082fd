#pragma once
// The script's view of one scene: object lookups that publish wrappers as globals named after the objects, name
// lists by pattern, and the cloning of a unit's object hierarchy.
#include "Engine/LuaBinding.h"

#include <map>
#include <string>
#include <vector>

class Object;
class Scene;
class lua_Object;

class lua_Scene
{
  public:
    lua_Scene() = default;
    // Frees the list and lets go of the listed wrappers' userdata: the wrappers belong to it, and the collector
    // takes them once nothing else holds them.
    ~lua_Scene();
    lua_Scene(const lua_Scene&) = delete;
    lua_Scene& operator=(const lua_Scene&) = delete;

    void SetScene(Scene* scene) { m_pScene = scene; }
    Scene* GetScene() const { return m_pScene; }
    // True when appended; a listed wrapper is not added twice.
    bool AddLuaObject(lua_Object* wrapper);
    bool ContainsLuaObject(const lua_Object* wrapper) const;
    bool ContainsLuaObject(const Object* object) const;
    bool ContainsObjectName(const std::string& name) const;
    void DrawDebugInfo();
    void DeleteLuaObject(lua_State* L, lua_Object* wrapper);
    void DeleteLuaGeomObject(lua_State* L, lua_Object* wrapper);
    void DeleteLuaObjects(lua_State* L);
    const std::vector<lua_Object*>& GetLuaObjects() const { return m_Objects; }
    // Lets go of the listed wrappers' userdata, so the collector may take them; the list empties.
    void ReleaseLuaReferences(lua_State* L);

    // Script side.
    int GetObject(lua_State* L);
    int GetGeomObject(lua_State* L);
    int FillTableWithObjectNames(lua_State* L);
    int FillTableWithGeomObjectNames(lua_State* L);
    int CloneUnitObject(lua_State* L);
    int HasObject(lua_State* L);

    static lua_Scene* CreateLuaObject(lua_State*) { return new lua_Scene(); }
    static const char* const s_LuaClassName;
    static int s_LuaClassRef;
    static const LuaMethodEntry<lua_Scene> s_LuaMethods[];

  private:
    // Wraps the object through the class of that name, publishes the wrapper as the global of the object's name
    // and returns with the global on the stack; false (nil on the stack) when no wrapper could be made.
    bool PublishWrapper(lua_State* L, Object* object, const char* className);
    int FillTableWithNames(lua_State* L, bool geomOnly, const char* stackName, const char* patternMessage,
                           const char* countMessage);
    void DeleteWrapper(lua_State* L, lua_Object* wrapper, const char* stackName);

    Scene* m_pScene = nullptr;
    std::vector<lua_Object*> m_Objects;
    // Registry references that keep the userdata of listed wrappers alive: a wrapper whose global a script replaced
    // must not be collected while the list still points at it.
    std::map<const lua_Object*, int> m_UserdataRefs;
    // The main state whose registry holds those references.
    lua_State* m_pLuaState = nullptr;
};

// A collected scene view lets go of its wrappers through the collecting state first.
template <> int LuaBinding<lua_Scene>::GC(lua_State* L);
