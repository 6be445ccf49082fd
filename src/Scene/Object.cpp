#include "Engine/Object.h"

#include "Engine/CDebugInfo.h"
#include "Engine/CDeviceStateCache.h"
#include "Engine/Camera.h"
#include "Engine/FloatToInt.h"
#include "Engine/Log.h"
#include "Engine/MathUtils.h"
#include "Engine/Mesh.h"
#include "Engine/ObjectModifier.h"
#include "Engine/SoundObject.h"
#include "Engine/TimeUtils.h"

#include "Scene.pb.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>

namespace
{
Camera* s_pBillboardCamera = nullptr;
// Added to once a check, by whichever thread links.
std::atomic<std::int64_t> s_LinkCheckSteps{0};

const float kNormalizeEpsilon = 1.1920929e-7f;

// Authoring tools sample at about 30 frames per second; gaps near 33 ms count as one such tick.
const float kThirtyHzTick = 33.333332f;
// A package whose keys would need more ticks than this is refused: the table is one integer per tick.
const std::int64_t kMaxAnimationTicks = 1 << 22;
// The clock counts as standing still below this change.
const float kClockStillEpsilon = 0.00001f;
// Shorter blends are plain starts.
const float kMinBlendTime = 0.005f;

D3DXMATRIX Lerp(const D3DXMATRIX& a, const D3DXMATRIX& b, float f)
{
    D3DXMATRIX out;
    for (int i = 0; i < 16; ++i)
        out.m[i / 4][i % 4] = a.m[i / 4][i % 4] * (1.0f - f) + b.m[i / 4][i % 4] * f;
    return out;
}

// Shorter vectors stay as they are: a zero direction must not turn into NaNs.
D3DXVECTOR3 Normalized(const D3DXVECTOR3& v)
{
    const float length = D3DXVec3Length(&v);
    return length > kNormalizeEpsilon ? v / length : v;
}

// The basis whose first three columns are the given axes.
D3DXMATRIX BasisFromColumns(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c)
{
    return D3DXMATRIX(a.x, b.x, c.x, 0.0f, a.y, b.y, c.y, 0.0f, a.z, b.z, c.z, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f);
}

D3DXMATRIX Inverse(const D3DXMATRIX& m)
{
    D3DXMATRIX out;
    if (!D3DXMatrixInverse(&out, nullptr, &m))
        D3DXMatrixIdentity(&out);
    return out;
}
} // namespace

void CopyMatrix(D3DXMATRIX& out, const ScenePack::Matrix& matrix)
{
    D3DXMatrixIdentity(&out);
    if (matrix.values_size() < 16)
        return;
    for (int i = 0; i < 16; ++i)
        out.m[i / 4][i % 4] = matrix.values(i);
}

void LogMatrix(CLog* log, const D3DXMATRIX& m)
{
    for (int row = 0; row < 4; ++row)
        LogPrintf(log, "%f %f %f %f\n", m.m[row][0], m.m[row][1], m.m[row][2], m.m[row][3]);
}

void* Object::operator new(std::size_t size)
{
    void* pointer = _aligned_malloc(size, 16);
    if (!pointer)
        throw std::bad_alloc();
    return pointer;
}

void Object::operator delete(void* pointer)
{
    _aligned_free(pointer);
}

ObjectAnimationState::ObjectAnimationState() : clock(1.0f, 0.0f, GetGlobalTimer())
{
    D3DXMatrixIdentity(&blendFrom);
}

Object::Object(const std::string& name)
    : m_Name(name), m_pAnimationMatrices(std::make_shared<std::vector<D3DXMATRIX>>()),
      m_pAnimationTimes(std::make_shared<std::vector<float>>())
{
    D3DXMatrixIdentity(&m_LocalMatrix);
    D3DXMatrixIdentity(&m_WorldMatrix);
}

Object::Object(const Object& source, const std::string& name)
{
    *this = source;
    m_Name = name;
    m_Children.clear();
    m_bHasChildren = false;
    m_Modifiers.clear();
    m_pParent = nullptr;
    if (source.m_pParent)
        source.m_pParent->AddChild(this);
}

