#pragma once
// A free-flying camera for looking around the scene by hand: keys and mouse move it fifty times a second, and ten
// views can be stored under the digit keys and kept across runs in "ControlledCameraStates.bin". One process-wide
// instance, driven by a 20 ms timer on the main thread.
#include "Engine/Camera.h"

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

// One stored view, as the states file holds it: ten of these, 128 bytes each, little-endian, no header.
struct CameraState
{
    float position[3];     // camera frame, y up
    float centre[3];       // orbiting camera only
    float axis[3];         // orbiting camera only
    float orientation[16]; // rows in order
    std::int32_t reserved[2];
    std::uint8_t stored; // 1 when the record holds a view
    std::uint8_t padding[3];
    float farPlane;
    float nearPlane;
    float fov;
    float roll; // orbiting camera only
};
static_assert(sizeof(CameraState) == 128, "the states file holds 128-byte records");

class CControlledCamera : public Camera
{
  public:
    static constexpr int kStateCount = 10;
    static constexpr const char* kStatesFileName = "ControlledCameraStates.bin";

    // What the input step reads and moves in the system; tests give their own.
    class Input
    {
      public:
        virtual ~Input() = default;
        virtual SHORT GetKeyState(int key);
        virtual bool GetCursorPos(POINT* point);
        virtual void SetCursorPos(int x, int y);
        // The rectangle the cursor must be in for input to count: the window's, or the whole desktop without one.
        virtual bool GetInputRect(HWND window, RECT* rect);
        // Running totals of mouse x, y and wheel; they stay when the mouse cannot be read.
        virtual void PollMouse(std::int32_t totals[3]);
        virtual void ShowCursor(bool show);
    };

    CControlledCamera();
    // With the save-on-exit flag the states file is written here.
    ~CControlledCamera() override;

    // The singleton, created on the first call from the given camera (or from stored view 1); later calls return
    // it as it is.
    static CControlledCamera* GetInstance(Camera* startCamera);
    // Makes the given camera the singleton and deletes the previous one.
    static void SetInstance(CControlledCamera* camera);
    static CControlledCamera* GetExistingInstance();

    const D3DXVECTOR3& GetPosition() override;
    // The camera's own steps: the view comes from this camera's UpdateViewMatrix through the slot.
    void Apply(IDirect3DDevice9* device) override;
    void SetLocalPosition(const D3DXVECTOR3& position) override;
    void UpdateViewMatrix() override;
    virtual void ProcessInput();
    virtual bool IsControlKey(int key);
    virtual std::pair<float, float> GetAngles() { return {m_Angles[0], m_Angles[1]}; }

    void LoadState(int index);
    void SaveState(int index);
    bool SaveStates(const std::string& fileName);
    bool LoadStates(const std::string& fileName);
    const CameraState& GetState(int index) const { return m_States[index]; }

    void SetAngles(float a, float b);
    void SetOrientation(const D3DXMATRIX& orientation);
    const D3DXMATRIX& GetOrientation() const { return m_Orientation; }
    // The position in the camera's own, Y-up frame.
    const D3DXVECTOR3& GetLocalFramePosition() const { return m_Position; }
    void SetSpeeds(float move1, float move2, float move3, float rotate1, float rotate2, float rotate3);
    float GetMoveSpeed() const { return m_MoveSpeeds[0]; }
    void SetInputFrozen(bool frozen);
    void SetWindow(HWND window) { m_hWindow = window; }
    void SetLetterKeys(bool letters) { m_bLetterKeys = letters; }
    void SetSaveOnExit(bool save) { m_bSaveOnExit = save; }
    // The camera does not own the input; null restores the system's.
    void SetInput(Input* input);

  protected:
    // The 20 ms input timer; one for the process, whichever camera is the singleton.
    static void StartInputTimer();
    // The first start view: stored view 1, else the given camera, else wide planes.
    void StartFrom(Camera* startCamera);
    bool IsDown(int key);
    // A stored record whose numbers could break the view is treated as empty: every number finite, and the view
    // and projection it would give finite too.
    bool IsUsable(const CameraState& state);
    // Whether a perspective with this field of view (above 0, below a half turn) and these planes comes out finite,
    // computed as the camera computes its own; the camera's projection is left as it was.
    bool IsProjectionUsable(float fov, float nearPlane, float farPlane);

    bool m_bSaveOnExit = true;
    D3DXVECTOR3 m_Position = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    alignas(16) D3DXMATRIX m_Orientation;
    float m_Angles[2] = {0.0f, 0.0f};
    float m_MoveSpeeds[3] = {40.0f, 40.0f, 40.0f};
    float m_RotateSpeeds[3] = {9.9999997e-05f, 9.9999997e-05f, 9.9999997e-05f};
    CameraState m_States[kStateCount];
    bool m_bLetterKeys = false;
    std::int32_t m_LastMouse[3] = {0, 0, 0};
    bool m_bInputFrozen = false;
    HWND m_hWindow = nullptr;
    Input* m_pInput;
    D3DXVECTOR3 m_WorldPosition = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
};

// The timer callback of the singleton's input step.
void CALLBACK ControlledCameraTimerProc(HWND window, UINT message, UINT_PTR id, DWORD time);
extern CControlledCamera* g_ControlledCamera;
