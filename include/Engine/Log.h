#pragma once
// The process-wide log: every line stamped with the local time, kept in memory and flushed to a file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

class CLog
{
  public:
    virtual bool Write(const std::string& text) = 0;
    virtual bool Close() { return true; }
    virtual std::string GetText() { return std::string(); }
    virtual std::string GetName();

    bool m_bAtLineStart = true;

  protected:
    std::string m_Name;
};

class CLogFile : public CLog
{
  public:
    CLogFile() = default;
    virtual ~CLogFile();

    bool Open(const char* path);
    bool Write(const std::string& text) override;
    bool Close() override;
    std::string GetText() override;
    virtual void SetLineLimit(int limit);
    // Sees every message as it is written, stamped, suspended or not; empty by default. For a test that counts
    // what a run logs however long it runs (the kept text drops its oldest half once it grows large).
    void SetWriteObserver(std::function<void(const std::string&)> observer);

  private:
    void Append(const std::string& text);

    bool m_bFileOpen = false;
    FILE* m_pFile = nullptr;
    std::string m_Text;
    int m_LineLimit = -1;
    int m_KeptCapacity = 10;
    std::deque<std::string> m_Kept;
    std::function<void(const std::string&)> m_WriteObserver;
};

class CExternLog : public CLogFile
{
  public:
    explicit CExternLog(CLog* target) : m_pTarget(target) {}
    void Forward(std::uintptr_t, std::uintptr_t, std::uintptr_t, const char* message);

  private:
    CLog* m_pTarget;
};

// LogPrintf keeps at most this many bytes of one formatted message.
constexpr size_t kMaxLogMessageSize = 14997;

// Formats, stamps and writes one message; thread-safe.
bool LogPrintf(CLog* log, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Rewrites a message with "%02u:%02u:%02u:%04u - " stamps at line starts; returns whether it ended a line.
bool StampLogLines(bool atLineStart, std::string& message);

const char* FormatRotating(const char* format, ...) __attribute__((format(printf, 1, 2)));

extern CLogFile g_MainLog;
extern CExternLog g_ExternLog;
