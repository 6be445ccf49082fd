#pragma once
// Receives the messages a script sends through the proxy.
#include <string>

class LuaMessageListener
{
  public:
    virtual void OnMessage(const std::string& message) = 0;

  protected:
    ~LuaMessageListener() = default;
};
