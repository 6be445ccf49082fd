#pragma once
// Local servers for the report tests: the Python script beside these tests runs them on 127.0.0.1; they stop
// when told or by themselves. Certificates are made for each run.
#include "TestPaths.h"
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace ReportTests
{
// The host side's name of a file the test program names.
inline std::string UnixPath(const std::string& windowsPath)
{
    using ToUnix = char*(CDECL*)(const WCHAR*);
    static auto toUnix = reinterpret_cast<ToUnix>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    if (toUnix)
    {
        std::wstring wide(windowsPath.begin(), windowsPath.end());
        if (char* unix = toUnix(wide.c_str()))
        {
            std::string text = unix;
            HeapFree(GetProcessHeap(), 0, unix);
            return text;
        }
    }
    std::string text = windowsPath.size() > 2 && windowsPath[1] == ':' ? windowsPath.substr(2) : windowsPath;
    for (char& c : text)
    {
        if (c == '\\')
            c = '/';
    }
    return text;
}

inline std::string CurrentFolder()
{
    char buffer[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, buffer);
    return buffer;
}

inline std::string ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs the script with the arguments. The host program it becomes cannot be waited for from here, so callers
// wait for the files it writes.
inline bool RunScript(const std::vector<std::string>& arguments)
{
    std::string command = std::string(TARNWICK_PYTHON) + " " + TARNWICK_REPORT_SERVERS;
    for (const std::string& argument : arguments)
        command += " \"" + argument + "\"";
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return false;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

inline bool WaitForFile(const std::string& path, DWORD timeoutMs)
{
    for (DWORD waited = 0; waited <= timeoutMs; waited += 50)
    {
        if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES)
            return true;
        Sleep(50);
    }
    return false;
}

// A certificate made for this run, for one host name. It is its own root: the mail tests trust it through a
// roots file, since Wine keeps no roots added to the prefix's store at run time.
class TestCertificate
{
  public:
    TestCertificate(const std::string& name, const std::string& host)
    {
        const std::string folder = CurrentFolder();
        m_Pem = folder + "\\" + name + ".pem";
        m_Key = folder + "\\" + name + ".key";
        const std::string done = folder + "\\" + name + ".done";
        DeleteFileA(done.c_str());
        if (!RunScript({"makecert", UnixPath(folder), name, host}) || !WaitForFile(done, 60000))
            m_Problem = "the certificate script failed";
    }

    bool Ready() const { return m_Problem.empty(); }
    const std::string& Problem() const { return m_Problem; }
    const std::string& Pem() const { return m_Pem; }
    std::string PemUnix() const { return UnixPath(m_Pem); }
    std::string KeyUnix() const { return UnixPath(m_Key); }

  private:
    std::string m_Pem;
    std::string m_Key;
    std::string m_Problem;
};

// One server of the script; `kind` is "https" (records into a file) or "smtp" (stores mails in a folder).
class LocalServer
{
  public:
    LocalServer(const std::string& kind, const TestCertificate& certificate, const std::string& name)
    {
        const std::string folder = CurrentFolder();
        m_PortFile = folder + "\\" + name + ".port";
        const bool mail = kind.rfind("smtp", 0) == 0;
        m_Record = folder + "\\" + name + (mail ? ".mail" : ".log");
        DeleteFileA(m_PortFile.c_str());
        if (mail)
        {
            CreateDirectoryA(m_Record.c_str(), nullptr);
            WIN32_FIND_DATAA found;
            HANDLE search = FindFirstFileA((m_Record + "\\*.eml").c_str(), &found);
            if (search != INVALID_HANDLE_VALUE)
            {
                do
                    DeleteFileA((m_Record + "\\" + found.cFileName).c_str());
                while (FindNextFileA(search, &found));
                FindClose(search);
            }
        }
        else
        {
            DeleteFileA(m_Record.c_str());
        }
        if (!RunScript({kind, certificate.PemUnix(), certificate.KeyUnix(), UnixPath(m_PortFile), UnixPath(m_Record)}))
            return;
        for (int i = 0; i < 200 && m_Port == 0; ++i)
        {
            Sleep(50);
            m_Port = atoi(ReadWholeFile(m_PortFile).c_str());
        }
    }

    ~LocalServer()
    {
        // Removing the port file tells the server to stop; it does within a fraction of a second.
        DeleteFileA(m_PortFile.c_str());
        Sleep(300);
    }

    uint16_t Port() const { return static_cast<uint16_t>(m_Port); }
    std::string Recorded() const { return ReadWholeFile(m_Record); }
    const std::string& RecordPath() const { return m_Record; }

    // Waits until the recording holds `count` requests (HTTPS) or `count` mails (SMTP).
    bool WaitForRequests(size_t count, DWORD timeoutMs) const
    {
        for (DWORD waited = 0; waited < timeoutMs; waited += 50)
        {
            if (RequestCount() >= count)
                return true;
            Sleep(50);
        }
        return RequestCount() >= count;
    }

    size_t RequestCount() const
    {
        const std::string text = Recorded();
        size_t count = 0;
        for (size_t at = text.find("BODY-LENGTH"); at != std::string::npos; at = text.find("BODY-LENGTH", at + 1))
            ++count;
        return count;
    }

  private:
    std::string m_PortFile;
    std::string m_Record;
    int m_Port = 0;
};
} // namespace ReportTests
