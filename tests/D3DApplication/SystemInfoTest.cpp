// The machine lines of the log: the operating-system text and the processor description.
#include "Engine/Log.h"
#include "Engine/SystemInfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <string>

namespace
{
// Builds the record that FormatOSDisplayString reads, always as an NT system; a case for another
// platform must change dwPlatformId afterwards.
OSVersionFacts Facts(DWORD major, DWORD minor, DWORD build, BYTE productType, WORD architecture, DWORD product,
                     const char* servicePack = "")
{
    OSVersionFacts facts = {};
    facts.version.dwOSVersionInfoSize = sizeof(facts.version);
    facts.version.dwPlatformId = VER_PLATFORM_WIN32_NT;
    facts.version.dwMajorVersion = major;
    facts.version.dwMinorVersion = minor;
    facts.version.dwBuildNumber = build;
    facts.version.wProductType = productType;
    // At most one byte less than the field is copied. As the record was zeroed first, the last
    // byte stays 0 and the text is terminated even when strncpy fills all it may.
    std::strncpy(facts.version.szCSDVersion, servicePack, sizeof(facts.version.szCSDVersion) - 1);
    facts.processorArchitecture = architecture;
    facts.productType = product;
    return facts;
}

// A processor described leaf by leaf.
std::map<unsigned, std::array<unsigned, 4>> g_Leaves;

// Answers from g_Leaves in the order EAX, EBX, ECX, EDX. A leaf the case does not describe gives
// four zeros, so a case lists only the leaves that matter to it.
void FakeCpuId(unsigned leaf, unsigned registers[4])
{
    auto it = g_Leaves.find(leaf);
    for (int i = 0; i < 4; ++i)
        registers[i] = it == g_Leaves.end() ? 0 : it->second[i];
}

// One 16-byte piece of the brand string, packed into four registers. Shorter text is padded with
// blanks and no terminator is written: "or" becomes those two letters and 14 blanks, and an empty
// text 16 blanks.
std::array<unsigned, 4> Text16(const char* text)
{
    std::array<unsigned, 4> r = {};
    char buffer[16];
    std::memset(buffer, ' ', sizeof(buffer));
    std::memcpy(buffer, text, std::min<size_t>(std::strlen(text), 16));
    std::memcpy(r.data(), buffer, 16);
    return r;
}

// Leaf 0 gives the vendor in the order EBX, EDX, ECX, hence the indices 1, 3, 2: "GenuineIntel" is
// stored as "Genu" in r[1], "ineI" in r[3] and "ntel" in r[2]. The name must have at least 12
// characters, as 12 bytes are read without a check.
std::array<unsigned, 4> Vendor(unsigned highestLeaf, const char* vendor)
{
    std::array<unsigned, 4> r = {highestLeaf, 0, 0, 0};
    std::memcpy(&r[1], vendor, 4);
    std::memcpy(&r[3], vendor + 4, 4);
    std::memcpy(&r[2], vendor + 8, 4);
    return r;
}

// Returns what the action added to the log, by cutting off the length it had before. The action is
// a plain function pointer, so a lambda passed here cannot capture; that is why FakeCpuId takes
// its data from a global.
std::string LoggedBy(void (*action)())
{
    const size_t before = g_MainLog.GetText().size();
    action();
    return g_MainLog.GetText().substr(before);
}
} // namespace