Object::Object(const ScenePack::ObjectProperties& properties) : Object(properties.name())
{
    m_AnimationFrameTime = 1.0f / 30.0f;
    m_ParentName = properties.parentname();
    m_bUprightBillboard = true;
    if (m_Name.compare(0, 3, "bb3") == 0)
    {
        m_bBillboard = true;
        m_bCameraUpBillboard = true;
    }
    m_AnimTimeStart = properties.animtimestart();
    m_AnimTimeEnd = static_cast<std::uint32_t>(properties.animtimeend());
    BuildAnimationKeys(properties);
    if (properties.has_metadata())
    {
        // Authors type these by hand: a typo costs the object its properties, not the scene.
        try
        {
            m_UserProperties = nlohmann::json::parse(properties.metadata());
        }
        catch (const nlohmann::json::exception& error)
        {
            LogPrintf(&g_MainLog, "Error: object %s has malformed metadata, loaded without user properties (%s)\n",
                      m_Name.c_str(), error.what());
            m_UserProperties = nullptr;
        }
    }
}

Object& Object::operator=(const Object& other) = default;

Object::~Object()
{
    // Skinned meshes keep their bone objects from the first draw on; a host may delete one.
    Mesh::ForgetBoneObject(this);
    // Sounds follow an object every frame until told otherwise; they stay where it was last.
    SoundObject::ForgetObject(this);
}

std::int64_t Object::GetLinkCheckSteps()
{
    return s_LinkCheckSteps.load(std::memory_order_relaxed);
}

bool Object::LiesBelow(const Object* top) const
{
    // Two searches side by side, one step each in turn, and the first to finish answers: down the top's subtree
    // through the children lists (what the walks follow), and up from this object through the parent links, each
    // link confirmed in the parent's children list. Linking a long chain costs little in either order: at each
    // link either the child's subtree is small or the new parent's ancestry is short.
    struct Level
    {
        const Object* node;
        std::size_t next;
    };
    std::vector<Level> levels = {{top, 0}};
    const Object* up = this;
    std::size_t scanned = 0;
    bool upUsable = true;
    std::int64_t steps = 0;
    const auto answer = [&steps](bool below) {
        s_LinkCheckSteps.fetch_add(steps, std::memory_order_relaxed);
        return below;
    };
    for (;;)
    {
        ++steps;
        // One child entry down.
        if (levels.empty())
            return answer(false);
        Level& level = levels.back();
        if (level.next >= level.node->m_Children.size())
            levels.pop_back();
        else
        {
            const Object* child = level.node->m_Children[level.next++];
            if (child == this)
                return answer(true);
            levels.push_back({child, 0});
        }
        // One entry of the parent's children list up.
        if (!upUsable)
            continue;
        const Object* parent = up->m_pParent;
        if (!parent)
            return answer(false);
        if (scanned >= parent->m_Children.size())
        {
            // A parent link its parent does not list: only the children lists can tell.
            upUsable = false;
            continue;
        }
        if (parent->m_Children[scanned++] != up)
            continue;
        if (parent == top)
            return answer(true);
        up = parent;
        scanned = 0;
    }
}

void Object::AddChild(Object* child)
{
    if (!child)
        return;
    // Hung under itself or one of its own descendants, the child would close a cycle that no walk of the tree ends.
    if (child == this || LiesBelow(child))
    {
        LogPrintf(&g_MainLog, "Error: Object::AddChild cannot link \"%s\" below itself or its own descendant \"%s\".\n",
                  child->m_Name.c_str(), m_Name.c_str());
        return;
    }
    if (child->m_pParent)
        child->m_pParent->RemoveChild(child);
    m_bHasChildren = true;
    child->m_pParent = this;
    child->m_ParentName = m_Name;
    m_Children.push_back(child);
}

void Object::RemoveChild(Object* child)
{
    auto found = std::find(m_Children.begin(), m_Children.end(), child);
    if (found != m_Children.end())
        m_Children.erase(found);
    m_bHasChildren = !m_Children.empty();
    // A parent that no longer lists the child is not followed from it again, nor read once it is deleted.
    if (child && child->m_pParent == this)
        child->m_pParent = nullptr;
}

void Object::RemoveChildrenIf(const std::function<bool(Object*)>& removed)
{
    std::size_t kept = 0;
    for (std::size_t i = 0; i < m_Children.size(); ++i)
    {
        Object* child = m_Children[i];
        if (!removed(child))
            m_Children[kept++] = child;
        else if (child->m_pParent == this)
            child->m_pParent = nullptr;
    }
    m_Children.resize(kept);
    m_bHasChildren = !m_Children.empty();
}

bool Object::HasChild(Object* object) const
{
    return std::find(m_Children.begin(), m_Children.end(), object) != m_Children.end();
}

void Object::ForEachDescendant(const std::function<void(Object*)>& callback)
{
    // A level is handed out whole before the levels below it, child by child.
    const auto handOutChildren = [&callback](const Object* node) {
        for (std::size_t i = 0; i < node->m_Children.size(); ++i)
            callback(node->m_Children[i]);
    };
    handOutChildren(this);
    WalkDescendants([&handOutChildren](Object* node, std::size_t) {
        handOutChildren(node);
        return true;
    });
}

