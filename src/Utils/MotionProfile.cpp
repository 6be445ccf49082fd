/*
 * Moves a position towards a target with limited speed, acceleration and deceleration. SetTarget
 * turns the present position and speed into a queue of timed segments, and Update spends the
 * passed seconds on that queue, changing speed and position as it goes. Changing the position or a
 * limit drops the plan, so SetTarget must be called again afterwards.
 */
#include "Engine/MotionProfile.h"

#include "Engine/MathUtils.h"

#include <algorithm>
#include <cmath>

// A negative maximum speed would make the speed itself negative and run segments backwards in time; the rates must
// stay above 0 because plans divide by them.
MotionProfile::MotionProfile(float position, float maxSpeed, float acceleration, float deceleration)
    : m_Target(position), m_Position(position), m_MaxSpeed(std::max(0.0f, maxSpeed))
{
    if (acceleration > 0.0f)
        m_Acceleration = acceleration;
    if (deceleration > 0.0f)
        m_Deceleration = deceleration;
}

void MotionProfile::DropPlan()
{
    // With the target back at the present position, a later SetTarget to the old goal passes its
    // equality test and plans anew.
    m_Target = m_Position;
    m_Elapsed = 0.0f;
    m_Direction = 1.0f;
    m_Segments.clear();
}

void MotionProfile::Halt()
{
    DropPlan();
}

void MotionProfile::SetPosition(float position)
{
    m_Position = position;
    DropPlan();
}

void MotionProfile::SetMaxSpeed(float maxSpeed)
{
    m_MaxSpeed = std::max(0.0f, maxSpeed);
    DropPlan();
}

void MotionProfile::SetAcceleration(float acceleration)
{
    if (acceleration > 0.0f)
        m_Acceleration = acceleration;
    DropPlan();
}

void MotionProfile::SetDeceleration(float deceleration)
{
    if (deceleration > 0.0f)
        m_Deceleration = deceleration;
    DropPlan();
}

// Appends to m_Segments without clearing it, so that SetTarget can chain a stop and a second move.
// With both rates 2, maximum speed 4 and a start from rest, a span of 10 needs 4 to speed up and 4
// to slow down, giving 2 s, 0.5 s of cruise and 2 s.
void MotionProfile::PlanMotion(float fromPosition, float fromSpeed, float toPosition)
{
    float distance = toPosition - fromPosition;
    float span = std::fabs(distance);
    float direction = SignOf(distance);
    float a = m_Acceleration;
    float b = m_Deceleration;
    float vmax = m_MaxSpeed;

    if (span <= DistanceToChangeSpeed(fromSpeed, 0.0f, b))
    {
        m_Segments.push_back({MotionSegment::Decelerate, TimeToChangeSpeed(fromSpeed, 0.0f, b), direction});
        return;
    }
    float speedUp = DistanceToChangeSpeed(fromSpeed, vmax, a);
    float slowDown = DistanceToChangeSpeed(vmax, 0.0f, b);
    if (span > speedUp + slowDown)
    {
        m_Segments.push_back({MotionSegment::Accelerate, std::fabs(vmax - fromSpeed) / a, direction});
        m_Segments.push_back({MotionSegment::Cruise, std::max(0.0f, (span - speedUp - slowDown) / vmax), direction});
        m_Segments.push_back({MotionSegment::Decelerate, vmax / b, direction});
        return;
    }
    // Not enough room to reach the maximum speed: accelerate to a peak and decelerate straight away.
    float peak = std::sqrt((2.0f * a * span + fromSpeed * fromSpeed) / (a / b + 1.0f));
    // The peak is the speed at which both stretches add up to the span: with both rates 2, from
    // rest, a span of 2 peaks at 2 after 1 s.
    m_Segments.push_back({MotionSegment::Accelerate, std::fabs(peak - fromSpeed) / a, direction});
    m_Segments.push_back({MotionSegment::Decelerate, peak / b, direction});
}

void MotionProfile::SetTarget(float target)
{
    // Repeating the current target leaves a running plan undisturbed.
    if (target == m_Target)
        return;
    m_Target = target;
    m_Elapsed = 0.0f;
    m_Segments.clear();

    float from = m_Position;
    float speed = m_Speed;
    if (speed != 0.0f)
    {
        float stopping = DistanceToChangeSpeed(speed, 0.0f, m_Deceleration);
        float remaining = target - m_Position;
        // Too close to stop in time, or behind: come to rest first (overshooting), then move from there.
        if (std::fabs(remaining) <= stopping || SignOf(remaining) != m_Direction)
        {
            // At speed 4 and deceleration 2, stopping takes 4: a target 3 ahead is passed by 1,
            // and the second plan comes back from rest.
            float stopAt = m_Position + stopping * m_Direction;
            PlanMotion(m_Position, speed, stopAt);
            from = stopAt;
            speed = 0.0f;
        }
    }
    PlanMotion(from, speed, target);
}

// Handles one segment at most and leaves the unspent time in seconds for the next.
int MotionProfile::AdvanceSegment(float& seconds)
{
    // A copy, because pop_front may destroy the original before its direction and kind are read.
    MotionSegment segment = m_Segments.front();
    float used;
    if (m_Elapsed + seconds >= segment.duration)
    {
        // With 1.5 s of a 2 s segment done, a step of 1 s uses 0.5 s and hands on 0.5 s.
        used = segment.duration - m_Elapsed;
        m_Elapsed = 0.0f;
        m_Segments.pop_front();
        seconds = std::max(0.0f, seconds - used);
    }
    else
    {
        used = seconds;
        m_Elapsed += seconds;
        seconds = 0.0f;
    }
    m_Direction = segment.direction;

    switch (segment.kind)
    {
    case MotionSegment::Accelerate:
        m_Speed = std::min(m_MaxSpeed, m_Speed + used * m_Acceleration);
        break;
    case MotionSegment::Decelerate:
        // The floor of 0 keeps rounding at the end of braking from turning the speed negative and
        // reversing the motion.
        m_Speed = std::max(0.0f, std::min(m_MaxSpeed, m_Speed - used * m_Deceleration));
        break;
    case MotionSegment::Cruise:
        break;
    default:
        return segment.kind - 2;
    }
    m_Position += m_Speed * segment.direction * used;
    return 0;
}

void MotionProfile::Update(float seconds)
{
    // Each pass either removes a segment or uses up the time, so the loop ends; a segment of no
    // length is removed without costing time.
    while (seconds != 0.0f && !m_Segments.empty())
        AdvanceSegment(seconds);
}
