/*
 * Flies a camera from viewpoint to viewpoint, each a pair of a camera object and a target object.
 * Update drives it: it counts down a wait, then advances one interpolator for the eye and one for
 * the target, and once both have arrived it picks the next viewpoint, loads the interpolators and
 * draws a new wait. The wait therefore comes before the travel it belongs to. Test mode replaces
 * the picked ends with two viewpoints named by group and number.
 */
#include "Engine/CCameraSequencer.h"

#include "Engine/Camera.h"
#include "Engine/FloatToInt.h"
#include "Engine/Object.h"
#include "Engine/TuningControl.h"
#include "Engine/TuningLeaf.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
// A viewpoint's camera name counts on this many characters, the length of "Camera01_01", so "Camera03_02b" is
// "Camera03_02"; a shorter name counts whole.
const size_t kViewpointNameLength = 11;

std::string ViewpointKey(const std::string& name)
{
    return name.substr(0, kViewpointNameLength);
}

// A missing or not-a-number value falls back to the floor as well.
float AtLeast(float value, float floor)
{
    return value >= floor ? value : floor;
}

// The default is used both when the lookup creates or finds nothing and when it returns null.
float ReadFloat(TuningControl* tuning, const std::string& path, float defaultValue)
{
    const float* value = tuning->GetFloat(path, defaultValue);
    return value ? *value : defaultValue;
}

// A missing leaf counts as 0, which leaves test mode off.
float ReadLeaf(TuningControl* tuning, const std::string& path)
{
    TuningControl::CLeaf* leaf = tuning->GetLeaf(path);
    const float* value = leaf ? leaf->RequestFirstValue() : nullptr;
    return value ? *value : 0.0f;
}

// Pads both numbers to two digits: group 3, number 2 gives "Camera03_02".
std::string ViewpointName(int group, int number)
{
    char name[32];
    std::snprintf(name, sizeof(name), "Camera%02i_%02i", group, number);
    return name;
}
} // namespace

CCameraSequencer::CCameraSequencer() = default;

void CCameraSequencer::AddCamera(Object* camera, Object* target)
{
    m_Picker.Add(CameraViewpoint(camera, target));
}

void CCameraSequencer::AddExcludedPair(const std::string& a, const std::string& b)
{
    // Kept as given: only the cameras' names are cut when the pairs are compared.
    m_ForbiddenPairs.emplace_back(a, b);
}

// Init writes the same members from the tuning data, so a test set by hand must come after it to
// last.
void CCameraSequencer::SetTest(bool on, int fromGroup, int fromCamera, int toGroup, int toCamera)
{
    m_bTestOn = on;
    m_TestFromGroup = fromGroup;
    m_TestFromCamera = fromCamera;
    m_TestToGroup = toGroup;
    m_TestToCamera = toCamera;
}

// Reads just the travel setting of the current interpolation mode, so the mode has to be chosen
// before this call. Without tuning data the members stay as they are.
void CCameraSequencer::Init(TuningControl* tuning)
{
    if (!tuning)
        return;
    if (m_InterpolationMode == 0)
        m_TravelTime = AtLeast(ReadFloat(tuning, "Camera.InterpolationTime", 15.0f), 1.0f);
    // The floor of 1 also keeps StartTransition from dividing by zero.
    if (m_InterpolationMode == 1)
        m_TravelSpeed = AtLeast(ReadFloat(tuning, "Camera.InterpolationSpeed", 10.0f), 1.0f);
    // Both floors are above zero, so a wait drawn from these limits is a real pause.
    m_WaitMin = AtLeast(ReadFloat(tuning, "Camera.WaitInPositionMin", 5.0f), 0.1f);
    m_WaitMax = AtLeast(ReadFloat(tuning, "Camera.WaitInPositionMax", 10.0f), 0.2f);
    m_TestFromGroup = FloatToInt(ReadLeaf(tuning, "Camera.Test.From_Group"));
    m_TestFromCamera = FloatToInt(ReadLeaf(tuning, "Camera.Test.From_Camera"));
    m_TestToGroup = FloatToInt(ReadLeaf(tuning, "Camera.Test.To_Group"));
    m_TestToCamera = FloatToInt(ReadLeaf(tuning, "Camera.Test.To_Camera"));
    m_bTestOn = ReadLeaf(tuning, "Camera.Test.Enable") > 0.5f;
    m_bOutputNames = ReadFloat(tuning, "Camera.Test.OutpuCameraNames", 0.0f) > 0.5f;
}

