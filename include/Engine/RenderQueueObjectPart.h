#pragma once
// One entry of a scene's render queue: something drawn in one call, ordered by its group and then its key.
#include <cstdint>

class RenderQueueObjectPart
{
  public:
    // Opaque parts order from 100000, transparent parts at 200000.
    static constexpr std::int32_t kOpaqueOrder = 100000;
    static constexpr std::int32_t kTransparentOrder = 200000;

    virtual ~RenderQueueObjectPart() = default;
    virtual bool Render() = 0;
    virtual void UpdateSortKey() = 0;

    std::int32_t GetRenderOrder() const { return m_RenderOrder; }
    float GetSortKey() const { return m_SortKey; }

  protected:
    std::int32_t m_RenderOrder = kOpaqueOrder;
    float m_SortKey = 0.0f;
};
