#include "Engine/Log.h"
#include "Engine/ProcessObjectOrder.h"

#include <windows.h>

#include <array>
#include <cstdarg>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

namespace
{
constexpr size_t kFormatBufferSize = 15000;
constexpr size_t kMaxFormatted = kMaxLogMessageSize;
// A screensaver runs for hours: the in-memory copy keeps the newest part of the log only.
constexpr size_t kMaxTextSize = 4 * 1024 * 1024;
const char kSuspendedWarning[] = "WARNING! Maximum lines count was reached. Logging was suspended.\n";
const char kDroppedMarker[] = "(earlier lines dropped from memory)\n";

// Sound worker threads log too; one lock serialises whole messages. It is never destroyed: the main log closes
// its file under it while the process-wide objects go, after a function-local lock made later would be gone.
std::recursive_mutex& LogMutex()
{
    alignas(std::recursive_mutex) static unsigned char storage[sizeof(std::recursive_mutex)];
    static std::recursive_mutex* mutex = new (storage) std::recursive_mutex;
    return *mutex;
}

void FormatInto(char* buffer, const char* format, va_list args)
{
    int n = vsnprintf(buffer, kMaxFormatted + 1, format, args);
    if (n < 0)
        buffer[0] = '\0';
}
} // namespace

// The external log only keeps the main log's address, so it may be built first.
CExternLog g_ExternLog TARNWICK_PROCESS_OBJECT(10)(&g_MainLog);
CLogFile g_MainLog TARNWICK_PROCESS_OBJECT(11);

std::string CLog::GetName()
{
    std::lock_guard<std::recursive_mutex> lock(LogMutex());
    return m_Name;
}

CLogFile::~CLogFile()
{
    if (m_bFileOpen)
        Close();
}

bool CLogFile::Open(const char* path)
{
    std::lock_guard<std::recursive_mutex> lock(LogMutex());
    FILE* file = fopen(path, "w+");
    if (!file)
        return false;
    if (m_pFile)
        fclose(m_pFile);
    m_pFile = file;
    m_bFileOpen = true;
    std::unique_ptr<char[]> full(new char[65536]);
    DWORD n = GetFullPathNameA(path, 65536, full.get(), nullptr);
    m_Name = (n > 0 && n < 65536) ? std::string(full.get(), n) : std::string(path);
    return true;
}

void CLogFile::Append(const std::string& text)
{
    m_Text += text;
    if (m_Text.size() > kMaxTextSize)
    {
        size_t cut = m_Text.find('\n', m_Text.size() - kMaxTextSize / 2);
        cut = (cut == std::string::npos) ? m_Text.size() - kMaxTextSize / 2 : cut + 1;
        m_Text.replace(0, cut, kDroppedMarker);
    }
    if (m_bFileOpen && m_pFile)
    {
        // Another process may have added to the file since (a new player that could not end this one writes its
        // line there): the text goes after it, not over it.
        fseek(m_pFile, 0, SEEK_END);
        fwrite(text.data(), 1, text.size(), m_pFile);
        fflush(m_pFile);
    }
}

bool CLogFile::Write(const std::string& text)
{
    std::lock_guard<std::recursive_mutex> lock(LogMutex());
    if (m_WriteObserver)
        m_WriteObserver(text);
    if (m_LineLimit != 0)
    {
        Append(text);
        if (m_LineLimit > 0 && --m_LineLimit == 0)
            Append(kSuspendedWarning);
        return true;
    }
    if (static_cast<int>(m_Kept.size()) >= m_KeptCapacity)
        m_Kept.pop_front();
    m_Kept.push_back(text);
    return true;
}

void CLogFile::SetWriteObserver(std::function<void(const std::string&)> observer)
{
    std::lock_guard<std::recursive_mutex> lock(LogMutex());
    m_WriteObserver = std::move(observer);
}

bool CLogFile::Close()
{
    std::lock_guard<std::recursive_mutex> lock(LogMutex());
    if (m_pFile)
        fclose(m_pFile);
    m_pFile = nullptr;
    m_bFileOpen = false;
    return true;
}

std::string CLogFile::GetText()
{
    std::lock_guard<std::recursive_mutex> lock(LogMutex());
    return m_Text;
}

void CLogFile::SetLineLimit(int limit)
{
    std::lock_guard<std::recursive_mutex> lock(LogMutex());
    m_LineLimit = limit;
    if (limit != -1)
        return;
    for (const std::string& kept : m_Kept)
        Append(kept);
    m_Kept.clear();
}

void CExternLog::Forward(std::uintptr_t, std::uintptr_t, std::uintptr_t, const char* message)
{
    LogPrintf(m_pTarget, "%s", message ? message : "");
}

bool StampLogLines(bool atLineStart, std::string& message)
{
    SYSTEMTIME t;
    GetLocalTime(&t);
    char stamp[32];
    snprintf(stamp, sizeof(stamp), "%02u:%02u:%02u:%04u - ", t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);

    std::string result;
    result.reserve(message.size() + 64);
    if (atLineStart)
        result += stamp;
    bool endsLine = false;
    size_t start = 0;
    for (size_t pos = message.find('\n'); pos != std::string::npos; pos = message.find('\n', start))
    {
        if (pos + 1 == message.size())
        {
            endsLine = true;
            break;
        }
        result.append(message, start, pos + 1 - start);
        result += stamp;
        start = pos + 1;
    }
    result.append(message, start, std::string::npos);
    message.swap(result);
    return endsLine;
}

bool LogPrintf(CLog* log, const char* format, ...)
{
    if (!log || !format)
        return false;
    std::lock_guard<std::recursive_mutex> lock(LogMutex());
    static char buffer[kFormatBufferSize];
    va_list args;
    va_start(args, format);
    FormatInto(buffer, format, args);
    va_end(args);
    // The stamped text can outgrow the shared buffer, so it travels as a string.
    std::string text(buffer);
    log->m_bAtLineStart = StampLogLines(log->m_bAtLineStart, text);
    return log->Write(text);
}

const char* FormatRotating(const char* format, ...)
{
    std::lock_guard<std::recursive_mutex> lock(LogMutex());
    static std::unique_ptr<std::array<std::array<char, kFormatBufferSize>, 10>> buffers;
    static int current = 0;
    if (!buffers)
        buffers = std::make_unique<std::array<std::array<char, kFormatBufferSize>, 10>>();
    char* buffer = (*buffers)[current].data();
    current = (current + 1) % 10;
    va_list args;
    va_start(args, format);
    FormatInto(buffer, format, args);
    va_end(args);
    return buffer;
}