TEST(OSDisplayString, NamesTheSystemAsTheUserKnowsIt)
{
    struct Case
    {
        OSVersionFacts facts;
        const char* expected;
    };
    // Windows 10 and 11 share version 10.0, so only the build separates 19045 from 22631. With no
    // service pack the blank before it stays, and with no edition either, as for 8.1, two blanks
    // stand before the bracket. The XP line has no bitness at its end.
    const Case cases[] = {
        {Facts(10, 0, 19045, VER_NT_WORKSTATION, PROCESSOR_ARCHITECTURE_AMD64, 48),
         "Microsoft Windows 10 Pro (build 19045), 64-bit"},
        {Facts(10, 0, 22631, VER_NT_WORKSTATION, PROCESSOR_ARCHITECTURE_AMD64, 48),
         "Microsoft Windows 11 Pro (build 22631), 64-bit"},
        {Facts(10, 0, 17763, VER_NT_SERVER, PROCESSOR_ARCHITECTURE_AMD64, 7),
         "Microsoft Windows Server 2016  (build 17763), 64-bit"},
        {Facts(6, 1, 7601, VER_NT_WORKSTATION, PROCESSOR_ARCHITECTURE_INTEL, 1, "Service Pack 1"),
         "Microsoft Windows 7 Ultimate Edition Service Pack 1 (build 7601), 32-bit"},
        {Facts(6, 3, 9600, VER_NT_WORKSTATION, PROCESSOR_ARCHITECTURE_AMD64, 0),
         "Microsoft Windows 8.1  (build 9600), 64-bit"},
        {Facts(5, 1, 2600, VER_NT_WORKSTATION, PROCESSOR_ARCHITECTURE_INTEL, 0, "Service Pack 3"),
         "Microsoft Windows XP Professional Service Pack 3 (build 2600)"},
    };
    for (const Case& c : cases)
    {
        // The buffer starts with known text, so a call that returned true without writing would
        // fail the comparison below.
        char buffer[256] = "untouched";
        ASSERT_TRUE(FormatOSDisplayString(c.facts, buffer)) << c.expected;
        EXPECT_STREQ(buffer, c.expected);
    }

    // Not NT, or NT 4 and older: false, and the buffer keeps what it had.
    OSVersionFacts old = Facts(4, 0, 1381, VER_NT_WORKSTATION, PROCESSOR_ARCHITECTURE_INTEL, 0);
    OSVersionFacts nine = Facts(4, 10, 2222, VER_NT_WORKSTATION, PROCESSOR_ARCHITECTURE_INTEL, 0);
    // Version 4.10 is above 4.0, so this case must be turned down for its platform and not for its
    // number.
    nine.version.dwPlatformId = VER_PLATFORM_WIN32_WINDOWS;
    for (const OSVersionFacts& facts : {old, nine})
    {
        char buffer[256] = "untouched";
        EXPECT_FALSE(FormatOSDisplayString(facts, buffer));
        EXPECT_STREQ(buffer, "untouched");
    }

    // A service-pack text that fills its whole field is still cut safely.
    OSVersionFacts full = Facts(6, 1, 7601, VER_NT_WORKSTATION, PROCESSOR_ARCHITECTURE_INTEL, 1);
    // Overwrites the terminator too, so the formatter cannot count on finding one inside the
    // field.
    std::memset(full.version.szCSDVersion, 'S', sizeof(full.version.szCSDVersion));
    char buffer[256];
    ASSERT_TRUE(FormatOSDisplayString(full, buffer));
    EXPECT_LT(std::strlen(buffer), sizeof(buffer));
}

TEST(ProcessorLines, VendorBrandAndFeatures)
{
    struct Case
    {
        std::map<unsigned, std::array<unsigned, 4>> leaves;
        std::string cpuLine;
        std::string features;
    };
    // Leaf 1 in register order. ECX bits 0, 7 and 9 are SSE3, EST and SSSE3; EDX bits 0, 23, 25,
    // 26 and 28 are FPU, MMX, SSE, SSE2 and HTT.
    std::array<unsigned, 4> intelFeatures = {0, 0, (1u << 0) | (1u << 9) | (1u << 7),
                                             (1u << 0) | (1u << 23) | (1u << 25) | (1u << 26) | (1u << 28)};
    // The brand needs leaves 0x80000002 to 0x80000004. The first case reports 0x80000001 as its
    // highest extended leaf, so no brand is read; the second joins "AMD Test Process" and "or" and
    // drops the blanks. Both use the same leaf 1, yet the AMD line lacks SSSE3 and EST and gains
    // 3DNow! and MmxExt from bits 31 and 22 of leaf 0x80000001.
    const Case cases[] = {
        // No extended brand leaves: the vendor alone.
        {{{0, Vendor(1, "GenuineIntel")}, {0x80000000u, {0x80000001u, 0, 0, 0}}, {1, intelFeatures}},
         "CPU: GenuineIntel\n",
         " features: FPU MMX SSE SSE2 SSE3 SSSE3 EST HTT \n"},
        // Brand with trailing blanks; AMD's extra features; Intel-only bits ignored.
        {{{0, Vendor(1, "AuthenticAMD")},
          {0x80000000u, {0x80000004u, 0, 0, 0}},
          {0x80000001u, {0, 0, 0, (1u << 31) | (1u << 22)}},
          {0x80000002u, Text16("AMD Test Process")},
          {0x80000003u, Text16("or")},
          {0x80000004u, Text16("")},
          {1, intelFeatures}},
         "CPU: AMD Test Processor (AuthenticAMD)\n",
         " features: FPU MMX SSE SSE2 SSE3 HTT 3DNow! MmxExt \n"},
        // Nothing known: no feature line at all.
        {{{0, Vendor(0, "SomeVendorXY")}}, "CPU: SomeVendorXY\n", ""},
    };
    for (const Case& c : cases)
    {
        // The whole map is replaced, so no leaf of the case before can answer for this one.
        g_Leaves = c.leaves;
        const std::string log = LoggedBy([] { LogProcessor(FakeCpuId); });
        EXPECT_NE(log.find(c.cpuLine), std::string::npos) << log;
        // An empty text would be found in any log, so the missing feature line has to be tested by
        // its own word.
        if (c.features.empty())
            EXPECT_EQ(log.find("features"), std::string::npos) << log;
        else
            EXPECT_NE(log.find(c.features), std::string::npos) << log;
    }
}

