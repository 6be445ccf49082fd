#pragma once
// Bindings an object made, taken back when the object dies, so no handler outlives what it points to.
#include "Engine/TuningControl.h"

#include <memory>
#include <vector>

class TuningControl::CBindings
{
  public:
    CBindings() = default;
    ~CBindings() { RemoveAll(); }
    CBindings(const CBindings&) = delete;
    CBindings& operator=(const CBindings&) = delete;
    CBindings(CBindings&& other) noexcept;
    CBindings& operator=(CBindings&& other) noexcept;

    // Keeps a binding of that tree; bindings of another tree are taken back first.
    CallbackId Keep(TuningControl& tuning, CallbackId id);
    void RemoveAll();
    bool IsEmpty() const { return m_Ids.empty(); }

  private:
    std::weak_ptr<TuningControl*> m_Tuning;
    std::vector<CallbackId> m_Ids;
};
