#pragma once
// Scales an object along its own axes by the noise values, before its transform.
#include "Engine/CNoiseCoord.h"
#include "Engine/ObjectModifier.h"

class CNoiseScale : public ObjectModifier, public CNoiseCoord
{
  public:
    void Apply(Object* object) override;
};