void Object::PrintHierarchy(const std::string& prefix)
{
    LogPrintf(&g_MainLog, "%s%s\n", prefix.c_str(), m_Name.c_str());
    WalkDescendants([&prefix](Object* node, std::size_t depth) {
        LogPrintf(&g_MainLog, "%s%s%s\n", prefix.c_str(), std::string(depth, '\t').c_str(), node->m_Name.c_str());
        return true;
    });
}

const D3DXVECTOR3& Object::GetPosition()
{
    return *reinterpret_cast<const D3DXVECTOR3*>(&m_WorldMatrix._41);
}

const D3DXVECTOR3& Object::GetLocalPosition()
{
    return *reinterpret_cast<const D3DXVECTOR3*>(&m_LocalMatrix._41);
}

void Object::OnTransformChanged()
{
    m_bStatic = false;
    if (m_bTransformWalkStep)
    {
        m_bTransformWalkStep = false;
        return;
    }
    // Each descendant gets its own (overridden) step in the order of a recursion; a step that never reaches this
    // base keeps its subtree out, as a recursion would.
    WalkDescendants([](Object* node, std::size_t) {
        node->m_bTransformWalkStep = true;
        node->OnTransformChanged();
        const bool reachedBase = !node->m_bTransformWalkStep;
        node->m_bTransformWalkStep = false;
        return reachedBase;
    });
}

bool Object::SetShowDebugInfo(bool show)
{
    m_bShowDebugInfo = show;
    return true;
}

void Object::SetLocalPosition(const D3DXVECTOR3& position)
{
    m_LocalMatrix._41 = position.x;
    m_LocalMatrix._42 = position.y;
    m_LocalMatrix._43 = position.z;
    m_bStatic = false;
}

void Object::SetWorldMatrix(const D3DXMATRIX& matrix)
{
    m_WorldMatrix = matrix;
    if (m_bStatic)
        OnTransformChanged();
}

void Object::SetCamera(Camera* camera)
{
    s_pBillboardCamera = camera;
}

Camera* Object::GetCamera()
{
    return s_pBillboardCamera;
}

void Object::UpdateWorldTransform(const D3DXMATRIX& parentWorld)
{
    if (m_bStatic)
        return;
    AdvanceAnimation();
    m_WorldMatrix = m_LocalMatrix * parentWorld;
    if (m_bBillboard && s_pBillboardCamera)
        TurnToCamera(s_pBillboardCamera);
}

void Object::BuildAnimationKeys(const ScenePack::ObjectProperties& properties)
{
    const int n = properties.matrixframe_size();
    if (n == 0)
        return;
    D3DXMATRIX first;
    CopyMatrix(first, properties.matrixframe(0).matrix());
    m_LocalMatrix = first;
    if (m_bStatic)
        OnTransformChanged();
    std::vector<D3DXMATRIX>& matrices = *m_pAnimationMatrices;
    std::vector<float>& times = *m_pAnimationTimes;
    matrices.assign(1, first);
    times.assign(1, 0.0f);
    m_TickTable.assign(1, 0);
    if (n < 2)
        return;

    std::int64_t smallest = INT64_MAX;
    for (int i = 1; i < n; ++i)
    {
        const std::int64_t gap = static_cast<std::int64_t>(properties.matrixframe(i).time()) -
                                 static_cast<std::int64_t>(properties.matrixframe(i - 1).time());
        smallest = std::min(smallest, gap);
    }
    if (smallest <= 0)
    {
        LogPrintf(&g_MainLog, "Error: object %s has keyframe times that do not increase, animation ignored\n",
                  m_Name.c_str());
        return;
    }
    const float f = static_cast<float>(smallest);
    const float step = std::fabs(f - 33.0f) <= 1.0f ? kThirtyHzTick : f;
    std::vector<std::int64_t> ticks(static_cast<size_t>(n), 0);
    for (int i = 1; i < n; ++i)
    {
        const float gap = static_cast<float>(static_cast<std::int64_t>(properties.matrixframe(i).time()) -
                                             static_cast<std::int64_t>(properties.matrixframe(i - 1).time()));
        ticks[static_cast<size_t>(i)] = ticks[static_cast<size_t>(i - 1)] + std::llround(gap / step);
    }
    const std::int64_t tickCount = ticks.back() + 1;
    if (tickCount > kMaxAnimationTicks)
    {
        LogPrintf(&g_MainLog, "Error: object %s has an animation of %lld ticks, more than %lld, animation ignored\n",
                  m_Name.c_str(), static_cast<long long>(tickCount), static_cast<long long>(kMaxAnimationTicks));
        return;
    }
    m_TickTable.assign(static_cast<size_t>(tickCount), 0);
    for (int i = 0; i < n; ++i)
    {
        const std::int64_t from = ticks[static_cast<size_t>(i)];
        const std::int64_t to = i + 1 < n ? ticks[static_cast<size_t>(i + 1)] : tickCount;
        for (std::int64_t k = from; k < to; ++k)
            m_TickTable[static_cast<size_t>(k)] = i;
    }
    if (smallest == 33)
        m_TickDuration = kThirtyHzTick;
    else if (tickCount > 1)
        m_TickDuration = static_cast<float>(m_AnimTimeEnd) / static_cast<float>(tickCount - 1);
    else
        m_TickDuration = 0.0f;

    matrices.resize(static_cast<size_t>(n));
    times.resize(static_cast<size_t>(n));
    for (int i = 1; i < n; ++i)
    {
        const float ms = std::round(static_cast<float>(ticks[static_cast<size_t>(i)]) * m_TickDuration);
        times[static_cast<size_t>(i)] = ms * 0.001f;
        CopyMatrix(matrices[static_cast<size_t>(i)], properties.matrixframe(i).matrix());
    }
}

