/*
 * Keeps a unit's place as a distance along its path plus a position, direction and heading, and
 * declares the one-frame steps that carry it on. Scripts enter through the lua_ methods and the
 * manager through Update; the path followers share Advance and CollisionCheck, which hand on a
 * SavedPlace so that a move can be taken back. Pauses and avoidance are stored as moments on the
 * unit's own clock, so they need converting before another unit can use them. Neighbours, scene,
 * surface and manager are held as plain pointers that do not keep their targets alive, so deleting
 * any of them calls for clearing the pointer here too.
 */
#pragma once
// A script-driven walker: moves one scene object over a surface net along paths, with speed and turn profiles,
// collision handling among the units of its manager, named animations, animation sets and Lua coroutines.
#include "Engine/LuaBinding.h"

#include <d3dx9math.h>

#include "Engine/AnimationController.h"
#include "Engine/CLocalTimer.h"
#include "Engine/CPath.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

// The header uses these types only through pointers, so forward declarations are enough; code that
// calls into one of them needs its own header.
class CSurface;
class GeomObject;
class NetNode;
class Object;
class Scene;
class UnitManager;

// The destructor is not virtual, so a class derived from this one must not be deleted through a
// CUnit pointer.
class CUnit
{
  public:
    // Limits and ramps of a speed (or of a turning rate, whose distances are then angles).
    struct MotionProfile
    {
        // The default profile runs from 1 up to 10 with ramps of 10 at both ends: on a stretch of
        // 30 the value climbs until position 10, holds 10 until position 20 and falls over the
        // last 10.
        float maximum = 10.0f;
        float minimum = 1.0f;
        float accelerationDistance = 10.0f;
        float decelerationDistance = 10.0f;

        // The value at a position of a stretch of the given length: ramps up from the minimum over the
        // acceleration distance, holds the maximum, ramps down over the deceleration distance.
        float GetValue(float position, float length) const;
    };

    // One Lua coroutine of the unit. Dropping the struct releases nothing in Lua, since it holds
    // only a number; ReleaseLuaReferences does that part.
    struct UnitCoroutine
    {
        std::string name;
        // Registry reference that keeps the coroutine from being collected; it has to be released
        // on the same Lua state it was made on.
        std::int32_t reference;
    };

    // Ties an animation to the speed it belongs to. The record is a plain pointer, so copying or
    // erasing an entry never frees it, and the entry must not be used after the record is gone.
    struct SpeedDependentAnimation
    {
        AnimationRecord* animation;
        float referenceSpeed;
    };

    // The values start at 1, so 0 is not a state. m_State keeps them as a plain integer, which
    // means the compiler does not catch a number outside the list.
    enum State
    {
        StateMoving = 1,
        StateResolve = 2,
        StateAvoid = 3
    };

    // SetAccelerationType stores whatever integer it gets without checking it against these two
    // values.
    enum AccelerationType
    {
        AccelerationAutomatic = 1,
        AccelerationManual = 2
    };

    // The largest finite float, used to mark a vector or heading that has no value yet. Test for
    // it before calculating: squaring it already overflows to infinity, so a distance to an unset
    // point is useless.
    static constexpr float kUnset = 3.4028235e38f;
    // The gap between 1.0f and the next larger float. As an absolute tolerance it suits only small
    // numbers: two floats of 2 or more lie at least twice this far apart, so there a difference
    // below it means they are equal.
    static constexpr float kEpsilon = 1.1920929e-7f;

    // Has to set m_pAnimationController and m_Direction itself: neither has an initialiser below,
    // and the default constructor of D3DXVECTOR3 leaves its components unset.
    CUnit();
    ~CUnit();
    // A copy would share the registry references and the Lua slot with its source, and both would
    // then release or empty the same ones. CopySettings is the way to carry settings over.
    CUnit(const CUnit&) = delete;
    CUnit& operator=(const CUnit&) = delete;

