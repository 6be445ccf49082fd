#pragma once
// Whatever contributes parts to a scene's render queue; the scene takes them once, when it registers the object.
#include "Engine/RenderQueueObjectPart.h"

#include <cstddef>

class RenderQueueObject
{
  public:
    virtual std::size_t GetPartCount() = 0;
    virtual RenderQueueObjectPart* GetPart(std::size_t index) = 0;

  protected:
    ~RenderQueueObject() = default;
};
