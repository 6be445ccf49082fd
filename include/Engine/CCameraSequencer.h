#pragma once
// The camera tour: the camera rests at a viewpoint for a random time, then glides to the next while its look-at
// point glides to that viewpoint's target, for ever. Viewpoint pairs named as forbidden never follow each other.
#include "Engine/CameraInterpolator.h"
#include "Engine/CameraPicker.h"

#include <string>
#include <utility>
#include <vector>

class Camera;
class TuningControl;

class CCameraSequencer
{
  public:
    CCameraSequencer();

    void SetCamera(Camera* camera) { m_pCamera = camera; }
    Camera* GetCamera() const { return m_pCamera; }
    void AddCamera(Object* camera, Object* target);
    void AddExcludedPair(const std::string& a, const std::string& b);
    void AddStartGroup(int group) { m_StartGroups.push_back(group); }
    void SetInterpolationBySpeed() { m_InterpolationMode = 1; }
    void SetTest(bool on, int fromGroup, int fromCamera, int toGroup, int toCamera);
    // Reads the "Camera" tuning values; the tour's state stays, a new travel time applies from the next move.
    void Init(TuningControl* tuning);
    // One step of the tour; dt in seconds.
    void Update(float dt);

    const CameraViewpoint& GetCurrentViewpoint() const { return m_Current; }
    const CameraViewpoint& GetNextViewpoint() const { return m_Next; }
    float GetWait() const { return m_Wait; }
    float GetWaitMin() const { return m_WaitMin; }
    float GetWaitMax() const { return m_WaitMax; }
    float GetTravelTime() const { return m_TravelTime; }
    float GetTravelSpeed() const { return m_TravelSpeed; }
    bool IsTravelling() const { return !m_EyeInterpolator.IsAtEnd() || !m_TargetInterpolator.IsAtEnd(); }
    const CameraPicker& GetPicker() const { return m_Picker; }
    bool IsForbidden(Object* candidate, Object* current) const;

  private:
    CameraViewpoint ChooseFirst();
    CameraViewpoint ChooseNext(const CameraViewpoint& current);
    void StartTransition();
    void DrawWait();
    // The last registered viewpoint whose camera bears the name, or the null pair.
    CameraViewpoint FindViewpoint(int group, int number) const;

    Camera* m_pCamera = nullptr;
    CameraPicker m_Picker;
    CameraViewpoint m_Current = CameraViewpoint(nullptr, nullptr);
    CameraViewpoint m_Next = CameraViewpoint(nullptr, nullptr);
    CameraInterpolator m_EyeInterpolator;
    CameraInterpolator m_TargetInterpolator;
    float m_Wait = 0.0f;
    float m_WaitMin = 5.0f;
    float m_WaitMax = 10.0f;
    std::vector<std::pair<std::string, std::string>> m_ForbiddenPairs;
    std::vector<int> m_StartGroups;
    int m_InterpolationMode = 0;
    float m_TravelTime = 15.0f;
    float m_TravelSpeed = 10.0f;
    bool m_bTestOn = false;
    int m_TestFromGroup = 0;
    int m_TestFromCamera = 0;
    int m_TestToGroup = 0;
    int m_TestToCamera = 0;
    bool m_bOutputNames = false;
};
