/*
 * Steers a camera that circles the world origin with keys, turns its view with the mouse and keeps
 * numbered views in slots. The look direction is m_Axis; up is derived from the radius between
 * m_Centre and the position, rolled by m_Roll. ProcessInput changes these values, and
 * UpdateViewMatrix must run afterwards to turn them into matrices. With saveOnExit the slots are
 * read from a file at construction and written at destruction. The cursor tracking is shared by
 * the whole process, not held by the camera.
 */
#include "Engine/CRoundControlledCamera.h"

#include "Engine/Log.h"

#include <cmath>
#include <cstring>

namespace
{
const float kNormalizeEpsilon = 1.1920929e-7f;

// The input step's cursor values belong to the process; one orbiting camera exists at a time.
struct CursorTracking
{
    // While false, the next read becomes its own reference point and gives a movement of 0.
    bool started = false;
    POINT last = {0, 0};
    bool visible = true;
    POINT hiddenAt = {0, 0};
};
CursorTracking s_Cursor;

D3DXVECTOR3 Normalized(const D3DXVECTOR3& v)
{
    // At or below the epsilon the vector comes back unchanged: no division by zero, but no unit
    // length either.
    const float length = D3DXVec3Length(&v);
    return length > kNormalizeEpsilon ? v / length : v;
}

D3DXVECTOR3 Cross(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    D3DXVECTOR3 out;
    return *D3DXVec3Cross(&out, &a, &b);
}

D3DXVECTOR3 Rotated(const D3DXVECTOR3& v, const D3DXVECTOR3& axis, float angle)
{
    D3DXMATRIX rotation;
    D3DXMatrixRotationAxis(&rotation, &axis, angle);
    D3DXVECTOR3 out;
    return *D3DXVec3TransformNormal(&out, &v, &rotation);
}
} // namespace

// The axes fill the columns and must be perpendicular unit vectors; the last row brings the eye to
// the origin. With the eye at (0, 0, 20000) and zAxis (0, 0, -1), _43 is 20000, so the world
// origin lies 20000 ahead.
void ViewFromAxes(D3DXMATRIX& out, const D3DXVECTOR3& zAxis, const D3DXVECTOR3& yAxis, const D3DXVECTOR3& xAxis,
                  const D3DXVECTOR3& eye)
{
    out = D3DXMATRIX(xAxis.x, yAxis.x, zAxis.x, 0.0f, xAxis.y, yAxis.y, zAxis.y, 0.0f, xAxis.z, yAxis.z, zAxis.z, 0.0f,
                     -D3DXVec3Dot(&eye, &xAxis), -D3DXVec3Dot(&eye, &yAxis), -D3DXVec3Dot(&eye, &zAxis), 1.0f);
}

CRoundControlledCamera::CRoundControlledCamera(bool saveOnExit)
{
    m_Position = D3DXVECTOR3(0.0f, 0.0f, 20000.0f);
    m_bSaveOnExit = saveOnExit;
    if (saveOnExit)
    {
        LoadStates(kStatesFileName);
        if (m_States[1].stored)
            LoadRoundState(1);
    }
    // LoadRoundState does not touch the view matrix, so it is built last, from the default or the
    // loaded values.
    UpdateViewMatrix();
}

CRoundControlledCamera::~CRoundControlledCamera()
{
    if (m_bSaveOnExit)
        SaveStates(kStatesFileName);
}

CControlledCamera* CRoundControlledCamera::GetInstance(bool saveOnExit)
{
    // An existing camera is returned as it is, and saveOnExit then has no effect.
    if (g_ControlledCamera)
        return g_ControlledCamera;
    SetInstance(new CRoundControlledCamera(saveOnExit));
    StartInputTimer();
    return g_ControlledCamera;
}

void CRoundControlledCamera::ResetCursorTracking()
{
    s_Cursor = CursorTracking();
}

const D3DXVECTOR3& CRoundControlledCamera::GetPosition()
{
    if (!m_bExchangeYZ)
        return m_Position;
    // A position (1, 2, 3) is returned as (1, 3, 2). The reference is to a member that the next
    // call overwrites.
    m_WorldPosition = D3DXVECTOR3(m_Position.x, m_Position.z, m_Position.y);
    return m_WorldPosition;
}

