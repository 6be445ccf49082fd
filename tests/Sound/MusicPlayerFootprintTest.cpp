// What a playlist entry costs the process (threads, handles, reserved and committed memory) while it waits for its
// turn, and that a list of thousands of Ogg Vorbis or DirectShow entries plays with the back-ends of two tracks at
// most.
#include "BackEndCount.h"
#include "SoundTestSupport.h"

#include "Engine/CMusicPlayer.h"
#include "Engine/CMusicTrack.h"
#include "Engine/COggStream.h"
#include "Engine/DirectShowObject.h"
#include "Engine/DirectSoundStream.h"
#include "Support/LogWatch.h"

#include <windows.h>

#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
// How long a track may take to start, end or be freed before the test gives up on it: it decides nothing by time,
// and the graphs are made and played in real time on a machine that may be busy with much else.
const int kWaitMs = 30000;

// DirectShow is COM: the tests' thread joins it as the player's does.
struct ComScope
{
    ComScope() { CoInitialize(nullptr); }
    ~ComScope() { CoUninitialize(); }
};

struct Footprint
{
    long threads = 0;
    long handles = 0;
    double reservedMiB = 0.0;
    double committedMiB = 0.0;
};

Footprint Measure()
{
    Footprint f;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot != INVALID_HANDLE_VALUE)
    {
        THREADENTRY32 entry = {};
        entry.dwSize = sizeof(entry);
        for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
            f.threads += entry.th32OwnerProcessID == GetCurrentProcessId();
        CloseHandle(snapshot);
    }
    DWORD handles = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &handles))
        f.handles = static_cast<long>(handles);
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    const BYTE* address = static_cast<const BYTE*>(system.lpMinimumApplicationAddress);
    const BYTE* end = static_cast<const BYTE*>(system.lpMaximumApplicationAddress);
    MEMORY_BASIC_INFORMATION region;
    double reserved = 0.0;
    double committed = 0.0;
    while (address < end && VirtualQuery(address, &region, sizeof(region)) == sizeof(region))
    {
        if (region.State == MEM_RESERVE)
            reserved += static_cast<double>(region.RegionSize);
        else if (region.State == MEM_COMMIT)
            committed += static_cast<double>(region.RegionSize);
        address = static_cast<const BYTE*>(region.BaseAddress) + region.RegionSize;
    }
    // Reserved counts all address space taken, committed or not.
    f.reservedMiB = (reserved + committed) / 1048576.0;
    f.committedMiB = committed / 1048576.0;
    return f;
}

Footprint Minus(const Footprint& a, const Footprint& b)
{
    return {a.threads - b.threads, a.handles - b.handles, a.reservedMiB - b.reservedMiB,
            a.committedMiB - b.committedMiB};
}

std::string Describe(const Footprint& f, double per = 1.0)
{
    char text[160];
    std::snprintf(text, sizeof(text), "%.2f threads, %.2f handles, %.3f MiB reserved, %.3f MiB committed",
                  f.threads / per, f.handles / per, f.reservedMiB / per, f.committedMiB / per);
    return text;
}

// Copies of a fixture under names of their own in a folder of the run folder, and a playlist of them.
std::vector<std::string> MakeCopies(const char* fixture, const char* folder, const char* extension, int count)
{
    CreateDirectoryA(folder, nullptr);
    char full[MAX_PATH];
    GetFullPathNameA(folder, MAX_PATH, full, nullptr);
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i)
    {
        const std::string name = std::string(full) + "\\track" + std::to_string(i) + extension;
        if (GetFileAttributesA(name.c_str()) == INVALID_FILE_ATTRIBUTES)
            CopyFileA(FixturePath(fixture).c_str(), name.c_str(), TRUE);
        names.push_back(name);
    }
    return names;
}

std::string WritePlaylist(const char* file, const std::vector<std::string>& entries)
{
    FILE* list = std::fopen(file, "wt");
    if (!list)
        return std::string();
    for (const std::string& entry : entries)
        std::fprintf(list, "%s\n", entry.c_str());
    std::fclose(list);
    char full[MAX_PATH];
    GetFullPathNameA(file, MAX_PATH, full, nullptr);
    return full;
}

int LoadedTracks(const CMusicPlayer& player)
{
    int loaded = 0;
    for (int i = 0; i < player.GetTrackCount(); ++i)
        loaded += player.GetTrack(i)->HasBackEnd();
    return loaded;
}

