/*
 * Writes facts about the machine to the main log and turns the Windows version into one line of
 * text. GetOSDisplayString collects the version facts from the system and FormatOSDisplayString
 * words them, so the wording depends on nothing but the facts passed in. LogProcessor likewise
 * gets the CPUID instruction as a function. LogSystemInfo runs these and adds time, core
 * frequencies, rights and screensaver settings. GetRtlVersion is a separate way to the version
 * numbers, through ntdll.
 */
#include "Engine/SystemInfo.h"

#include "Engine/CCpuSpeed.h"
#include "Engine/Log.h"
#include "Engine/TimeUtils.h"

#include <cpuid.h>
#include <powrprof.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace
{
// __cpuid is a macro and has no address, so this wrapper is what LogSystemInfo passes to
// LogProcessor. The registers come in the order EAX, EBX, ECX, EDX.
void SystemCpuId(unsigned leaf, unsigned registers[4])
{
    __cpuid(leaf, registers[0], registers[1], registers[2], registers[3]);
}

// The buffer must hold 256 bytes and a terminated text. The limit is the room left without the
// terminator: after 250 characters 5 more fit, and the rest of a longer text is cut off.
void Append(char* buffer, const char* text)
{
    std::strncat(buffer, text, 255 - std::strlen(buffer));
}

using GetNativeSystemInfoFunction = void(WINAPI*)(SYSTEM_INFO*);
using GetProductInfoFunction = BOOL(WINAPI*)(DWORD, DWORD, DWORD, DWORD, DWORD*);

// Finds functions that older Windows versions lack, so the program still starts there; callers
// have to check for null. kernel32 is loaded in each Windows process, so a handle without a new
// reference is enough.
template <typename F> F Kernel32Function(const char* name)
{
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    return kernel ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(kernel, name))) : nullptr;
}

// The numbers are the product types that GetProductInfo reports. One that is not listed gives an
// empty text, and the display string then names no edition.
const char* Windows10Product(DWORD type)
{
    switch (type)
    {
    case 4:
        return "Enterprise";
    case 27:
        return "Enterprise N";
    case 48:
        return "Pro";
    case 49:
        return "Pro N";
    case 70:
        return "Enterprise E";
    case 72:
        return "Enterprise Evaluation ";
    case 84:
        return "Enterprise N Evaluation ";
    case 98:
        return "Home N";
    case 99:
        return "Home China";
    case 100:
        return "Home Single Language";
    case 101:
        return "Home";
    case 121:
        return "Education";
    case 122:
        return "Education N";
    case 123:
        return "IoT Core";
    case 125:
        return "Enterprise 2015 LTSB ";
    case 126:
        return "Enterprise 2015 LTSB N";
    case 129:
        return "Enterprise 2015 LTSB Evaluation";
    case 130:
        return "nterprise 2015 LTSB N Evaluation";
    case 161:
        return "Pro for Workstations";
    case 162:
        return "Pro for Workstations N";
    default:
        return "";
    }
}

// Same numbering as in Windows10Product, with the names used for version 6: type 48 is
// "Professional" here and "Pro" there.
const char* Windows6Product(DWORD type)
{
    switch (type)
    {
    case 1:
        return "Ultimate Edition";
    case 2:
        return "Home Basic Edition";
    case 3:
        return "Home Premium Edition";
    case 4:
    case 10:
        return "Enterprise Edition";
    case 6:
        return "Business Edition";
    case 7:
        return "Standard Edition";
    case 8:
        return "Datacenter Edition";
    case 9:
        return "Small Business Server";
    case 11:
        return "Starter Edition";
    case 12:
        return "Datacenter Edition (core installation)";
    case 13:
        return "Standard Edition (core installation)";
    case 14:
        return "Enterprise Edition (core installation)";
    case 15:
        return "Enterprise Edition for Itanium-based Systems";
    case 17:
        return "Web Server Edition";
    case 18:
        return "Cluster Server Edition";
    case 25:
        return "Small Business Server Premium Edition";
    case 48:
        return "Professional";
    default:
        return "";
    }
}

