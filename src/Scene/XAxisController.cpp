#include "Engine/XAxisController.h"

#include "Engine/CDebugInfo.h"

void XAxisController::SetValue(float value)
{
    // The mouse keeps its grip on the handle while the origin it is measured from moves.
    m_DragOffset += m_Origin.x - value;
    m_Origin.x = value;
    Update();
}

void XAxisController::Draw()
{
    if (m_bVisible)
        CDebugInfo::GetInstance()->DrawLine(m_Origin, GetEnd(), D3DXCOLOR(1, 0, 0, 1));
}
