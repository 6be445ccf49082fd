/*
 * Keeps an ordered list of controls and turns mouse input into picking, dragging and selection.
 * OnMouseDown stores the picked control as active, OnMouseMove starts and feeds its drag, and
 * OnMouseUp selects at the release point if no move came between. The manager does not delete
 * controls; Remove and Clear also drop the active pointer, so that a later move cannot reach a
 * removed control.
 */
#include "Engine/ControlObjectManager.h"

#include "Engine/AABBController.h"
#include "Engine/ControlObject.h"
#include "Engine/FloatToInt.h"

#include <algorithm>
#include <cfloat>
#include <climits>

ControlObjectManager::~ControlObjectManager()
{
    // ForgetManager must not call RemoveHandleOwner on this manager, which would erase from the
    // vector being walked.
    for (AABBController* owner : m_HandleOwners)
        owner->ForgetManager(this);
}

void ControlObjectManager::AddHandleOwner(AABBController* owner)
{
    if (owner && std::find(m_HandleOwners.begin(), m_HandleOwners.end(), owner) == m_HandleOwners.end())
        m_HandleOwners.push_back(owner);
}

void ControlObjectManager::RemoveHandleOwner(AABBController* owner)
{
    m_HandleOwners.erase(std::remove(m_HandleOwners.begin(), m_HandleOwners.end(), owner), m_HandleOwners.end());
}

void ControlObjectManager::Add(ControlObject* control)
{
    if (!control || std::find(m_Controls.begin(), m_Controls.end(), control) != m_Controls.end())
        return;
    control->OnAttach(this);
    m_Controls.push_back(control);
}

void ControlObjectManager::Remove(ControlObject* control)
{
    auto found = std::find(m_Controls.begin(), m_Controls.end(), control);
    if (found != m_Controls.end())
        m_Controls.erase(found);
    if (m_pActive == control)
        m_pActive = nullptr;
}

void ControlObjectManager::Clear()
{
    m_Controls.clear();
    m_pActive = nullptr;
}

ControlObject* ControlObjectManager::Pick(float x, float y, bool remember)
{
    ControlObject* best = nullptr;
    std::int32_t bestPriority = INT_MAX;
    float bestDistance = FLT_MAX;
    // Attaching a control may add its handles; index so that the walk stays valid.
    for (size_t i = 0; i < m_Controls.size(); ++i)
    {
        ControlObject* control = m_Controls[i];
        if (control->GetPriority() > bestPriority || !control->IsVisible())
            continue;
        float distance = 0.0f;
        if (!m_pCamera || !control->HitTest(m_pCamera, x, y, distance))
            continue;
        // The lower priority number wins, and distance decides only between equals: priority 0 at
        // distance 50 beats priority 1 at distance 5.
        const bool better = control->GetPriority() < bestPriority ||
                            (control->GetPriority() == bestPriority && distance < bestDistance);
        if (!better)
            continue;
        // Repeated clicks on one point step through what lies under it: after a pick at distance
        // 10, a second click there passes over controls at 10 or nearer.
        if (remember && x == static_cast<float>(m_LastPickX) && y == static_cast<float>(m_LastPickY) &&
            !(distance > m_LastPickDistance))
            continue;
        best = control;
        bestPriority = control->GetPriority();
        bestDistance = distance;
    }
    if (remember && best)
    {
        m_LastPickX = FloatToUnsigned(x);
        m_LastPickY = FloatToUnsigned(y);
        m_LastPickDistance = bestDistance;
    }
    return best;
}

bool ControlObjectManager::Select(float x, float y, bool additive)
{
    ControlObject* hit = Pick(x, y, true);
    // A plain click on empty space clears the selection, but a hit on an unselectable control
    // leaves it alone. OnSelect must not add or remove controls while this walk runs.
    if (!additive && (!hit || hit->IsSelectable()))
    {
        for (ControlObject* control : m_Controls)
        {
            if (control != hit && control->IsSelected() && control->IsVisible())
            {
                control->SetSelected(false);
                control->OnSelect(false);
            }
        }
    }
    if (hit && !hit->IsSelected() && hit->IsSelectable())
    {
        hit->SetSelected(true);
        hit->OnSelect(true);
    }
    return hit != nullptr;
}

bool ControlObjectManager::OnMouseDown(float x, float y)
{
    m_PressX = x;
    m_PressY = y;
    // Picked without remembering, so that the press does not use up the step which Select takes on
    // release.
    m_pActive = Pick(x, y, false);
    m_bDragStarted = false;
    m_bMoved = false;
    return m_pActive != nullptr;
}

bool ControlObjectManager::OnMouseMove(float x, float y)
{
    bool dragging = false;
    if (m_pActive)
    {
        // The drag begins from the press point, not the current one; a control that refuses is
        // dropped for the rest of the press.
        if (!m_bDragStarted)
            m_bDragStarted = m_pActive->BeginDrag(m_pCamera, m_PressX, m_PressY);
        if (!m_bDragStarted)
        {
            m_pActive = nullptr;
            return false;
        }
        m_pActive->Drag(m_pCamera, x, y);
        dragging = true;
    }
    m_bMoved = true;
    return dragging;
}

bool ControlObjectManager::OnMouseUp(float x, float y, bool additive)
{
    ControlObject* active = m_pActive;
    // The press ends here either way: a later move must not drag what was clicked.
    m_pActive = nullptr;
    if (active && !m_bMoved)
        return Select(x, y, additive);
    return false;
}

void ControlObjectManager::DrawAll()
{
    for (ControlObject* control : m_Controls)
        control->Draw();
}

int ControlObjectManager::GetSelectedCount() const
{
    int count = 0;
    for (const ControlObject* control : m_Controls)
        count += control->IsSelected() ? 1 : 0;
    return count;
}

ControlObject* ControlObjectManager::GetSelected(int index) const
{
    // Counts down over the selected controls: with the second and fourth selected, index 1 gives
    // the fourth. Out of range gives null.
    for (ControlObject* control : m_Controls)
    {
        if (!control->IsSelected())
            continue;
        if (index == 0)
            return control;
        --index;
    }
    return nullptr;
}
