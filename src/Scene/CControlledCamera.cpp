/*
 * A free-flying camera steered by keyboard and mouse, with ten stored views. A timer calls
 * ProcessInput, which changes orientation and position; UpdateViewMatrix later turns those two
 * into the view. Both are kept in a Y-up frame, so y and z trade places wherever world coordinates
 * come in or go out. GetInstance makes the single instance, loads the stored views and picks a
 * starting view; the destructor can write the views back. A stored view must pass IsUsable before
 * it replaces the current one.
 */
#include "Engine/CControlledCamera.h"

#include "Engine/CMouseDevice.h"
#include "Engine/CObjectInformationList.h"
#include "Engine/GeomObject.h"
#include "Engine/Log.h"
#include "Engine/ProcessObjectOrder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

CControlledCamera* g_ControlledCamera = nullptr;

// Registered before the entry point: whichever camera is the singleton at exit, made by GetInstance or only handed
// to SetInstance, is deleted and so writes its states.
ProcessExitCleanup g_ControlledCameraCleanup TARNWICK_PROCESS_OBJECT(17)([]() {
    CControlledCamera::SetInstance(nullptr);
});

namespace
{
const float kNormalizeEpsilon = 1.1920929e-7f;
// Mouse look never comes closer than this to straight up or down.
const float kMinPolarAngle = 0.01f;
// About pi less 0.01, the same margin at the lower end.
const float kMaxPolarAngle = 3.1315928f;
// 500 counts turn the view by one radian, about 3142 by a full circle.
const float kRadiansPerCount = 0.002f;
// Movement is a fixed distance for each timer step and is not scaled by elapsed time, so a change
// here also changes the flying speed.
const UINT kInputPeriodMs = 20;

CControlledCamera::Input s_SystemInput;

// A vector too short to divide by comes back unchanged instead of as infinities or not-a-number
// values.
D3DXVECTOR3 Normalized(const D3DXVECTOR3& v)
{
    const float length = D3DXVec3Length(&v);
    return length > kNormalizeEpsilon ? v / length : v;
}

// Turns a direction; the translation part of the matrix is ignored.
D3DXVECTOR3 Transformed(const D3DXVECTOR3& v, const D3DXMATRIX& m)
{
    D3DXVECTOR3 out;
    D3DXVec3TransformNormal(&out, &v, &m);
    return out;
}

// The camera's frame is Y-up, the world Z-up: a quarter turn back about x with its third column negated, exactly.
D3DXMATRIX ExchangeYZ()
{
    // Sends (1, 2, 3) to (1, 3, 2). Applying it twice gives the start again, so it serves in both
    // directions.
    return D3DXMATRIX(1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f);
}

bool Finite(const float* values, size_t count)
{
    for (size_t i = 0; i < count; ++i)
    {
        if (!std::isfinite(values[i]))
            return false;
    }
    return true;
}
} // namespace

// Passed on whole, because callers need the down bit as well as the toggle bit.
SHORT CControlledCamera::Input::GetKeyState(int key)
{
    return ::GetKeyState(key);
}

bool CControlledCamera::Input::GetCursorPos(POINT* point)
{
    return ::GetCursorPos(point) != FALSE;
}

void CControlledCamera::Input::SetCursorPos(int x, int y)
{
    ::SetCursorPos(x, y);
}

bool CControlledCamera::Input::GetInputRect(HWND window, RECT* rect)
{
    if (window)
        return ::GetWindowRect(window, rect) != FALSE;
    // The player gives no window: the whole desktop counts.
    rect->left = GetSystemMetrics(SM_XVIRTUALSCREEN);
    rect->top = GetSystemMetrics(SM_YVIRTUALSCREEN);
    rect->right = rect->left + GetSystemMetrics(SM_CXVIRTUALSCREEN);
    rect->bottom = rect->top + GetSystemMetrics(SM_CYVIRTUALSCREEN);
    return true;
}

// Without a mouse device the totals stay as the caller set them. ProcessInput passes in the last
// known totals, so it then sees no movement.
void CControlledCamera::Input::PollMouse(std::int32_t totals[3])
{
    CMouseDevice* mouse = GetMouseDevice();
    if (!mouse)
        return;
    const std::int32_t* polled = mouse->Poll();
    totals[0] = polled[0];
    totals[1] = polled[1];
    totals[2] = polled[2];
}