void Object::StartAnimation(unsigned fromMs, unsigned toMs, float speed, int loopCount, bool rewindOnFinish,
                            float startOffsetMs, float blendTime)
{
    if (!HasAnimation() || fromMs == toMs)
        return;
    const float start = static_cast<float>(fromMs) * 0.001f;
    float duration;
    if (toMs > fromMs)
        duration = static_cast<float>(toMs - fromMs) * 0.001f;
    else
        duration = m_pAnimationTimes->back() - static_cast<float>(fromMs - toMs) * 0.001f;
    // A wrapping range longer than the keys has no length to play; playing it would divide by it.
    if (!(duration > 0.0f))
    {
        LogPrintf(&g_MainLog, "Error: object %s cannot play the range %u..%u ms, its keys end at %f s\n",
                  m_Name.c_str(), fromMs, toMs, m_pAnimationTimes->back());
        return;
    }
    ObjectAnimationState& state = m_Animation;
    state.loopCount = loopCount;
    state.start = start;
    state.duration = duration;
    state.clock.SetSpeed(speed);
    state.playing = true;
    state.clock.SetTime(startOffsetMs * 0.001f);
    state.rewindOnFinish = rewindOnFinish;
    m_PreviousAnimationTime = start;
    state.blending = false;
    state.blendDuration = 0.0f;
    if (blendTime >= kMinBlendTime)
    {
        state.blendFrom = m_LocalMatrix;
        state.blending = true;
        state.blendDuration = blendTime;
    }
    if (m_bStatic)
        OnTransformChanged();
}

void Object::PlayAnimation(unsigned fromMs, unsigned toMs, float speed, int loopCount, bool recursive,
                           bool rewindOnFinish, float startOffsetMs)
{
    StartAnimation(fromMs, toMs, speed, loopCount, rewindOnFinish, startOffsetMs, 0.0f);
    if (!recursive)
        return;
    // A child that does not start with its parent keeps its whole subtree out.
    WalkDescendants([&](Object* node, std::size_t) {
        if (!node->m_Animation.startFromParent)
            return false;
        node->StartAnimation(fromMs, toMs, speed, loopCount, rewindOnFinish, startOffsetMs, 0.0f);
        return true;
    });
}

void Object::PlayAnimationBlended(unsigned fromMs, unsigned toMs, float speed, float blendTime, int loopCount,
                                  bool recursive, bool rewindOnFinish, float startOffsetMs)
{
    StartAnimation(fromMs, toMs, speed, loopCount, rewindOnFinish, startOffsetMs, blendTime);
    if (!recursive)
        return;
    WalkDescendants([&](Object* node, std::size_t) {
        if (!node->m_Animation.startFromParent)
            return false;
        node->StartAnimation(fromMs, toMs, speed, loopCount, rewindOnFinish, startOffsetMs, blendTime);
        return true;
    });
}

void Object::StopAnimation(bool recursive, bool reset)
{
    if (HasAnimation())
    {
        if (reset)
        {
            m_LocalMatrix = m_pAnimationMatrices->front();
            if (m_bStatic)
                OnTransformChanged();
        }
        m_Animation.playing = false;
    }
    if (!recursive)
        return;
    WalkDescendants([reset](Object* node, std::size_t) {
        node->StopAnimation(false, reset);
        return true;
    });
}