size_t Count(const std::string& text, const std::string& line)
{
    size_t n = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
        ++n;
    return n;
}

struct Kind
{
    const char* name;
    const char* fixture;
    const char* extension;
    int kind;
    // The back-end's line for an entry it cannot open.
    const char* refusal;
    // Whether the list takes an entry whose file opens but cannot be played: a DirectShow entry is only opened when
    // it is added, and refused at its turn.
    bool takesTheBrokenEntry;
};

const Kind kKinds[] = {
    {"Ogg Vorbis", "Tone1s.ogg", ".ogg", 1, "m_pOggStream->Open 0 ", false},
    {"DirectShow", "Beep.wav", ".wav", 2, "m_pGraphBuilder->RenderFile FAILED: ", true},
};
} // namespace

using MusicPlayerFootprint = SoundDeviceTest;

// Entries added to a list hold nothing of their back-ends until they play: no thread, no ring, no graph, no open
// file. The figures per entry are printed.
TEST_F(MusicPlayerFootprint, AnEntryWaitingForItsTurnHoldsNoBackEnd)
{
    ComScope com;
    const int kEntries = 40;
    // The first track of a kind loads the system's own libraries for good: that is no cost of an entry.
    for (const Kind& kind : kKinds)
    {
        ManualClock clock;
        CMusicPlayer player(&clock);
        ASSERT_TRUE(player.AddTrack(FixturePath(kind.fixture), kind.kind, 0, 100)) << kind.name;
        player.Play(false, false);
        ASSERT_TRUE(RunFrames(
            player, clock, [&] { return player.GetTrack(0)->IsPlaying(); }, kWaitMs))
            << kind.name;
        player.StopNow();
    }
    for (const Kind& kind : kKinds)
    {
        SCOPED_TRACE(kind.name);
        const std::vector<std::string> files =
            MakeCopies(kind.fixture, kind.kind == 1 ? "few-ogg" : "few-wav", kind.extension, kEntries);
        ManualClock clock;
        CMusicPlayer player(&clock);
        const Footprint before = Measure();
        for (const std::string& file : files)
            ASSERT_TRUE(player.AddTrack(file, kind.kind, 0, 100)) << file;
        const Footprint cost = Minus(Measure(), before);
        std::printf("[ footprint ] %s entry waiting: %s\n", kind.name, Describe(cost, kEntries).c_str());
        EXPECT_LE(cost.threads, 1) << Describe(cost);
        EXPECT_LE(cost.handles, 2) << Describe(cost);
        EXPECT_EQ(0, LoadedTracks(player));
        // Each entry keeps its name and little else; a ring alone is over half a mebibyte.
        EXPECT_LT(cost.committedMiB / kEntries, 0.05) << Describe(cost);
        EXPECT_LT(cost.reservedMiB / kEntries, 0.1) << Describe(cost);

        player.Play(false, false);
        ASSERT_TRUE(RunFrames(
            player, clock, [&] { return player.GetTrack(0)->IsPlaying(); }, kWaitMs));
        std::printf("[ footprint ] %s list with one track playing: %s\n", kind.name,
                    Describe(Minus(Measure(), before)).c_str());
        player.StopNow();
        // The back-end is freed on its own thread; the frames go on meanwhile.
        EXPECT_TRUE(RunFrames(
            player, clock, [&] { return LoadedTracks(player) == 0; }, kWaitMs));
    }
}

