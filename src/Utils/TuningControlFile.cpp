// Reading and writing the tuning values text.
#include "Engine/TuningControl.h"

#include "Engine/Log.h"
#include "Engine/StringsFile.h"
#include "Engine/TuningBranch.h"
#include "Engine/TuningStructLoader.h"
#include "TuningParsing.h"

#include <windows.h>

#include <cstdio>

namespace
{
// LoadFromResource reads this id; LoadFile takes the id of its fallback resource from the caller.
constexpr std::uint16_t kValuesResource = 108;

// Lines from fgets keep their "\n", and files opened in binary mode keep the "\r" too. Both are
// cut here so the closing quote of the log message stays on the same line: "a 1\r\n" becomes "a
// 1". A line made only of line ends becomes empty.
std::string WithoutLineEnd(const std::string& line)
{
    size_t end = line.size();
    while (end > 0 && (line[end - 1] == '\n' || line[end - 1] == '\r'))
        --end;
    return line.substr(0, end);
}

// Stored files rely on loading ending at the first line that fits no rule; at least say where it ended.
void LogStop(int lineNumber, const std::string& line)
{
    LogPrintf(&g_MainLog, "Error: tuning values line %i fits no rule, loading stops there: '%s'\n", lineNumber,
              WithoutLineEnd(line).c_str());
}

// For "values" and 2 this gives "values.bak2". SaveValues uses slots 1 to 5, with 1 the newest.
std::string BackupName(const std::string& name, int n)
{
    return name + ".bak" + std::to_string(n);
}

// Tells "there was nothing to delete, move or copy" from a real failure. Without it the first
// save, which has no backups yet, would be given up.
bool IsMissing(DWORD error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}
} // namespace

bool TuningControl::ParseLine(const std::string& line, int mode)
{
    return m_pLoader->ParseLine(line, mode);
}

// Each load ends here, even one that stopped early, so whatever was read before the stop is shown
// with its root open. It has to run after the lines are parsed, because the selection is taken
// from the loader.
void TuningControl::OpenRootAndSelect()
{
    m_pRoot->SetOpen(true);
    SelectPath(m_pLoader->GetSelection(), -1);
}

// Splits at "\n" only, so a "\r" before it stays in the line given to ParseLine. Text that ends in
// "\n" yields one more, empty line: "a\nb\n" is parsed as "a", "b" and "". Empty text is parsed as
// one empty line.
bool TuningControl::LoadFromText(const std::string& text, int mode)
{
    bool result = true;
    size_t start = 0;
    int lineNumber = 1;
    while (true)
    {
        const size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!ParseLine(line, mode))
        {
            LogStop(lineNumber, line);
            result = false;
            break;
        }
        if (end == std::string::npos)
            break;
        start = end + 1;
        ++lineNumber;
    }
    OpenRootAndSelect();
    return result;
}

bool TuningControl::LoadFromResource()
{
    std::string bytes;
    // The reader callback may be unset, so it is tested before it is called.
    if (!m_ReadResource || !m_ReadResource(kValuesResource, bytes))
    {
        LogPrintf(&g_MainLog, "FAILED to find the tuning values (resource CONTROLFILE %u)\n",
                  static_cast<unsigned>(kValuesResource));
        OpenRootAndSelect();
        return false;
    }
    return LoadFromText(bytes, 2);
}

// The file has priority; the resource is tried only when the file cannot be opened. A file that
// opens but stops at a bad line does not fall back to the resource, so values from the two sources
// are not mixed in one load.
bool TuningControl::LoadFile(const std::string& path, std::uint16_t resource, int mode)
{
    bool result = true;
    if (FILE* file = fopen(path.c_str(), "rb"))
    {
        char buffer[1024];
        int lineNumber = 0;
        while (fgets(buffer, sizeof(buffer), file))
        {
            ++lineNumber;
            // After the first line that fails, the rest of the file is still read but no longer
            // parsed, so only that first failure is logged.
            if (result && !ParseLine(buffer, mode))
            {
                LogStop(lineNumber, buffer);
                result = false;
            }
        }
        fclose(file);
    }
    else
    {
        std::string bytes;
        if (m_ReadResource && m_ReadResource(resource, bytes))
        {
            size_t start = 0;
            int lineNumber = 1;
            // Unlike LoadFromText, a final "\n" adds no empty line here, and an empty resource
            // parses nothing.
            while (start < bytes.size())
            {
                size_t end = bytes.find('\n', start);
                // With no "\n" left, the line runs to the end of the bytes; start then becomes
                // size + 1, which ends the loop.
                if (end == std::string::npos)
                    end = bytes.size();
                const std::string line = bytes.substr(start, end - start);
                // Matches what the file branch can take in one piece: 1022 characters, the "\n"
                // and the terminating zero fill its buffer of 1024.
                if (line.size() > 1022)
                {
                    LogPrintf(&g_MainLog, "Error: tuning values line %i is longer than 1022 characters\n", lineNumber);
                    result = false;
                    break;
                }
                if (!ParseLine(line, mode))
                {
                    LogStop(lineNumber, line);
                    result = false;
                    break;
                }
                start = end + 1;
                ++lineNumber;
            }
        }
    }
    OpenRootAndSelect();
    return result;
}

