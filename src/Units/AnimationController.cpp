/*
 * Keeps named animation records, each tying a frame range to an object, and plays them by name.
 * The Add methods register a record; Start and StartBlended look it up, turn its frames into
 * milliseconds and hand the range to the object, which does the playing. The controller remembers
 * the last started record, its start time and its length, while running state and progress are
 * read back from the object. Skinned objects are given a modifier that the controller owns. The
 * lua_State overloads take their arguments from the script stack and call the same methods.
 */
#include "Engine/AnimationController.h"

#include "Engine/FloatToInt.h"
#include "Engine/GeomObject.h"
#include "Engine/Log.h"
#include "Engine/LuaArguments.h"
#include "Engine/Mesh.h"
#include "Engine/Object.h"
#include "Engine/Scene.h"
#include "Engine/SkeletalAnimationModifierSSE.h"
#include "Engine/TimeUtils.h"

#include <lua.hpp>

#include <algorithm>
#include <cmath>

namespace
{
// Where the object's own range starts, in ms. A package may give a start before 0, where no key lies: the range
// plays from 0, and its length counts from there too (RangeEdgeSeconds).
unsigned OwnStartMs(const Object* object)
{
    return static_cast<unsigned>(std::max<std::int32_t>(object->GetAnimationTimeStart(), 0));
}

// Frames to whole milliseconds of the object's authored time; the marker values stand for its own range.
unsigned FrameToMs(const Object* object, int frame, bool markers)
{
    if (markers && frame == kAnimationOwnStart)
        return OwnStartMs(object);
    if (markers && frame == kAnimationOwnEnd)
        return object->GetAnimationTimeEnd();
    // Frame 30 of an object with 0.25 s a frame lies at 30 x 250 = 7500 ms.
    const float msPerFrame = object->GetAnimationFrameTime() * 1000.0f;
    return static_cast<unsigned>(FloatToInt(static_cast<float>(frame) * msPerFrame));
}
} // namespace

AnimationController::AnimationController() : m_Clock(1.0f, 0.0f, GetGlobalTimer())
{
}

AnimationController::~AnimationController()
{
    for (AnimationRecord* record : m_Animations)
        delete record;
    for (SkeletalSetup* setup : m_SkeletalSetups)
    {
        // The object was given the modifier as a raw pointer, so it is taken off the object before
        // the shared pointer lets it go.
        if (setup->object)
            setup->object->RemoveModifier(setup->modifier.get());
        setup->modifier.reset();
        delete setup;
    }
}

// Nothing is checked here: a null object is stored as it is, and Start, StartBlended and Stop
// report it later.
void AnimationController::AddMatrixAnimation(const std::string& name, Object* object, int startFrame, int endFrame)
{
    AnimationRecord* record = new AnimationRecord();
    record->name = name;
    record->object = object;
    record->startFrame = startFrame;
    record->endFrame = endFrame;
    record->kind = AnimationRecord::KindTransform;
    m_Animations.push_back(record);
}

// A mesh record plays through the GeomObject's mesh animation. StartBlended refuses it, and its
// frames are never read as markers.
void AnimationController::AddMeshAnimation(const std::string& name, Object* object, int startFrame, int endFrame)
{
    AnimationRecord* record = new AnimationRecord();
    record->name = name;
    record->object = object;
    record->startFrame = startFrame;
    record->endFrame = endFrame;
    record->kind = AnimationRecord::KindMesh;
    m_Animations.push_back(record);
}