    // Set-up.
    void SetRootObject(Object* object);
    void SetGeomObject(GeomObject* object);
    void SetSurface(CSurface* surface);
    void SetScene(Scene* scene) { m_pScene = scene; }
    void SetManager(UnitManager* manager) { m_pManager = manager; }
    void SetName(const std::string& name) { m_Name = name; }
    void SetPriority(std::int32_t priority) { m_Priority = priority; }
    // Only stores the number; a reference held before is not released here, so the caller must
    // deal with it first or its registry entry stays occupied.
    void SetUnitReference(std::int32_t reference) { m_UnitReference = reference; }
    // Takes the other unit's settings; its "paused until" and "avoid until" as the time left on its clock.
    void CopySettings(CUnit& other);

    Object* GetRootObject() const { return m_pRootObject; }
    GeomObject* GetGeomObject() const { return m_pGeomObject; }
    Scene* GetScene() const { return m_pScene; }
    CSurface* GetSurface() const { return m_pSurface; }
    UnitManager* GetManager() const { return m_pManager; }
    AnimationController* GetAnimationController() const { return m_pAnimationController; }
    const std::string& GetName() const { return m_Name; }
    std::int32_t GetPriority() const { return m_Priority; }
    std::int32_t GetState() const { return m_State; }
    std::int32_t GetUnitReference() const { return m_UnitReference; }
    // Hands out the unit's own path for changing. Nothing in this accessor adjusts the distance
    // travelled, so a caller that replaces the path must see to it that the distance still fits.
    CPath& GetPath() { return m_Path; }
    CLocalTimer& GetClock() { return m_Clock; }

