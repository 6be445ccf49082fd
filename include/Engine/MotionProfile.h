/*
 * Keeps a motion as a queue of timed segments beside the current position, speed and limits, and
 * reports movement from that queue alone.
 */
#pragma once
// Moves a value towards a target with limited acceleration, cruise speed and deceleration.
#include <deque>

struct MotionSegment
{
    enum Kind
    {
        Accelerate = 0,
        Decelerate = 1,
        Cruise = 2
    };

    // A plain int, so the compiler does not hold it to the three Kind values.
    int kind;
    float duration;
    float direction;
};

class MotionProfile
{
  public:
    MotionProfile() = default;
    MotionProfile(float position, float maxSpeed, float acceleration, float deceleration);

    void SetTarget(float target);
    void Update(float seconds);
    int AdvanceSegment(float& seconds);
    void PlanMotion(float fromPosition, float fromSpeed, float toPosition);
    void Halt();
    void SetPosition(float position);
    void SetMaxSpeed(float maxSpeed);
    void SetAcceleration(float acceleration);
    void SetDeceleration(float deceleration);

    float GetPosition() const { return m_Position; }
    float GetTarget() const { return m_Target; }
    float GetSpeed() const { return m_Speed; }
    // Position and target are not compared: with no segment queued, a position of 0 and a target
    // of 5 still count as idle.
    bool IsMoving() const { return !m_Segments.empty(); }
    bool IsIdle() const { return m_Segments.empty(); }
    // A reference to the live queue, so changing the plan can invalidate iterators taken from it.
    const std::deque<MotionSegment>& GetSegments() const { return m_Segments; }

  private:
    void DropPlan();

    std::deque<MotionSegment> m_Segments;
    float m_Elapsed = 0.0f;
    float m_Direction = 1.0f;
    float m_Target = 0.0f;
    float m_Position = 0.0f;
    float m_Speed = 0.0f;
    float m_MaxSpeed = 0.0f;
    float m_Acceleration = 1.0f;
    float m_Deceleration = 1.0f;
};
