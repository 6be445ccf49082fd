#pragma once
// An on-screen handle for editing objects with the mouse. Screen points are normalized: x and y in [0, 1], y down.
// When several controls are hit, the lowest priority value wins.
#include <d3dx9math.h>

#include <cstdint>

class Camera;
class ControlObjectManager;

class ControlObject
{
  public:
    virtual ~ControlObject() = default;
    // The distance breaks ties between controls of one priority; a control that does not write it reports 0.
    virtual bool HitTest(Camera* camera, float x, float y, float& distance) = 0;
    virtual void OnSelect(bool) {}
    // False: the control cannot be dragged.
    virtual bool BeginDrag(Camera*, float, float) { return false; }
    virtual void Drag(Camera*, float, float) {}
    // Kept empty in every control: room for a later operation without moving the slots after it.
    virtual void SpareHook() {}
    virtual void Draw() {}
    // Called when the control is added to a manager.
    virtual void OnAttach(ControlObjectManager*) {}
    // Kept empty in every control, like SpareHook.
    virtual void SpareHookWithArg(std::uint32_t) {}
    virtual D3DXVECTOR3 GetPosition() { return D3DXVECTOR3(0.0f, 0.0f, 0.0f); }

    bool IsSelected() const { return m_bSelected; }
    void SetSelected(bool selected) { m_bSelected = selected; }
    bool IsVisible() const { return m_bVisible; }
    void SetVisible(bool visible) { m_bVisible = visible; }
    std::int32_t GetPriority() const { return m_Priority; }
    void SetPriority(std::int32_t priority) { m_Priority = priority; }
    bool IsSelectable() const { return m_bSelectable; }
    void ClearSelectable() { m_bSelectable = false; }

  protected:
    bool m_bSelected = false;
    bool m_bVisible = true;
    bool m_bSelectable = true;
    std::int32_t m_Priority = 0;
};