// Two objects take part: the skinned one gets the modifier, and the skeleton is what the record
// plays. If either is not found, no record is added.
void AnimationController::AddSkeletalAnimation(const std::string& name, int startFrame, int endFrame, Scene* scene,
                                               const std::string& skeletonName, const std::string& skinnedName)
{
    if (!scene)
        return;
    GeomObject* skinned = scene->FindGeomObject(skinnedName);
    if (!skinned)
    {
        LogPrintf(&g_MainLog, "Error while adding animation no GeomObject with name \"%s\"\n", skinnedName.c_str());
        return;
    }
    // One mesh without the skinning flag is enough to need the modifier: with two of three
    // flagged, allFlagged ends false.
    bool allFlagged = skinned->GetMeshCount() > 0;
    for (std::size_t i = 0; i < skinned->GetMeshCount(); ++i)
        allFlagged = allFlagged && skinned->GetMesh(i)->IsSkinningOn();
    // The setup is made once per skinned name; further animations of the same object only add
    // records, or it would collect a second modifier.
    const bool known = std::any_of(m_SkeletalSetups.begin(), m_SkeletalSetups.end(),
                                   [&](const SkeletalSetup* setup) { return setup->name == skinnedName; });
    if (skinned->GetMeshCount() > 0 && !allFlagged && !known)
    {
        SkeletalSetup* setup = new SkeletalSetup();
        setup->name = skinnedName;
        setup->object = skinned;
        setup->modifier = std::make_shared<SkeletalAnimationModifierSSE>(scene);
        skinned->AddModifier(setup->modifier.get());
        skinned->SetVisible(true, true);
        // The skinning works in world space: the object's own transform goes into the bind pose and is then
        // replaced by identity.
        const D3DXMATRIX world = skinned->GetWorldMatrix();
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        skinned->SetLocalMatrix(identity);
        if (skinned->IsStatic())
            skinned->OnTransformChanged();
        skinned->UpdateHierarchy();
        // The matrix was copied before the reset, so this writes back the transform from before
        // the identity went in, whatever UpdateHierarchy computed.
        skinned->SetWorldMatrix(world);
        m_SkeletalSetups.push_back(setup);
    }

    // A setup made above stays even when the skeleton is missing, so a later call for the same
    // skinned object does not repeat it.
    Object* skeleton = scene->FindObject(skeletonName, ObjectTypeAny);
    if (!skeleton)
    {
        LogPrintf(&g_MainLog, "Error while adding animation no object with name \"%s\"\n", skeletonName.c_str());
        return;
    }
    AnimationRecord* record = new AnimationRecord();
    record->name = name;
    record->object = skeleton;
    record->startFrame = startFrame;
    record->endFrame = endFrame;
    record->kind = AnimationRecord::KindSkeletal;
    m_Animations.push_back(record);
}

// The first record added under a name wins. A later one with the same name is not reachable by
// name, though IsAnyAnimationRunning still asks it.
AnimationRecord* AnimationController::FindAnimation(const std::string& name) const
{
    for (AnimationRecord* record : m_Animations)
    {
        if (record->name == name)
            return record;
    }
    return nullptr;
}

// The record to play or stop: an unknown name and a record added without an object are told apart.
AnimationRecord* AnimationController::FindRecordWithObject(const std::string& name, const char* operation) const
{
    AnimationRecord* record = FindAnimation(name);
    if (!record)
    {
        LogPrintf(&g_MainLog, "Error at function AnimationController::%s no animation with given name \"%s\".\n",
                  operation, name.c_str());
        return nullptr;
    }
    if (!record->object)
    {
        LogPrintf(&g_MainLog, "Error at function AnimationController::%s animation \"%s\" has no object.\n", operation,
                  name.c_str());
        return nullptr;
    }
    return record;
}

bool AnimationController::Start(float timeOffset, const std::string& name, int cycles, bool startChildren,
                                bool resetAtEnd)
{
    AnimationRecord* record = FindRecordWithObject(name, "Start");
    if (!record)
        return false;
    m_pCurrent = record;
    // timeOffset is in seconds. Started 0.5 s into the range, the animation gets a start time half
    // a second before now, and the object gets an offset of 500 ms.
    m_StartTime = m_Clock.GetTime() - timeOffset;
    m_Duration = GetAnimationLength(record);
    Object* object = record->object;
    if (record->kind == AnimationRecord::KindMesh)
    {
        // Passing false matches GetAnimationLength, which keeps mesh records out of its marker
        // branch, so the range played and m_Duration agree.
        const unsigned startMs = FrameToMs(object, record->startFrame, false);
        const unsigned endMs = FrameToMs(object, record->endFrame, false);
        const float offset = static_cast<float>(FloatToInt(timeOffset * 1000.0f));
        if (object->GetType() == ObjectTypeGeomObject)
            static_cast<GeomObject*>(object)->PlayMeshAnimation(startMs, endMs, offset, record->speed, cycles,
                                                                resetAtEnd);
        return true;
    }
    object->PlayAnimation(FrameToMs(object, record->startFrame, true), FrameToMs(object, record->endFrame, true),
                          record->speed, cycles, startChildren, resetAtEnd, timeOffset * 1000.0f);
    return true;
}