    // Plain values.
    void SetSpeed(float speed) { m_Speed = speed; }
    // The speed in force now, which may be a reduced one; GetUnreducedSpeed gives the speed behind
    // a reduction.
    float GetSpeed() const { return m_Speed; }
    void SetRadius(float radius) { m_Radius = radius; }
    float GetRadius() const { return m_Radius; }
    // Shrinks or restores the radius through the crowding factor: a radius of 2 with a factor of
    // 0.5 gives 1, and the starting factor of 1 gives the full radius. GetRadius ignores crowding.
    float GetCollisionRadius() const { return m_Radius * m_CrowdingFactor; }
    void SetRotationSpeed(float radiansPerSecond) { m_RotationSpeed = radiansPerSecond; }
    float GetRotationSpeed() const { return m_RotationSpeed; }
    void SetSmoothRotation(bool on) { m_bSmoothRotation = on; }
    void SetFollowSurface(bool on);
    bool GetFollowSurface() const { return m_bFollowSurface; }
    void SetHeightChangeSpeed(float speed) { m_HeightChangeSpeed = speed; }
    float GetHeightChangeSpeed() const { return m_HeightChangeSpeed; }
    void SetDebugOutput(bool on) { m_bDebugOutput = on; }
    bool GetDebugOutput() const { return m_bDebugOutput; }
    void SetAllowAvoidingCollisions(bool on) { m_bAllowAvoidingCollisions = on; }
    void SetAllowPriorityWhileResolving(bool on) { m_bAllowPriorityWhileResolving = on; }
    void SetPushLowerPriority(bool on) { m_bPushLowerPriority = on; }
    void SetResolveSide(std::int32_t side) { m_ResolveSide = side; }
    std::int32_t GetResolveSide() const { return m_ResolveSide; }
    // Seconds a resolve may still take before the unit goes back to its path.
    float GetResolveTimeLeft() const { return m_ResolveTimeLeft; }
    // Moments on the unit's own clock until which its movement waits and its avoiding lasts; 0 when none is set.
    double GetPausedUntil() const { return m_PausedUntil; }
    double GetAvoidUntil() const { return m_AvoidUntil; }
    // Changes only the profile, not the current speed, and does not compare the value with the
    // minimum; the caller keeps the maximum from falling below it.
    void SetMaxSpeed(float value) { m_SpeedProfile.maximum = value; }
    void SetMinSpeed(float value) { m_SpeedProfile.minimum = value; }
    void SetAccelerationDistance(float value);
    void SetDecelerationDistance(float value);
    void SetMaxRotationSpeed(float value) { m_RotationProfile.maximum = value; }
    void SetMinRotationSpeed(float value) { m_RotationProfile.minimum = value; }
    // Despite the word distance this is an angle in radians, as is the deceleration counterpart;
    // the starting value is an eighth of a full turn.
    void SetRotationAccelerationDistance(float value) { m_RotationProfile.accelerationDistance = value; }
    void SetRotationDecelerationDistance(float value) { m_RotationProfile.decelerationDistance = value; }
    const MotionProfile& GetSpeedProfile() const { return m_SpeedProfile; }
    const MotionProfile& GetRotationProfile() const { return m_RotationProfile; }
    void SetUseAcceleration(bool on);
    void SetUseRotAcceleration(bool on);
    void SetAccelerationType(std::int32_t type) { m_AccelerationType = type; }
    void SetDestinationSpeed(float speed) { m_DestinationSpeed = speed; }
    D3DXVECTOR3 GetPosition() const { return m_Position; }
    D3DXVECTOR3 GetDirection() const { return m_Direction; }
    // All three components are kUnset until a destination is given, so check for that before
    // measuring a distance to it.
    D3DXVECTOR3 GetDestination() const { return m_Destination; }
    // Returns kUnset, which is no usable angle, until a heading has been established.
    float GetHeading() const { return m_Heading; }
    float GetDistanceAlongPath() const { return m_DistanceAlongPath; }
    // True for a new unit as well, so a true result alone does not prove that a walk has taken
    // place.
    bool HasArrived() const { return m_bArrived; }
    bool IsSpeedReduced() const { return m_bSpeedReduced; }
    bool IsDetourActive() const { return m_bDetourActive; }
    // Picks the kept speed while the reduction flag is set: with m_Speed at 5, m_KeptSpeed at 10
    // and the flag on it returns 10, and with the flag off it returns 5. SetSpeed writes m_Speed
    // alone.
    float GetUnreducedSpeed() const { return m_bSpeedReduced ? m_KeptSpeed : m_Speed; }
    CUnit* GetResolvingUnit() const;
    bool WasCollisionDetected() const { return m_bCollisionDetected; }
    float GetCrowdingFactor() const { return m_CrowdingFactor; }
    void SetScale(float scale) { m_Scale = scale; }
    float GetScale() const { return m_Scale; }
    void SetUserAngles(float x, float y, float z);
    void SetUserAngle(int axis, float radians);
    void SetFieldOfView(float angle) { m_FieldOfView = angle; }
    static float WrapAngle(float angle);

    // Transform, speed and turning.
    void ApplyTransform(float previousHeight);
    void UpdateSpeed();
    float SmoothTurn(float target);
    float TurnWithProfile(float target);
    static float HeadingFromDirection(const D3DXVECTOR3& direction);

    // The per-frame update that the manager runs.
    void Update(lua_State* state);
    void RefreshHierarchy();
    void CreateCoroutine(lua_State* state, const std::string& function);
    void AddCoroutine(lua_State* state, const std::string& function);
    // Releases the registry references of the unit and its coroutines (the manager does so when it deletes it).
    void ReleaseLuaReferences(lua_State* state);

    // Collision hooks.
    void SlowDown(float factor);
    void Stop();
    void RestoreSpeed();
    void StepAside(const D3DXVECTOR3& offset);
    void StartDetour(const std::vector<D3DXVECTOR3>& points);

