#pragma once
// Whether the system's default sound output would play now, asked of the output itself: a device made on it plays
// a short silent buffer, and the output plays when the buffer's cursor moves. A present output may still play
// nothing (its service or driver down, another program holding it in exclusive mode), and one that went may be back
// under the same name, so neither its presence nor its name tells.
#include "Engine/SoundDevice.h"

// The cursor is read once after the play, then up to this many times more, this far apart, until it has moved: a
// probe waits for it no longer than these pauses (Sleep's granularity makes each at most about 16 ms).
constexpr unsigned kSoundProbeRereads = 5;
constexpr DWORD kSoundProbeRereadMs = 10;

// True when a silent buffer made on the default output (a device of its own, made with `create`, DirectSoundCreate8
// when none is given; co-operation set for `window`, the desktop's when none) played: its cursor moved between two
// reads. Everything made is released before it returns. Quiet: nothing is logged, whatever fails.
bool ProbeSoundOutput(HWND window, DirectSoundCreateFunction create = nullptr);
