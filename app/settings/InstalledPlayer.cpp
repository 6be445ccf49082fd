/*
 * Finds the installed player, chooses its working folder and starts it. LocateInstalledFile
 * gathers candidate paths from the program's own folder, the registry and Program Files, and the
 * first that is a file wins. RunInstalledPlayer then asks ChoosePlayerWorkingFolder for a folder
 * and reports a missing file or a failed start in a message box. Folder and registry helpers
 * return an empty string on failure, which callers take as "try the next source".
 */
#include "InstalledPlayer.h"

#include "SettingsLocations.h"
#include "SettingsSystem.h"
#include "TextFormat.h"

#include "Engine/CLanguageTable.h"
#include "Engine/Log.h"
#include "Engine/RegistryUtils.h"
#include "Engine/SystemUtils.h"

#include <shlobj.h>

#include <vector>

namespace
{
std::string ReadFolderValue(HKEY root, const std::string& key, const char* name, bool use64BitView)
{
    std::string value;
    if (FAILED(ReadRegistryString(root, key.c_str(), name, value, use64BitView)))
        return std::string();
    return value;
}

// The installer is a 32-bit program: the uninstall entries it writes live in the 32-bit view, which the
// 64-bit build has to ask for.
std::string ReadInstallerLocation(HKEY root, const std::string& key)
{
    std::string value;
    if (FAILED(ReadRegistryStringInView(root, key.c_str(), "InstallLocation", value, KEY_WOW64_32KEY)))
        return std::string();
    return value;
}

// The suffix is appended directly to the product name, so "_is1" gives the key prefix, the product
// name and "_is1" with nothing between.
std::string UninstallKey(const char* suffix)
{
    return GetSettingsLocations().uninstallKey + SettingsLocations::kProductName + suffix;
}

// A folder set in the locations takes precedence over the one derived from the running executable.
std::string OwnFolder()
{
    const SettingsLocations& locations = GetSettingsLocations();
    if (!locations.ownFolder.empty())
        return locations.ownFolder;
    // The buffer has MAX_PATH + 1 = 261 bytes, and the check below refuses lengths from 260 up; a
    // path of 259 characters still passes.
    char buffer[MAX_PATH + 1] = {};
    DWORD length = GetModuleFileNameA(nullptr, buffer, sizeof(buffer));
    // A truncated name would point somewhere else.
    if (length == 0 || length >= sizeof(buffer) - 1)
        return std::string();
    return GetPathDirectory(std::string(buffer, length));
}

std::string ProgramFilesFolder()
{
    const SettingsLocations& locations = GetSettingsLocations();
    if (!locations.programFilesFolder.empty())
        return locations.programFilesFolder;
    char buffer[MAX_PATH + 1] = {};
    // FALSE asks the shell not to create the folder if it is absent.
    if (!SHGetSpecialFolderPathA(nullptr, buffer, CSIDL_PROGRAM_FILES, FALSE))
        return std::string();
    return buffer;
}

bool IsRegularFile(const std::string& path)
{
    DWORD attributes = GetFileAttributesA(path.c_str());
    // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit included, so it is tested on
    // its own.
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsFolder(const std::string& path)
{
    DWORD attributes = GetFileAttributesA(path.c_str());
    // Without the first test a missing path would pass as a folder.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A folder named by the registry that is gone (a moved or removed install) would make the start fail.
std::string ExistingFolder(const std::string& folder)
{
    // An empty name passes through without a log line, since it means no value was found rather
    // than a folder that is gone.
    if (folder.empty() || IsFolder(folder))
        return folder;
    LogPrintf(&g_MainLog, "The folder \"%s\" does not exist: not used as the working folder\n", folder.c_str());
    return std::string();
}
} // namespace

std::string GetPathDirectory(const std::string& path)
{
    return PathFolder(path, GetSettingsLocations().pathCodePage);
}

std::string LocateInstalledFile(const std::string& fileName)
{
    const SettingsLocations& locations = GetSettingsLocations();
    std::vector<std::string> candidates;
    std::string own = OwnFolder();
    // This folder is joined as it stands, unlike the others below, so it has to end with a
    // separator.
    if (!own.empty())
        candidates.push_back(own + fileName);
    std::string appPath = ReadFolderValue(locations.productRoot, locations.productKey, "AppPath", true);
    if (!appPath.empty())
        candidates.push_back(WithBackslash(appPath, locations.pathCodePage) + fileName);
    // Two products can have installed the file, each with its own uninstall entry; the order here
    // is the order of preference.
    for (const char* suffix : {"_is1", " and Animated Wallpaper_is1"})
    {
        std::string location = ReadInstallerLocation(locations.productRoot, UninstallKey(suffix));
        if (!location.empty())
            candidates.push_back(WithBackslash(location, locations.pathCodePage) + fileName);
    }
    std::string programFiles = ProgramFilesFolder();
    if (!programFiles.empty())
        candidates.push_back(WithBackslash(programFiles, locations.pathCodePage) + SettingsLocations::kProductName +
                             "\\" + fileName);
    // The caller's current folder is no place to look: whatever lies there would be started.
    for (const std::string& candidate : candidates)
    {
        // A folder that happens to bear the file's name does not count.
        if (IsRegularFile(candidate))
            return candidate;
    }
    return std::string();
}

// Tries the registry's AppPath, then the uninstall entry's InstallLocation, each only if the
// folder exists, and finally the folder of the player itself.
std::string ChoosePlayerWorkingFolder(const std::string& playerPath)
{
    const SettingsLocations& locations = GetSettingsLocations();
    std::string folder = ExistingFolder(ReadFolderValue(locations.productRoot, locations.productKey, "AppPath", true));
    if (folder.empty())
        folder = ExistingFolder(ReadFolderValue(locations.productRoot, UninstallKey("_is1"), "InstallLocation", true));
    if (folder.empty())
        folder = GetPathDirectory(playerPath);
    return folder;
}

// Returns 0 on every path, so the caller cannot tell a failed start from a good one; the user
// learns of it from the message box.
int RunInstalledPlayer()
{
    CLanguageTable& texts = GetLanguageTable();
    ISettingsSystem& system = GetSettingsSystem();
    std::string path = LocateInstalledFile(SettingsLocations::kPlayerFileName);
    if (path.empty() || !IsRegularFile(path))
    {
        system.ShowMessageBox(nullptr, texts.TranslateUtf8("Can't find the main file! Please reinstall screensaver."),
                              texts.TranslateUtf8("Error!"), MB_ICONERROR);
        return 0;
    }
    std::string folder = ChoosePlayerWorkingFolder(path);
    // The quotes keep a path with spaces, such as one under "C:\Program Files", together as the
    // first argument.
    std::string commandLine = "\"" + path + "\"";
    DWORD error = 0;
    if (!system.StartProcessAndWait(path, commandLine, folder, error))
    {
        LogPrintf(&g_MainLog, "FAILED to start \"%s\": error %lu\n", path.c_str(), static_cast<unsigned long>(error));
        // The translated text serves as the format, so each translation has to keep the single %u
        // that takes the error code.
        std::string text =
            FormatTranslated(texts, "Can't start the screensaver! Error code: %u. Please try to restart your computer.",
                             static_cast<unsigned>(error));
        system.ShowMessageBox(nullptr, text, texts.TranslateUtf8("Error!"), MB_ICONERROR);
    }
    return 0;
}