// A pair works in both directions. The names in a pair are compared whole with the cut camera
// names, so they must already have the short form, such as "Camera03_02".
bool CCameraSequencer::IsForbidden(Object* candidate, Object* current) const
{
    if (!candidate || !current)
        return false;
    const std::string a = ViewpointKey(candidate->GetName());
    const std::string b = ViewpointKey(current->GetName());
    for (const auto& pair : m_ForbiddenPairs)
    {
        if ((pair.first == a && pair.second == b) || (pair.first == b && pair.second == a))
            return true;
    }
    return false;
}

// Makes as many tries as there are viewpoints to find one that is not forbidden after the current
// one. The last pick is taken unchecked, so a set in which every pair is forbidden still yields a
// viewpoint and cannot loop for ever.
CameraViewpoint CCameraSequencer::ChooseNext(const CameraViewpoint& current)
{
    for (size_t attempt = 0; attempt < m_Picker.GetCount(); ++attempt)
    {
        const CameraViewpoint picked = m_Picker.Pick();
        if (!IsForbidden(picked.first, current.first))
            return picked;
    }
    return m_Picker.Pick();
}

// Limits the start to the wanted groups by the beginning of the camera's name, "Camera03" for
// group 3. With no groups set, or none that match, any viewpoint the picker gives will do.
CameraViewpoint CCameraSequencer::ChooseFirst()
{
    if (m_StartGroups.empty())
        return m_Picker.Pick();
    std::vector<CameraViewpoint> candidates;
    for (size_t i = 0; i < m_Picker.GetCount(); ++i)
    {
        const CameraViewpoint& viewpoint = m_Picker.GetViewpoint(i);
        if (!viewpoint.first)
            continue;
        for (int group : m_StartGroups)
        {
            char prefix[32];
            std::snprintf(prefix, sizeof(prefix), "Camera%02i", group);
            if (viewpoint.first->GetName().compare(0, std::strlen(prefix), prefix) == 0)
            {
                candidates.push_back(viewpoint);
                // One match is enough; going on would add the viewpoint again for a repeated group
                // and raise its chance.
                break;
            }
        }
    }
    if (candidates.empty())
        return m_Picker.Pick();
    // Fisher-Yates on rand, so a seeded run starts where it started before.
    for (size_t i = candidates.size(); i > 1; --i)
        std::swap(candidates[i - 1], candidates[static_cast<size_t>(std::rand()) % i]);
    return candidates.front();
}

