#pragma once
// The back-ends a music player holds, counted apart: built or playing (being made, made, or failed and not yet
// freed) and being freed. The player keeps at most one of each.
#include "Engine/CMusicPlayer.h"
#include "Engine/CMusicTrack.h"

struct BackEndCount
{
    int built = 0;
    int freeing = 0;
};

inline BackEndCount CountBackEnds(const CMusicPlayer& player)
{
    BackEndCount count;
    for (int i = 0; i < player.GetTrackCount(); ++i)
    {
        const CMusicTrack* track = player.GetTrack(i);
        if (!track->HasBackEnd())
            continue;
        if (track->GetLoadState() == CMusicTrack::Unloading)
            ++count.freeing;
        else
            ++count.built;
    }
    return count;
}
