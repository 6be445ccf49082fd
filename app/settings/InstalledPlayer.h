#pragma once
// Finding the installed player and starting it in the product's folder.
#include <string>

// The full path of the first installed copy of the file (a regular file, not a folder), or an empty text.
std::string LocateInstalledFile(const std::string& fileName);
// The path up to and including its last backslash; empty without one.
std::string GetPathDirectory(const std::string& path);
// The folder the player runs in: "AppPath", the installer's location, or the player's own folder.
std::string ChoosePlayerWorkingFolder(const std::string& playerPath);
// The run mode: starts the player and waits for it, or tells the user why it cannot. Returns the exit code.
int RunInstalledPlayer();
