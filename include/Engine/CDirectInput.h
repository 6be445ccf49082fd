/*
 * Holds one IDirectInput8A pointer, obtained through a replaceable creation function that takes a
 * module instance, beside free functions that set and return such an instance.
 */
#pragma once
// The process-wide DirectInput 8 object.
#include <windows.h>

#include <dinput.h>

#include <functional>

class CDirectInput
{
  public:
    using CreateFunction = std::function<HRESULT(HINSTANCE, IDirectInput8A**)>;

    // Default creation calls DirectInput8Create; tests hand in their own.
    CDirectInput();
    explicit CDirectInput(const CreateFunction& create);
    ~CDirectInput();
    CDirectInput(const CDirectInput&) = delete;
    CDirectInput& operator=(const CDirectInput&) = delete;

    // Adds no reference, so a caller that keeps the pointer needs its own AddRef.
    IDirectInput8A* GetInterface() const { return m_pDirectInput; }

  private:
    IDirectInput8A* m_pDirectInput = nullptr;
};

void SetDirectInputInstance(HINSTANCE instance);
HINSTANCE GetDirectInputInstance();
CDirectInput* GetDirectInput();
