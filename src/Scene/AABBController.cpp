/*
 * Lets a user pick and edit an axis-aligned box through six axis handles, three for its size and
 * three for its centre. Attaching sets the handles up, hides them and adds them to the manager;
 * selecting the box shows them. Dragging a handle calls back into the box, which stores the value
 * and passes it on to the owner's callback. The box remembers its managers so that it can withdraw
 * itself and its handles when destroyed.
 */
#include "Engine/AABBController.h"

#include "Engine/CDebugInfo.h"
#include "Engine/Camera.h"
#include "Engine/ControlObjectManager.h"
#include "Engine/MathUtils.h"

#include <algorithm>

AABBController::~AABBController()
{
    // The handles are members: a manager listing them would draw and pick freed controls.
    std::vector<ControlObjectManager*> managers;
    // Emptying m_Managers first means a ForgetManager call made during the loop cannot alter the
    // list being walked.
    managers.swap(m_Managers);
    for (ControlObjectManager* manager : managers)
    {
        manager->RemoveHandleOwner(this);
        for (AxisController* handle : m_Handles)
            manager->Remove(handle);
        manager->Remove(this);
    }
    // The handles' callbacks point back at this box.
    for (AxisController* handle : m_Handles)
        handle->ClearValueCallback();
    m_SizeCallback = nullptr;
    m_CentreCallback = nullptr;
}

bool AABBController::HitTest(Camera* camera, float x, float y, float&)
{
    D3DXVECTOR3 direction;
    camera->GetPickRay(x, y, direction);
    return RayIntersectsAabb(direction, camera->GetPosition(), m_Min, m_Max);
}

void AABBController::OnSelect(bool selected)
{
    for (AxisController* handle : m_Handles)
        handle->SetVisible(selected);
}

void AABBController::Draw()
{
    if (m_bVisible)
        CDebugInfo::GetInstance()->DrawBox(m_Centre, m_Size.x, m_Size.y, m_Size.z,
                                           m_bSelected ? m_SelectedColour : m_NormalColour);
}

void AABBController::SetCentre(float x, float y, float z)
{
    m_Centre = D3DXVECTOR3(x, y, z);
    UpdateBox(nullptr);
}

void AABBController::SetSize(float x, float y, float z)
{
    m_Size = D3DXVECTOR3(x, y, z);
    // A size handle is half the box long, as it starts at the centre. The indexing relies on x, y
    // and z lying next to each other in the vector.
    for (int axis = 0; axis < 3; ++axis)
        m_SizeHandles[axis].SetLength((&m_Size.x)[axis] * 0.5f);
    UpdateBox(nullptr);
}

void AABBController::SetColours(const D3DXCOLOR& selected, const D3DXCOLOR& normal)
{
    m_SelectedColour = selected;
    m_NormalColour = normal;
}

// Recomputes the corners that HitTest uses and recentres the handles. With centre 10 and size 4 on
// an axis they span 8 to 12. The handle passed as except, the one being dragged, keeps its origin.
void AABBController::UpdateBox(AxisController* except)
{
    m_Min = m_Centre - m_Size * 0.5f;
    m_Max = m_Centre + m_Size * 0.5f;
    for (AxisController* handle : m_Handles)
    {
        if (handle != except)
            handle->SetOrigin(m_Centre.x, m_Centre.y, m_Centre.z);
    }
}

void AABBController::OnAttach(ControlObjectManager* manager)
{
    // Attaching again rebuilds the list, which would otherwise hold every handle twice.
    m_Handles.clear();
    for (int axis = 0; axis < 3; ++axis)
    {
        ObjectOnAxisController& handle = m_SizeHandles[axis];
        handle.SetOrigin(m_Centre.x, m_Centre.y, m_Centre.z);
        // Size handles point along the negative axes and move handles along the positive ones, so
        // the two sets do not overlap.
        handle.SetDirection(axis == 0 ? -1.0f : 0.0f, axis == 1 ? -1.0f : 0.0f, axis == 2 ? -1.0f : 0.0f);
        handle.SetLength((&m_Size.x)[axis] * 0.5f);
        // The handle reports half the extent, so a value of 2 means a size of 4. Capturing this is
        // why the destructor clears the callbacks.
        handle.SetValueCallback([this, axis](float v) {
            (&m_Size.x)[axis] = 2.0f * v;
            if (m_SizeCallback)
                m_SizeCallback(m_Size);
        });
        m_Handles.push_back(&handle);
    }
    AxisController* moves[3] = {&m_MoveX, &m_MoveY, &m_MoveZ};
    for (int axis = 0; axis < 3; ++axis)
    {
        AxisController* handle = moves[axis];
        handle->SetOrigin(m_Centre.x, m_Centre.y, m_Centre.z);
        handle->SetDirection(axis == 0 ? 1.0f : 0.0f, axis == 1 ? 1.0f : 0.0f, axis == 2 ? 1.0f : 0.0f);
        handle->SetLength(1000.0f);
        handle->SetValueCallback([this, axis, handle](float v) {
            (&m_Centre.x)[axis] = v;
            UpdateBox(handle);
            if (m_CentreCallback)
                m_CentreCallback(m_Centre);
        });
        m_Handles.push_back(handle);
    }
    for (AxisController* handle : m_Handles)
    {
        handle->SetVisible(false);
        if (manager)
            manager->Add(handle);
    }
    // Each manager is recorded once, however often it is attached. A null manager still gets the
    // handles configured, but nothing is registered.
    if (manager && std::find(m_Managers.begin(), m_Managers.end(), manager) == m_Managers.end())
    {
        m_Managers.push_back(manager);
        manager->AddHandleOwner(this);
    }
}

// Drops the manager without calling it, so the destructor will not touch it later.
void AABBController::ForgetManager(ControlObjectManager* manager)
{
    m_Managers.erase(std::remove(m_Managers.begin(), m_Managers.end(), manager), m_Managers.end());
}