    // Visibility and culling.
    void SetVisible(bool visible);
    void SetFrustumCulling(bool on);
    bool GetFrustumCulling() const { return m_bFrustumCulling; }
    // Reads the stored flag and tests nothing, so it is as old as the last update of that flag; it
    // starts as true, which lets a unit count as visible before its first test.
    bool IsVisibleInFrustum() const { return m_bVisibleInFrustum; }
    void SetBoundingBoxScale(float scale);
    float GetBoundingBoxScale() const { return m_BoundingBoxScale; }
    bool IsInViewFrustum();
    void UpdateFrustumCulling();
    void UpdateBoundingBoxCorners();
    // Points at the eight corners inside the unit, not at a copy: the pointer ends with the unit,
    // and later updates show through it. The corners mean something only after
    // UpdateBoundingBoxCorners has filled them.
    const D3DXVECTOR3* GetBoxCorners() const { return m_BoxCorners; }
    void DrawDebugInfo();

    // Variables and debug strings.
    void SetVariable(const std::string& name, const std::string& value) { m_Variables[name] = value; }
    // A reference to the live map. Setting a name again replaces its value, so each name holds
    // just the latest one.
    const std::map<std::string, std::string>& GetVariables() const { return m_Variables; }
    void AddDebugString(const std::string& text) { m_DebugStrings.push_back(text); }

    // Movement steps, one frame each.
    void FollowPathStep(const D3DXVECTOR3& destination);
    void MoveToStep(const D3DXVECTOR3& point);
    void FollowRoundPath(const D3DXVECTOR3& centre, const D3DXVECTOR3& end);
    void MoveStep();
    bool BuildPathTo(const D3DXVECTOR3& destination);
    bool SetPositionOnPath(float distance);
    void SetCustomPath(const std::string& name);
    bool BuildIntermediatePath(const std::string& name, float value, float* output);

    // Turning.
    bool TurnToPositionStep(const D3DXVECTOR3& target);
    bool TurnToPathDirectionStep(const D3DXVECTOR3& destination);
    void TurnToPositionAtOnce(const D3DXVECTOR3& target);
    void TurnDirectionBy(float angle);
    void TurnDirectionStep(bool positive);
    static float TargetAngle(const D3DXVECTOR3& direction);

    // Placement.
    bool SetPositionChecked(const D3DXVECTOR3& position);
    void ForceSetPosition(const D3DXVECTOR3& position);
    // Takes the point by non-const reference, so the caller's vector may be changed; pass a copy
    // when the original is still needed.
    bool SnapToSurface(D3DXVECTOR3& point);
    bool SetRandomPosition(const D3DXVECTOR3& centre, float radius);
    bool FindRandomFreeSurfacePosition(D3DXVECTOR3& out);
    D3DXVECTOR3 GetRandomSurfacePosition();
    D3DXVECTOR3 GetRandomSurfacePositionInRange(const D3DXVECTOR3& centre, float minimum, float maximum);

    // Collision handling.
    bool DetectCollisions();
    void ResolveCollision(float advance);
    std::int32_t ChooseResolveSide(CUnit* other);
    bool StartResolve(CUnit* other, std::int32_t side, float advance);
    CUnit* FindUnitToAvoid();
    bool IsHeadOn(CUnit* other);
    bool TryPushAside(CUnit* other);
    // The point comes by value, so adjusting it inside leaves the caller's vector as it was.
    bool MoveAsideAndPause(D3DXVECTOR3 point);
    bool IsInFOV(CUnit* other);
    // A reference to the list of the last collision test. It holds raw pointers, so do not keep
    // them beyond the life of the units; ForgetNeighbour takes out one that is being deleted.
    const std::vector<CUnit*>& GetColliders() const { return m_Colliders; }
    bool IsCrowded() const { return m_bCrowded; }
    const std::set<CUnit*>& GetNearUnits() const { return m_NearUnits; }
    // The lists of an earlier collision test outlive the frame: a unit that is deleted leaves them.
    void ForgetNeighbour(const CUnit* unit);