// For version 5 the edition comes from the suite mask, product type and processor, since
// GetProductInfo only came with version 6. Minor version 0 is Windows 2000, 1 is XP, and 2 is the
// Server 2003 family together with XP x64.
void AppendWindows5(const OSVersionFacts& facts, char* buffer)
{
    const OSVERSIONINFOEXA& v = facts.version;
    const bool workstation = v.wProductType == VER_NT_WORKSTATION;
    const WORD cpu = facts.processorArchitecture;
    if (v.dwMinorVersion == 2)
    {
        // The first match gives the name, so the special cases stand before the general one: an R2
        // server is named as such whatever its suite bits say.
        if (facts.serverR2)
            Append(buffer, "Windows Server 2003 R2, ");
        else if (v.wSuiteMask & VER_SUITE_STORAGE_SERVER)
            Append(buffer, "Windows Storage Server 2003");
        else if (v.wSuiteMask & VER_SUITE_WH_SERVER)
            Append(buffer, "Windows Home Server");
        else if (workstation && cpu == PROCESSOR_ARCHITECTURE_AMD64)
            Append(buffer, "Windows XP Professional x64 Edition");
        else
            Append(buffer, "Windows Server 2003, ");
        // The workstation name above is already complete; only servers get an edition added.
        if (!workstation)
        {
            // The mask can hold several bits at once, and the first match decides: with both the
            // Datacenter and the Enterprise bit set, the text says Datacenter.
            if (cpu == PROCESSOR_ARCHITECTURE_IA64)
                Append(buffer, (v.wSuiteMask & VER_SUITE_DATACENTER)   ? "Datacenter Edition for Itanium-based Systems"
                               : (v.wSuiteMask & VER_SUITE_ENTERPRISE) ? "Enterprise Edition for Itanium-based Systems"
                                                                       : "");
            else if (cpu == PROCESSOR_ARCHITECTURE_AMD64)
                Append(buffer, (v.wSuiteMask & VER_SUITE_DATACENTER)   ? "Datacenter x64 Edition"
                               : (v.wSuiteMask & VER_SUITE_ENTERPRISE) ? "Enterprise x64 Edition"
                                                                       : "Standard x64 Edition");
            else
                Append(buffer, (v.wSuiteMask & VER_SUITE_COMPUTE_SERVER) ? "Compute Cluster Edition"
                               : (v.wSuiteMask & VER_SUITE_DATACENTER)   ? "Datacenter Edition"
                               : (v.wSuiteMask & VER_SUITE_ENTERPRISE)   ? "Enterprise Edition"
                               : (v.wSuiteMask & VER_SUITE_BLADE)        ? "Web Edition"
                                                                         : "Standard Edition");
        }
    }
    else if (v.dwMinorVersion == 1)
    {
        Append(buffer, "Windows XP ");
        Append(buffer, (v.wSuiteMask & VER_SUITE_PERSONAL) ? "Home Edition" : "Professional");
    }
    else if (v.dwMinorVersion == 0)
    {
        Append(buffer, "Windows 2000 ");
        if (workstation)
            Append(buffer, "Professional");
        else
            Append(buffer, (v.wSuiteMask & VER_SUITE_DATACENTER)   ? "Datacenter Server"
                           : (v.wSuiteMask & VER_SUITE_ENTERPRISE) ? "Advanced Server"
                                                                   : "Server");
    }
}
} // namespace

