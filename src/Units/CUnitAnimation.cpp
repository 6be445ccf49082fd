// Animation sets, speed-dependent animations and the collision animation of a unit.
#include "Engine/CUnit.h"

#include "Engine/CDebugInfo.h"
#include "Engine/GeomObject.h"
#include "Engine/Log.h"
#include "Engine/Object.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <string>

namespace
{
// A stable debug column per unit for the life of the process.
unsigned DebugColumnOf(const CUnit* unit)
{
    // Keyed by the unit's address. Entries are not removed here, so the number of entries only
    // grows and a column handed out once is not handed out to another address.
    static std::map<const CUnit*, unsigned> columns;
    auto found = columns.find(unit);
    if (found != columns.end())
        return found->second;
    // The size is read before the new entry goes in, so the first unit gets 310, the second 640
    // and the third 970.
    const unsigned column = 310 + 330 * static_cast<unsigned>(columns.size());
    columns[unit] = column;
    return column;
}
} // namespace

// Moves the set on by one entry and returns the new current name, empty when nothing is left. A
// looping set keeps its entries and moves an index; a set without loop consumes them from the
// front.
std::string CUnit::NextSetAnimation()
{
    if (m_bSetLoop)
    {
        // With three entries and position 2, the step gives 3, which the next check wraps to 0. An
        // empty set stays at 0.
        if (m_AnimationSetPosition < m_AnimationSet.size())
            ++m_AnimationSetPosition;
        if (m_AnimationSetPosition >= m_AnimationSet.size())
            m_AnimationSetPosition = 0;
    }
    else
    {
        // The finished entry is the first one, because every method here that changes the set or
        // its loop mode puts the position back to 0.
        if (!m_AnimationSet.empty())
            m_AnimationSet.erase(m_AnimationSet.begin());
        m_AnimationSetPosition = 0;
    }
    return GetCurrentSetAnimation();
}

// An empty string means there is no entry at the position. UpdateAnimationSet takes it as the end
// of the set.
std::string CUnit::GetCurrentSetAnimation() const
{
    return m_AnimationSetPosition < m_AnimationSet.size() ? m_AnimationSet[m_AnimationSetPosition] : std::string();
}

void CUnit::StartSetAnimation(const std::string& name, float offset)
{
    // The time carried over from an animation of infinite length (speed 0) is no time.
    if (!std::isfinite(offset))
        offset = 0.0f;
    // The whole structure is replaced first, so no field of the previous entry survives. It is a
    // member because UpdateAnimationSet later reads startTime from it to work out how long ago the
    // entry ended.
    m_SetAnimation = TAnimationParams();
    m_SetAnimation.name = name;
    m_SetAnimation.cycles = 1;
    m_SetAnimation.blendTime = 0.0f;
    m_SetAnimation.timeOffset = offset;
    m_SetAnimation.startChildren = true;
    m_SetAnimation.resetAtEnd = false;
    m_pAnimationController->Start(m_SetAnimation);
    // Lets UpdateAnimationSet tell an entry that has run out from one that was not started yet.
    m_bSetAnimationStarted = true;
}

