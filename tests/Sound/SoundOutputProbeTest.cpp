// The probe of the default output: it plays when a silent buffer made on a device of its own moves its cursor
// between two reads; a device that cannot be made, a buffer that will not play or whose cursor stands or cannot be
// read is no output that plays. Whatever it finds, it writes nothing and leaves nothing made behind.
#include "HandCursorSound.h"
#include "SoundTestSupport.h"

#include "Engine/SoundOutputProbe.h"
#include "Support/LogWatch.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace
{
// The hand behind the devices the probe makes through HandCursorCreate.
std::shared_ptr<HandCursor> g_ProbeHand;
// Devices made through the create functions below; each probe makes one.
unsigned g_DevicesMade = 0;

HRESULT WINAPI HandCursorCreate(LPCGUID guid, IDirectSound8** out, IUnknown* outer)
{
    IDirectSound8* real = nullptr;
    const HRESULT hr = DirectSoundCreate8(guid, &real, outer);
    if (FAILED(hr))
        return hr;
    ++g_DevicesMade;
    *out = new HandCursorDevice(real, g_ProbeHand);
    return hr;
}

HRESULT WINAPI RefusedCreate(LPCGUID, IDirectSound8** out, IUnknown*)
{
    *out = nullptr;
    return DSERR_NODRIVER;
}

// The probe on a thread of its own, so that the hand's read hook, which runs only in reads from other threads, can
// move the cursor between the probe's reads.
bool ProbeOnItsOwnThread(HWND window, DirectSoundCreateFunction create)
{
    bool plays = false;
    std::thread probe([&plays, window, create]() { plays = ProbeSoundOutput(window, create); });
    probe.join();
    return plays;
}
} // namespace

// Probes until one plays, at most this many: the mixer of a busy machine may start a buffer later than a probe
// waits for it, and the next look is ten seconds on.
constexpr int kProbesForAPlay = 20;

TEST(SoundOutputProbe, TheCaptureDevicePlaysQuietly)
{
    TestWindow window(32, 32);
    // The desktop's window for its co-operation when none is given.
    for (HWND owner : {window.GetHwnd(), HWND(nullptr)})
    {
        SCOPED_TRACE(owner ? "the test's window" : "no window");
        LogWatch log;
        int probes = 0;
        bool plays = false;
        while (!plays && probes < kProbesForAPlay)
        {
            plays = ProbeSoundOutput(owner);
            ++probes;
        }
        EXPECT_TRUE(plays) << probes << " probes";
        EXPECT_EQ("", log.Added());
    }
}

TEST(SoundOutputProbe, PlaysOnlyWhenTheCursorMovesBetweenTwoReads)
{
    const struct
    {
        const char* name;
        // Set on the hand before the probe.
        void (*prepare)(HandCursor& hand);
        bool plays;
    } cases[] = {
        {"the cursor moves after the first read",
         [](HandCursor& hand) { hand.InNextRead([&hand]() { hand.Move(4); }); }, true},
        {"the cursor stands", [](HandCursor&) {}, false},
        {"the cursor cannot be read", [](HandCursor& hand) { hand.failure = DSERR_GENERIC; }, false},
        {"the buffer is lost", [](HandCursor& hand) { hand.lost = true; }, false},
        {"the buffer will not play", [](HandCursor& hand) { hand.playFailure = DSERR_GENERIC; }, false},
        {"the buffer cannot be filled", [](HandCursor& hand) { hand.lockFailure = DSERR_GENERIC; }, false},
    };
    TestWindow window(32, 32);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        g_ProbeHand = std::make_shared<HandCursor>();
        std::weak_ptr<HandCursor> watched = g_ProbeHand;
        c.prepare(*g_ProbeHand);
        g_DevicesMade = 0;
        LogWatch log;
        EXPECT_EQ(c.plays, ProbeOnItsOwnThread(window.GetHwnd(), &HandCursorCreate));
        EXPECT_EQ(1u, g_DevicesMade);
        EXPECT_EQ("", log.Added());
        // The device and its buffer were released: nothing holds the hand but the test.
        g_ProbeHand.reset();
        EXPECT_TRUE(watched.expired());
    }
}

TEST(SoundOutputProbe, ADeviceThatCannotBeMadeDoesNotPlay)
{
    LogWatch log;
    EXPECT_FALSE(ProbeSoundOutput(nullptr, &RefusedCreate));
    EXPECT_EQ("", log.Added());
}

TEST(NoDeviceOutputProbe, NothingPlaysWithoutAnOutput)
{
    TestWindow window(32, 32);
    LogWatch log;
    EXPECT_FALSE(ProbeSoundOutput(window.GetHwnd()));
    EXPECT_EQ("", log.Added());
}