// Eye and target get the same duration, so they set off and arrive together. If any of the four
// objects is missing, the interpolators keep what they had.
void CCameraSequencer::StartTransition()
{
    if (!m_Current.first || !m_Current.second || !m_Next.first || !m_Next.second)
        return;
    const D3DXVECTOR3 eyeFrom = m_Current.first->GetPosition();
    const D3DXVECTOR3 eyeTo = m_Next.first->GetPosition();
    const D3DXVECTOR3 targetFrom = m_Current.second->GetPosition();
    const D3DXVECTOR3 targetTo = m_Next.second->GetPosition();
    float duration = m_TravelTime;
    if (m_InterpolationMode == 1)
    {
        const D3DXVECTOR3 eyeMove = eyeTo - eyeFrom;
        const D3DXVECTOR3 targetMove = targetTo - targetFrom;
        // The longer of the two moves sets the time: an eye move of 30 and a target move of 50 at
        // speed 10 take 5. The lower limit of 1 covers short moves and a move of zero length.
        const float distance = std::max(D3DXVec3Length(&eyeMove), D3DXVec3Length(&targetMove));
        duration = std::max(distance / m_TravelSpeed, 1.0f);
    }
    m_EyeInterpolator.SetDuration(duration);
    m_TargetInterpolator.SetDuration(duration);
    m_EyeInterpolator.SetBase(eyeFrom);
    m_EyeInterpolator.Snap();
    m_EyeInterpolator.SetDestination(eyeTo);
    m_EyeInterpolator.Start();
    m_TargetInterpolator.SetBase(targetFrom);
    m_TargetInterpolator.Snap();
    m_TargetInterpolator.SetDestination(targetTo);
    m_TargetInterpolator.Start();
}

void CCameraSequencer::DrawWait()
{
    // With limits 5 and 10, a rand of 0 gives 5 and one of 32767 gives 10.
    m_Wait = m_WaitMin + static_cast<float>(std::rand()) / 32767.0f * (m_WaitMax - m_WaitMin);
}

// Compares the full name, so "Camera03_02b" is not found as group 3, number 2. If several
// viewpoints share the name the last one wins; with no match both pointers are null.
CameraViewpoint CCameraSequencer::FindViewpoint(int group, int number) const
{
    const std::string name = ViewpointName(group, number);
    CameraViewpoint found(nullptr, nullptr);
    for (size_t i = 0; i < m_Picker.GetCount(); ++i)
    {
        const CameraViewpoint& viewpoint = m_Picker.GetViewpoint(i);
        if (viewpoint.first && viewpoint.first->GetName() == name)
            found = viewpoint;
    }
    return found;
}

void CCameraSequencer::Update(float dt)
{
    // Without a viewpoint there is nowhere to travel to.
    if (m_Picker.GetCount() == 0)
        return;
    if (m_Wait > 0.0f)
    {
        // The call that brings the wait to zero or below still returns, so travel begins with the
        // next call and the rest of this dt is not carried over.
        m_Wait -= dt;
        return;
    }
    m_TargetInterpolator.Advance(dt);
    m_EyeInterpolator.Advance(dt);
    const bool arrived = m_EyeInterpolator.IsAtEnd() && m_TargetInterpolator.IsAtEnd();
    if (m_bTestOn)
    {
        // These ordinary picks stand in for a test viewpoint whose name is not found below.
        m_Current = ChooseFirst();
        m_Next = ChooseNext(m_Current);
        if (arrived)
        {
            const CameraViewpoint from = FindViewpoint(m_TestFromGroup, m_TestFromCamera);
            const CameraViewpoint to = FindViewpoint(m_TestToGroup, m_TestToCamera);
            if (from.first)
                m_Current = from;
            if (to.first)
                m_Next = to;
            StartTransition();
            DrawWait();
        }
    }
    else if (!m_Current.first && !m_Next.first)
    {
        // Nothing has been chosen yet, so both ends are needed; later arrivals need just a new
        // destination.
        m_Current = ChooseFirst();
        m_Next = ChooseNext(m_Current);
        StartTransition();
        DrawWait();
    }
    else if (arrived)
    {
        // The end of the last journey becomes the start of the next, so the camera does not jump.
        m_Current = m_Next;
        m_Next = ChooseNext(m_Current);
        StartTransition();
        DrawWait();
    }
    // A wait above zero at this point was drawn in this very call. In test mode the camera then
    // stays where it was until the wait is over.
    if (m_Wait > 0.0f && m_bTestOn)
        return;
    if (!m_pCamera)
        return;
    m_pCamera->SetLocalPosition(m_EyeInterpolator.GetCurrent());
    m_pCamera->SetTargetPoint(m_TargetInterpolator.GetCurrent());
}