// Meant to run once per frame. It starts the current entry, or moves on when that entry ends
// within this frame or has already ended, then derives the unit's speed from the progress. A name
// the controller does not know holds the set where it is.
void CUnit::UpdateAnimationSet()
{
    if (!m_bUseAnimationSet || m_AnimationSet.empty())
        return;
    AnimationController* controller = m_pAnimationController;
    std::string name = GetCurrentSetAnimation();
    AnimationRecord* record = controller->FindAnimation(name);
    if (!record)
        return;
    const float frameTime = static_cast<float>(m_Clock.GetFrameTime());
    if (controller->GetCurrent() && controller->IsAnimationRunning(record, false))
    {
        // Progress is a fraction of the length. With length 2.0 and progress 0.98, 0.04 remains; a
        // frame of 0.05 passes the end by 0.01, and the next entry starts that far in, so no time
        // is lost between entries.
        const float length = controller->GetAnimationLength(name);
        const float progress = controller->GetAnimationProgress(name);
        // An animation at speed 0 is endlessly long and has made no progress: all of it remains (0 x infinity
        // would make that NaN, and the set would hold by accident).
        const float remaining = progress > 0.0f ? length - progress * length : length;
        if (frameTime > remaining)
        {
            float over = frameTime - remaining;
            // Cleared before the step, so that if the set ends here, an entry added later starts
            // from offset 0 and not as one that ran out.
            m_bSetAnimationStarted = false;
            name = NextSetAnimation();
            if (name.empty())
                return;
            if (AnimationRecord* next = controller->FindAnimation(name))
                over *= next->speed;
            StartSetAnimation(name, over);
        }
    }
    else if (m_bSetAnimationStarted)
    {
        // The entry stopped before this update saw its end. Started at 10.0 with length 2.0, at
        // controller time 12.03 and speed 1, it ended 0.03 ago; a frame of 0.05 makes the offset
        // 0.08. An infinite length at speed 0 gives NaN here, which StartSetAnimation turns into
        // 0.
        const float length = controller->GetAnimationLength(name);
        // Both moments lie on a clock that runs for the whole run: their difference is taken in double.
        const float over =
            static_cast<float>(controller->GetTime() - m_SetAnimation.startTime - length) * record->speed +
            frameTime * record->speed;
        m_bSetAnimationStarted = false;
        name = NextSetAnimation();
        if (name.empty())
            return;
        StartSetAnimation(name, over);
    }
    else
        StartSetAnimation(name, 0.0f);

    // The name may have changed above, so these are the parameters of the entry now playing. A
    // name without parameters gets a pair of zeros, and the unit stands still while it plays.
    const std::pair<float, float>& parameters = m_SetParameters[name];
    const float t = controller->GetAnimationProgress(name);
    // Linear blend from start speed to end speed: 1.0 and 3.0 at progress 0.25 give 1.5. Negative
    // results are raised to 0.
    const float speed = (1.0f - t) * parameters.first + t * parameters.second;
    m_Speed = speed < 0.0f ? 0.0f : speed;

    if (m_bDebugOutput)
    {
        CDebugInfo* debug = CDebugInfo::GetInstance();
        const D3DXCOLOR white(1.0f, 1.0f, 1.0f, 1.0f);
        const unsigned x = DebugColumnOf(this);
        debug->PrintText(x, 90, m_Name, white, false);
        // Names of any length stay whole: only the numbers go through a buffer.
        debug->PrintText(x, 100, "Num animations in set: " + std::to_string(m_AnimationSet.size()), white, false);
        std::string bar = "[[[";
        const int filled = static_cast<int>(t * 100.0f);
        for (int i = 0; i < 100; ++i)
            bar += i <= filled ? '|' : ' ';
        bar += "]]]";
        debug->PrintText(x, 110, name + ", progress: " + bar, white, false);
        for (size_t i = 0; i < m_AnimationSet.size(); ++i)
        {
            const AnimationRecord* entry = controller->FindAnimation(m_AnimationSet[i]);
            // Room for "%f" of any float.
            char speed[64];
            snprintf(speed, sizeof(speed), " (%f)", entry ? entry->speed : 0.0f);
            debug->PrintText(x, static_cast<unsigned>(130 + 10 * i), m_AnimationSet[i] + speed, white, false);
        }
    }
}

// Scales playback so that the animation fits the movement: speed 3 with reference speed 1.5 and
// scale 2 plays at 1.0. The reference is at least 0.001, which AddSpeedDependentAnimation ensures.
void CUnit::UpdateSpeedDependentAnimations()
{
    AnimationController* controller = m_pAnimationController;
    for (const SpeedDependentAnimation& entry : m_SpeedAnimations)
    {
        float speed = m_Speed / entry.referenceSpeed;
        if (m_Scale > 0.0f)
            speed /= m_Scale;
        // A speed that is not a number, or a tiny scale that makes it infinite, never reaches the clocks: the
        // animation keeps the last finite speed it had (0 is one).
        if (!std::isfinite(speed))
            continue;
        // The record takes the speed even while the animation is idle. Running playback is told
        // only when this is the controller's current animation.
        entry.animation->speed = speed;
        if (controller->GetCurrent() == entry.animation &&
            controller->IsAnimationRunning(entry.animation, entry.animation->kind == 3))
        {
            // Kind 2 is played by the unit's geometry object; the other kinds are played by the
            // object held in the record, which may be null.
            if (entry.animation->kind == 2)
            {
                if (m_pGeomObject)
                    m_pGeomObject->SetMeshAnimationSpeed(speed);
            }
            else if (entry.animation->object)
                entry.animation->object->SetAnimationSpeed(speed);
        }
    }
}

