// A stand-in for the optional music library, placed beside the library tests as the player would find the real
// one. It exports the entry points the music player resolves and keeps its streams on a clock of its own, with
// no sound: a stream is a file or memory block that begins with "PLAY" (it plays for its size in bytes at
// 176400 bytes a second) or with "MUTE" (it opens but never starts). Anything else is a format it cannot read.
// StandIn_Count tells the tests how often each entry point was called.
#include <windows.h>

#include <cstdint>
#include <cstring>

namespace
{
const DWORD kBytesPerSecond = 176400;
const int kErrorFileOpen = 2;
const int kErrorInit = 8;
const int kErrorStart = 9;
const int kErrorHandle = 5;
const int kErrorFileForm = 41;
const DWORD kLoopFlag = 4;
const DWORD kStreamVolumeOption = 5;

// A handle is the slot's index plus one, so handle 1 is g_Streams[0] and 0 is free to mean
// failure.
struct Stream
{
    bool used;
    bool startFails;
    bool playing;
    bool loop;
    // Tick of the latest successful play. Nothing advances a stream: its position is worked out
    // from this value whenever it is asked for.
    DWORD startTick;
    // Whole size in bytes, the four-byte tag included.
    uint64_t length;
};

// Freed slots are reused, so an old handle may later name a different stream. A 65th stream open
// at the same time is refused.
Stream g_Streams[64];
int g_Error = 0;
bool g_Started = false;
DWORD g_StreamVolume = 10000;

struct Counter
{
    const char* name;
    int count;
};
// The strings passed to Count must match these names exactly, since an unknown name is ignored
// without a sign. One call may raise two counters, as "create" and "memorystream" do.
Counter g_Counters[] = {{"init", 0},         {"free", 0},       {"create", 0},   {"streamfree", 0},
                        {"play", 0},         {"stop", 0},       {"plugin", 0},   {"failedplay", 0},
                        {"memorystream", 0}, {"filestream", 0}, {"setconfig", 0}};

void Count(const char* name)
{
    for (Counter& counter : g_Counters)
    {
        if (std::strcmp(counter.name, name) == 0)
            ++counter.count;
    }
}

// Turns a handle into its slot, or sets g_Error and returns null. Success leaves the previous
// error code in place.
Stream* Find(DWORD handle)
{
    // The order matters: zero and the upper limit are ruled out before handle - 1 is used as an
    // index.
    if (handle == 0 || handle > sizeof(g_Streams) / sizeof(g_Streams[0]) || !g_Streams[handle - 1].used)
    {
        g_Error = kErrorHandle;
        return nullptr;
    }
    return &g_Streams[handle - 1];
}

// Gives the position in bytes from the elapsed time. After 500 ms that is 88200; with a length of
// 50000 a looping stream reports 38200 and any other stays at 50000.
uint64_t Played(const Stream& stream)
{
    if (!stream.playing)
        return 0;
    // The tick difference is unsigned, so it stays right when the counter wraps. It is widened
    // before the multiplication because a 32-bit product would overflow after about 24 seconds.
    const uint64_t bytes = static_cast<uint64_t>(GetTickCount() - stream.startTick) * kBytesPerSecond / 1000;
    // The length test keeps the remainder from dividing by zero.
    if (stream.loop && stream.length > 0)
        return bytes % stream.length;
    return bytes < stream.length ? bytes : stream.length;
}

// Takes the first free slot and returns its handle, or 0 with an error. The caller must supply at
// least four readable bytes at head.
DWORD Open(const char* head, uint64_t length)
{
    const bool plays = std::memcmp(head, "PLAY", 4) == 0;
    const bool mute = std::memcmp(head, "MUTE", 4) == 0;
    if (!plays && !mute)
    {
        g_Error = kErrorFileForm;
        return 0;
    }
    for (DWORD i = 0; i < sizeof(g_Streams) / sizeof(g_Streams[0]); ++i)
    {
        if (!g_Streams[i].used)
        {
            // The whole slot is overwritten, so a reused one keeps no loop or play state. A "MUTE"
            // stream differs from the rest only in startFails.
            g_Streams[i] = Stream{true, mute, false, false, 0, length};
            g_Error = 0;
            return i + 1;
        }
    }
    g_Error = kErrorHandle;
    return 0;
}
} // namespace

