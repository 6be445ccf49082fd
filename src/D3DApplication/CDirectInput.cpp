/*
 * Creates one DirectInput 8 object on the first GetDirectInput call and returns the same wrapper
 * from then on. SetDirectInputInstance has an effect only before that call, because the
 * constructor reads the module handle once; with none set, the handle of the running executable is
 * used.
 */
#include "Engine/CDirectInput.h"
#include "Engine/ProcessObjectOrder.h"

#include "Engine/Log.h"

#include <memory>

namespace
{
HINSTANCE g_hDirectInputInstance = nullptr;

std::unique_ptr<CDirectInput> g_DirectInputHolder TARNWICK_PROCESS_OBJECT(12);

std::unique_ptr<CDirectInput>& DirectInputHolder()
{
    return g_DirectInputHolder;
}

HRESULT CreateSystemDirectInput(HINSTANCE instance, IDirectInput8A** out)
{
    return DirectInput8Create(instance, 0x0800, IID_IDirectInput8A, reinterpret_cast<void**>(out), nullptr);
}
} // namespace

CDirectInput::CDirectInput() : CDirectInput(CreateSystemDirectInput)
{
}

CDirectInput::CDirectInput(const CreateFunction& create)
{
    HINSTANCE instance = g_hDirectInputInstance ? g_hDirectInputInstance : GetModuleHandleA(nullptr);
    // A failure is only logged and leaves the pointer null. GetDirectInput still keeps and returns
    // this wrapper, so creation is not tried a second time.
    if (FAILED(create(instance, &m_pDirectInput)) || !m_pDirectInput)
    {
        m_pDirectInput = nullptr;
        LogPrintf(&g_MainLog, "Failed to create DirectInput8\n");
    }
}

CDirectInput::~CDirectInput()
{
    if (m_pDirectInput)
        m_pDirectInput->Release();
}

void SetDirectInputInstance(HINSTANCE instance)
{
    g_hDirectInputInstance = instance;
}

HINSTANCE GetDirectInputInstance()
{
    return g_hDirectInputInstance;
}

CDirectInput* GetDirectInput()
{
    std::unique_ptr<CDirectInput>& holder = DirectInputHolder();
    if (!holder)
    {
        std::unique_ptr<CDirectInput> created(new CDirectInput());
        holder = std::move(created);
    }
    return holder.get();
}
