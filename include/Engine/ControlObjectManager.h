#pragma once
// The controls of one view: picks the one under the mouse, keeps the selection and drives dragging. It points to
// the controls and the camera; it owns neither.
#include <cstdint>
#include <vector>

class AABBController;
class Camera;
class ControlObject;

class ControlObjectManager
{
  public:
    ControlObjectManager() = default;
    // Boxes whose handles it still lists forget it.
    ~ControlObjectManager();
    ControlObjectManager(const ControlObjectManager&) = delete;
    ControlObjectManager& operator=(const ControlObjectManager&) = delete;

    void SetCamera(Camera* camera) { m_pCamera = camera; }
    Camera* GetCamera() const { return m_pCamera; }
    void Add(ControlObject* control);
    void Remove(ControlObject* control);
    // The press under way ends too: its control may go with the list.
    void Clear();
    // With remember, picking again at the same point passes on to controls farther away.
    ControlObject* Pick(float x, float y, bool remember);
    bool Select(float x, float y, bool additive);
    bool OnMouseDown(float x, float y);
    bool OnMouseMove(float x, float y);
    bool OnMouseUp(float x, float y, bool additive);
    void DrawAll();
    int GetSelectedCount() const;
    ControlObject* GetSelected(int index) const;
    const std::vector<ControlObject*>& GetControls() const { return m_Controls; }
    ControlObject* GetActive() const { return m_pActive; }
    // A box that put its handles here takes them out when it goes, unless this manager went first.
    void AddHandleOwner(AABBController* owner);
    void RemoveHandleOwner(AABBController* owner);

  private:
    Camera* m_pCamera = nullptr;
    std::vector<ControlObject*> m_Controls;
    ControlObject* m_pActive = nullptr;
    float m_PressX = 0.0f;
    float m_PressY = 0.0f;
    bool m_bDragStarted = false;
    bool m_bMoved = false;
    std::uint32_t m_LastPickX = 0xFFFFFFFFu;
    std::uint32_t m_LastPickY = 0xFFFFFFFFu;
    float m_LastPickDistance = 0.0f;
    std::vector<AABBController*> m_HandleOwners;
};