void Object::SetAnimationSpeed(float speed)
{
    m_Animation.clock.SetSpeed(speed);
    WalkDescendants([speed](Object* node, std::size_t) {
        node->m_Animation.clock.SetSpeed(speed);
        return true;
    });
}

float Object::GetAnimationTime()
{
    if (!m_Animation.playing || m_Animation.duration <= 0.0f)
        return 0.0f;
    // The clock runs on for as long as the animation loops: its phase is taken in double.
    const double phase = std::fmod(m_Animation.clock.GetTime(), static_cast<double>(m_Animation.duration));
    return (static_cast<float>(phase) + m_Animation.start) * 1000.0f;
}

float Object::GetAnimationProgress()
{
    if (m_Animation.duration <= 0.0f)
        return 0.0f;
    float progress;
    if (m_Animation.playing)
        progress =
            static_cast<float>(std::fmod(m_Animation.clock.GetTime(), static_cast<double>(m_Animation.duration))) /
            m_Animation.duration;
    else
        progress = (0.0f - m_Animation.start) / m_Animation.duration;
    return std::min(1.0f, std::max(0.0f, progress));
}

bool Object::IsAnimationPlaying(bool recursive) const
{
    if (m_Animation.playing)
        return true;
    if (!recursive)
        return false;
    bool found = false;
    WalkDescendants([&found](Object* node, std::size_t) {
        found = found || node->m_Animation.playing;
        return !found;
    });
    return found;
}

int Object::GetAnimationKeyCount() const
{
    return static_cast<int>(m_pAnimationMatrices->size());
}

const std::vector<float>& Object::GetAnimationKeyTimes() const
{
    return *m_pAnimationTimes;
}

std::pair<float, D3DXMATRIX> Object::GetFirstAnimationKey() const
{
    if (m_pAnimationMatrices->empty() || m_pAnimationTimes->empty())
    {
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        return {0.0f, identity};
    }
    return {m_pAnimationTimes->front(), m_pAnimationMatrices->front()};
}

void Object::AddAnimationKey(float timeMs, const D3DXMATRIX& matrix)
{
    m_pAnimationMatrices->push_back(matrix);
    m_pAnimationTimes->push_back(timeMs * 0.001f);
}

void Object::ClearAnimation()
{
    // The times go with the matrices: keys added afterwards must pair with their own times.
    m_pAnimationMatrices->clear();
    m_pAnimationTimes->clear();
    m_bAnimationReversed = false;
}

void Object::SetAnimationReversed(bool reversed)
{
    if (reversed == m_bAnimationReversed)
        return;
    std::vector<D3DXMATRIX>& matrices = *m_pAnimationMatrices;
    std::vector<float>& times = *m_pAnimationTimes;
    std::reverse(matrices.begin(), matrices.end());
    if (!times.empty())
    {
        const float last = times.back();
        std::reverse(times.begin(), times.end());
        for (float& time : times)
            time = last - time;
    }
    m_bAnimationReversed = reversed;
}

void Object::MakeAnimationDataUnique()
{
    m_pAnimationMatrices = std::make_shared<std::vector<D3DXMATRIX>>(*m_pAnimationMatrices);
    m_pAnimationTimes = std::make_shared<std::vector<float>>(*m_pAnimationTimes);
}

void Object::SetStartAnimationFromParent(bool startFromParent, bool recursive)
{
    m_Animation.startFromParent = startFromParent;
    if (!recursive)
        return;
    WalkDescendants([startFromParent](Object* node, std::size_t) {
        node->m_Animation.startFromParent = startFromParent;
        return true;
    });
}

void Object::AddAnimationEvent(float time, const std::function<void(int, Object*, float)>& callback, int value)
{
    m_AnimationEvents.push_back({time, callback, value});
}