// Returns false without touching the buffer for systems outside the NT line or up to version 4.
// For example, version 10.0, build 22631, a workstation of product type 48 on AMD64 gives
// "Microsoft Windows 11 Pro (build 22631), 64-bit".
bool FormatOSDisplayString(const OSVersionFacts& facts, char* buffer)
{
    const OSVERSIONINFOEXA& v = facts.version;
    if (v.dwPlatformId != VER_PLATFORM_WIN32_NT || v.dwMajorVersion <= 4)
        return false;

    // The array has the 256 bytes that Append counts on.
    char text[256] = "Microsoft ";
    const bool workstation = v.wProductType == VER_NT_WORKSTATION;
    if (v.dwMajorVersion == 10 && v.dwMinorVersion == 0)
    {
        // Windows 11 still reports version 10.0, so only the build number tells it apart: 21999 is
        // named Windows 10 and 22000 is Windows 11.
        if (workstation)
            Append(text, v.dwBuildNumber >= 22000 ? "Windows 11 " : "Windows 10 ");
        else
            Append(text, "Windows Server 2016 ");
        Append(text, Windows10Product(facts.productType));
    }
    else if (v.dwMajorVersion == 6)
    {
        switch (v.dwMinorVersion)
        {
        case 0:
            Append(text, workstation ? "Windows Vista " : "Windows Server 2008 ");
            break;
        case 1:
            Append(text, workstation ? "Windows 7 " : "Windows Server 2008 R2 ");
            break;
        case 2:
            Append(text, workstation ? "Windows 8 " : "Windows Server 2008 R2 ");
            break;
        case 3:
            Append(text, workstation ? "Windows 8.1 " : "Windows Server 2012 R2 ");
            break;
        default:
            break;
        }
        Append(text, Windows6Product(facts.productType));
    }
    else if (v.dwMajorVersion == 5)
    {
        AppendWindows5(facts, text);
    }

    // The copy is one byte longer than the field and starts zeroed, so the text ends even if the
    // field is filled to its last byte.
    char servicePack[sizeof(v.szCSDVersion) + 1] = {};
    std::memcpy(servicePack, v.szCSDVersion, sizeof(v.szCSDVersion));
    if (servicePack[0])
    {
        Append(text, " ");
        Append(text, servicePack);
    }
    char build[32];
    std::snprintf(build, sizeof(build), " (build %d)", static_cast<int>(v.dwBuildNumber));
    Append(text, build);
    // Only from version 6 on is the word size added, and only for these two architectures; another
    // one adds nothing.
    if (v.dwMajorVersion >= 6)
    {
        if (facts.processorArchitecture == PROCESSOR_ARCHITECTURE_AMD64)
            Append(text, ", 64-bit");
        else if (facts.processorArchitecture == PROCESSOR_ARCHITECTURE_INTEL)
            Append(text, ", 32-bit");
    }
    // Copies all 256 bytes and not just the text, so the caller's buffer must be at least that
    // large.
    std::memcpy(buffer, text, sizeof(text));
    return true;
}

bool GetOSDisplayString(char* buffer)
{
    OSVersionFacts facts = {};
    facts.version.dwOSVersionInfoSize = sizeof(facts.version);
    // The size set above tells Windows that this is the extended record, although it is passed as
    // the plain type. From Windows 8.1 on, the version reported depends on what the program's
    // manifest declares support for.
    if (!GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&facts.version)))
        return false;

    SYSTEM_INFO info = {};
    // In a 32-bit process on 64-bit Windows, GetSystemInfo describes the emulated x86 processor.
    // The native call gives the real one, and the plain call serves where that function does not
    // exist.
    if (auto native = Kernel32Function<GetNativeSystemInfoFunction>("GetNativeSystemInfo"))
        native(&info);
    else
        GetSystemInfo(&info);
    facts.processorArchitecture = info.wProcessorArchitecture;
    if (auto productInfo = Kernel32Function<GetProductInfoFunction>("GetProductInfo"))
    {
        // Without the function, or if it fails, productType stays 0. Neither table lists 0, so the
        // edition is left out.
        DWORD type = 0;
        if (productInfo(facts.version.dwMajorVersion, facts.version.dwMinorVersion, 0, 0, &type))
            facts.productType = type;
    }
    facts.serverR2 = GetSystemMetrics(SM_SERVERR2);
    return FormatOSDisplayString(facts, buffer);
}

// Gives a text in either case; the buffer is read only after a success, because it is not
// initialized before.
std::string GetOSDescription()
{
    char buffer[256];
    if (!GetOSDisplayString(buffer))
        return "Unsupported Windows version";
    return buffer;
}

// The record handed out is the extended one; only the fields below are filled, the rest stays 0.
static_assert(sizeof(OSVERSIONINFOEXA) == 156);