    // Animation features.
    void UpdateAnimationSet();
    std::string NextSetAnimation();
    void UpdateSpeedDependentAnimations();
    void UpdateCollisionAnimation();
    void AddSpeedDependentAnimation(float referenceSpeed, const std::string& name);
    const std::vector<SpeedDependentAnimation>& GetSpeedDependentAnimations() const { return m_SpeedAnimations; }
    // Storing the parameters does not switch the feature on; EnableCollisionAnimation does, and it
    // is off to begin with.
    void SetCollisionAnimation(const TAnimationParams& params) { m_CollisionAnimation = params; }
    void EnableCollisionAnimation(bool on) { m_bCollisionAnimationEnabled = on; }
    void SetLastAnimation(const TAnimationParams& params) { m_LastAnimation = params; }
    const TAnimationParams& GetLastAnimation() const { return m_LastAnimation; }
    bool IsBlocked() const { return m_bBlocked; }
    void AddAnimationToSet(const std::string& name);
    void ClearAnimationSet();
    void SetAnimationSetLoop(bool on);
    void SetUseAnimationSet(bool on);
    void SetAnimationSetParameters(const std::string& name, float startSpeed, float endSpeed);
    // Counts entries, not distinct names: adding the same animation twice makes 2.
    size_t GetAnimationSetSize() const { return m_AnimationSet.size(); }
    int GetAnimationSetRunLength(const std::string& name) const;
    std::string GetCurrentSetAnimation() const;

    // The class "Unit" as scripts see it.
    static const char* const s_LuaClassName;
    // One value for the whole process rather than one for each lua_State, while a registry
    // reference is valid only in the state that made it.
    static int s_LuaClassRef;
    // Declared without a size, so code that includes this header cannot take its sizeof. A new
    // lua_ method becomes callable from scripts only once it has an entry in this table.
    static const LuaMethodEntry<CUnit> s_LuaMethods[];
    static CUnit* CreateLuaObject(lua_State* L);
    // The pointer inside the unit's Lua box, emptied when the unit goes first.
    void SetLuaSlot(CUnit** slot) { m_ppLuaSlot = slot; }
    // Null while no Lua box points at the unit.
    CUnit** GetLuaSlot() const { return m_ppLuaSlot; }

