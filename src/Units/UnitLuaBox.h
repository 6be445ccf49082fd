#pragma once
// How units and their manager sit in Lua boxes. A unit added by a manager belongs to the manager alone: its box
// only points at it, and when the manager deletes the unit the box is emptied, so a script that kept the object
// gets neutral results instead of reaching freed memory. A unit made directly by a script belongs to its box.
#include "Engine/LuaBinding.h"

#include "Engine/CUnit.h"
#include "Engine/UnitManager.h"

class UnitLuaBox
{
  public:
    // Calls the class "Unit" and leaves the new object on the stack; the unit belongs to the manager from now on.
    // Null (logged, nothing left on the stack) when the call fails. A result that is no unit, the object of a
    // deleted unit or a unit that a manager already holds raises a Lua error: call it protected.
    static CUnit* CreateManaged(lua_State* L, UnitManager* manager);
    // The unit of the "Unit" object at the index, or null for anything else; never raises.
    static CUnit* GetUnit(lua_State* L, int index);
    // Empties the box of a unit that is about to be deleted.
    static void Detach(CUnit* unit);
    // The value a method of the row gives when its unit is gone: '-' none, 'f' false, '0' zero, 's' an empty
    // text, 'n' nil.
    static char NeutralResultOf(const char* method);
};