bool AnimationController::StartBlended(float blendTime, const std::string& name, int cycles, float timeOffset,
                                       bool startChildren, bool resetAtEnd)
{
    AnimationRecord* record = FindRecordWithObject(name, "StartBlended");
    if (!record)
        return false;
    // Refused before m_pCurrent, m_StartTime and m_Duration are touched, so they still describe
    // the animation started before.
    if (record->kind == AnimationRecord::KindMesh)
    {
        LogPrintf(&g_MainLog, "Error at function AnimationController::StartBlended impossible to start mesh animation "
                              "with blending.\n");
        return false;
    }
    m_pCurrent = record;
    m_StartTime = m_Clock.GetTime();
    m_Duration = GetAnimationLength(record);
    Object* object = record->object;
    // A marker plays the object's own start or end, as Start plays it: the length taken above is that range's.
    object->PlayAnimationBlended(FrameToMs(object, record->startFrame, true), FrameToMs(object, record->endFrame, true),
                                 record->speed, blendTime, cycles, startChildren, resetAtEnd, timeOffset * 1000.0f);
    return true;
}

bool AnimationController::Start(TAnimationParams& params)
{
    if (params.name.empty())
    {
        LogPrintf(&g_MainLog, "Error at function AnimationController::Start wrong animation parameters.\n");
        return false;
    }
    // Any blend time but 0 picks the blended start. params.startTime is written on success alone;
    // after a failure it keeps the caller's value.
    const bool started =
        params.blendTime != 0.0f
            ? StartBlended(params.blendTime, params.name, params.cycles, params.timeOffset, params.startChildren,
                           params.resetAtEnd)
            : Start(params.timeOffset, params.name, params.cycles, params.startChildren, params.resetAtEnd);
    if (started)
        params.startTime = m_Clock.GetTime();
    return started;
}

// record->speed is left alone, so the next Start hands the object the record's own speed again and
// not 0.
void AnimationController::Stop(const std::string& name, bool)
{
    AnimationRecord* record = FindRecordWithObject(name, "Stop");
    if (!record)
        return;
    // Freezes the animation where it is: the clocks of the object and its whole subtree stand still.
    record->object->SetAnimationSpeed(0.0f);
}

void AnimationController::SetAnimationSpeed(float speed, const std::string& name)
{
    AnimationRecord* record = FindAnimation(name);
    if (!record)
    {
        LogPrintf(&g_MainLog,
                  "Error at function AnimationController::SetAnimationSpeed no animation with given name \"%s\".\n",
                  name.c_str());
        return;
    }
    SetAnimationSpeed(speed, record);
}

void AnimationController::SetAnimationSpeed(float speed, AnimationRecord* record)
{
    if (!record)
        return;
    // A speed that is not a number or infinite would reach the object's animation clocks, and through the length
    // every start time and offset built on it.
    if (!std::isfinite(speed))
    {
        LogPrintf(&g_MainLog,
                  "Error at function AnimationController::SetAnimationSpeed speed %f of animation \"%s\" is not "
                  "finite; the speed stays %f.\n",
                  speed, record->name.c_str(), record->speed);
        return;
    }
    record->speed = speed;
    // The stored speed takes effect at the record's next start. Only the current record, while it
    // runs, passes it on at once; another record could share the object, and its playback would
    // change speed.
    if (record != m_pCurrent || !IsAnimationRunning(record, false) || !record->object)
        return;
    if (record->kind == AnimationRecord::KindMesh && record->object->GetType() == ObjectTypeGeomObject)
        static_cast<GeomObject*>(record->object)->SetMeshAnimationSpeed(speed);
    else
        record->object->SetAnimationSpeed(speed);
}

float AnimationController::GetAnimationLength(const std::string& name)
{
    AnimationRecord* record = FindAnimation(name);
    if (!record)
    {
        LogPrintf(&g_MainLog,
                  "Error at function AnimationController::GetAnimationLength no animation with name \"%s\".\n",
                  name.c_str());
        return 0.0f;
    }
    return GetAnimationLength(record);
}

namespace
{
bool IsRangeMarker(int frame)
{
    return frame == kAnimationOwnStart || frame == kAnimationOwnEnd;
}

// Seconds of the object's authored time at which a frame, or a marker as Start plays it, lies.
double RangeEdgeSeconds(const Object* object, int frame)
{
    if (frame == kAnimationOwnStart)
        return OwnStartMs(object) * 0.001;
    if (frame == kAnimationOwnEnd)
        return object->GetAnimationTimeEnd() * 0.001;
    return frame * double(object->GetAnimationFrameTime());
}
} // namespace