// RtlGetVersion reports the real version, whatever the manifest declares. When this returns false,
// the caller's record is unchanged.
bool GetRtlVersion(OSVERSIONINFOEXA* version)
{
    // This load adds a reference to the DLL, so each way out after it has to call FreeLibrary.
    HMODULE ntdll = LoadLibraryA("ntdll.dll");
    if (!ntdll)
        return false;
    using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOW*);
    auto rtlGetVersion =
        reinterpret_cast<RtlGetVersionFunction>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
    if (!rtlGetVersion)
    {
        FreeLibrary(ntdll);
        return false;
    }
    // The kernel writes as much as the size in the record says, so the size is that of this very record.
    OSVERSIONINFOW wide = {};
    wide.dwOSVersionInfoSize = sizeof(wide);
    rtlGetVersion(&wide);
    std::memset(version, 0, sizeof(*version));
    version->dwOSVersionInfoSize = sizeof(*version);
    version->dwMajorVersion = wide.dwMajorVersion;
    version->dwMinorVersion = wide.dwMinorVersion;
    version->dwBuildNumber = wide.dwBuildNumber;
    version->dwPlatformId = wide.dwPlatformId;
    // Narrows each UTF-16 unit to one byte, which keeps ASCII text intact, and stops at the end of
    // the text or of the field.
    for (size_t i = 0; i < sizeof(version->szCSDVersion) && wide.szCSDVersion[i]; ++i)
        version->szCSDVersion[i] = static_cast<char>(wide.szCSDVersion[i]);
    // Needed when the text fills the whole field, since the loop then copies no terminator.
    version->szCSDVersion[sizeof(version->szCSDVersion) - 1] = '\0';
    FreeLibrary(ntdll);
    return true;
}

// Leaf 0 gives the vendor and the highest basic leaf, and leaf 0x80000000 the highest extended
// one. A leaf above these limits returns meaningless data, so the limits are checked before
// further leaves are read.
void LogProcessor(CpuIdFunction cpuid)
{
    unsigned r[4] = {};
    cpuid(0, r);
    const unsigned highestLeaf = r[0];
    char vendor[13] = {};
    // The vendor name lies in EBX, EDX, ECX in that order, hence the indices 1, 3, 2: "Genu",
    // "ineI", "ntel". The thirteenth byte stays 0 and ends the text.
    std::memcpy(vendor, &r[1], 4);
    std::memcpy(vendor + 4, &r[3], 4);
    std::memcpy(vendor + 8, &r[2], 4);
    const bool amd = std::strcmp(vendor, "AuthenticAMD") == 0;
    const bool intel = std::strcmp(vendor, "GenuineIntel") == 0;

    cpuid(0x80000000u, r);
    const unsigned highestExtended = r[0];
    if (highestExtended >= 0x80000004u)
    {
        // Three leaves of 16 bytes each make 48 characters, and the extra byte keeps the
        // terminator.
        char brand[49] = {};
        for (unsigned i = 0; i < 3; ++i)
        {
            cpuid(0x80000002u + i, r);
            std::memcpy(brand + i * 16, r, 16);
        }
        // Cuts trailing blanks from the end; the length is tested first, so an empty or all-blank
        // name does not read before the array.
        for (size_t n = std::strlen(brand); n > 0 && brand[n - 1] == ' '; --n)
            brand[n - 1] = '\0';
        LogPrintf(&g_MainLog, "CPU: %s (%s)\n", brand, vendor);
    }
    else
    {
        LogPrintf(&g_MainLog, "CPU: %s\n", vendor);
    }

    std::string features;
    if (highestLeaf >= 1)
    {
        cpuid(1, r);
        // Copies of the two feature registers; the next CPUID call overwrites r.
        const unsigned ecx = r[2], edx = r[3];
        if (edx & (1u << 0))
            features += "FPU ";
        if (edx & (1u << 23))
            features += "MMX ";
        if (edx & (1u << 25))
            features += "SSE ";
        if (edx & (1u << 26))
            features += "SSE2 ";
        if (ecx & (1u << 0))
            features += "SSE3 ";
        if (intel && (ecx & (1u << 9)))
            features += "SSSE3 ";
        if (intel && (ecx & (1u << 7)))
            features += "EST ";
        if (edx & (1u << 28))
            features += "HTT ";
    }
    // These flags are in AMD's extended leaf, which has a limit of its own to be checked. The same
    // bits of leaf 1 mean something else.
    if (amd && highestExtended >= 0x80000001u)
    {
        cpuid(0x80000001u, r);
        const unsigned edx = r[3];
        if (edx & (1u << 31))
            features += "3DNow! ";
        if (edx & (1u << 30))
            features += "Ex3DNow! ";
        if (edx & (1u << 22))
            features += "MmxExt ";
    }
    if (!features.empty())
        LogPrintf(&g_MainLog, " features: %s\n", features.c_str());
}

