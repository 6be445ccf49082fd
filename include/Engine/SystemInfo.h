#pragma once
// The machine lines of the log (date, processor, operating system, rights, screensaver settings), written at every
// start so that an error report carries them.
#include <windows.h>

#include <string>

void LogSystemInfo();

// "Microsoft Windows 10 Pro (build 19045), 64-bit" and the like, into a buffer of 256 characters; false, with the
// buffer untouched, for an unknown or pre-2000 system.
bool GetOSDisplayString(char* buffer);
// The text of GetOSDisplayString, or "Unsupported Windows version".
std::string GetOSDescription();
// The version as the kernel reports it, unaffected by compatibility shims; nothing in the player calls it.
bool GetRtlVersion(OSVERSIONINFOEXA* version);

// What GetOSDisplayString reads from the system, so that the text can be checked for any machine.
struct OSVersionFacts
{
    OSVERSIONINFOEXA version;
    WORD processorArchitecture;
    // GetProductInfo's product type; 0 when that function is missing.
    DWORD productType;
    // GetSystemMetrics (SM_SERVERR2).
    int serverR2;
};
bool FormatOSDisplayString(const OSVersionFacts& facts, char* buffer);

// CPUID as the processor answers it: EAX, EBX, ECX, EDX of a leaf.
using CpuIdFunction = void (*)(unsigned leaf, unsigned registers[4]);
// The "CPU: ..." line and the " features: ..." line for the processor that the function describes.
void LogProcessor(CpuIdFunction cpuid);
