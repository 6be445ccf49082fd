// The system mouse: totals of relative movement, with and without DirectInput.
#include "TestApplication.h"

#include "Engine/CDirectInput.h"
#include "Engine/CMouseDevice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>

namespace
{
// A mouse that reports the movements a test queues, one per read, and fails when the queue is empty.
class ScriptedMouse : public IDirectInputDevice8A
{
  public:
    // Consumed from the front, one entry for each successful GetDeviceState.
    std::deque<DIMOUSESTATE> reads;
    // Stays null until SetDataFormat is called, which lets a test see that the format was set and
    // which one.
    const DIDATAFORMAT* format = nullptr;
    // Starts at 1 for the test's own reference.
    ULONG refs = 1;

    // Offers no other interface, and clears the output pointer as COM expects on failure.
    STDMETHOD_(HRESULT, QueryInterface)(REFIID, void** out) override
    {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
    // Only counts. The object lives on the test's stack, so reaching zero must not delete it.
    STDMETHOD_(ULONG, Release)() override { return --refs; }
    STDMETHOD(GetCapabilities)(LPDIDEVCAPS) override { return E_NOTIMPL; }
    STDMETHOD(EnumObjects)(LPDIENUMDEVICEOBJECTSCALLBACKA, LPVOID, DWORD) override { return E_NOTIMPL; }
    STDMETHOD(GetProperty)(REFGUID, LPDIPROPHEADER) override { return E_NOTIMPL; }
    STDMETHOD(SetProperty)(REFGUID, LPCDIPROPHEADER) override { return E_NOTIMPL; }
    // Succeeds even with an empty queue, so acquiring again after a lost read does not make the
    // next read work.
    STDMETHOD(Acquire)() override { return DI_OK; }
    STDMETHOD(Unacquire)() override { return DI_OK; }
    // Both checks come before the copy, so a refused read leaves the queue as it was.
    STDMETHOD(GetDeviceState)(DWORD size, LPVOID data) override
    {
        if (reads.empty())
            return DIERR_INPUTLOST;
        if (size != sizeof(DIMOUSESTATE))
            return DIERR_INVALIDPARAM;
        std::memcpy(data, &reads.front(), sizeof(DIMOUSESTATE));
        reads.pop_front();
        return DI_OK;
    }
    STDMETHOD(GetDeviceData)(DWORD, LPDIDEVICEOBJECTDATA, LPDWORD, DWORD) override { return E_NOTIMPL; }
    STDMETHOD(SetDataFormat)(LPCDIDATAFORMAT f) override
    {
        // Keeps the pointer itself, which is why the test can compare it with the address of
        // c_dfDIMouse.
        format = f;
        return DI_OK;
    }
    STDMETHOD(SetEventNotification)(HANDLE) override { return E_NOTIMPL; }
    STDMETHOD(SetCooperativeLevel)(HWND, DWORD) override { return E_NOTIMPL; }
    STDMETHOD(GetObjectInfo)(LPDIDEVICEOBJECTINSTANCEA, DWORD, DWORD) override { return E_NOTIMPL; }
    STDMETHOD(GetDeviceInfo)(LPDIDEVICEINSTANCEA) override { return E_NOTIMPL; }
    STDMETHOD(RunControlPanel)(HWND, DWORD) override { return E_NOTIMPL; }
    STDMETHOD(Initialize)(HINSTANCE, DWORD, REFGUID) override { return E_NOTIMPL; }
    STDMETHOD(CreateEffect)(REFGUID, LPCDIEFFECT, LPDIRECTINPUTEFFECT*, LPUNKNOWN) override { return E_NOTIMPL; }
    STDMETHOD(EnumEffects)(LPDIENUMEFFECTSCALLBACKA, LPVOID, DWORD) override { return E_NOTIMPL; }
    STDMETHOD(GetEffectInfo)(LPDIEFFECTINFOA, REFGUID) override { return E_NOTIMPL; }
    STDMETHOD(GetForceFeedbackState)(LPDWORD) override { return E_NOTIMPL; }
    STDMETHOD(SendForceFeedbackCommand)(DWORD) override { return E_NOTIMPL; }
    STDMETHOD(EnumCreatedEffectObjects)(LPDIENUMCREATEDEFFECTOBJECTSCALLBACK, LPVOID, DWORD) override
    {
        return E_NOTIMPL;
    }
    STDMETHOD(Escape)(LPDIEFFESCAPE) override { return E_NOTIMPL; }
    // DI_NOEFFECT is a success code: a device that needs no polling answers this way.
    STDMETHOD(Poll)() override { return DI_NOEFFECT; }
    STDMETHOD(SendDeviceData)(DWORD, LPCDIDEVICEOBJECTDATA, LPDWORD, DWORD) override { return E_NOTIMPL; }
    STDMETHOD(EnumEffectsInFile)(LPCSTR, LPDIENUMEFFECTSINFILECALLBACK, LPVOID, DWORD) override { return E_NOTIMPL; }
    STDMETHOD(WriteEffectToFile)(LPCSTR, DWORD, LPDIFILEEFFECT, DWORD) override { return E_NOTIMPL; }
    STDMETHOD(BuildActionMap)(LPDIACTIONFORMATA, LPCSTR, DWORD) override { return E_NOTIMPL; }
    STDMETHOD(SetActionMap)(LPDIACTIONFORMATA, LPCSTR, DWORD) override { return E_NOTIMPL; }
    STDMETHOD(GetImageInfo)(LPDIDEVICEIMAGEINFOHEADERA) override { return E_NOTIMPL; }
};
} // namespace

TEST(SystemMouse, MovementBetweenPollsIsAddedToTheTotals)
{
    ScriptedMouse device;
    device.AddRef(); // the record's reference
    {
        // The inner scope destroys the mouse before the reference count is checked at the end.
        CMouseDevice mouse(&device);
        EXPECT_EQ(device.format, &c_dfDIMouse);
        DIMOUSESTATE move = {};
        move.lX = 5;
        move.lY = -3;
        move.lZ = 120;
        // The high bit marks button 0 as held down, so this read carries a button as well as
        // movement.
        move.rgbButtons[0] = 0x80;
        // An all-zero read goes first, so the first poll gives a baseline and the second brings in
        // the movement.
        device.reads.push_back(DIMOUSESTATE{});
        device.reads.push_back(move);

        int32_t before[4];
        // Poll returns a pointer, so the first totals are copied out before the second call can
        // change what it points to.
        std::memcpy(before, mouse.Poll(), sizeof(before));
        const int32_t* after = mouse.Poll();
        EXPECT_EQ(after[0] - before[0], 5);
        EXPECT_EQ(after[1] - before[1], -3);
        EXPECT_EQ(after[2] - before[2], 120);
        // The fourth value stays 0 although button 0 was down in that read.
        EXPECT_EQ(after[3], 0);

        // A failed read (input lost) leaves the totals as they were.
        const int32_t* lost = mouse.Poll();
        // Both queued reads are used up, so the third poll got DIERR_INPUTLOST. The totals are
        // still 0 + 5, 0 - 3 and 0 + 120.
        EXPECT_EQ(lost[0], 5);
        EXPECT_EQ(lost[1], -3);
        EXPECT_EQ(lost[2], 120);
    }
    // The count was 2 after the extra AddRef. Back at 1, the mouse has given up the reference
    // handed to it and any it took itself.
    EXPECT_EQ(device.refs, 1u);
}

TEST(SystemMouse, WithoutDirectInputTheTotalsStayZero)
{
    LogMark mark;
    // The creation function is replaced by one that always fails, so the test does not depend on
    // the system's DirectInput.
    CDirectInput input([](HINSTANCE, IDirectInput8A** out) {
        *out = nullptr;
        return DIERR_NOTINITIALIZED;
    });
    EXPECT_EQ(input.GetInterface(), nullptr);
    CMouseDevice mouse(&input);
    EXPECT_EQ(mouse.GetDevice(), nullptr);
    // Several polls show that the totals hold at zero on every call, not just the first.
    for (int i = 0; i < 3; ++i)
    {
        const int32_t* totals = mouse.Poll();
        EXPECT_EQ(totals[0], 0);
        EXPECT_EQ(totals[1], 0);
        EXPECT_EQ(totals[2], 0);
        EXPECT_EQ(totals[3], 0);
    }
    const std::string log = mark.Since();
    const size_t first = log.find("Failed to create DirectInput8\n");
    // Has to stop the test here: with npos, first + 1 below would wrap to 0 and search the whole
    // log again.
    ASSERT_NE(first, std::string::npos);
    // The failure is logged once, although the interface was asked for, a mouse was built on it
    // and three polls followed.
    EXPECT_EQ(log.find("Failed to create DirectInput8\n", first + 1), std::string::npos);
}

TEST(SystemMouse, RealDirectInputMouseIsCreatedAndReads)
{
    // Set before the input object is used, since creating the real DirectInput needs a module
    // instance.
    SetDirectInputInstance(GetModuleHandleA(nullptr));
    CDirectInput input;
    ASSERT_NE(input.GetInterface(), nullptr);
    CMouseDevice mouse(&input);
    ASSERT_NE(mouse.GetDevice(), nullptr);
    mouse.GetDevice()->Acquire();
    const int32_t* totals = mouse.Poll();
    // Only the fourth value is checked, because the movement totals depend on what the real mouse
    // does during the run.
    EXPECT_EQ(totals[3], 0);
    // Two calls must give the same device, so callers share one mouse.
    EXPECT_EQ(GetMouseDevice(), GetMouseDevice());
}