float AnimationController::GetAnimationLength(const AnimationRecord* record) const
{
    // Start plays a marker of a transform or skeletal record as the object's own start or end: the length is that
    // of the range played, not of the marker numbers taken as frames.
    if (record && record->object && record->kind != AnimationRecord::KindMesh &&
        (IsRangeMarker(record->startFrame) || IsRangeMarker(record->endFrame)))
    {
        // One edge may be a marker and the other a plain frame. With an own start of 2000 ms and
        // an end at frame 100 of 0.04 s each, the range runs from 2 s to 4 s and lasts 2 s at
        // speed 1.
        const double played =
            RangeEdgeSeconds(record->object, record->endFrame) - RangeEdgeSeconds(record->object, record->startFrame);
        return played == 0.0 ? 0.0f : static_cast<float>(played) / record->speed;
    }
    if (!record || !record->object)
        return 0.0f;
    // Frames from scripts may lie at both ends of the int range: their difference is taken wide.
    const float span = static_cast<float>(static_cast<long long>(record->endFrame) - record->startFrame) *
                       record->object->GetAnimationFrameTime();
    // At speed 0 a range never ends: plus or minus infinity. A range of no time lasts no time at any speed, so
    // 0/0 gives 0, never a NaN that would reach the start times and offsets built on the length.
    if (span == 0.0f)
        return 0.0f;
    // Frames 10 to 40 at 0.04 s each span 1.2 s, which at speed 2 last 0.6 s. A negative speed
    // with a forward range gives a negative length, for which GetAnimationProgress answers 0 on
    // transform and skeletal records.
    return span / record->speed;
}

// The object is asked, not the record, and it is not told which range is meant: transform records
// that share an object all count as running while it plays. Until a start has set m_pCurrent,
// nothing counts as running.
bool AnimationController::IsAnimationRunning(const AnimationRecord* record, bool includeChildren) const
{
    if (!record || !record->object || !m_pCurrent)
        return false;
    if (record->kind == AnimationRecord::KindMesh)
        return record->object->GetType() == ObjectTypeGeomObject &&
               static_cast<GeomObject*>(record->object)->IsMeshAnimationPlaying();
    return record->object->IsAnimationPlaying(includeChildren);
}

bool AnimationController::IsAnimationStarted(const std::string& name)
{
    AnimationRecord* record = FindAnimation(name);
    if (!record)
    {
        LogPrintf(&g_MainLog,
                  "ERROR: At function AnimationController::IsAnimationStarted trying to get status of unknown "
                  "animation \"%s\".\n",
                  name.c_str());
        return false;
    }
    // A skeletal record also asks the skeleton's children, so it counts as started while one of
    // them still plays.
    return IsAnimationRunning(record, record->kind == AnimationRecord::KindSkeletal);
}

bool AnimationController::IsAnyAnimationRunning() const
{
    return std::any_of(m_Animations.begin(), m_Animations.end(), [this](const AnimationRecord* record) {
        return IsAnimationRunning(record, record->kind == AnimationRecord::KindSkeletal);
    });
}

// An unknown name goes on as null and gives 0 without a log line, unlike GetAnimationLength.
float AnimationController::GetAnimationProgress(const std::string& name)
{
    return GetAnimationProgress(FindAnimation(name));
}

