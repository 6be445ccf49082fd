#pragma once
// One tour view measured against the replay of its own device calls: a frame of the engine is recorded through the
// recording device, its replay is checked to draw the same picture, and then both are timed, by the clock and by
// the CPU time of the thread that drives them.
#include "RecordingDevice.h"

#include <cstdint>
#include <functional>
#include <vector>

struct ReplayFigures
{
    size_t calls = 0;       // device calls of the recorded frame
    size_t draws = 0;       // draw calls among them
    size_t stateCalls = 0;  // render, texture-stage and sampler states that reached the device
    size_t notReplayed = 0; // calls the replay leaves out (objects created while drawing)
    std::uint32_t cachePassed = 0;
    std::uint32_t cacheSkipped = 0;
    bool pictureRead = false;
    size_t differingPixels = 0;       // of the first replay against the engine's frame
    size_t steadyDifferingPixels = 0; // of a second replay in a row, as the timed loop draws it
    double engineMs = 0.0;
    double engineCpuMs = 0.0;
    double replayMs = 0.0;
    double replayCpuMs = 0.0;

    double SkippedShare() const
    {
        const double all = double(cachePassed) + double(cacheSkipped);
        return all > 0.0 ? double(cacheSkipped) / all : 0.0;
    }
};

// Sums over the tour views, for the mean row.
struct ReplayTotals
{
    int views = 0;
    double engineMs = 0.0, replayMs = 0.0, engineCpuMs = 0.0, replayCpuMs = 0.0, bareMs = 0.0, extraMs = 0.0;
    double skippedShare = 0.0;
    int mismatches = 0; // views whose replay did not draw the engine's picture

    void Add(const ReplayFigures& figures, double bare, double extra = 0.0);
};

class ReplayComparison
{
  public:
    explicit ReplayComparison(RecordingDevice* device) : m_pDevice(device) {}

    // Records one frame, reads back the engine's picture and the replay's, then times the given number of engine
    // frames and of replays, each after a warm-up. The pictures stay available until the next call.
    ReplayFigures Measure(const std::function<void()>& frame, int warmUpFrames, int measuredFrames);
    // Only the recording and the picture check, nothing timed.
    ReplayFigures Check(const std::function<void()>& frame);

    const std::vector<std::uint32_t>& GetEnginePicture() const { return m_EnginePicture; }
    const std::vector<std::uint32_t>& GetReplayPicture() const { return m_ReplayPicture; }

    // The benchmarks' table: one row per tour view and the mean, with an extra column of milliseconds when a label
    // is given (the row's extra value is left out when negative).
    static void PrintHeader(const char* extraLabel = nullptr);
    static void PrintRow(const char* view, unsigned triangles, const ReplayFigures& figures, double bareMs,
                         double extraMs = -1.0);
    static void PrintMean(const ReplayTotals& totals, bool withExtra = false);

    // Milliseconds of CPU time the calling thread has used, user and kernel.
    static double ThreadCpuMs();
    // Pixels whose colour differs; every pixel when the sizes differ.
    static size_t CountDiffering(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b);

  private:
    RecordingDevice* m_pDevice;
    std::vector<std::uint32_t> m_EnginePicture;
    std::vector<std::uint32_t> m_ReplayPicture;
};