void CUnit::AddSpeedDependentAnimation(float referenceSpeed, const std::string& name)
{
    if (referenceSpeed <= 0.0f)
    {
        LogPrintf(&g_MainLog, "Failed to add speed dependent animation, unit speed must be > 0.\n");
        return;
    }
    if (referenceSpeed < 0.001f)
        referenceSpeed = 0.001f;
    AnimationRecord* record = m_pAnimationController->FindAnimation(name);
    if (!record)
    {
        LogPrintf(&g_MainLog, "Failed to add speed dependent animation, no animation with name %s at unit %s.\n",
                  name.c_str(), m_Name.c_str());
        return;
    }
    // One record has one entry. Adding it again only replaces the reference speed, so the update
    // does not compute it twice with different references.
    for (SpeedDependentAnimation& entry : m_SpeedAnimations)
    {
        if (entry.animation == record)
        {
            entry.referenceSpeed = referenceSpeed;
            return;
        }
    }
    m_SpeedAnimations.push_back({record, referenceSpeed});
}

// A pending restore goes before a new collision animation and is done once. While the collision
// animation is disabled the method returns early and leaves the restore flag as it is.
void CUnit::UpdateCollisionAnimation()
{
    if (!(m_bBlocked || m_bRestoreAnimation) || !m_bCollisionAnimationEnabled)
        return;
    if (m_bRestoreAnimation)
    {
        m_pAnimationController->Start(m_LastAnimation);
        // Without this reset the last animation would be started again on each call.
        m_bRestoreAnimation = false;
    }
    else if (!m_pAnimationController->IsAnimationStarted(m_CollisionAnimation.name))
        m_pAnimationController->Start(m_CollisionAnimation);
}

// The name must already be known to the controller. Duplicates are allowed and play one after the
// other; each addition puts the position back to the first entry.
void CUnit::AddAnimationToSet(const std::string& name)
{
    if (!m_pAnimationController->FindAnimation(name))
    {
        LogPrintf(&g_MainLog, "Error at CUnit::AddAnimationToSet failed to add animation %s to set,\n", name.c_str());
        LogPrintf(&g_MainLog, " animation with given name was not added to controller\n");
        return;
    }
    m_AnimationSet.push_back(name);
    m_AnimationSetPosition = 0;
}

void CUnit::ClearAnimationSet()
{
    m_AnimationSet.clear();
    m_AnimationSetPosition = 0;
}

void CUnit::SetAnimationSetLoop(bool on)
{
    m_bSetLoop = on;
    m_AnimationSetPosition = 0;
}

// The set and the collision animation would both start animations on the same controller, so
// turning the set on disables the other. Turning it off does not enable it again.
void CUnit::SetUseAnimationSet(bool on)
{
    m_bUseAnimationSet = on;
    if (on)
        m_bCollisionAnimationEnabled = false;
}

void CUnit::SetAnimationSetParameters(const std::string& name, float startSpeed, float endSpeed)
{
    m_SetParameters[name] = {startSpeed, endSpeed};
}

// Counts equal names in a row from the current position, not in the whole set. For walk, walk,
// idle, walk at position 0, walk gives 2 and idle gives 0.
int CUnit::GetAnimationSetRunLength(const std::string& name) const
{
    int count = 0;
    for (size_t i = m_AnimationSetPosition; i < m_AnimationSet.size() && m_AnimationSet[i] == name; ++i)
        ++count;
    return count;
}