void CControlledCamera::Input::ShowCursor(bool show)
{
    ::ShowCursor(show ? TRUE : FALSE);
}

// The field of view is 60 degrees in radians. Clearing the states marks all ten views as not
// stored.
CControlledCamera::CControlledCamera() : Camera("ControlledCamera"), m_pInput(&s_SystemInput)
{
    D3DXMatrixIdentity(&m_Orientation);
    std::memset(m_States, 0, sizeof(m_States));
    m_Fov = 1.0471976f;
    m_NearPlane = 2.0f;
    m_FarPlane = 70000.0f;
    UpdateProjection();
}

CControlledCamera::~CControlledCamera()
{
    if (m_bSaveOnExit)
        SaveStates(kStatesFileName);
    // SetInstance has already installed the successor when it deletes the old camera, and that
    // pointer must not be cleared.
    if (g_ControlledCamera == this)
        g_ControlledCamera = nullptr;
}

void CControlledCamera::SetInput(Input* input)
{
    m_pInput = input ? input : &s_SystemInput;
}

CControlledCamera* CControlledCamera::GetExistingInstance()
{
    return g_ControlledCamera;
}

// Takes ownership: the camera must come from new, and the one before it is deleted. Handing in the
// current camera again changes nothing.
void CControlledCamera::SetInstance(CControlledCamera* camera)
{
    CControlledCamera* previous = g_ControlledCamera;
    g_ControlledCamera = camera;
    if (previous && previous != camera)
        delete previous;
}

// The start camera matters just on the call that creates the instance. The views have to be loaded
// before StartFrom, which looks for view 1 among them.
CControlledCamera* CControlledCamera::GetInstance(Camera* startCamera)
{
    if (g_ControlledCamera)
        return g_ControlledCamera;
    CControlledCamera* camera = new CControlledCamera();
    g_ControlledCamera = camera;
    camera->LoadStates(kStatesFileName);
    camera->StartFrom(startCamera);
    StartInputTimer();
    return camera;
}

void CControlledCamera::StartInputTimer()
{
    // A singleton made again after SetInstance uses the running timer.
    static UINT_PTR timer = 0;
    // A timer without a window runs its callback from the message loop of the thread that set it,
    // so that thread has to dispatch messages.
    if (!timer)
        timer = SetTimer(nullptr, 0, kInputPeriodMs, ControlledCameraTimerProc);
}

// Chooses the first view in order of preference: stored view 1, then the given camera, then
// default clipping planes alone.
void CControlledCamera::StartFrom(Camera* start)
{
    const CameraState& stored = m_States[1];
    if (stored.stored && !IsUsable(stored))
        LogPrintf(&g_MainLog, "Error: stored camera view 1 holds numbers the view cannot use, ignored\n");
    if (stored.stored && IsUsable(stored))
    {
        std::memcpy(&m_Orientation, stored.orientation, sizeof(stored.orientation));
        UpdateViewMatrix();
        m_Position = D3DXVECTOR3(stored.position[0], stored.position[1], stored.position[2]);
        if (stored.fov > 0.0f)
            SetFov(stored.fov);
        // Speed follows the size of the scene: a far plane of 70000 gives 175 units for each input
        // step.
        const float speed = m_FarPlane * 0.0025f;
        m_MoveSpeeds[0] = m_MoveSpeeds[1] = m_MoveSpeeds[2] = speed;
        return;
    }
    if (start)
    {
        start->UpdateViewMatrix();
        const D3DXMATRIX p = start->GetProjectionMatrix();
        const D3DXMATRIX& w = start->GetWorldMatrix();
        m_ProjectionMatrix = p;
        // World y and z trade places to enter the Y-up frame.
        m_Position = D3DXVECTOR3(w._41, w._43, w._42);
        float a;
        float b;
        // Reads two rotation angles out of the matrix. When _13 reaches 1 or -1 both turns act
        // about the same axis and just their combination can be known, so one angle takes it all
        // and the other is 0.
        if (w._13 > -1.0f && w._13 < 1.0f)
        {
            a = std::atan2(-w._23, w._33);
            b = std::atan2(-w._12, w._11);
        }
        else if (w._13 <= -1.0f)
        {
            a = -std::atan2(w._21, w._22);
            b = 0.0f;
        }
        else
        {
            a = std::atan2(w._21, w._22);
            b = 0.0f;
        }
        UpdateViewMatrix();
        m_Angles[0] = a + D3DX_PI / 2.0f;
        m_Angles[1] = b;
        // Undoes the third column of a left-handed perspective matrix. For near 1 and far 3, _33
        // is 1.5 and _43 is -1.5: near is 1.5 / 1.5 = 1 and far is 1.5 * 1 / 0.5 = 3.
        const float nearPlane = -p._43 / p._33;
        const float farPlane = p._33 * nearPlane / (p._33 - 1.0f);
        // A projection without finite planes keeps ours.
        if (std::isfinite(nearPlane) && std::isfinite(farPlane) && farPlane > 0.0f)
        {
            m_NearPlane = nearPlane;
            m_FarPlane = farPlane;
        }
        const float speed = m_FarPlane * 0.005f;
        m_MoveSpeeds[0] = m_MoveSpeeds[1] = m_MoveSpeeds[2] = speed;
        return;
    }
    SetNearPlane(100.0f);
    SetFarPlane(260000.0f);
}

