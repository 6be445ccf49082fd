#pragma once
// The user's options under the product key: their defaults from the graphics hardware, the installer's
// language, the start-with-Windows command and the maker's web site.
#include <windows.h>

#include <d3d9.h>

#include <cstdint>
#include <string>

class HardwareQuestions;
class Node;

struct HardwareFacts
{
    uint32_t vendorId = 0;
    uint32_t pixelShaderVersion = 0; // as in D3DCAPS9: major in bits 8 to 15, minor in bits 0 to 7
    uint32_t maxTextureWidth = 0;
    uint32_t videoMemory = 0; // bytes, 0 when unknown
};

// Sets every default option in the tree; a later assignment replaces an earlier one of the same name.
void ApplyDefaultSettings(Node& settings, const HardwareFacts& facts);
// The monitor of the adapter the stored "CurMonitor" names (adapter 0's when it names none).
HMONITOR FindStoredMonitor(IDirect3D9* d3d);
// Bytes of video memory of the adapter of the stored monitor, 0 when unknown: WMI's figure, taken from the
// questions asked ahead when there are such, else DirectDraw's.
uint32_t QueryAdapterVideoMemory(HardwareQuestions* askedAhead = nullptr);
// "de", "fr", "ru" or "en", from the installer's "Language" value.
std::string GetInstallerLanguage();
// The quoted path of the player run mode starts, followed by " /w"; empty when no installed player is found.
std::string BuildStartCommand();
// Whether the stored Run entry starts that command, compared as the player compares its own entry (letter case
// ignored); never for an empty entry or command.
bool IsStartEntryFor(const std::string& entry, const std::string& command);
// The Run entry as it is stored; empty when absent.
std::string ReadStartEntry();
bool WriteStartEntry(const std::string& command);
// The maker's web site for a language with the settings source appended; empty (and logged) when none is set.
std::string GetWebSiteAddress(const std::string& languageTag);
