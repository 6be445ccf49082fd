#pragma once
// Turns an object about its own axes by noise angles (radians): first about Y, then X, then Z.
#include "Engine/CNoiseCoord.h"
#include "Engine/ObjectModifier.h"

class CNoiseRotation : public ObjectModifier, public CNoiseCoord
{
  public:
    void Apply(Object* object) override;
    std::string GetName() override { return "NoiseRotation"; }
};
