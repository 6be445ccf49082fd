// Finding installed files, and the restart that reports a missing external scene package.
#include "Engine/CScreensaverApp.h"

#include "Engine/Log.h"
#include "Engine/RegistryUtils.h"
#include "Engine/SystemUtils.h"

#include <shlobj.h>

#include <cstring>
#include <vector>

namespace
{
// The installer is a 32-bit program: its entries live in the 32-bit view, whichever build reads them.
std::string ReadInstallerLocation(HKEY root, const std::string& key)
{
    HKEY opened = nullptr;
    if (RegOpenKeyExA(root, key.c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, &opened) != ERROR_SUCCESS)
        return std::string();
    char buffer[MAX_PATH * 2] = {};
    DWORD size = sizeof(buffer) - 1;
    DWORD type = 0;
    const LONG result =
        RegQueryValueExA(opened, "InstallLocation", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(opened);
    if (result != ERROR_SUCCESS || type != REG_SZ)
        return std::string();
    return std::string(buffer, strnlen(buffer, size));
}

bool IsRegularFile(const std::string& path)
{
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}
} // namespace

std::string CScreensaverApp::GetInstallPath(const std::string& fileName)
{
    std::vector<std::string> candidates;
    const std::string own = PathFolder(OwnExecutable(), m_Locations.pathCodePage);
    if (!own.empty())
        candidates.push_back(own + fileName);

    std::string appPath;
    ReadRegistryString(m_Locations.registryRoot, GetProductKey().c_str(), "AppPath", appPath, true);
    if (!appPath.empty())
    {
        candidates.push_back(WithBackslash(appPath, m_Locations.pathCodePage) + fileName);
    }
    else
    {
        for (const char* suffix : {"_is1", " and Animated Wallpaper_is1"})
        {
            const std::string location =
                ReadInstallerLocation(m_Locations.registryRoot, m_Locations.uninstallKey + m_ScreensaverTitle + suffix);
            if (!location.empty())
                candidates.push_back(WithBackslash(location, m_Locations.pathCodePage) + fileName);
        }
    }

    std::string programFiles = m_Locations.programFilesFolder;
    if (programFiles.empty())
    {
        char buffer[MAX_PATH + 1] = {};
        if (SHGetSpecialFolderPathA(nullptr, buffer, CSIDL_PROGRAM_FILES, FALSE))
            programFiles = buffer;
    }
    if (!programFiles.empty())
        candidates.push_back(WithBackslash(programFiles, m_Locations.pathCodePage) + m_ProductId + "\\" + fileName);

    // The current folder is not searched: whoever starts the player chooses it, and a file planted there must
    // not pass for an installed one. Only files count; a folder of the same name is not one.
    for (const std::string& candidate : candidates)
    {
        if (IsRegularFile(candidate))
            return candidate;
    }
    return std::string();
}

std::string CScreensaverApp::FindExternalScene()
{
    const std::string path = GetInstallPath(m_ProductId + ".sss");
    if (!path.empty())
        return PathFolder(path, m_Locations.pathCodePage);

    LogPrintf(&g_MainLog, "ERROR: Can't find external SSS file\n");
    const std::string executable = OwnExecutable();
    std::string commandLine = "\"" + executable + "\" /SHOWNORES";
    g_MainLog.Close();
    PROCESS_INFORMATION started = {};
    if (!m_Shell.createProcess(executable.c_str(), commandLine.data(), &started))
        return std::string();
    CloseHandle(started.hProcess);
    CloseHandle(started.hThread);
    m_System.exitProcess(1);
    return std::string();
}