// The rolled radius only hints at up: s is square to it and to the axis, and u is then square to
// both s and the axis. This needs an axis that does not run along the radius. The world matrix
// gets the position but no rotation.
void CRoundControlledCamera::UpdateViewMatrix()
{
    const D3DXVECTOR3 r = Rotated(Normalized(m_Position - m_Centre), m_Axis, m_Roll);
    const D3DXVECTOR3 s = Normalized(Cross(m_Axis, r));
    const D3DXVECTOR3 u = Normalized(Cross(s, m_Axis));
    ViewFromAxes(m_ViewMatrix, m_Axis, u, s, m_Position);
    m_Up = u;
    D3DXMatrixTranslation(&m_WorldMatrix, m_Position.x, m_Position.y, m_Position.z);
}

// Performs one input step: mouse turn, then movement keys based on the turned axis, then digit
// keys. The key steps are fixed amounts per call, so speed depends on how often it is called.
void CRoundControlledCamera::ProcessInput()
{
    POINT cursor = {0, 0};
    if (!m_pInput->GetCursorPos(&cursor))
    {
        // No position to measure from: the step is skipped, as the free camera skips a cursor outside its window,
        // and the next read starts afresh instead of turning by the way from a made-up point.
        s_Cursor.started = false;
        return;
    }
    if (!s_Cursor.started)
    {
        s_Cursor.last = cursor;
        s_Cursor.started = true;
    }
    if (!m_bNeedsLeftButton || IsDown(VK_LBUTTON))
    {
        if (s_Cursor.visible)
        {
            m_pInput->ShowCursor(false);
            s_Cursor.hiddenAt = cursor;
            s_Cursor.visible = false;
        }
        // Keep the cursor inside a box on the screen while the deltas stay true.
        if (cursor.x < 10 || cursor.x > 400)
        {
            // Both values shift alike: last 395 and cursor 405 become 190 and 200, still a
            // movement of 10.
            s_Cursor.last.x += 200 - cursor.x;
            cursor.x = 200;
        }
        if (cursor.y < 10 || cursor.y > 400)
        {
            s_Cursor.last.y += 200 - cursor.y;
            cursor.y = 200;
        }
        m_pInput->SetCursorPos(cursor.x, cursor.y);
        const float dx = static_cast<float>(cursor.x - s_Cursor.last.x);
        const float dy = static_cast<float>(cursor.y - s_Cursor.last.y);
        if (dx != 0.0f || dy != 0.0f)
        {
            const D3DXVECTOR3 r0 = Normalized(m_Position - m_Centre);
            const D3DXVECTOR3 r = Rotated(r0, m_Axis, m_Roll);
            // 100 pixels sideways turn the axis by 0.2 rad about the rolled radius; 100 pixels up
            // or down tilt it by 0.03 rad.
            m_Axis = Rotated(m_Axis, r, -0.002f * dx);
            // Taken after the sideways turn, so breaking the limit undoes only the tilt.
            const D3DXVECTOR3 beforeTilt = m_Axis;
            m_Axis = Rotated(m_Axis, Cross(m_Axis, r), -0.0003f * dy);
            if (m_bPitchLimit)
            {
                m_Axis = Normalized(m_Axis);
                const D3DXVECTOR3 back = -r0;
                // Pitch is the angle between the way to the centre and the view axis, 0 when
                // looking straight at it. Rounding can push the dot product just past 1, where
                // acos gives NaN, and NaN would slip through both comparisons below.
                const float pitch = std::acos(std::fmax(-1.0f, std::fmin(1.0f, D3DXVec3Dot(&back, &m_Axis))));
                if (pitch < m_PitchMin || pitch > m_PitchMax)
                    m_Axis = beforeTilt;
            }
        }
    }
    else if (!s_Cursor.visible)
    {
        m_pInput->SetCursorPos(s_Cursor.hiddenAt.x, s_Cursor.hiddenAt.y);
        m_pInput->ShowCursor(true);
        s_Cursor.visible = true;
    }
    s_Cursor.last = cursor;

    const bool left = IsDown(m_bLetterKeys ? 'A' : VK_LEFT);
    const bool right = IsDown(m_bLetterKeys ? 'D' : VK_RIGHT);
    const bool forward = IsDown(m_bLetterKeys ? 'W' : VK_UP);
    const bool back = IsDown(m_bLetterKeys ? 'S' : VK_DOWN);
    const bool up = IsDown(m_bLetterKeys ? 'R' : VK_END);
    const bool down = IsDown(m_bLetterKeys ? 'F' : VK_INSERT);
    const D3DXVECTOR3 r = Normalized(m_Position - m_Centre);
    const D3DXVECTOR3 s = Cross(m_Axis, r);
    // The rotations pass through the world origin and carry the look point with the position.
    auto orbit = [this](const D3DXVECTOR3& about, float angle) {
        D3DXMATRIX rotation;
        D3DXMatrixRotationAxis(&rotation, &about, angle);
        // A point 1000 ahead is turned along with the camera, and the difference gives the new
        // axis. At 20000 from the rotation axis, a step of 0.01 rad moves the position by about
        // 200.
        const D3DXVECTOR3 look = m_Position + 1000.0f * m_Axis;
        D3DXVECTOR3 movedLook;
        D3DXVec3TransformCoord(&movedLook, &look, &rotation);
        D3DXVec3TransformCoord(&m_Position, &m_Position, &rotation);
        m_Axis = Normalized(movedLook - m_Position);
    };
    // Left wins when both keys are held, as forward does below.
    if (left || right)
        orbit(Normalized(Cross(r, s)), (left ? -1.0f : 1.0f) * 0.01f);
    if (forward || back)
        orbit(Normalized(s), (forward ? -1.0f : 1.0f) * 0.01f);
    if (m_bZoomKeys && (up || down))
        m_Position += Normalized(m_Position - m_Centre) * (up ? 1.0f : -1.0f) * 100.0f;
    if (m_bRollKeys)
    {
        if (IsDown(VK_DELETE))
            m_Roll -= 0.01f;
        else if (IsDown(VK_NEXT))
            m_Roll += 0.01f;
    }
    // Ctrl stores, Shift empties and a plain digit loads, with Ctrl winning over Shift. Since '0'
    // + n names the key, only slots 0 to 9 can be reached.
    for (int n = 0; n < kStateCount; ++n)
    {
        if (!IsDown('0' + n))
            continue;
        if (IsDown(VK_CONTROL))
            SaveRoundState(n);
        else if (IsDown(VK_SHIFT))
            m_States[n].stored = 0;
        else
            LoadRoundState(n);
    }
}

