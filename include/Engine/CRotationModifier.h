#pragma once
// Spins an object about one coordinate axis; the angle comes from its own clock every frame, so it never drifts
// and survives pauses of the frame clock.
#include "Engine/CLocalTimer.h"
#include "Engine/ObjectModifier.h"

#include <cstdint>

class CRotationModifier : public ObjectModifier
{
  public:
    // How the rotation combines with the object's matrices.
    enum Mode
    {
        ModeObjectSpace = 0, // about the object's own axis through its own origin
        ModeWorldSpace = 1,  // about the world axis through the world origin
        ModeParentSpace = 2  // after the local transform, about the parent's axis through its origin
    };

    CRotationModifier();

    void Apply(Object* object) override;

    // Radians per second; a speed below FLT_EPSILON stops the rotation.
    void SetSpeed(float speed);
    void SetAxisZ(std::int32_t) { axis = 2; }
    void SetModeObjectSpace(std::int32_t) { mode = ModeObjectSpace; }
    void Pause();
    void Resume();
    void Restart() { m_Clock.SetTime(0.0f); }
    void SetAngle(float radians);
    float GetAngle() const { return static_cast<float>(m_Angle); }
    float GetSpeed() const { return m_Speed; }
    bool IsStopped() const { return m_bStopped; }

  private:
    CLocalTimer m_Clock;
    float m_Speed = 0.0f;
    double m_Angle = 0.0;

  public:
    // Written directly by the scene set-up after construction. 0 X, 1 Y, 2 Z.
    std::int32_t axis = 2;
    std::int32_t mode = ModeWorldSpace;

  private:
    bool m_bStopped = false;
};
