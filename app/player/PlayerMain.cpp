// Entry point of the player: one scene application, created and run by the shell, then the device, Direct3D and
// the window torn down in this order.
#include "CTarnwickApp.h"

#include "Engine/CInternetClient.h"

#include <windows.h>

#include <memory>
#include <string>

namespace
{
// How long the player waits at exit for its last usage report to reach the server.
constexpr DWORD kNetworkEndingMs = 2000;
} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int)
{
    auto app = std::make_unique<CTarnwickApp>(std::string(commandLine ? commandLine : ""));
    int exitCode = 0;
    if (app->Create(instance) >= 0)
        exitCode = app->Run();
    app->ReleaseDeviceAndDestroyWindow();
    // The application's usage report sends its "end" as it goes; that request must be done (or cancelled) before
    // the static objects it reaches are destroyed.
    app.reset();
    CInternetClient::Shutdown(kNetworkEndingMs);
    return exitCode;
}