// Movement keys count only for the key set in use; the digits count with either.
bool CRoundControlledCamera::IsControlKey(int key)
{
    switch (key)
    {
    case VK_LBUTTON:
    case VK_CONTROL:
    case VK_CAPITAL:
    case 255:
        return true;
    case 'A':
    case 'D':
    case 'F':
    case 'R':
    case 'S':
    case 'W':
        return m_bLetterKeys;
    case VK_END:
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN:
    case VK_INSERT:
    case VK_NEXT:
    case VK_DELETE:
        return !m_bLetterKeys;
    default:
        return key >= '0' && key <= '9';
    }
}

void CRoundControlledCamera::SaveRoundState(int index)
{
    CameraState& state = m_States[index];
    state.nearPlane = m_NearPlane;
    state.farPlane = m_FarPlane;
    std::memcpy(state.position, &m_Position, sizeof(state.position));
    std::memcpy(state.axis, &m_Axis, sizeof(state.axis));
    std::memcpy(state.centre, &m_Centre, sizeof(state.centre));
    state.roll = m_Roll;
    state.fov = m_Fov;
    state.stored = 1;
}

// Checks copies first and assigns members only after all tests, so an empty or rejected slot
// leaves the present view as it is.
void CRoundControlledCamera::LoadRoundState(int index)
{
    const CameraState& state = m_States[index];
    if (!state.stored)
        return;
    // Every number goes into the view: one that is not finite makes the whole record unusable.
    const float* values[] = {state.position, state.axis, state.centre};
    for (const float* triple : values)
    {
        for (int i = 0; i < 3; ++i)
        {
            if (!std::isfinite(triple[i]))
            {
                LogPrintf(&g_MainLog, "Error: stored camera view %d holds numbers that are not finite, ignored\n",
                          index);
                return;
            }
        }
    }
    if (!std::isfinite(state.roll) || !std::isfinite(state.fov) || !std::isfinite(state.nearPlane) ||
        !std::isfinite(state.farPlane))
    {
        LogPrintf(&g_MainLog, "Error: stored camera view %d holds numbers that are not finite, ignored\n", index);
        return;
    }
    // Finite numbers may still give no picture: a field of view of 0, equal planes, or sizes whose products
    // overflow. The record is used only when the view and projection it gives are finite.
    D3DXVECTOR3 position;
    D3DXVECTOR3 axis;
    D3DXVECTOR3 centre;
    std::memcpy(&position, state.position, sizeof(state.position));
    std::memcpy(&axis, state.axis, sizeof(state.axis));
    std::memcpy(&centre, state.centre, sizeof(state.centre));
    // These are the steps of UpdateViewMatrix; a change there has to be made here too, or another
    // view is tested than the one shown.
    const D3DXVECTOR3 r = Rotated(Normalized(position - centre), axis, state.roll);
    const D3DXVECTOR3 s = Normalized(Cross(axis, r));
    const D3DXVECTOR3 u = Normalized(Cross(s, axis));
    D3DXMATRIX view;
    ViewFromAxes(view, axis, u, s, position);
    bool finiteView = true;
    for (int i = 0; i < 16; ++i)
        finiteView = finiteView && std::isfinite(view.m[i / 4][i % 4]);
    if (!finiteView || !IsProjectionUsable(state.fov, state.nearPlane, state.farPlane))
    {
        LogPrintf(&g_MainLog, "Error: stored camera view %d holds numbers the view cannot use, ignored\n", index);
        return;
    }
    m_NearPlane = state.nearPlane;
    m_FarPlane = state.farPlane;
    std::memcpy(&m_Position, state.position, sizeof(state.position));
    std::memcpy(&m_Axis, state.axis, sizeof(state.axis));
    std::memcpy(&m_Centre, state.centre, sizeof(state.centre));
    m_Roll = state.roll;
    // Called after both planes are set, so whatever it derives from them uses the stored values.
    SetFov(state.fov);
}