// A list of 2,000 short files of one kind (and one that cannot be played): it starts, skips on, plays a track to its
// end and the next one after it, with no more than two tracks' back-ends at any time; all are gone when it stops.
TEST_F(MusicPlayerFootprint, ThousandsOfEntriesPlayWithTheBackEndsOfTwoTracks)
{
    ComScope com;
    const int kEntries = 2000;
    const int kSkips = 12;
    for (const Kind& kind : kKinds)
    {
        SCOPED_TRACE(kind.name);
        const char* folder = kind.kind == 1 ? "many-ogg" : "many-wav";
        std::vector<std::string> entries =
            MakeCopies(kind.kind == 1 ? "ToneMono22k.ogg" : kind.fixture, folder, kind.extension, kEntries);
        // One entry in the middle its back-end cannot open.
        const std::string broken = std::string(folder) + "\\broken" + kind.extension;
        CopyFileA(FixturePath("NotOgg.ogg").c_str(), broken.c_str(), FALSE);
        char fullBroken[MAX_PATH];
        GetFullPathNameA(broken.c_str(), MAX_PATH, fullBroken, nullptr);
        entries.insert(entries.begin() + kEntries / 2, fullBroken);
        const std::string list = WritePlaylist(kind.kind == 1 ? "many-ogg.m3u" : "many-wav.m3u", entries);
        ASSERT_FALSE(list.empty());

        ManualClock clock;
        CMusicPlayer player(&clock);
        const Footprint before = Measure();
        LogWatch log;
        const auto addStart = std::chrono::steady_clock::now();
        ASSERT_TRUE(player.AddPlaylist(list, 0, 100));
        const double addSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - addStart).count();
        // Every entry there is, in order; the broken one is refused with its back-end's line, once, unless only its
        // turn can tell.
        ASSERT_EQ(kind.takesTheBrokenEntry ? kEntries + 1 : kEntries, player.GetTrackCount())
            << log.Added().substr(0, 2000);
        EXPECT_EQ(kind.takesTheBrokenEntry ? 0u : 1u, Count(log.Added(), kind.refusal)) << log.Added().substr(0, 2000);
        const Footprint added = Minus(Measure(), before);
        std::printf("[ footprint ] %d %s entries added in %.1f s: %s\n", kEntries, kind.name, addSeconds,
                    Describe(added).c_str());
        EXPECT_LE(added.threads, 1) << Describe(added);
        EXPECT_LT(added.committedMiB, 8.0) << Describe(added);
        EXPECT_EQ(0, LoadedTracks(player));

        // The entries are a fifth of a second long, and a frame of this test (which measures the process at every
        // frame) may take about as long on a busy machine: a track played once could be over, and the list gone on,
        // before a frame looks at it. So the list is played looped while it is skipped on, each track until the
        // next skip, and only the last one skipped to is played once.
        player.Play(true, false);
        ASSERT_EQ(0, player.GetPlayingIndex());
        ASSERT_TRUE(RunFrames(
            player, clock, [&] { return player.GetTrack(0)->IsPlaying(); }, kWaitMs));
        const Footprint one = Minus(Measure(), before);
        std::printf("[ footprint ] %s list with one track playing: %s\n", kind.name, Describe(one).c_str());
        Footprint most = one;
        auto check = [&](int index) {
            const BackEndCount held = CountBackEnds(player);
            EXPECT_LE(held.built, 1) << "at track " << index;
            EXPECT_LE(held.freeing, 1) << "at track " << index;
            const Footprint now = Minus(Measure(), before);
            most.threads = std::max(most.threads, now.threads);
            most.committedMiB = std::max(most.committedMiB, now.committedMiB);
            // Two tracks' worth, with room for the system's own helpers coming and going.
            EXPECT_LE(now.threads, 2 * one.threads + 3) << "at track " << index << ": " << Describe(now);
            EXPECT_LT(now.committedMiB, added.committedMiB + 2 * (one.committedMiB - added.committedMiB) + 16.0)
                << "at track " << index << ": " << Describe(now);
        };
        // Which tracks a frame has seen playing, looked at right after the player's step, before the measurement.
        std::vector<bool> seenPlaying(static_cast<size_t>(player.GetTrackCount()), false);
        auto look = [&] {
            const int index = player.GetPlayingIndex();
            if (index >= 0 && player.GetTrack(index)->IsPlaying())
                seenPlaying[static_cast<size_t>(index)] = true;
        };
        auto describe = [&](int index) {
            return "track " + std::to_string(index) + " load state " +
                   std::to_string(player.GetTrack(index)->GetLoadState()) + ", the one before " +
                   std::to_string(player.GetTrack(index - 1)->GetLoadState()) + ", playing index " +
                   std::to_string(player.GetPlayingIndex());
        };

        // Skipped on, track after track: each starts once its back-end is made, and the one before is freed, the
        // bound held at every frame meanwhile.
        for (int i = 1; i <= kSkips; ++i)
        {
            player.PlayNext(i < kSkips, false);
            ASSERT_EQ(i, player.GetPlayingIndex());
            look();
            ASSERT_TRUE(RunFrames(
                player, clock,
                [&] {
                    look();
                    const bool done = seenPlaying[static_cast<size_t>(i)] && !player.GetTrack(i - 1)->HasBackEnd();
                    check(i);
                    return done;
                },
                kWaitMs))
                << describe(i);
        }
        // The last one skipped to plays to its end, and the next one follows on its own.
        ASSERT_TRUE(RunFrames(
            player, clock,
            [&] {
                look();
                const bool done =
                    std::find(seenPlaying.begin() + kSkips + 1, seenPlaying.end(), true) != seenPlaying.end() &&
                    !player.GetTrack(kSkips)->HasBackEnd();
                check(kSkips + 1);
                return done;
            },
            kWaitMs))
            << describe(kSkips + 1);
        std::printf("[ footprint ] %s list at most while playing on: %s\n", kind.name, Describe(most).c_str());

        player.StopNow();
        EXPECT_TRUE(RunFrames(
            player, clock, [&] { return LoadedTracks(player) == 0; }, kWaitMs));
        // The back-ends' threads are gone once stopped. The system's own may stay a while: an idle pool worker of
        // Wine's ends after 5 s, and a loaded machine starts more of them while the graphs are made.
        EXPECT_TRUE(WaitUntil([&] { return Minus(Measure(), before).threads <= added.threads + 1; }, 20000))
            << Describe(Minus(Measure(), before));
    }
}

