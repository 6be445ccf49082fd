#pragma once
// The node of the scene graph: a local transform relative to the parent, the world transform made from it, the
// children, modifiers that may rewrite the world transform every frame, billboard behaviour and user properties.
// The scene owns every object; parents, children and modifier lists only point at each other.
#include <d3dx9math.h>

#include "Engine/CLocalTimer.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ScenePack
{
class ObjectProperties;
class Matrix;
} // namespace ScenePack

class CLog;

class Camera;
class ObjectModifier;

// Object kinds as GetType returns them; the scene's finders take ObjectTypeAny for "whatever kind".
enum ObjectType
{
    ObjectTypeGeomObject = 0,
    ObjectTypeLight = 1,
    ObjectTypeCamera = 2,
    ObjectTypeAny = 3
};

class Object;

// A call placed on an animation's timeline: the callback gets the value, the object and the animation time.
struct AnimationEvent
{
    float time = 0.0f;
    std::function<void(int, Object*, float)> callback;
    int value = 0;
};

// Where a keyframe animation stands: the range played, its clock and the blend from the pose it started in.
struct ObjectAnimationState
{
    ObjectAnimationState();

    alignas(16) D3DXMATRIX blendFrom;
    bool playing = false;
    std::int32_t loopCount = 0;
    float duration = 0.0f;
    float start = 0.0f;
    bool rewindOnFinish = false;
    // Seconds of the clock, which runs as long as the animation loops.
    double lastClockReading = 0.0;
    CLocalTimer clock;
    bool startFromParent = true;
    bool blending = false;
    float blendDuration = 0.0f;
};

// Matrices are used with aligned vector instructions: every object lies on a 16-byte boundary, also where the
// allocator of the 32-bit runtime gives only 8.
class alignas(16) Object
{
  public:
    explicit Object(const std::string& name);
    // A copy under another name, hung under the source's parent; children and modifiers stay with the source.
    Object(const Object& source, const std::string& name);
    // From a package record; a malformed metadata text is logged and the object gets no user properties.
    explicit Object(const ScenePack::ObjectProperties& properties);
    Object& operator=(const Object& other);
    virtual ~Object();

    static void* operator new(std::size_t size);
    static void operator delete(void* pointer);

    virtual int GetType() { return ObjectTypeAny; }
    virtual bool IsRenderable() { return false; }
    virtual bool IsTransparent() { return false; }
    virtual void UpdateWorldTransform(const D3DXMATRIX& parentWorld);
    virtual void UpdateMeshAnimation() {}
    virtual bool IsVisible() { return true; }
    virtual const D3DXVECTOR3& GetPosition();
    virtual const D3DXVECTOR3& GetLocalPosition();
    virtual void OnTransformChanged();
    virtual bool SetShowDebugInfo(bool show);
    virtual bool GetShowDebugInfo() { return m_bShowDebugInfo; }

    // Hierarchy.
    void AddChild(Object* child);
    // The steps the checks of AddChild have taken in this process, each entry of a children list either search
    // looked at: what linking costs, counted rather than timed.
    static std::int64_t GetLinkCheckSteps();
    // The child's parent reference goes too when it names this object.
    void RemoveChild(Object* child);
    // Every child the predicate picks, in one pass over the children; the others keep their order.
    void RemoveChildrenIf(const std::function<bool(Object*)>& removed);
    bool HasChild(Object* object) const;
    void ForEachDescendant(const std::function<void(Object*)>& callback);
    void PrintHierarchy(const std::string& prefix);
    void SetName(const std::string& name) { m_Name = name; }
    const std::string& GetName() const { return m_Name; }
    Object* GetParent() const { return m_pParent; }
    const std::string& GetParentName() const { return m_ParentName; }
    const std::vector<Object*>& GetChildren() const { return m_Children; }
    bool HasChildren() const { return m_bHasChildren; }

    // Transforms.
    void SetLocalPosition(const D3DXVECTOR3& position);
    void SetLocalMatrix(const D3DXMATRIX& matrix) { m_LocalMatrix = matrix; }
    const D3DXMATRIX& GetLocalMatrix() const { return m_LocalMatrix; }
    void SetWorldMatrix(const D3DXMATRIX& matrix);
    const D3DXMATRIX& GetWorldMatrix() const { return m_WorldMatrix; }
    void SetStatic(bool value) { m_bStatic = value; }
    bool IsStatic() const { return m_bStatic; }
    void UpdateHierarchy();
    float GetDistanceTo(float x, float y, float z);
    float GetLocalDistanceTo(float x, float y, float z);

    // Billboards.
    void SetBillboard(bool value) { m_bBillboard = value; }
    bool IsBillboard() const { return m_bBillboard; }
    void ClearUprightBillboard() { m_bUprightBillboard = false; }
    bool IsUprightBillboard() const { return m_bUprightBillboard; }
    bool IsCameraUpBillboard() const { return m_bCameraUpBillboard; }
    // The camera billboards turn towards; the scene publishes its current camera every frame.
    static void SetCamera(Camera* camera);
    static Camera* GetCamera();

    // Modifiers. A modifier that adds another from inside Apply uses AddPendingModifier: the new one runs from the
    // next update on.
    void AddModifier(ObjectModifier* modifier) { m_Modifiers.push_back(modifier); }
    void AddPendingModifier(ObjectModifier* modifier) { m_PendingModifiers.push_back(modifier); }
    void RemoveModifier(ObjectModifier* modifier);
    int GetModifierCount() const { return static_cast<int>(m_Modifiers.size()); }
    ObjectModifier* GetModifier(int index) const;
    ObjectModifier* FindModifier(const std::string& name, int ordinal = 0) const;