// The limits are angles in radians from the direction to the centre. The axis is reset at once to
// their middle, 0.6 for 0.2 and 1.0, so the next tilt starts from inside the range.
void CRoundControlledCamera::SetPitchLimits(float minimum, float maximum)
{
    m_PitchMin = minimum;
    m_PitchMax = maximum;
    const D3DXVECTOR3 r = Normalized(m_Position - m_Centre);
    m_Axis = Rotated(-r, Cross(r, m_Axis), (minimum + maximum) / 2.0f);
}

// The given axis only tells to which side of the centre to look; the angle becomes the middle of
// the pitch limits. For a radius direction (0, 0, 1), axis (1, 0, 0) and limits 0.2 and 1.0, the
// result is about (0.565, 0, -0.825).
void CRoundControlledCamera::SetPositionAndAxis(const D3DXVECTOR3& position, const D3DXVECTOR3& axis)
{
    m_Position = position;
    m_Axis = axis;
    const D3DXVECTOR3 r = Normalized(m_Position - m_Centre);
    m_Axis = Rotated(-r, Cross(m_Axis, r), (m_PitchMin + m_PitchMax) / 2.0f);
}

void CRoundControlledCamera::SetDistance(float distance)
{
    m_Position = distance * Normalized(m_Position - m_Centre);
}

void CRoundControlledCamera::SetOptions(bool needsLeftButton, bool rollKeys, bool zoomKeys, bool pitchLimit)
{
    m_bNeedsLeftButton = needsLeftButton;
    m_bRollKeys = rollKeys;
    m_bZoomKeys = zoomKeys;
    // Switching the limit on leaves the axis where it is; SetPitchLimits is what moves it into the
    // range.
    m_bPitchLimit = pitchLimit;
}
