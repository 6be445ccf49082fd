#pragma once
// The script's view of a geometry object: the object methods it shares with lua_Object plus visibility, materials,
// mesh and skeletal animations, and a cloning of the whole subtree.
#include "Engine/lua_Object.h"

#include <string>

class GeomObject;

class lua_GeomObject : public lua_Object
{
  public:
    lua_GeomObject();
    ~lua_GeomObject() override;

    // Script side, beyond the shared methods.
    int CloneGeom(lua_State* L);
    int IsVisible(lua_State* L);
    int SetVisible(lua_State* L);
    int AddMeshAnimation(lua_State* L);
    int AddSkeletalAnimation(lua_State* L);
    int SetMaterial(lua_State* L);
    int GetMaterialName(lua_State* L);

    static lua_GeomObject* CreateLuaObject(lua_State*) { return new lua_GeomObject(); }
    static const char* const s_LuaClassName;
    static int s_LuaClassRef;
    static const LuaMethodEntry<lua_GeomObject> s_LuaMethods[];

  private:
    // The first geometry object of the subtree whose clone name (its name and the suffix) the scene holds already.
    const GeomObject* FindTakenCloneName(const GeomObject* object, const std::string& suffix) const;
};