// The swapped position is returned by reference to a member that the next call overwrites, so copy
// it if it has to last.
const D3DXVECTOR3& CControlledCamera::GetPosition()
{
    if (m_bExchangeYZ)
        return m_Position;
    m_WorldPosition = D3DXVECTOR3(m_Position.x, m_Position.z, m_Position.y);
    return m_WorldPosition;
}

void CControlledCamera::Apply(IDirect3DDevice9* device)
{
    Camera::Apply(device);
}

void CControlledCamera::SetLocalPosition(const D3DXVECTOR3& position)
{
    m_Position = position;
}

// Builds the camera's place in the world, applied from left to right as orientation, translation
// and axis swap, and inverts it. Input changes show up in the view after the next call of this
// method.
void CControlledCamera::UpdateViewMatrix()
{
    UpdateFovTransition();
    D3DXMATRIX translation;
    D3DXMatrixTranslation(&translation, m_Position.x, m_Position.y, m_Position.z);
    const D3DXMATRIX camera = m_Orientation * translation * ExchangeYZ();
    // An orientation that cannot be inverted gives an identity view rather than leaving the matrix
    // half made.
    if (!D3DXMatrixInverse(&m_ViewMatrix, nullptr, &camera))
        D3DXMatrixIdentity(&m_ViewMatrix);
    if (m_bReflection)
        m_ViewMatrix = m_ReflectionMatrix * m_ViewMatrix * m_FlipMatrix;
    // The columns of a view matrix are the camera's axes in world space. They are read after the
    // reflection so that they match the mirrored view.
    m_Up = D3DXVECTOR3(m_ViewMatrix._12, m_ViewMatrix._22, m_ViewMatrix._32);
    m_Right = D3DXVECTOR3(m_ViewMatrix._11, m_ViewMatrix._21, m_ViewMatrix._31);
    D3DXMatrixTranslation(&m_WorldMatrix, m_Position.x, m_Position.z, m_Position.y);
}

// A held key sets the top bit. The toggle state sits in the lowest bit, outside the mask, so an
// active Caps Lock does not count as held.
bool CControlledCamera::IsDown(int key)
{
    return (m_pInput->GetKeyState(key) & 0xF000) != 0;
}