    // Authored animation range in milliseconds; playing it is the animation's concern.
    std::int32_t GetAnimationTimeStart() const { return m_AnimTimeStart; }
    std::uint32_t GetAnimationTimeEnd() const { return m_AnimTimeEnd; }
    float GetAnimationFrameTime() const { return m_AnimationFrameTime; }

    // Keyframe animation of the local transform; ranges in milliseconds of authored time.
    void PlayAnimation(unsigned fromMs, unsigned toMs, float speed, int loopCount, bool recursive, bool rewindOnFinish,
                       float startOffsetMs);
    void PlayAnimationBlended(unsigned fromMs, unsigned toMs, float speed, float blendTime, int loopCount,
                              bool recursive, bool rewindOnFinish, float startOffsetMs);
    void StopAnimation(bool recursive, bool reset);
    void SetAnimationSpeed(float speed);
    float GetAnimationSpeed() { return static_cast<float>(m_Animation.clock.GetSpeed()); }
    float GetAnimationTime();
    float GetAnimationProgress();
    bool IsAnimationPlaying(bool recursive) const;
    bool HasAnimation() const { return GetAnimationKeyCount() >= 2; }
    int GetAnimationKeyCount() const;
    std::pair<float, D3DXMATRIX> GetFirstAnimationKey() const;
    void AddAnimationKey(float timeMs, const D3DXMATRIX& matrix);
    void ClearAnimation();
    void SetAnimationReversed(bool reversed);
    bool IsAnimationReversed() const { return m_bAnimationReversed; }
    void MakeAnimationDataUnique();
    void SetStartAnimationFromParent(bool startFromParent, bool recursive);
    void AddAnimationEvent(float time, const std::function<void(int, Object*, float)>& callback, int value);
    void ClearAnimationEvents() { m_AnimationEvents.clear(); }
    const std::vector<float>& GetAnimationKeyTimes() const;
    const std::vector<std::int32_t>& GetAnimationTickTable() const { return m_TickTable; }
    float GetAnimationTickDuration() const { return m_TickDuration; }
    const ObjectAnimationState& GetAnimationState() const { return m_Animation; }

    nlohmann::json& GetUserProperties() { return m_UserProperties; }
    const nlohmann::json& GetUserProperties() const { return m_UserProperties; }

  protected:
    alignas(16) D3DXMATRIX m_LocalMatrix;
    alignas(16) D3DXMATRIX m_WorldMatrix;
    std::vector<Object*> m_Children;
    bool m_bStatic = false;
    std::string m_Name;
    std::vector<ObjectModifier*> m_Modifiers;
    std::vector<ObjectModifier*> m_PendingModifiers;
    Object* m_pParent = nullptr;
    std::string m_ParentName;
    std::int32_t m_AnimTimeStart = 0;
    std::uint32_t m_AnimTimeEnd = 0;
    bool m_bHasChildren = false;
    bool m_bBillboard = false;
    bool m_bUprightBillboard = false;
    bool m_bCameraUpBillboard = false;
    float m_AnimationFrameTime = 0.0f;
    bool m_bShowDebugInfo = false;
    nlohmann::json m_UserProperties;

    // Keyframe animation. Copies share the keyframe arrays until MakeAnimationDataUnique.
    ObjectAnimationState m_Animation;
    std::shared_ptr<std::vector<D3DXMATRIX>> m_pAnimationMatrices;
    std::shared_ptr<std::vector<float>> m_pAnimationTimes;
    float m_TickDuration = 0.0f;
    std::vector<std::int32_t> m_TickTable;
    float m_PreviousAnimationTime = 0.0f;
    std::vector<AnimationEvent> m_AnimationEvents;
    bool m_bAnimationReversed = false;

    // The first step of UpdateWorldTransform: moves the clock on, fires events and rewrites the local matrix.
    void AdvanceAnimation();

    // Every object below this one in pre-order (a child, then its whole subtree, then the next child), with a stack
    // of our own: a package may hang thousands of objects in one chain. visit (object, depth below this object)
    // returns whether to go below the object it was handed.
    template <class Visit> void WalkDescendants(Visit visit) const;

  private:
    // Whether this object is reached from top through the children lists.
    bool LiesBelow(const Object* top) const;
    void BuildAnimationKeys(const ScenePack::ObjectProperties& properties);
    void StartAnimation(unsigned fromMs, unsigned toMs, float speed, int loopCount, bool rewindOnFinish,
                        float startOffsetMs, float blendTime);
    // The debug display and the modifiers of this object, before its children are placed.
    void RunModifiers();
    void TurnToCamera(Camera* camera);
    void DrawDebugInfo();
    void DrawDebugName();

    // Set while a walk of OnTransformChanged has handed this object its own step: the walk reaches the children.
    bool m_bTransformWalkStep = false;
};

template <class Visit> void Object::WalkDescendants(Visit visit) const
{
    struct Level
    {
        const Object* node;
        std::size_t next;
    };
    std::vector<Level> levels;
    levels.push_back({this, 0});
    while (!levels.empty())
    {
        const Object* node = levels.back().node;
        const std::size_t index = levels.back().next++;
        // Re-read every step: a visit may change a children list.
        if (index >= node->m_Children.size())
        {
            levels.pop_back();
            continue;
        }
        Object* child = node->m_Children[index];
        if (visit(child, levels.size()))
            levels.push_back({child, 0});
    }
}

// Writes the four rows of a matrix to the log, one line each.
void LogMatrix(CLog* log, const D3DXMATRIX& matrix);
// The sixteen values of a package matrix, row by row; the caller has checked that there are sixteen.
void CopyMatrix(D3DXMATRIX& out, const ScenePack::Matrix& matrix);
