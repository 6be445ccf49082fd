#pragma once
// Something that rewrites an object's world matrix every frame, after its parent placed it.
#include <string>

class Object;

class ObjectModifier
{
  public:
    virtual ~ObjectModifier() = default;
    virtual void Apply(Object* object) = 0;
    virtual std::string GetName() { return "Undefined"; }
};