// Performs one input step. Turning comes first, so the moves after it already follow the new
// direction.
void CControlledCamera::ProcessInput()
{
    POINT cursor = {0, 0};
    RECT rect = {0, 0, 0, 0};
    const bool haveCursor = m_pInput->GetCursorPos(&cursor);
    const bool haveRect = m_pInput->GetInputRect(m_hWindow, &rect);
    if (!haveCursor || !haveRect || cursor.x < rect.left || cursor.x > rect.right || cursor.y < rect.top ||
        cursor.y > rect.bottom)
    {
        // Motion outside the window is dropped, not saved up for the way back in.
        m_pInput->PollMouse(m_LastMouse);
        return;
    }

    float speed = m_MoveSpeeds[0];
    // The low bit is the toggle state: while Caps Lock is on, movement runs at a fifth of the
    // speed.
    if (m_pInput->GetKeyState(VK_CAPITAL) & 1)
        speed *= 0.2f;
    const bool left = IsDown(m_bLetterKeys ? 'A' : VK_LEFT);
    const bool right = IsDown(m_bLetterKeys ? 'D' : VK_RIGHT);
    const bool forward = IsDown(m_bLetterKeys ? 'W' : VK_UP);
    const bool back = IsDown(m_bLetterKeys ? 'S' : VK_DOWN);
    const bool up = IsDown(m_bLetterKeys ? 'R' : VK_END);
    const bool down = IsDown(m_bLetterKeys ? 'F' : VK_INSERT);

    // Starts from the last totals so that a poll that writes nothing yields differences of zero.
    std::int32_t totals[3] = {m_LastMouse[0], m_LastMouse[1], m_LastMouse[2]};
    m_pInput->PollMouse(totals);
    const float dx = static_cast<float>(totals[0] - m_LastMouse[0]);
    const float dy = static_cast<float>(totals[1] - m_LastMouse[1]);
    const float dz = static_cast<float>(totals[2] - m_LastMouse[2]);
    std::memcpy(m_LastMouse, totals, sizeof(m_LastMouse));

    // Comes after the totals are stored, so motion made while frozen is lost rather than applied
    // on release.
    if (m_bInputFrozen)
        return;

    const bool leftButton = IsDown(VK_LBUTTON);
    const bool middleButton = IsDown(VK_MBUTTON);
    const bool rightButton = IsDown(VK_RBUTTON);
    if (leftButton || middleButton)
    {
        const D3DXVECTOR3 f = Normalized(Transformed(D3DXVECTOR3(0.0f, 0.0f, 1.0f), m_Orientation));
        const float yaw = dx * kRadiansPerCount;
        float pitch = dy * kRadiansPerCount;
        // The angle from straight up: a level view has 1.5708, and a dy of 100 adds 0.2 and tilts
        // it down. The clamp is needed because rounding can push f.y just past 1, where acos has
        // no answer.
        const float polar = std::acos(std::max(-1.0f, std::min(1.0f, f.y))) + pitch;
        // Only the tilt is dropped at the limit; turning sideways goes on.
        if (polar < kMinPolarAngle || polar > kMaxPolarAngle)
            pitch = 0.0f;
        // Level and at right angles to the view, so tilting about it adds no roll.
        const D3DXVECTOR3 axis = Normalized(D3DXVECTOR3(f.z, 0.0f, -f.x));
        D3DXMATRIX pitchRotation;
        D3DXMatrixRotationAxis(&pitchRotation, &axis, pitch);
        D3DXMATRIX yawRotation;
        D3DXMatrixRotationY(&yawRotation, yaw);
        const D3DXMATRIX r = pitchRotation * yawRotation;
        // Multiplied on the right, the turn acts in the fixed Y-up frame and not about the
        // camera's own axes.
        m_Orientation = m_Orientation * r;
        if (middleButton)
        {
            // The middle button orbits the selected object, or the world origin if nothing is
            // selected.
            D3DXVECTOR3 centre(0.0f, 0.0f, 0.0f);
            GeomObject* selected = CObjectInformationList::GetInstance()->GetSelected();
            if (selected)
            {
                const D3DXVECTOR3& p = selected->GetPosition();
                centre = D3DXVECTOR3(p.x, p.z, p.y);
            }
            // The offset from the centre gets the same turn as the view, so the centre keeps its
            // place in the picture.
            m_Position = Transformed(m_Position - centre, r) + centre;
        }
        if (!m_bCursorCaptured)
        {
            m_CapturedCursor = cursor;
            m_bCursorCaptured = true;
        }
        // The cursor is put back at every step, so a long turn cannot carry it out of the window.
        // The turn itself comes from the mouse totals and is not affected.
        m_pInput->SetCursorPos(m_CapturedCursor.x, m_CapturedCursor.y);
    }
    else if (m_bCursorCaptured)
    {
        m_bCursorCaptured = false;
        m_pInput->SetCursorPos(m_CapturedCursor.x, m_CapturedCursor.y);
    }

    if (rightButton)
    {
        const D3DXVECTOR3 f = Transformed(D3DXVECTOR3(0.0f, 0.0f, 1.0f), m_Orientation);
        const D3DXVECTOR3 r = Normalized(D3DXVECTOR3(f.z, 0.0f, -f.x));
        D3DXVECTOR3 u;
        // This cross product points down: for f = (0, 0, 1), r is (1, 0, 0) and u is (0, -1, 0). A
        // positive dy therefore moves the camera down.
        D3DXVec3Cross(&u, &r, &f);
        u = Normalized(u);
        m_Position += r * speed * dx * 0.3f + u * speed * dy * 0.3f;
    }
    if (left || right)
    {
        const D3DXVECTOR3 f = Transformed(D3DXVECTOR3(0.0f, 0.0f, 1.0f), m_Orientation);
        const D3DXVECTOR3 r = Normalized(D3DXVECTOR3(f.z, 0.0f, -f.x));
        // Left wins if both keys are held.
        m_Position += r * speed * (left ? -1.0f : 1.0f);
    }
    if (forward || back || dz != 0.0f)
    {
        const D3DXVECTOR3 f = Normalized(Transformed(D3DXVECTOR3(0.0f, 0.0f, 1.0f), m_Orientation));
        // The third mouse total takes precedence over the keys. A dz of 120 moves by 120 * 0.05 =
        // 6 times the speed.
        if (dz != 0.0f)
            m_Position += f * speed * dz * 0.05f;
        else
            m_Position += f * speed * (forward ? 1.0f : -1.0f);
    }
    // y is the height in this frame. With both keys held the two steps cancel out.
    if (up)
        m_Position.y += speed;
    if (down)
        m_Position.y -= speed;

    // A digit alone recalls a view, with Shift it clears it, and with Control it stores it;
    // Control is tested first, so it wins over Shift. A held key acts again at every step. Changes
    // stay in memory until SaveStates.
    for (int n = 0; n < kStateCount; ++n)
    {
        if (!IsDown('0' + n))
            continue;
        if (IsDown(VK_CONTROL))
            SaveState(n);
        else if (IsDown(VK_SHIFT))
            m_States[n].stored = 0;
        else
            LoadState(n);
    }
}

