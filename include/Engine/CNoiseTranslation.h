#pragma once
// Shakes an object by noise offsets along its parent's axes, after its own transform.
#include "Engine/CNoiseCoord.h"
#include "Engine/ObjectModifier.h"

class CNoiseTranslation : public ObjectModifier, public CNoiseCoord
{
  public:
    void Apply(Object* object) override;
    std::string GetName() override { return "NoiseTranslation"; }
};