void Object::AdvanceAnimation()
{
    ObjectAnimationState& state = m_Animation;
    if (!state.playing)
        return;
    // A looping animation's clock runs for the whole run: it is read and its phase taken in double, so that weeks in
    // the frames still move smoothly.
    double t = state.clock.GetTime();
    if (std::fabs(state.lastClockReading - t) <= kClockStillEpsilon)
        return;
    state.lastClockReading = t;
    if (state.blending && t > state.blendDuration)
    {
        state.clock.SetTime(t - state.blendDuration);
        state.blending = false;
        state.blendDuration = 0.0f;
        D3DXMatrixIdentity(&state.blendFrom);
        t = state.clock.GetTime();
        state.lastClockReading = t;
    }

    float q = 0.0f;
    if (!state.blending)
    {
        const double duration = state.duration;
        double phase = std::fmod(t, duration);
        if (phase < 0.0)
            phase += duration;
        q = static_cast<float>(phase);
        if (state.loopCount != -1 && std::floor(t / duration) >= static_cast<double>(state.loopCount))
        {
            state.playing = false;
            q = state.rewindOnFinish ? 0.0f : state.duration;
        }
    }
    const float a = q + state.start;

    const float p = m_PreviousAnimationTime;
    // Callbacks may add events; walk by index over the ones there were.
    const size_t eventCount = m_AnimationEvents.size();
    for (size_t i = 0; i < eventCount && i < m_AnimationEvents.size(); ++i)
    {
        const float e = m_AnimationEvents[i].time;
        if (e < state.start || e > state.start + state.duration)
            continue;
        const bool fires = (a > p && p < e && e <= a) || (p > a && (e > p || e <= a)) || e == a;
        // An event without a callback is a placeholder, not a reason to stop the frame.
        if (fires && m_AnimationEvents[i].callback)
        {
            const AnimationEvent event = m_AnimationEvents[i];
            event.callback(event.value, this, a);
        }
    }
    m_PreviousAnimationTime = a;

    const std::vector<D3DXMATRIX>& matrices = *m_pAnimationMatrices;
    const std::vector<float>& times = *m_pAnimationTimes;
    if (matrices.size() < 2 || times.size() < matrices.size())
        return;
    const size_t last = matrices.size() - 1;
    if (a < static_cast<float>(m_AnimTimeEnd) * 0.001f)
    {
        size_t k = 0;
        if (!m_TickTable.empty() && m_TickDuration > 0.0f)
        {
            const float tick = std::floor(a * 1000.0f / m_TickDuration);
            const size_t index = std::min(m_TickTable.size() - 1, static_cast<size_t>(FloatToUnsigned(tick)));
            k = static_cast<size_t>(std::max(0, m_TickTable[index]));
        }
        if (k >= last)
            m_LocalMatrix = matrices[last];
        else if (!state.blending)
        {
            const float span = times[k + 1] - times[k];
            float f = span > 0.0f ? (a - times[k]) / span : 0.0f;
            m_LocalMatrix = Lerp(matrices[k], matrices[k + 1], f);
        }
        else
        {
            float w = state.blendDuration > 0.0f ? static_cast<float>(t / state.blendDuration) : 1.0f;
            w = std::min(1.0f, std::max(0.0f, w));
            m_LocalMatrix = Lerp(state.blendFrom, matrices[k + 1], w);
        }
    }
    else
        m_LocalMatrix = matrices[last];
}

void Object::TurnToCamera(Camera* camera)
{
    const D3DXVECTOR3 z(0.0f, 0.0f, 1.0f);
    const D3DXMATRIX& cameraWorld = camera->GetWorldMatrix();
    const D3DXVECTOR3 cameraPosition(cameraWorld._41, cameraWorld._42, cameraWorld._43);
    if (m_bCameraUpBillboard)
    {
        // Turn about the own Z axis so that the local Y axis follows the camera's up direction.
        const D3DXMATRIX inverseWorld = Inverse(m_WorldMatrix);
        const D3DXMATRIX& view = camera->GetViewMatrix();
        const D3DXVECTOR3 up(view._12, view._22, view._32);
        const D3DXVECTOR3 q = cameraPosition + D3DXVec3Length(&cameraPosition) * up;
        D3DXVECTOR3 localQ;
        D3DXVECTOR3 localCamera;
        D3DXVec3TransformCoord(&localQ, &q, &inverseWorld);
        D3DXVec3TransformCoord(&localCamera, &cameraPosition, &inverseWorld);
        const D3DXVECTOR3 u = Normalized(localQ - localCamera);
        const D3DXVECTOR3 v = Normalized(D3DXVECTOR3(-u.y, u.x, 0.0f));
        const D3DXVECTOR3 u2 = Normalized(D3DXVECTOR3(-v.y, v.x, 0.0f));
        m_WorldMatrix = Inverse(BasisFromColumns(v, u2, z)) * m_WorldMatrix;
    }
    else if (m_bUprightBillboard)
    {
        // Turn about the own Z axis so that the local Y axis points at the camera.
        const D3DXMATRIX c = cameraWorld * Inverse(m_WorldMatrix);
        const D3DXVECTOR3 a = Normalized(D3DXVECTOR3(c._41, c._42, 0.0f));
        const D3DXVECTOR3 x = Normalized(D3DXVECTOR3(c._42, -c._41, 0.0f));
        m_WorldMatrix = Inverse(BasisFromColumns(x, a, z)) * m_WorldMatrix;
    }
    else
    {
        // Free: local Y at the camera, local Z the camera's up made perpendicular to it; scale and position stay.
        const D3DXVECTOR3 position(m_WorldMatrix._41, m_WorldMatrix._42, m_WorldMatrix._43);
        const D3DXVECTOR3 f = Normalized(cameraPosition - position);
        const D3DXVECTOR3 up = camera->GetUp();
        D3DXVECTOR3 r;
        D3DXVec3Cross(&r, &f, &up);
        r = Normalized(r);
        D3DXVECTOR3 u2;
        D3DXVec3Cross(&u2, &r, &f);
        u2 = Normalized(u2);
        D3DXMATRIX scale;
        D3DXMatrixScaling(&scale, D3DXVec3Length(reinterpret_cast<const D3DXVECTOR3*>(&m_WorldMatrix._11)),
                          D3DXVec3Length(reinterpret_cast<const D3DXVECTOR3*>(&m_WorldMatrix._21)),
                          D3DXVec3Length(reinterpret_cast<const D3DXVECTOR3*>(&m_WorldMatrix._31)));
        D3DXMATRIX translation;
        D3DXMatrixTranslation(&translation, position.x, position.y, position.z);
        m_WorldMatrix = Inverse(BasisFromColumns(r, f, u2)) * scale * translation;
    }
}

