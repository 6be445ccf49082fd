#include "Engine/ZAxisController.h"

#include "Engine/CDebugInfo.h"

void ZAxisController::SetValue(float value)
{
    // The mouse keeps its grip on the handle while the origin it is measured from moves.
    m_DragOffset += m_Origin.z - value;
    m_Origin.z = value;
    Update();
}

void ZAxisController::Draw()
{
    if (m_bVisible)
        CDebugInfo::GetInstance()->DrawLine(m_Origin, GetEnd(), D3DXCOLOR(0, 0, 1, 1));
}