// Differs from LoadFile in two ways: a line that fails is logged and the lines after it are still
// parsed, and a file that cannot be opened is an error with no resource to fall back on.
bool TuningControl::LoadFileChecked(const std::string& path, int mode)
{
    bool result = true;
    if (FILE* file = fopen(path.c_str(), "rb"))
    {
        char buffer[1024];
        int lineNumber = 0;
        while (fgets(buffer, sizeof(buffer), file))
        {
            ++lineNumber;
            if (!ParseLine(buffer, mode))
            {
                LogPrintf(&g_MainLog, "ошибка описания параметра в строке %i '%s'\n", lineNumber, buffer);
                result = false;
            }
        }
        fclose(file);
    }
    else
    {
        LogPrintf(&g_MainLog, "ERROR: File '%s' not found\n", path.c_str());
        result = false;
    }
    OpenRootAndSelect();
    return result;
}

bool TuningControl::LoadLines(const std::string& name, int mode)
{
    std::vector<std::string> lines;
    // Lines are parsed even when this returns false, and the false is kept as the result however
    // well they parse.
    bool result = LoadStringsFile(name.c_str(), lines);
    for (const std::string& line : lines)
    {
        if (!ParseLine(line, mode))
        {
            // The lines are split at CR and at LF alike, so their count is no line number.
            LogPrintf(&g_MainLog, "Error: tuning values file %s: a line fits no rule, loading stops there: '%s'\n",
                      name.c_str(), line.c_str());
            result = false;
            break;
        }
    }
    OpenRootAndSelect();
    return result;
}

void TuningControl::WriteSelection(FILE* file) const
{
    // The 3 counts the two brackets and the space written around the path below; the line end is
    // not counted.
    if (m_SelectedPath.empty() || m_SelectedPath.size() + 3 > TuningParsing::kMaxWrittenLine)
        return;
    // A selection the reader could not take back names a node the writer left out, and said so.
    for (const std::string& name : TuningParsing::SplitPath(m_SelectedPath))
    {
        if (!TuningParsing::IsName(name))
            return;
    }
    fprintf(file, "(%s) \n", m_SelectedPath.c_str());
}

// The new text is completed in a temporary file first, then the backups move up one slot, and only
// the last step touches the values file. Keep that order: a failure at any earlier step must leave
// the current values file readable.
bool TuningControl::SaveValues(const std::string& name)
{
    const std::string temporary = name + ".tmp";
    FILE* file = fopen(temporary.c_str(), "w");
    if (!file)
    {
        LogPrintf(&g_MainLog, "FAILED to create the tuning values file '%s'\n", temporary.c_str());
        return false;
    }
    m_pRoot->Write(file, std::string());
    m_pRoot->WriteOpenState(file, std::string());
    WriteSelection(file);
    // The error flag has to be read before the stream is closed. fclose flushes what is still
    // buffered and can fail by itself, on a full disk for example, so both results count.
    const bool written = !ferror(file);
    if (fclose(file) != 0 || !written)
    {
        LogPrintf(&g_MainLog, "FAILED to write the tuning values file '%s'\n", temporary.c_str());
        DeleteFileA(temporary.c_str());
        return false;
    }

    // Every step either succeeds or finds nothing to move; on any other failure the new values stay in the
    // temporary file and the values file stays as it was. Backups already moved up stay moved, so a failed rename
    // can leave one slot empty.
    const std::string oldest = BackupName(name, 5);
    if (!DeleteFileA(oldest.c_str()) && !IsMissing(GetLastError()))
    {
        LogPrintf(&g_MainLog, "FAILED to delete '%s' (error %lu)\n", oldest.c_str(), GetLastError());
        return false;
    }
    // Goes from the highest slot down, so each file moves into a slot already emptied: 4 to 5, 3
    // to 4, 2 to 3, 1 to 2. Going up would carry backup 1 through every slot and overwrite the
    // others.
    for (int n = 4; n >= 1; --n)
    {
        const std::string from = BackupName(name, n);
        const std::string to = BackupName(name, n + 1);
        if (!MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) && !IsMissing(GetLastError()))
        {
            LogPrintf(&g_MainLog, "FAILED to rename '%s' to '%s' (error %lu)\n", from.c_str(), to.c_str(),
                      GetLastError());
            return false;
        }
    }
    // A copy, not a rename, so the values file never goes missing.
    const std::string newest = BackupName(name, 1);
    if (!CopyFileA(name.c_str(), newest.c_str(), FALSE) && !IsMissing(GetLastError()))
    {
        LogPrintf(&g_MainLog, "FAILED to copy '%s' to '%s' (error %lu)\n", name.c_str(), newest.c_str(),
                  GetLastError());
        return false;
    }
    // A missing source is no excuse here, since the temporary file was just written. The
    // write-through flag makes the call return only once the move has reached the disk.
    if (!MoveFileExA(temporary.c_str(), name.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    {
        LogPrintf(&g_MainLog, "FAILED to replace '%s' with '%s' (error %lu)\n", name.c_str(), temporary.c_str(),
                  GetLastError());
        return false;
    }
    return true;
}
