#pragma once
// An axis-aligned box standing for an object's bounds: selected, it shows three move handles along the world axes
// and three size handles, and reports new centres and sizes through its callbacks.
#include "Engine/ControlObject.h"
#include "Engine/ObjectOnAxisController.h"
#include "Engine/XAxisController.h"
#include "Engine/YAxisController.h"
#include "Engine/ZAxisController.h"

#include <functional>
#include <vector>

class AABBController : public ControlObject
{
  public:
    AABBController() = default;
    // The handles (and the box, if still listed) leave every manager they were added to.
    ~AABBController() override;
    // The handles' callbacks point at this box: a copy would move the wrong one.
    AABBController(const AABBController&) = delete;
    AABBController& operator=(const AABBController&) = delete;

    bool HitTest(Camera* camera, float x, float y, float& distance) override;
    // A selected box shows its handles.
    void OnSelect(bool selected) override;
    void Draw() override;
    // Sets up the six handles and adds them to the manager.
    void OnAttach(ControlObjectManager* manager) override;
    D3DXVECTOR3 GetPosition() override { return m_Centre; }

    void SetCentre(float x, float y, float z);
    void SetSize(float x, float y, float z);
    void SetColours(const D3DXCOLOR& selected, const D3DXCOLOR& normal);
    void SetSizeCallback(const std::function<void(const D3DXVECTOR3&)>& callback) { m_SizeCallback = callback; }
    void SetCentreCallback(const std::function<void(const D3DXVECTOR3&)>& callback) { m_CentreCallback = callback; }
    // Corners from centre and size; every handle but the excepted one moves to the centre.
    void UpdateBox(AxisController* except);

    const D3DXVECTOR3& GetCentre() const { return m_Centre; }
    const D3DXVECTOR3& GetSize() const { return m_Size; }
    const D3DXVECTOR3& GetMinCorner() const { return m_Min; }
    const D3DXVECTOR3& GetMaxCorner() const { return m_Max; }
    const std::vector<AxisController*>& GetHandles() const { return m_Handles; }
    XAxisController& GetMoveHandleX() { return m_MoveX; }
    YAxisController& GetMoveHandleY() { return m_MoveY; }
    ZAxisController& GetMoveHandleZ() { return m_MoveZ; }
    ObjectOnAxisController& GetSizeHandle(int axis) { return m_SizeHandles[axis]; }
    // The manager is going: nothing is taken out of it later.
    void ForgetManager(ControlObjectManager* manager);

  private:
    D3DXVECTOR3 m_Min = D3DXVECTOR3(-2500.0f, -2500.0f, -2500.0f);
    D3DXVECTOR3 m_Max = D3DXVECTOR3(2500.0f, 2500.0f, 2500.0f);
    D3DXVECTOR3 m_Centre = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    D3DXVECTOR3 m_Size = D3DXVECTOR3(5000.0f, 5000.0f, 5000.0f);
    D3DXCOLOR m_SelectedColour = D3DXCOLOR(1.0f, 1.0f, 1.0f, 1.0f);
    D3DXCOLOR m_NormalColour = D3DXCOLOR(0.5f, 0.5f, 0.5f, 1.0f);
    std::function<void(const D3DXVECTOR3&)> m_SizeCallback;
    std::function<void(const D3DXVECTOR3&)> m_CentreCallback;
    XAxisController m_MoveX;
    YAxisController m_MoveY;
    ZAxisController m_MoveZ;
    ObjectOnAxisController m_SizeHandles[3];
    std::vector<AxisController*> m_Handles;
    // Managers the handles were added to.
    std::vector<ControlObjectManager*> m_Managers;
};