    // Lua methods of the class "Unit"; each reads its arguments from the stack and returns its result count.
    int lua_SetPosition(lua_State* L);
    int lua_ForceSetPosition(lua_State* L);
    int lua_SetRandomPosition(lua_State* L);
    int lua_GetPosition(lua_State* L);
    int lua_GetDirection(lua_State* L);
    int lua_GetName(lua_State* L);
    int lua_AddSkeletalAnimation(lua_State* L);
    int lua_AddMeshAnimation(lua_State* L);
    int lua_AddMatrixAnimation(lua_State* L);
    int lua_StartUnblockedAnimation(lua_State* L);
    int lua_StartUnblockedAnimationBlending(lua_State* L);
    int lua_GetAnimationLength(lua_State* L);
    int lua_StopAnimation(lua_State* L);
    int lua_IsAnimationStarted(lua_State* L);
    int lua_BuildPath(lua_State* L);
    int lua_FollowPath(lua_State* L);
    int lua_FollowRoundPath(lua_State* L);
    int lua_FollowRoundPathPos(lua_State* L);
    int lua_MoveTo(lua_State* L);
    int lua_Move(lua_State* L);
    int lua_OnPosition(lua_State* L);
    int lua_TurnToObject(lua_State* L);
    int lua_TurnToUnit(lua_State* L);
    int lua_TurnToPosition(lua_State* L);
    int lua_TurnToPositionAtOnce(lua_State* L);
    int lua_TurnToPathDirection(lua_State* L);
    int lua_GetDistanceToUnit(lua_State* L);
    int lua_GetDistanceToObject(lua_State* L);
    int lua_Link(lua_State* L);
    int lua_Unlink(lua_State* L);
    int lua_SetSpeed(lua_State* L);
    int lua_GetSpeed(lua_State* L);
    int lua_SetUseSmoothRotation(lua_State* L);
    int lua_SetRotationSpeed(lua_State* L);
    int lua_GetRotationSpeed(lua_State* L);
    int lua_SetZPosChangeSpeed(lua_State* L);
    int lua_GetZPosChangeSpeed(lua_State* L);
    int lua_GetRadius(lua_State* L);
    int lua_SetRadius(lua_State* L);
    int lua_SetGetPositionFromSurface(lua_State* L);
    int lua_SetAllowPriorityWhileResolving(lua_State* L);
    int lua_SetAnimationSpeed(lua_State* L);
    int lua_OutputDebugInfo(lua_State* L);
    int lua_AddDebugString(lua_State* L);
    int lua_AllowAvoidingCollisions(lua_State* L);
    int lua_SetVisible(lua_State* L);
    int lua_SetMaxSpeed(lua_State* L);
    int lua_SetMinSpeed(lua_State* L);
    int lua_SetAccelerationDist(lua_State* L);
    int lua_SetDecelerationDist(lua_State* L);
    int lua_SetUseAcceleration(lua_State* L);
    int lua_SetAccelerationType(lua_State* L);
    int lua_SetDestSpeed(lua_State* L);
    int lua_SetMaxRotSpeed(lua_State* L);
    int lua_SetMinRotSpeed(lua_State* L);
    int lua_SetRotAccelerationDist(lua_State* L);
    int lua_SetRotDecelerationDist(lua_State* L);
    int lua_SetUseRotAcceleration(lua_State* L);
    int lua_IsValidSurfacePosition(lua_State* L);
    int lua_PushLowerPriorityFromPath(lua_State* L);
    int lua_SetUsageFrustumCulling(lua_State* L);
    int lua_LyingInFrustum(lua_State* L);
    int lua_SetBoundingBoxScale(lua_State* L);
    int lua_GetRandomSurfacePosition(lua_State* L);
    int lua_GetRandomSurfacePositionEx(lua_State* L);
    int lua_GetPathLength(lua_State* L);
    int lua_GetPositionOnPath(lua_State* L);
    int lua_SetPositionOnPath(lua_State* L);
    int lua_SetCustomPath(lua_State* L);
    int lua_SetPathLoop(lua_State* L);
    int lua_BuildIntermediatePath(lua_State* L);
    int lua_AddSpeedDependentAnimation(lua_State* L);
    int lua_GetNearestUnit(lua_State* L);
    int lua_IsInFOV(lua_State* L);
    int lua_SetFOV(lua_State* L);
    int lua_GetGeomObjectName(lua_State* L);
    int lua_GetRootDummyName(lua_State* L);
    int lua_SetVariable(lua_State* L);
    int lua_GetVariable(lua_State* L);
    int lua_SetCollisionExternalAnimation(lua_State* L);
    int lua_EnableCollisionExtarnalAnimation(lua_State* L);
    int lua_GetRandomSurfacePositionCollection(lua_State* L);
    int lua_SetUseSmoothPath(lua_State* L);
    int lua_SetScale(lua_State* L);
    int lua_GetScale(lua_State* L);
    int lua_SetUseAnimationSet(lua_State* L);
    int lua_AddAnimationToSet(lua_State* L);
    int lua_ClearAnimationSet(lua_State* L);
    int lua_AddSetAnimationParameters(lua_State* L);
    int lua_GetAnimationSpeed(lua_State* L);
    int lua_SetAnimationSetLoop(lua_State* L);
    int lua_GetNumAnimationsInSet(lua_State* L);
    int lua_GetNumAnimationsInSetName(lua_State* L);
    int lua_GetCurrentSetAnimation(lua_State* L);
    int lua_AddCoroutine(lua_State* L);
    int lua_GetUnitState(lua_State* L);
    int lua_WasCollisionDetected(lua_State* L);
    int lua_SetUserAngles(lua_State* L);
    int lua_SetUserAngleX(lua_State* L);
    int lua_SetUserAngleY(lua_State* L);
    int lua_SetUserAngleZ(lua_State* L);
    int lua_GetCurrentMoveSpeed(lua_State* L);
    int lua_TurnByAngle(lua_State* L);
    int lua_SetPositionFromObject(lua_State* L);