extern "C" {

// Accepts device -1 at 44100 and nothing else. Streams can be created only after this has
// succeeded.
__declspec(dllexport) BOOL WINAPI BASS_Init(int device, DWORD frequency, DWORD, HWND, const void*)
{
    Count("init");
    if (device != -1 || frequency != 44100)
    {
        g_Error = kErrorInit;
        return FALSE;
    }
    g_Started = true;
    g_Error = 0;
    return TRUE;
}

// Only the creation of new streams depends on g_Started; slots already in use stay as they are.
__declspec(dllexport) BOOL WINAPI BASS_Free()
{
    Count("free");
    g_Started = false;
    return TRUE;
}

// The value is kept just to be read back by BASS_GetConfig. An unknown option fails without
// changing g_Error.
__declspec(dllexport) BOOL WINAPI BASS_SetConfig(DWORD option, DWORD value)
{
    Count("setconfig");
    if (option != kStreamVolumeOption)
        return FALSE;
    g_StreamVolume = value;
    return TRUE;
}

__declspec(dllexport) DWORD WINAPI BASS_GetConfig(DWORD option)
{
    return option == kStreamVolumeOption ? g_StreamVolume : static_cast<DWORD>(-1);
}

__declspec(dllexport) DWORD WINAPI BASS_GetVersion()
{
    return 0x02041100;
}

__declspec(dllexport) DWORD WINAPI
    BASS_StreamCreateFile(BOOL memory, const void* file, uint64_t offset, uint64_t length, DWORD)
{
    Count("create");
    // A call before BASS_Init and a null file report the same error.
    if (!g_Started || !file)
    {
        g_Error = kErrorInit;
        return 0;
    }
    if (memory)
    {
        Count("memorystream");
        // Open compares four bytes, so a shorter block has to be turned away first.
        if (length < 4)
        {
            g_Error = kErrorFileForm;
            return 0;
        }
        return Open(static_cast<const char*>(file) + offset, length);
    }
    Count("filestream");
    HANDLE handle =
        CreateFileA(static_cast<const char*>(file), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
    {
        g_Error = kErrorFileOpen;
        return 0;
    }
    char head[4] = {};
    DWORD read = 0;
    LARGE_INTEGER size = {};
    // ReadFile also succeeds when it meets the end of the file early, so the byte count is checked
    // too: a file of three bytes counts as an unreadable format.
    const bool ok =
        ReadFile(handle, head, sizeof(head), &read, nullptr) && read == sizeof(head) && GetFileSizeEx(handle, &size);
    // Closed before the result is looked at, so both outcomes release the file.
    CloseHandle(handle);
    if (!ok)
    {
        g_Error = kErrorFileForm;
        return 0;
    }
    return Open(head, static_cast<uint64_t>(size.QuadPart));
}

__declspec(dllexport) BOOL WINAPI BASS_StreamFree(DWORD handle)
{
    Count("streamfree");
    Stream* stream = Find(handle);
    if (!stream)
        return FALSE;
    stream->used = false;
    return TRUE;
}

__declspec(dllexport) BOOL WINAPI BASS_ChannelPlay(DWORD handle, BOOL)
{
    Count("play");
    Stream* stream = Find(handle);
    if (!stream)
        return FALSE;
    // A refused start counts under "play" and "failedplay" alike.
    if (stream->startFails)
    {
        Count("failedplay");
        g_Error = kErrorStart;
        return FALSE;
    }
    stream->playing = true;
    // Each play begins at position 0 again, also after a stop.
    stream->startTick = GetTickCount();
    return TRUE;
}

__declspec(dllexport) BOOL WINAPI BASS_ChannelStop(DWORD handle)
{
    Count("stop");
    Stream* stream = Find(handle);
    if (!stream)
        return FALSE;
    stream->playing = false;
    return TRUE;
}

__declspec(dllexport) int WINAPI BASS_ErrorGetCode()
{
    return g_Error;
}

// A stream that has run out keeps its playing flag but reports 0 here. One of 176400 bytes without
// the loop flag turns inactive after 1000 ms.
__declspec(dllexport) DWORD WINAPI BASS_ChannelIsActive(DWORD handle)
{
    Stream* stream = Find(handle);
    if (!stream || !stream->playing)
        return 0;
    if (!stream->loop && Played(*stream) >= stream->length)
        return 0;
    return 1;
}

__declspec(dllexport) DWORD WINAPI BASS_ChannelFlags(DWORD handle, DWORD flags, DWORD mask)
{
    Stream* stream = Find(handle);
    if (!stream)
        return static_cast<DWORD>(-1);
    // Only a bit named in mask is changed, so a mask of 0 just reads the current state.
    if (mask & kLoopFlag)
        stream->loop = (flags & kLoopFlag) != 0;
    return stream->loop ? kLoopFlag : 0;
}

__declspec(dllexport) DWORD WINAPI BASS_PluginLoad(const char* file, DWORD)
{
    Count("plugin");
    // The path only has to exist: nothing is loaded, and every success returns the same value.
    if (GetFileAttributesA(file) == INVALID_FILE_ATTRIBUTES)
    {
        g_Error = kErrorFileOpen;
        return 0;
    }
    g_Error = 0;
    return 1;
}

__declspec(dllexport) uint64_t WINAPI BASS_ChannelGetPosition(DWORD handle, DWORD mode)
{
    Stream* stream = Find(handle);
    // A wrong mode returns all bits set, as a bad handle does, but sets no error code.
    if (!stream || mode != 0)
        return static_cast<uint64_t>(-1);
    return Played(*stream);
}

__declspec(dllexport) double WINAPI BASS_ChannelBytes2Seconds(DWORD handle, uint64_t bytes)
{
    if (!Find(handle))
        return -1.0;
    return static_cast<double>(bytes) / kBytesPerSecond;
}

__declspec(dllexport) uint64_t WINAPI BASS_ChannelGetLength(DWORD handle, DWORD mode)
{
    Stream* stream = Find(handle);
    if (!stream || mode != 0)
        return static_cast<uint64_t>(-1);
    return stream->length;
}

// Not an entry point of the library: how often the named call was made since the DLL was loaded.
__declspec(dllexport) int WINAPI StandIn_Count(const char* name)
{
    for (const Counter& counter : g_Counters)
    {
        if (std::strcmp(counter.name, name) == 0)
            return counter.count;
    }
    // Tells a misspelt name (-1) from a call that was never made (0).
    return -1;
}
}
