// Entry point of the player. The scene application object is built here once the frame and the
// shell beneath it exist.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    return 0;
}