  private:
    void StartCoroutine(lua_State* state, const std::string& function, const char* caller,
                        const std::string& globalName);
    // A moment on the other unit's clock as the same time left on this one's; 0 (none) stays 0.
    double MomentFrom(CUnit& other, double moment);
    // The frame step shared by the path followers: saves the place, moves on by speed x frame time.
    struct SavedPlace
    {
        float distance;
        D3DXVECTOR3 position;
        D3DXVECTOR3 direction;
    };
    // Fills the struct by position, so the order here must match its fields. Position and
    // direction have the same type, and swapping them would compile without a word and restore a
    // wrong place.
    SavedPlace SavePlace() const { return {m_DistanceAlongPath, m_Position, m_Direction}; }
    // The snapshot covers distance, position and direction only; heading, state and destination
    // are not in it and cannot come back from it.
    void RestorePlace(const SavedPlace& place);
    // Both parameters are outputs that CollisionCheck later takes as input, so this has to run
    // first. At speed 10 and a frame of 0.02 seconds the step is 0.2.
    bool Advance(SavedPlace& saved, float& step);
    void CollisionCheck(const SavedPlace& saved, float step);
    bool PauseCheck();
    void UpdateCrowding();
    void WriteMatrixFromHeading(float heading);
    void StartSetAnimation(const std::string& name, float offset);
    // Its int result fits the result count that a lua_ method returns, so the number must match
    // the values it leaves on the stack.
    int PushVector(lua_State* L, const D3DXVECTOR3& v);
    void LogUnitLine();
    std::int32_t FetchUnitReference(lua_State* state);

