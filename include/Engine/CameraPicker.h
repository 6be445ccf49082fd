#pragma once
// The viewpoints of the camera tour and how often each was chosen: a choice falls at random among the least used,
// never on the one chosen last while another exists.
#include <cstddef>
#include <utility>
#include <vector>

class Object;

// A camera object marking the eye and an object marking the look-at point.
typedef std::pair<Object*, Object*> CameraViewpoint;

class CameraPicker
{
  public:
    void Add(const CameraViewpoint& viewpoint);
    // The null pair when nothing is registered.
    CameraViewpoint Pick();
    size_t GetCount() const { return m_Viewpoints.size(); }
    const CameraViewpoint& GetViewpoint(size_t index) const { return m_Viewpoints[index]; }
    int GetUseCount(size_t index) const { return m_UseCounts[index]; }
    int GetLastPick() const { return m_LastPick; }

  private:
    std::vector<CameraViewpoint> m_Viewpoints;
    std::vector<int> m_UseCounts;
    int m_LastPick = -1;
    std::vector<int> m_Exclusions;
};