// Tells whether this camera uses a key. The arrow keys, End and Insert count even in letter mode,
// the letters in letter mode alone.
bool CControlledCamera::IsControlKey(int key)
{
    switch (key)
    {
    case VK_LBUTTON:
    case VK_CONTROL:
    case VK_CAPITAL:
    case 255:
    case VK_RBUTTON:
    case VK_MBUTTON:
    case VK_SHIFT:
    case VK_END:
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN:
    case VK_INSERT:
        return true;
    case 'A':
    case 'D':
    case 'F':
    case 'R':
    case 'S':
    case 'W':
        return m_bLetterKeys;
    default:
        return key >= '0' && key <= '9';
    }
}

// Tries the values out by putting them into the members UpdateProjection works with. All four
// members, the matrix included, must be restored on the way out, or a mere check would change the
// picture.
bool CControlledCamera::IsProjectionUsable(float fov, float nearPlane, float farPlane)
{
    // A perspective needs a field of view above 0 and below a half turn.
    if (!m_bOrthographic && !(fov > 0.0f && fov < D3DX_PI))
        return false;
    const float savedFov = m_Fov;
    const float savedNear = m_NearPlane;
    const float savedFar = m_FarPlane;
    const D3DXMATRIX savedProjection = m_ProjectionMatrix;
    m_Fov = fov;
    m_NearPlane = nearPlane;
    m_FarPlane = farPlane;
    UpdateProjection();
    const bool usable = Finite(&m_ProjectionMatrix._11, 16);
    m_Fov = savedFov;
    m_NearPlane = savedNear;
    m_FarPlane = savedFar;
    m_ProjectionMatrix = savedProjection;
    return usable;
}

// Decides whether a stored view can be shown, before anything of the current view is touched. It
// needs finite numbers, an orientation with an inverse and, if it carries a field of view, a valid
// projection.
bool CControlledCamera::IsUsable(const CameraState& state)
{
    if (!Finite(state.position, 3) || !Finite(state.orientation, 16) || !std::isfinite(state.fov))
        return false;
    // The view as UpdateViewMatrix makes it: an orientation that cannot be inverted, or one so large that the
    // inverse overflows, gives no view.
    D3DXMATRIX orientation;
    std::memcpy(&orientation, state.orientation, sizeof(state.orientation));
    D3DXMATRIX translation;
    D3DXMatrixTranslation(&translation, state.position[0], state.position[1], state.position[2]);
    const D3DXMATRIX camera = orientation * translation * ExchangeYZ();
    D3DXMATRIX view;
    float determinant = 0.0f;
    // The determinant is tested as well as the result, so a matrix of zeros is refused by its
    // determinant of 0.
    if (!D3DXMatrixInverse(&view, &determinant, &camera) || !std::isfinite(determinant) || determinant == 0.0f ||
        !Finite(&view._11, 16))
        return false;
    // A field of view of 0 or less is not taken; one that is taken must leave a projection.
    if (state.fov > 0.0f && !IsProjectionUsable(state.fov, m_NearPlane, m_FarPlane))
        return false;
    return true;
}