void Object::RunModifiers()
{
    if (m_bShowDebugInfo)
        DrawDebugInfo();
    // Modifiers may queue others while they run; those join after the walk.
    const size_t count = m_Modifiers.size();
    for (size_t i = 0; i < count && i < m_Modifiers.size(); ++i)
        m_Modifiers[i]->Apply(this);
    if (!m_PendingModifiers.empty())
    {
        m_Modifiers.insert(m_Modifiers.end(), m_PendingModifiers.begin(), m_PendingModifiers.end());
        m_PendingModifiers.clear();
    }
}

void Object::UpdateHierarchy()
{
    // Depth first with a stack of our own: a package may hang thousands of objects in one chain.
    struct Level
    {
        Object* node;
        size_t next;
    };
    std::vector<Level> levels;
    RunModifiers();
    levels.push_back({this, 0});
    while (!levels.empty())
    {
        Object* node = levels.back().node;
        const size_t index = levels.back().next++;
        if (!node->m_bHasChildren || index >= node->m_Children.size())
        {
            levels.pop_back();
            continue;
        }
        Object* child = node->m_Children[index];
        child->UpdateMeshAnimation();
        child->UpdateWorldTransform(node->m_WorldMatrix);
        child->RunModifiers();
        levels.push_back({child, 0});
    }
}

void Object::DrawDebugInfo()
{
    const D3DXVECTOR3 position = GetPosition();
    const D3DXCOLOR colors[3] = {D3DXCOLOR(1, 0, 0, 1), D3DXCOLOR(0, 1, 0, 1), D3DXCOLOR(0, 0, 1, 1)};
    for (int axis = 0; axis < 3; ++axis)
    {
        const D3DXVECTOR3 direction =
            Normalized(D3DXVECTOR3(m_WorldMatrix.m[axis][0], m_WorldMatrix.m[axis][1], m_WorldMatrix.m[axis][2]));
        CDebugInfo::GetInstance()->DrawLine(position, position + 10.0f * direction, colors[axis]);
    }
    DrawDebugName();
    // The path of the keyframe animation, from where the object is through every key.
    if (!HasAnimation())
        return;
    D3DXMATRIX parentWorld;
    if (m_pParent)
        parentWorld = m_pParent->GetWorldMatrix();
    else
        D3DXMatrixIdentity(&parentWorld);
    const D3DXCOLOR pathColor(1.0f, 1.0f, 1.0f, 0.5f);
    D3DXVECTOR3 previous = position;
    for (const D3DXMATRIX& key : *m_pAnimationMatrices)
    {
        const D3DXMATRIX placed = key * parentWorld;
        const D3DXVECTOR3 point(placed._41, placed._42, placed._43);
        CDebugInfo::GetInstance()->DrawLine(previous, point, pathColor);
        previous = point;
    }
}

