#pragma once
// The steps of a music back-end that can block on a file, a decoder or a filter graph. Each runs on the back-end's
// own thread; tests install a seam that is called there just before each step, to hold the step or to see which
// thread runs it.
#include <functional>

enum class MusicStep
{
    Open,
    Render,
    Read,
    Seek,
    Release,
    // DirectShow's run of its graph.
    Play,
    // DirectShow's put of a volume into its graph.
    Volume,
};

typedef std::function<void(MusicStep step)> MusicStepSeam;

// Installs the seam every back-end calls; returns the one it replaces. None is installed unless a test asks.
MusicStepSeam SetMusicStepSeam(MusicStepSeam seam);
// Called by a back-end just before one of its steps.
void BeforeMusicStep(MusicStep step);
