/*
 * Records the device calls of one engine frame, replays them, compares the pictures and then times
 * engine frames against replays. Measure builds on Check: the recording that Check leaves in the
 * device is the one the timed rounds replay, so nothing may record over it in between. Replays run
 * between PrepareReplay and RestoreAfterReplay, and engine frames run outside that pair. The
 * results travel in ReplayFigures, which PrintRow shows for one view and ReplayTotals sums for
 * PrintMean.
 */
#include "ReplayComparison.h"

#include "BareDrawPath.h"

#include "Engine/CDeviceStateCache.h"

#include <cstdio>

namespace
{
// A FILETIME counts units of 100 ns in two 32-bit halves, and 10,000 units make a millisecond: a
// low half of 25,000 with a high half of 0 gives 2.5 ms.
double FileTimeMs(const FILETIME& time)
{
    ULARGE_INTEGER value;
    value.LowPart = time.dwLowDateTime;
    value.HighPart = time.dwHighDateTime;
    return double(value.QuadPart) / 10000.0;
}
} // namespace

double ReplayComparison::ThreadCpuMs()
{
    FILETIME creation, exited, kernel, user;
    if (!GetThreadTimes(GetCurrentThread(), &creation, &exited, &kernel, &user))
        return 0.0;
    return FileTimeMs(kernel) + FileTimeMs(user);
}

size_t ReplayComparison::CountDiffering(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b)
{
    // An empty picture against one of 480,000 pixels counts 480,000. Two empty ones count 0, which
    // is why Check reports pictureRead separately.
    if (a.size() != b.size())
        return a.size() > b.size() ? a.size() : b.size();
    size_t differing = 0;
    // The top byte is masked off, so 0xFF102030 and 0x00102030 count as equal.
    for (size_t i = 0; i < a.size(); ++i)
        differing += (a[i] & 0xFFFFFFu) != (b[i] & 0xFFFFFFu) ? 1 : 0;
    return differing;
}

ReplayFigures ReplayComparison::Check(const std::function<void()>& frame)
{
    ReplayFigures figures;
    CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
    // Emptied first, so that a capture that delivers nothing cannot pass off the previous view's
    // picture as this one's.
    m_EnginePicture.clear();
    m_ReplayPicture.clear();
    cache->ResetStateCallCounts();
    m_pDevice->CaptureAtPresent(&m_EnginePicture);
    m_pDevice->BeginRecording();
    frame();
    m_pDevice->EndRecording();
    // Capturing ends with the recorded frame; a later present must not write over the engine's
    // picture.
    m_pDevice->CaptureAtPresent(nullptr);
    figures.cachePassed = cache->GetPassedStateCalls();
    figures.cacheSkipped = cache->GetSkippedStateCalls();
    figures.calls = m_pDevice->GetCallCount();
    figures.draws = m_pDevice->GetDrawCount();
    figures.stateCalls = m_pDevice->GetStateCallCount();
    figures.notReplayed = m_pDevice->GetSkippedCallCount();

    // Right after the recorded frame, before any other frame writes a dynamic buffer again, the replay must draw
    // the very same picture; the second replay in a row starts from where the first ended, as the timed ones do.
    m_pDevice->PrepareReplay();
    m_pDevice->Replay(&m_ReplayPicture);
    BareDrawPath::PumpMessages();
    // A local, because just its difference count is kept; m_ReplayPicture stays that of the first
    // replay.
    std::vector<std::uint32_t> steady;
    m_pDevice->Replay(&steady);
    BareDrawPath::PumpMessages();
    m_pDevice->RestoreAfterReplay();
    figures.pictureRead = !m_EnginePicture.empty() && !m_ReplayPicture.empty();
    figures.differingPixels = CountDiffering(m_EnginePicture, m_ReplayPicture);
    figures.steadyDifferingPixels = CountDiffering(m_EnginePicture, steady);
    return figures;
}