TEST(SystemInfoLog, WritesTheMachineLinesInOrder)
{
    const std::string log = LoggedBy(LogSystemInfo);
    const char* const lines[] = {"Local date/time: ", "CPU: ", "User has administrative rights: "};
    size_t at = 0;
    for (const char* line : lines)
    {
        // Each search starts where the line before was found, so a line written too early is not
        // found and the order is tested along with the presence.
        const size_t found = log.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << "\n" << log;
        at = found;
    }
    // The power call may fail on some machines; then the log must hold the line that says so in
    // place of the frequency.
    EXPECT_TRUE(log.find(" core 0 frequency: current ") != std::string::npos ||
                log.find("CallNtPowerInformation call failed") != std::string::npos)
        << log;
    const std::string os = GetOSDescription();
    // rfind with position 0 can match only at the start, which makes it a test of the prefix.
    EXPECT_TRUE(os.rfind("Microsoft Windows", 0) == 0 || os == "Unsupported Windows version") << os;
    EXPECT_NE(log.find(os + "\n"), std::string::npos);
}

TEST(RtlVersion, FillsTheExtendedRecordWithTheKernelsVersion)
{
    // The record sits in a larger buffer of marker bytes: the call fills all of it and nothing beyond.
    struct Guarded
    {
        OSVERSIONINFOEXA record;
        unsigned char after[64];
    } buffer;
    std::memset(&buffer, 0xCC, sizeof(buffer));
    ASSERT_TRUE(GetRtlVersion(&buffer.record));
    const OSVERSIONINFOEXA& got = buffer.record;
    // The ANSI record: five DWORDs (20), 128 characters of service pack, three WORDs (6) and two
    // bytes make 156.
    EXPECT_EQ(got.dwOSVersionInfoSize, 156u);
    EXPECT_TRUE(
        std::all_of(std::begin(buffer.after), std::end(buffer.after), [](unsigned char b) { return b == 0xCC; }));

    OSVERSIONINFOW kernel = {};
    // The size must be set before the call, as it tells RtlGetVersion which form of the record it
    // is given.
    kernel.dwOSVersionInfoSize = sizeof(kernel);
    using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOW*);
    auto rtlGetVersion = reinterpret_cast<RtlGetVersionFunction>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "RtlGetVersion")));
    ASSERT_NE(rtlGetVersion, nullptr);
    rtlGetVersion(&kernel);
    EXPECT_EQ(got.dwMajorVersion, kernel.dwMajorVersion);
    EXPECT_EQ(got.dwMinorVersion, kernel.dwMinorVersion);
    EXPECT_EQ(got.dwBuildNumber, kernel.dwBuildNumber);
    EXPECT_EQ(got.dwPlatformId, kernel.dwPlatformId);
    std::string servicePack;
    // Narrows the wide text one character at a time, which keeps it intact only while it is plain
    // ASCII.
    for (const WCHAR* c = kernel.szCSDVersion; *c; ++c)
        servicePack += static_cast<char>(*c);
    EXPECT_EQ(std::string(got.szCSDVersion), servicePack);
    // The fields the extended record adds are not read: they stay 0.
    EXPECT_EQ(got.wServicePackMajor, 0);
    EXPECT_EQ(got.wServicePackMinor, 0);
    EXPECT_EQ(got.wSuiteMask, 0);
    EXPECT_EQ(got.wProductType, 0);
    EXPECT_EQ(got.wReserved, 0);
}