// A part that fails is skipped or logged as failed, and the parts after it still run.
void LogSystemInfo()
{
    SYSTEMTIME now = {};
    GetLocalTimeOrTest(&now);
    LogPrintf(&g_MainLog, "Local date/time: %02u.%02u.%02u %02u %02u:%02u:%02u\n", now.wDay, now.wMonth, now.wYear,
              now.wDayOfWeek, now.wHour, now.wMinute, now.wSecond);

    SYSTEM_INFO info = {};
    GetSystemInfo(&info);

    LogProcessor(SystemCpuId);

    // PROCESSOR_POWER_INFORMATION: number, maximum, current, limit, maximum idle state, current idle state.
    struct ProcessorPower
    {
        ULONG Number, MaxMhz, CurrentMhz, MhzLimit, MaxIdleState, CurrentIdleState;
    };
    // Windows fills the buffer with raw records of six 4-byte numbers, so padding or another field
    // size would shift the values of the cores that follow.
    static_assert(sizeof(ProcessorPower) == 24, "one record per processor");
    // A reported count of 0 is taken as one, so there is a record to ask for.
    const DWORD processors = info.dwNumberOfProcessors ? info.dwNumberOfProcessors : 1;
    std::vector<ProcessorPower> power;
    // Running out of memory here costs only the frequency lines; the empty vector skips the query.
    try
    {
        power.assign(processors, ProcessorPower{});
    }
    catch (const std::bad_alloc&)
    {
        power.clear();
    }
    if (!power.empty())
    {
        // The size is in bytes: 8 processors need 8 * 24 = 192. A status of 0 means success.
        const LONG status = CallNtPowerInformation(ProcessorInformation, nullptr, 0, power.data(),
                                                   static_cast<ULONG>(power.size() * sizeof(ProcessorPower)));
        if (status == 0)
        {
            for (size_t i = 0; i < power.size(); ++i)
                LogPrintf(&g_MainLog, " core %i frequency: current %u Mhz, maximum %u Mhz\n", static_cast<int>(i),
                          static_cast<unsigned>(power[i].CurrentMhz), static_cast<unsigned>(power[i].MaxMhz));
        }
        else
        {
            // Constructed only when the query for the single cores has failed, to give one figure
            // for the whole processor.
            CCpuSpeed speed;
            LogPrintf(&g_MainLog, "CallNtPowerInformation call failed (error: %x).\n", static_cast<unsigned>(status));
            LogPrintf(&g_MainLog, "CPU ~ %i Mhz.\n", static_cast<int>(speed.m_Mhz));
        }
    }

    // The description may hold '%' (a service-pack text), so it never serves as the format.
    LogPrintf(&g_MainLog, "%s\n", GetOSDescription().c_str());

    BOOL admin = FALSE;
    SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
    PSID administrators = nullptr;
    // Builds the identifier of the local Administrators group, S-1-5-32-544, from its two parts.
    // It is the same on each Windows installation, unlike the group's name, which depends on the
    // language.
    if (AllocateAndInitializeSid(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0,
                                 0, &administrators))
    {
        // The null token means that of the calling thread. Under User Account Control an
        // administrator's program that was not elevated gets "no", since the group is not enabled
        // in its token. A failed check counts as "no" too.
        if (!CheckTokenMembership(nullptr, administrators, &admin))
            admin = FALSE;
        // The identifier was allocated by Windows and has to go back through FreeSid.
        FreeSid(administrators);
    }
    LogPrintf(&g_MainLog, "User has administrative rights: %s\n", admin ? "yes" : "no");

    BOOL active = FALSE;
    // If the setting cannot be read, its line is left out rather than logged with the initial
    // value.
    if (SystemParametersInfoA(SPI_GETSCREENSAVEACTIVE, 0, &active, 0))
        LogPrintf(&g_MainLog, "Screensaver active: %s\n", active ? "yes" : "no");
    // Windows gives this time in seconds.
    int timeout = 0;
    if (SystemParametersInfoA(SPI_GETSCREENSAVETIMEOUT, 0, &timeout, 0))
        LogPrintf(&g_MainLog, "Screensaver timeout: %i\n", timeout);
}
