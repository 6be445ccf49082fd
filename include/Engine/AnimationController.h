#pragma once
// The named animations of one scripted scene object: transform animations (an object's matrix frames), mesh
// animations (a geometry object's vertex frames) and skeletal animations (a skeleton's transform animation that
// skins a geometry object through its modifier). Frames are the scene's animation frames.
#include "Engine/CLocalTimer.h"

#include <memory>
#include <string>
#include <vector>

struct lua_State;
class GeomObject;
class Object;
class Scene;
class SkeletalAnimationModifierSSE;

// Frame values that stand for the object's own authored start and end.
constexpr int kAnimationOwnStart = -10000000;
constexpr int kAnimationOwnEnd = -10000001;

struct AnimationRecord
{
    enum Kind
    {
        KindTransform = 1,
        KindMesh = 2,
        KindSkeletal = 3
    };

    std::string name;
    Object* object = nullptr;
    int startFrame = 0;
    int endFrame = 0;
    float speed = 1.0f;
    int kind = KindTransform;
};

struct SkeletalSetup
{
    std::string name;
    GeomObject* object = nullptr;
    std::shared_ptr<SkeletalAnimationModifierSSE> modifier;
};

// What the unit code asks to start; startTime receives the controller clock's time when the start succeeds.
struct TAnimationParams
{
    std::string name;
    int cycles = 1;
    float blendTime = 0.0f;
    float timeOffset = 0.0f;
    bool startChildren = false;
    bool resetAtEnd = false;
    double startTime = 0.0;
};

class AnimationController
{
  public:
    AnimationController();
    ~AnimationController();
    AnimationController(const AnimationController&) = delete;
    AnimationController& operator=(const AnimationController&) = delete;

    void AddMatrixAnimation(const std::string& name, Object* object, int startFrame, int endFrame);
    void AddMeshAnimation(const std::string& name, Object* object, int startFrame, int endFrame);
    void AddSkeletalAnimation(const std::string& name, int startFrame, int endFrame, Scene* scene,
                              const std::string& skeletonName, const std::string& skinnedName);

    bool Start(float timeOffset, const std::string& name, int cycles, bool startChildren, bool resetAtEnd);
    bool StartBlended(float blendTime, const std::string& name, int cycles, float timeOffset, bool startChildren,
                      bool resetAtEnd);
    bool Start(TAnimationParams& params);
    // The flag is accepted for the scripts' sake and not used.
    void Stop(const std::string& name, bool flag);

    // A speed that is not finite is refused (logged) and the record keeps its speed; 0 freezes the animation.
    void SetAnimationSpeed(float speed, const std::string& name);
    void SetAnimationSpeed(float speed, AnimationRecord* record);
    // Seconds; 0 for an unknown name.
    float GetAnimationLength(const std::string& name);
    float GetAnimationLength(const AnimationRecord* record) const;
    bool IsAnimationStarted(const std::string& name);
    bool IsAnimationRunning(const AnimationRecord* record, bool includeChildren) const;
    bool IsAnyAnimationRunning() const;
    // 0 to 1; 0 when unknown, never started or not running. A mesh animation counts from the start of its range.
    float GetAnimationProgress(const std::string& name);
    float GetAnimationProgress(const AnimationRecord* record) const;
    AnimationRecord* FindAnimation(const std::string& name) const;
    void SetSkeletalEnabled(bool enabled);
    double GetTime();

    AnimationRecord* GetCurrent() const { return m_pCurrent; }
    double GetStartTime() const { return m_StartTime; }
    float GetDuration() const { return m_Duration; }
    const std::vector<AnimationRecord*>& GetAnimations() const { return m_Animations; }
    const std::vector<SkeletalSetup*>& GetSkeletalSetups() const { return m_SkeletalSetups; }
    CLocalTimer& GetClock() { return m_Clock; }

    // Script-facing forms: arguments are read from the top of the stack; wrong ones are logged, never raised.
    void AddAnimation(lua_State* L, Object* object);
    void Start(lua_State* L);
    void Stop(lua_State* L);
    // Pushes one result, 0 on a wrong argument.
    void GetAnimationLength(lua_State* L);

  private:
    // Logs an unknown name or a record without an object as the operation's refusal; null then.
    AnimationRecord* FindRecordWithObject(const std::string& name, const char* operation) const;

    AnimationRecord* m_pCurrent = nullptr;
    std::vector<AnimationRecord*> m_Animations;
    std::vector<SkeletalSetup*> m_SkeletalSetups;
    CLocalTimer m_Clock;
    // Seconds on the controller's clock, which runs for the whole run.
    double m_StartTime = 0.0;
    float m_Duration = 0.0f;
};