void Object::DrawDebugName()
{
    CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
    IDirect3DDevice9* device = cache->GetDevice();
    D3DVIEWPORT9 viewport = {};
    if (!device || FAILED(device->GetViewport(&viewport)) || viewport.Width == 0 || viewport.Height == 0)
        return;
    const D3DXMATRIX viewProjection =
        D3DXMATRIX(*cache->GetTransform(D3DTS_VIEW)) * D3DXMATRIX(*cache->GetTransform(D3DTS_PROJECTION));
    const float width = static_cast<float>(viewport.Width);
    const float height = static_cast<float>(viewport.Height);
    // Pixels of the viewport; a point behind the camera comes out mirrored, which the border rule below expects.
    const auto project = [&](const D3DXVECTOR3& point, bool* inFront) {
        D3DXVECTOR4 clip;
        D3DXVec3Transform(&clip, &point, &viewProjection);
        *inFront = clip.w > 0.0f;
        const float w = clip.w != 0.0f ? clip.w : 1.1920929e-7f;
        return D3DXVECTOR2((clip.x / w * 0.5f + 0.5f) * width, (0.5f - clip.y / w * 0.5f) * height);
    };
    CDebugInfo* debug = CDebugInfo::GetInstance();
    const D3DXVECTOR3 position = GetPosition();
    bool inFront = false;
    const D3DXVECTOR2 screen = project(position, &inFront);
    if (inFront && screen.x >= 0.0f && screen.x < width && screen.y >= 0.0f && screen.y < height)
    {
        debug->PrintText(static_cast<unsigned>(screen.x), static_cast<unsigned>(screen.y), m_Name,
                         D3DXCOLOR(1.0f, 1.0f, 1.0f, 1.0f), false);
        return;
    }

    // Off screen: at the border on the object's side, so that one can turn towards it.
    const float textWidth = static_cast<float>(debug->GetTextWidth(m_Name));
    float x = screen.x;
    if ((inFront && x + textWidth > width) || (!inFront && x < width / 2.0f))
        x = width - textWidth;
    else if ((inFront && x < 0.0f) || (!inFront && x >= width / 2.0f))
        x = 0.0f;
    float y = screen.y;
    Camera* camera = g_CurrentCamera;
    if (camera)
    {
        // The object's direction at the camera's own heading, turned out to the edge of the view: its height on
        // the screen tells whether the object lies above or below.
        const D3DXMATRIX& cameraWorld = camera->GetWorldMatrix();
        const D3DXVECTOR3 eye(cameraWorld._41, cameraWorld._42, cameraWorld._43);
        const D3DXMATRIX& view = camera->GetViewMatrix();
        const D3DXVECTOR3 viewDirection(view._13, view._23, view._33);
        const D3DXVECTOR3 direction = Normalized(position - eye);
        float cameraHeading = 0.0f;
        float ownHeading = 0.0f;
        DirectionToAngles(viewDirection, &cameraHeading, nullptr);
        DirectionToAngles(direction, &ownHeading, nullptr);
        D3DXMATRIX turn;
        D3DXMatrixRotationZ(&turn, cameraHeading - ownHeading + 0.5f * camera->GetFov() * camera->GetAspect());
        D3DXVECTOR3 turned;
        D3DXVec3TransformNormal(&turned, &direction, &turn);
        bool ignored = false;
        y = project(eye + 1000.0f * turned, &ignored).y;
    }
    y = std::min(std::max(y, 0.0f), height);
    const float lineHeight = static_cast<float>(debug->GetFontLineHeight());
    debug->PrintAlignedText(FloatToUnsigned(x), FloatToUnsigned(y), 0.0f, y + lineHeight > height ? 1.0f : 0.0f, m_Name,
                            D3DXCOLOR(1.0f, 0.7f, 0.7f, 1.0f), false);
}

void Object::RemoveModifier(ObjectModifier* modifier)
{
    auto found = std::find(m_Modifiers.begin(), m_Modifiers.end(), modifier);
    if (found != m_Modifiers.end())
        m_Modifiers.erase(found);
}

ObjectModifier* Object::GetModifier(int index) const
{
    if (index < 0 || index >= static_cast<int>(m_Modifiers.size()))
        return nullptr;
    return m_Modifiers[static_cast<size_t>(index)];
}

ObjectModifier* Object::FindModifier(const std::string& name, int ordinal) const
{
    // Ordinal n picks the (n+1)-th modifier of that name.
    for (ObjectModifier* modifier : m_Modifiers)
    {
        if (modifier->GetName() != name)
            continue;
        if (ordinal == 0)
            return modifier;
        --ordinal;
    }
    return nullptr;
}

float Object::GetDistanceTo(float x, float y, float z)
{
    const D3DXVECTOR3 d = GetPosition() - D3DXVECTOR3(x, y, z);
    return FastSqrt(D3DXVec3LengthSq(&d));
}

float Object::GetLocalDistanceTo(float x, float y, float z)
{
    const D3DXVECTOR3 d = GetLocalPosition() - D3DXVECTOR3(x, y, z);
    return FastSqrt(D3DXVec3LengthSq(&d));
}
