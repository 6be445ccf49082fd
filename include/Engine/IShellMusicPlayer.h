#pragma once
// What the shell asks of the music player: stopping it at shut-down and setting its volume on monitor power
// changes. The music player implements it.
class IShellMusicPlayer
{
  public:
    virtual ~IShellMusicPlayer() = default;
    virtual void Stop(bool fade) = 0;
    // Volume in percent, applied to the current track at once.
    virtual void SetVolume(int percent) = 0;
};
