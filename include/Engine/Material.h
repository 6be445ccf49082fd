#pragma once
// What the scene graph asks of a material: its name, its passes and whether it draws transparent. The material
// that chooses effects, loads maps and binds variables implements it; the scene makes materials through a
// MaterialFactory so that loading does not depend on how they are built.
#include <windows.h>

#include <d3d9.h>

#include <functional>
#include <string>

class Map;
class TuningControl;

class Material
{
  public:
    // Map slots as the material effect numbers them.
    static constexpr int kLightMapSlot = 6;

    virtual ~Material() = default;

    virtual std::string GetName() = 0;
    // Effect work is lazy: a change marks the material dirty and UpdateEffect brings it up to date.
    virtual bool IsDirty() = 0;
    virtual void UpdateEffect() = 0;
    // Passes the mesh draws; 0 draws nothing, a negative count ends the draw.
    virtual int GetPassCount() = 0;
    virtual HRESULT BeginPass(IDirect3DDevice9* device, int pass) = 0;
    // Name of the current technique, empty without one.
    virtual std::string GetTechniqueName() = 0;
    // An alpha map or a diffuse-alpha map: parts drawn with it are transparent.
    virtual bool HasAlphaMap() = 0;
    // The map in a slot (0 to 10), null when the slot is empty.
    virtual Map* GetMap(int slot) = 0;
    // The D3DRS_ALPHAREF value its passes set.
    virtual void SetAlphaRef(DWORD value) = 0;
    // A copy under another name, for cloned objects.
    virtual Material* Clone(const std::string& name) = 0;
    // Binds the effect's tunable variables under the path; nothing when the effect offers none.
    virtual void BindTuningValues(TuningControl* tuning, const std::string& path) = 0;
};
