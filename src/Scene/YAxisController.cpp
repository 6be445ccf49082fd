#include "Engine/YAxisController.h"

#include "Engine/CDebugInfo.h"

void YAxisController::SetValue(float value)
{
    // The mouse keeps its grip on the handle while the origin it is measured from moves.
    m_DragOffset += m_Origin.y - value;
    m_Origin.y = value;
    Update();
}

void YAxisController::Draw()
{
    if (m_bVisible)
        CDebugInfo::GetInstance()->DrawLine(m_Origin, GetEnd(), D3DXCOLOR(0, 1, 0, 1));
}
