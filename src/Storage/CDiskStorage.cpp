#include "Engine/CDiskStorage.h"

#include "Engine/CDiskFile.h"
#include "Engine/SystemUtils.h"
#include "NamePattern.h"

#include <windows.h>

#include <sys/stat.h>

#include <cctype>

namespace Storage
{

namespace
{
bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

// Whether the text is one character that the code page maps to a superscript one, two or three: Windows counts
// those as port numbers too. Elsewhere (932, 936, 949) the same bytes are other characters.
bool IsSuperscriptDigit(const std::string& text, unsigned codePage)
{
    if (text.empty() || text.size() > 2)
        return false;
    wchar_t wide[2] = {};
    const int count =
        MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), wide, 2);
    return count == 1 && (wide[0] == 0x00B9 || wide[0] == 0x00B2 || wide[0] == 0x00B3);
}

// Names that Windows opens as devices wherever they appear, with or without an extension.
bool IsDeviceName(const std::string& part, unsigned codePage)
{
    std::string stem = part.substr(0, part.find('.'));
    while (!stem.empty() && stem.back() == ' ')
        stem.pop_back();
    for (char& c : stem)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    static const char* const s_Devices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const char* device : s_Devices)
    {
        if (stem == device)
            return true;
    }
    if (stem.size() < 4 || (stem.compare(0, 3, "COM") != 0 && stem.compare(0, 3, "LPT") != 0))
        return false;
    const std::string number = stem.substr(3);
    return (number.size() == 1 && number[0] >= '1' && number[0] <= '9') || IsSuperscriptDigit(number, codePage);
}
} // namespace

bool CDiskStorage::IsNameInsideRoot(const std::string& name, unsigned codePage)
{
    // Names come from packages and other files: a drive, a stream, a rooted path or a step up would leave the
    // folder, and a device name would open something that is no file at all.
    if (name.empty() || IsSeparator(name.front()) || name.find(':') != std::string::npos ||
        name.find('\0') != std::string::npos)
        return false;
    size_t start = 0;
    while (start <= name.size())
    {
        size_t end = start;
        // The second byte of a double-byte character may be 0x5C; it separates nothing.
        while (end < name.size() && !IsSeparator(name[end]))
            end = NextCharacter(name, end, codePage);
        const std::string part = name.substr(start, end - start);
        // Windows drops trailing dots and blanks, so "..." and ".. " are steps up as well.
        const bool onlyDots = !part.empty() && part.find_first_not_of(". ") == std::string::npos &&
                              part.find('.') != std::string::npos && part != ".";
        if (onlyDots || IsDeviceName(part, codePage))
            return false;
        start = end + 1;
    }
    return true;
}

void CDiskStorage::SetRoot(const std::string& path)
{
    m_Root = WithBackslash(path);
}

IStorageFile* CDiskStorage::OpenFile(const std::string& name)
{
    if (!IsNameInsideRoot(name))
        return nullptr;
    FILE* stream = fopen((m_Root + name).c_str(), "rb");
    if (!stream)
        return nullptr;
    return new CDiskFile(stream);
}

void CDiskStorage::CloseFile(IStorageFile* file)
{
    delete file;
}

bool CDiskStorage::FindFiles(const std::string& pattern, std::vector<std::string>* names)
{
    // Without a root the listing is of the current drive's root folder, as "\*" means.
    const std::string search = (m_Root.empty() ? std::string("\\") : m_Root) + "*";
    WIN32_FIND_DATAA entry;
    HANDLE find = FindFirstFileA(search.c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE)
        return false;
    if (names)
    {
        const std::optional<std::regex> expression = CompileNamePattern(pattern);
        if (expression)
        {
            do
            {
                if (MatchesWholeName(*expression, entry.cFileName))
                    names->push_back(entry.cFileName);
            } while (FindNextFileA(find, &entry));
        }
    }
    FindClose(find);
    return true;
}

std::int64_t CDiskStorage::GetFileTime(const std::string& name)
{
    // Joined to the root like OpenFile, so both speak of the same file.
    if (!IsNameInsideRoot(name))
        return 0;
    struct _stat64 status;
    if (_stat64((m_Root + name).c_str(), &status) != 0)
        return 0;
    return static_cast<std::int64_t>(status.st_mtime);
}

} // namespace Storage