// An index out of range, an empty slot or an unusable view leaves the camera as it is. The view
// matrix follows with the next UpdateViewMatrix.
void CControlledCamera::LoadState(int index)
{
    if (index < 0 || index >= kStateCount)
        return;
    const CameraState& state = m_States[index];
    if (!state.stored)
        return;
    if (!IsUsable(state))
    {
        LogPrintf(&g_MainLog, "Error: stored camera view %d holds numbers the view cannot use, ignored\n", index);
        return;
    }
    std::memcpy(&m_Orientation, state.orientation, sizeof(state.orientation));
    m_Position = D3DXVECTOR3(state.position[0], state.position[1], state.position[2]);
    if (state.fov > 0.0f)
        SetFov(state.fov);
}

void CControlledCamera::SaveState(int index)
{
    if (index < 0 || index >= kStateCount)
        return;
    CameraState& state = m_States[index];
    std::memcpy(state.orientation, &m_Orientation, sizeof(state.orientation));
    state.position[0] = m_Position.x;
    state.position[1] = m_Position.y;
    state.position[2] = m_Position.z;
    state.nearPlane = m_NearPlane;
    state.farPlane = m_FarPlane;
    state.fov = m_Fov;
    state.stored = 1;
}

// Writes the array as raw memory, so the file depends on the layout of CameraState: a change to
// that struct makes existing files unreadable. An existing file is emptied on opening.
bool CControlledCamera::SaveStates(const std::string& fileName)
{
    FILE* file = std::fopen(fileName.c_str(), "wb");
    if (!file)
    {
        LogPrintf(&g_MainLog, "FAILED to open %s for writing, stored camera views are lost\n", fileName.c_str());
        return false;
    }
    const size_t written = std::fwrite(m_States, sizeof(CameraState), kStateCount, file);
    // Buffered data may reach the disk only on closing, so a full disk can show up here first.
    const bool closed = std::fclose(file) == 0;
    if (written != static_cast<size_t>(kStateCount) || !closed)
    {
        LogPrintf(&g_MainLog, "FAILED to write %s, stored camera views are lost\n", fileName.c_str());
        return false;
    }
    return true;
}

// Returns false only if the file cannot be opened; an empty file counts as loaded. Slots beyond
// the records read keep their contents.
bool CControlledCamera::LoadStates(const std::string& fileName)
{
    FILE* file = std::fopen(fileName.c_str(), "rb");
    if (!file)
        return false;
    // Whole records only, at most ten: a short file fills what it covers, a longer one is read no further.
    CameraState records[kStateCount];
    std::memset(records, 0, sizeof(records));
    const size_t count = std::fread(records, sizeof(CameraState), kStateCount, file);
    std::fclose(file);
    for (size_t i = 0; i < count; ++i)
        m_States[i] = records[i];
    return true;
}

void CControlledCamera::SetAngles(float a, float b)
{
    UpdateViewMatrix();
    m_Angles[0] = a;
    m_Angles[1] = b;
}

void CControlledCamera::SetOrientation(const D3DXMATRIX& orientation)
{
    m_Orientation = orientation;
    UpdateViewMatrix();
}

void CControlledCamera::SetSpeeds(float move1, float move2, float move3, float rotate1, float rotate2, float rotate3)
{
    m_MoveSpeeds[0] = move1;
    m_MoveSpeeds[1] = move2;
    m_MoveSpeeds[2] = move3;
    m_RotateSpeeds[0] = rotate1;
    m_RotateSpeeds[1] = rotate2;
    m_RotateSpeeds[2] = rotate3;
}

// Forgets a cursor capture in progress, so the cursor is not moved back to its old place
// afterwards.
void CControlledCamera::SetInputFrozen(bool frozen)
{
    m_bInputFrozen = frozen;
    m_bCursorCaptured = false;
}

void CALLBACK ControlledCameraTimerProc(HWND, UINT, UINT_PTR, DWORD)
{
    // The timer keeps running after the instance is deleted, so there may be no camera here.
    if (g_ControlledCamera)
        g_ControlledCamera->ProcessInput();
}