    std::string m_Name;
    Object* m_pRootObject = nullptr;
    GeomObject* m_pGeomObject = nullptr;
    Scene* m_pScene = nullptr;
    AnimationController* m_pAnimationController;
    UnitManager* m_pManager = nullptr;
    CSurface* m_pSurface = nullptr;
    // Zero until set, which makes the collision radius zero too, whatever the crowding factor.
    float m_Radius = 0.0f;
    CPath m_Path;
    float m_Speed = 10.0f;
    // Measured on the current m_Path; the same number marks a different place once the path is
    // replaced.
    float m_DistanceAlongPath = 0.0f;
    std::int32_t m_Priority = 0;
    // Seconds remaining, to be counted down, unlike m_PausedUntil and m_AvoidUntil, which are
    // moments to compare with the clock.
    float m_ResolveTimeLeft = 0.0f;
    D3DXVECTOR3 m_Position{0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 m_Destination{kUnset, kUnset, kUnset};
    D3DXVECTOR3 m_Direction;
    // Each unit has its own clock, so moments of two units cannot be compared directly. If another
    // unit's clock reads 50 and its pause ends at 53, 3 seconds are left; on a clock that reads 20
    // here, the same pause ends at 23.
    CLocalTimer m_Clock;
    std::vector<UnitCoroutine> m_Coroutines;
    // Moments on the unit's clock, which runs for the whole run: double, as the clock.
    double m_PausedUntil = 0.0;
    NetNode* m_pDestinationNode = nullptr;
    bool m_bArrived = true;
    bool m_bSmoothRotation = true;
    // Starts unset because 0 is a valid heading and could not stand for none.
    float m_Heading = kUnset;
    // A quarter turn a second, so half a turn at this steady rate takes two seconds.
    float m_RotationSpeed = D3DX_PI / 2.0f;
    float m_HeightChangeSpeed = 0.0f;
    std::int32_t m_State = StateMoving;
    std::int32_t m_ResolveSide = 1;
    std::vector<CUnit*> m_Colliders;
    bool m_bFollowSurface = true;
    bool m_bAllowPriorityWhileResolving = false;
    D3DXVECTOR3 m_RoundPathA{kUnset, kUnset, kUnset};
    D3DXVECTOR3 m_RoundPathB{kUnset, kUnset, kUnset};
    bool m_bDebugOutput = false;
    bool m_bAllowAvoidingCollisions = false;
    // Double as well: near 100000 seconds, a little over a day, neighbouring floats are about
    // 0.008 seconds apart, half a frame at 60 frames a second.
    double m_AvoidUntil = 0.0;
    bool m_bUseAcceleration = false;
    std::int32_t m_AccelerationType = AccelerationAutomatic;
    float m_DestinationSpeed = 10.0f;
    MotionProfile m_SpeedProfile;
    bool m_bUseRotAcceleration = false;
    // Given in field order: maximum, minimum, acceleration, deceleration. That is 90 degrees a
    // second at most, 9 at least, and ramps of 45 degrees each. A turn of 180 degrees holds the
    // maximum from 45 to 135; in one of 90 the two ramps meet in the middle.
    MotionProfile m_RotationProfile{D3DX_PI / 2.0f, 0.15707964f, D3DX_PI / 4.0f, D3DX_PI / 4.0f};
    D3DXVECTOR3 m_TurnStartDirection{kUnset, kUnset, kUnset};
    bool m_bCollisionDetected = false;
    bool m_bPushLowerPriority = false;
    bool m_bFrustumCulling = false;
    bool m_bVisibleInFrustum = true;
    float m_BoundingBoxScale = 1.0f;
    D3DXVECTOR3 m_BoxCorners[8] = {};
    std::vector<SpeedDependentAnimation> m_SpeedAnimations;
    float m_FieldOfView = D3DX_PI / 2.0f;
    std::map<std::string, std::string> m_Variables;
    bool m_bBlocked = false;
    bool m_bRestoreAnimation = false;
    TAnimationParams m_LastAnimation;
    bool m_bCollisionAnimationEnabled = false;
    TAnimationParams m_CollisionAnimation;
    float m_Scale = 1.0f;
    std::vector<std::string> m_AnimationSet;
    // Index into m_AnimationSet, meaningful only while that list is not empty. It is unsigned, so
    // stepping back from 0 would wrap to a huge index.
    size_t m_AnimationSetPosition = 0;
    // Keyed by animation name, so repeats of a name in the set share one pair of speeds.
    std::map<std::string, std::pair<float, float>> m_SetParameters;
    TAnimationParams m_SetAnimation;
    bool m_bUseAnimationSet = false;
    bool m_bSetAnimationStarted = false;
    bool m_bSetLoop = false;
    std::vector<std::string> m_DebugStrings;
    float m_UserAngles[3] = {0.0f, 0.0f, 0.0f};
    // Negative while there is no reference; luaL_unref ignores negative numbers, so releasing this
    // value does nothing.
    std::int32_t m_UnitReference = -1;
    float m_CrowdingFactor = 1.0f;
    bool m_bCrowded = false;
    double m_LowFactorDeadline = 0.0;
    double m_SlowDownEnd = 0.0;
    // Ordered by address, so the order of a walk through it can differ from run to run; do not let
    // a result depend on which unit comes first.
    std::set<CUnit*> m_NearUnits;
    // Meaningful only while m_bSpeedReduced is set; the two have to change together, or
    // GetUnreducedSpeed returns a stale speed.
    float m_KeptSpeed = 0.0f;
    bool m_bSpeedReduced = false;
    bool m_bDetourActive = false;
    // The address of a pointer that lives in memory owned by Lua. It is valid only as long as the
    // box is, so it must be cleared when the box is collected before the unit.
    CUnit** m_ppLuaSlot = nullptr;
    // Set once a finished coroutine has been reported, so it is not reported every frame.
    std::vector<bool> m_CoroutineReported;
};

// A unit added by a manager belongs to the manager alone; its box only points at it and is emptied when the manager
// deletes it, so calls through a box that outlived its unit get neutral results. Hence the unit's own forms of the
// binding's method call and collection.
template <> int LuaBinding<CUnit>::CallMethod(lua_State* L);
// Both specialisations are declared here so that code including this header sees them before using
// the binding; otherwise a source file could instantiate the general template and break the rule
// that a program has one definition of each.
template <> int LuaBinding<CUnit>::GC(lua_State* L);
