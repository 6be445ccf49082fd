// Entry point of the player: one scene application, created and run by the shell, then the device, Direct3D and
// the window torn down in this order.
#include "CTarnwickApp.h"

#include <windows.h>

#include <memory>
#include <string>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int)
{
    auto app = std::make_unique<CTarnwickApp>(std::string(commandLine ? commandLine : ""));
    int exitCode = 0;
    if (app->Create(instance) >= 0)
        exitCode = app->Run();
    app->ReleaseDeviceAndDestroyWindow();
    app.reset();
    return exitCode;
}
