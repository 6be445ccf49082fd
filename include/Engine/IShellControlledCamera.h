#pragma once
// What the shell's exit rules ask of the hand-controlled camera: whether a key steers it, so that the key does
// not end the screensaver. The controlled camera implements it.
class IShellControlledCamera
{
  public:
    virtual ~IShellControlledCamera() = default;
    virtual bool IsControlKey(unsigned int virtualKey) = 0;
};