ReplayFigures ReplayComparison::Measure(const std::function<void()>& frame, int warmUpFrames, int measuredFrames)
{
    for (int i = 0; i < warmUpFrames; ++i)
        frame();
    ReplayFigures figures = Check(frame);
    // Leaves the timing figures at zero and keeps the divisions at the end away from a zero count.
    if (measuredFrames <= 0)
        return figures;

    // Engine frames and replays take turns in a few rounds, so that the load of a shared machine, which drifts over
    // seconds, weighs on both alike. Setting the replay's start state up and back is not timed.
    m_pDevice->PrepareReplay();
    for (int i = 0; i < warmUpFrames; ++i)
    {
        m_pDevice->Replay();
        BareDrawPath::PumpMessages();
    }
    m_pDevice->RestoreAfterReplay();
    // Below four frames some of four rounds would be empty, so a single round takes them all.
    const int rounds = measuredFrames >= 4 ? 4 : 1;
    int engineFrames = 0, replays = 0;
    double engineMs = 0.0, engineCpu = 0.0, replayMs = 0.0, replayCpu = 0.0;
    for (int round = 0; round < rounds; ++round)
    {
        // Subtracting running shares makes the rounds add up exactly: 10 frames in 4 rounds give
        // 2, 3, 2 and 3.
        const int count = measuredFrames * (round + 1) / rounds - measuredFrames * round / rounds;
        double start = BareDrawPath::Now();
        double cpu = ThreadCpuMs();
        for (int i = 0; i < count; ++i)
            frame();
        engineMs += BareDrawPath::Now() - start;
        engineCpu += ThreadCpuMs() - cpu;
        engineFrames += count;

        m_pDevice->PrepareReplay();
        start = BareDrawPath::Now();
        cpu = ThreadCpuMs();
        for (int i = 0; i < count; ++i)
        {
            m_pDevice->Replay();
            BareDrawPath::PumpMessages();
        }
        replayMs += BareDrawPath::Now() - start;
        replayCpu += ThreadCpuMs() - cpu;
        replays += count;
        m_pDevice->RestoreAfterReplay();
    }
    figures.engineMs = engineMs / engineFrames;
    figures.engineCpuMs = engineCpu / engineFrames;
    figures.replayMs = replayMs / replays;
    figures.replayCpuMs = replayCpu / replays;
    return figures;
}

// The column widths here have to match those in PrintRow and PrintMean, or the table falls out of
// line.
void ReplayComparison::PrintHeader(const char* extraLabel)
{
    std::printf("%-12s %9s %6s %6s %6s %6s %10s %10s %6s %8s %8s %8s %7s", "view", "triangles", "draws", "calls",
                "states", "skip%", "engine ms", "replay ms", "ratio", "eng cpu", "rep cpu", "bare ms", "diff px");
    if (extraLabel)
        std::printf(" %12s", extraLabel);
    std::printf("\n");
    std::fflush(stdout);
}

void ReplayComparison::PrintRow(const char* view, unsigned triangles, const ReplayFigures& figures, double bareMs,
                                double extraMs)
{
    // The ratio is engine time over replay time, so 6 ms against 3 ms prints 2.00; it prints 0
    // when no replay was timed. A picture that could not be read shows as the largest unsigned
    // value, not as 0 differences.
    std::printf(
        "%-12s %9u %6u %6u %6u %6.1f %10.2f %10.2f %6.2f %8.2f %8.2f %8.2f %7u", view, triangles,
        static_cast<unsigned>(figures.draws), static_cast<unsigned>(figures.calls),
        static_cast<unsigned>(figures.stateCalls), 100.0 * figures.SkippedShare(), figures.engineMs, figures.replayMs,
        figures.replayMs > 0.0 ? figures.engineMs / figures.replayMs : 0.0, figures.engineCpuMs, figures.replayCpuMs,
        bareMs,
        static_cast<unsigned>(figures.pictureRead ? figures.differingPixels + figures.steadyDifferingPixels : ~0u));
    if (extraMs >= 0.0)
        std::printf(" %12.2f", extraMs);
    if (figures.notReplayed)
        std::printf("  (%u calls not replayed)", static_cast<unsigned>(figures.notReplayed));
    std::printf("\n");
    std::fflush(stdout);
}

void ReplayComparison::PrintMean(const ReplayTotals& totals, bool withExtra)
{
    if (totals.views <= 0)
        return;
    // Each column is the plain mean over the views, but the ratio divides the sums: views of 10/5
    // ms and 2/2 ms give 12/7 = 1.71, not the 1.50 of averaged ratios.
    const double n = double(totals.views);
    std::printf("%-12s %9s %6s %6s %6s %6.1f %10.2f %10.2f %6.2f %8.2f %8.2f %8.2f %7s", "mean", "", "", "", "",
                100.0 * totals.skippedShare / n, totals.engineMs / n, totals.replayMs / n,
                totals.replayMs > 0.0 ? totals.engineMs / totals.replayMs : 0.0, totals.engineCpuMs / n,
                totals.replayCpuMs / n, totals.bareMs / n, "");
    if (withExtra)
        std::printf(" %12.2f", totals.extraMs / n);
    std::printf("\n");
    if (totals.mismatches)
        std::printf("Error: the replay did not draw the engine's picture in %d views\n", totals.mismatches);
    std::fflush(stdout);
}

// Each view weighs the same in the skipped share, however many state calls it made, and adds at
// most one mismatch.
void ReplayTotals::Add(const ReplayFigures& figures, double bare, double extra)
{
    ++views;
    engineMs += figures.engineMs;
    replayMs += figures.replayMs;
    engineCpuMs += figures.engineCpuMs;
    replayCpuMs += figures.replayCpuMs;
    bareMs += bare;
    extraMs += extra;
    skippedShare += figures.SkippedShare();
    if (!figures.pictureRead || figures.differingPixels || figures.steadyDifferingPixels)
        ++mismatches;
}