// A back-end made at its turn takes the mute state and volume the player has then; one that cannot be made then
// (its file went away after it was added) counts as a failed start and the list moves on.
TEST_F(MusicPlayerFootprint, ABackEndMadeLateTakesMuteAndVolumeAndMayFailToStart)
{
    ComScope com;
    const std::vector<std::string> oggs = MakeCopies("ToneMono22k.ogg", "late-ogg", ".ogg", 3);
    const std::vector<std::string> waves = MakeCopies("Beep.wav", "late-wav", ".wav", 1);
    ManualClock clock;
    CMusicPlayer player(&clock);
    ASSERT_TRUE(player.AddTrack(oggs[0], 1, 0, 40));
    ASSERT_TRUE(player.AddTrack(waves[0], 2, 0, 40));
    ASSERT_TRUE(player.AddTrack(oggs[1], 1, 0, 40));
    ASSERT_TRUE(player.AddTrack(oggs[2], 1, 0, 40));
    ASSERT_EQ(4, player.GetTrackCount());
    // The third file goes away after it was checked.
    ASSERT_TRUE(DeleteFileA(oggs[1].c_str()));

    player.ToggleMute();
    player.SetVolume(50);
    player.Play(false, false);
    CMusicTrack* first = player.GetTrack(0);
    ASSERT_TRUE(RunFrames(
        player, clock, [&] { return first->IsPlaying(); }, kWaitMs));
    ASSERT_NE(nullptr, first->m_pOggStream);
    LONG volume = 1;
    first->m_pOggStream->GetRing()->GetSoundBuffer()->GetVolume(&volume);
    EXPECT_EQ(DSBVOLUME_MIN, volume) << "made muted";
    EXPECT_EQ(20, first->GetVolume());

    // The wave follows, muted too; unmuted it sounds at the player's volume in its range.
    CMusicTrack* wave = player.GetTrack(1);
    ASSERT_TRUE(RunFrames(
        player, clock, [&] { return player.GetPlayingIndex() == 1 && wave->IsPlaying(); }, kWaitMs));
    ASSERT_NE(nullptr, wave->m_pFilePlayer);
    EXPECT_EQ(0, wave->m_pFilePlayer->GetVolume()) << "made muted";
    player.ToggleMute();
    EXPECT_NEAR(20, wave->m_pFilePlayer->GetVolume(), 1);

    // The track whose file is gone fails at its turn with its back-end's line; the last one plays, unmuted.
    LogWatch log;
    CMusicTrack* last = player.GetTrack(3);
    ASSERT_TRUE(RunFrames(
        player, clock,
        [&] { return player.GetPlayingIndex() == 3 && last->IsPlaying() && !player.GetTrack(2)->HasBackEnd(); },
        kWaitMs))
        << log.Added();
    EXPECT_NE(std::string::npos, log.Added().find("m_pOggStream->Open 0 " + oggs[1] + " FAILED")) << log.Added();
    ASSERT_NE(nullptr, last->m_pOggStream);
    EXPECT_TRUE(last->IsPlaying());
    volume = 1;
    last->m_pOggStream->GetRing()->GetSoundBuffer()->GetVolume(&volume);
    EXPECT_EQ(PercentToVolume(20), volume);
    EXPECT_EQ(std::string::npos, log.Added().find("FAILED to start any")) << log.Added();
    player.StopNow();
    EXPECT_TRUE(RunFrames(
        player, clock, [&] { return LoadedTracks(player) == 0; }, kWaitMs));
}