float AnimationController::GetAnimationProgress(const AnimationRecord* record) const
{
    if (!record || !IsAnimationRunning(record, false))
        return 0.0f;
    float progress = 0.0f;
    if (record->kind == AnimationRecord::KindMesh)
    {
        // The cast holds because IsAnimationRunning, checked above, is true for a mesh record only
        // when its object is a GeomObject.
        MeshAnimationPlayback& playback = static_cast<GeomObject*>(record->object)->GetMeshAnimationPlayback();
        float time = 0.0f;
        // For a range that starts at 2000 and lasts 1000, a time of 2500 gives 500 / 1000 = 0.5. A
        // duration of 0 leaves the progress at 0.
        playback.GetTime(nullptr, nullptr, &time);
        // The playback's time is authored time from the range's start on: the time over the length alone would
        // reach 1 early (at once, for a range that starts after its own length) for any range that does not start
        // at 0.
        if (playback.GetDuration() > 0.0f)
            progress = (time - playback.GetStart()) / playback.GetDuration();
    }
    else
    {
        const float length = GetAnimationLength(record);
        // Speed 0 can make the length infinite, which passes this test; the clock's time over
        // infinity then gives a progress of 0.
        if (length > 0.0f)
        {
            CLocalTimer& clock = const_cast<CLocalTimer&>(record->object->GetAnimationState().clock);
            // The clock runs on through the cycles, so the remainder is the place in the present
            // one: time 5 over length 2 leaves 1, a progress of 0.5. At the exact end of a cycle
            // the result is 0, not 1.
            progress = static_cast<float>(std::fmod(clock.GetTime(), static_cast<double>(length))) / length;
        }
    }
    return std::min(1.0f, std::max(0.0f, progress));
}

// Switches the skinning of all objects set up so far, not of one animation; the skeletons'
// playback is not touched, and setups made later are not affected.
void AnimationController::SetSkeletalEnabled(bool enabled)
{
    for (SkeletalSetup* setup : m_SkeletalSetups)
        setup->modifier->SetEnabled(enabled);
}

double AnimationController::GetTime()
{
    // The same clock stamps m_StartTime and params.startTime, so those values can be compared with
    // this one.
    return m_Clock.GetTime();
}

void AnimationController::AddAnimation(lua_State* L, Object* object)
{
    const int entry = lua_gettop(L);
    float endFrame = 0.0f;
    float startFrame = 0.0f;
    std::string name;
    // The last argument lies on top of the stack, so they come off in reverse: the script passes
    // name, start frame, end frame. The chain stops at the first one that does not fit, and no
    // record is added.
    if (!PopLuaNumber(L, endFrame) || !PopLuaNumber(L, startFrame) || !PopLuaString(L, lua_gettop(L), name))
    {
        LogPrintf(&g_MainLog, "Units Error: bad parameters at function AnimationController::AddAnimation\n");
        return;
    }
    AddMatrixAnimation(name, object, FloatToInt(startFrame), FloatToInt(endFrame));
    // Three arguments were taken, so the stack must now stand three below its height at entry.
    CheckLuaStackSizeOld(L, "ERROR: Function AnimationController:AddAnimation stack size error. \n", entry - 3);
}

void AnimationController::Start(lua_State* L)
{
    const int entry = lua_gettop(L);
    bool resetAtEnd = false;
    bool startChildren = false;
    float cycles = 0.0f;
    std::string name;
    // The script's order is name, cycles, startChildren, resetAtEnd. Scripts have no offset or
    // blend time here: the animation starts plainly from the beginning of its range.
    if (!PopLuaBoolean(L, resetAtEnd) || !PopLuaBoolean(L, startChildren) || !PopLuaNumber(L, cycles) ||
        !PopLuaString(L, lua_gettop(L), name))
    {
        LogPrintf(&g_MainLog, "Units Error: bad parameters at function AnimationController::Start\n");
        return;
    }
    Start(0.0f, name, FloatToInt(cycles), startChildren, resetAtEnd);
    CheckLuaStackSizeOld(L, "ERROR: Function AnimationController:Start stack size error. \n", entry - 4);
}

void AnimationController::Stop(lua_State* L)
{
    const int entry = lua_gettop(L);
    bool flag = false;
    std::string name;
    // The flag is popped although Stop ignores it, because the name lies beneath it on the stack.
    if (!PopLuaBoolean(L, flag) || !PopLuaString(L, lua_gettop(L), name))
    {
        LogPrintf(&g_MainLog, "Units Error: bad parameters at function AnimationController::Stop\n");
        return;
    }
    Stop(name, flag);
    CheckLuaStackSizeOld(L, "ERROR: Function AnimationController:Stop stack size error. \n", entry - 2);
}

void AnimationController::GetAnimationLength(lua_State* L)
{
    std::string name;
    if (!PopLuaString(L, lua_gettop(L), name))
    {
        LogPrintf(&g_MainLog, "Units Error: bad parameters at function AnimationController::GetAnimationLength\n");
        // A number is pushed on this path too, so the script gets one result whether or not its
        // argument was good.
        lua_pushnumber(L, 0);
        return;
    }
    lua_pushnumber(L, GetAnimationLength(name));
}
