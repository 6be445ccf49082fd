/*
 * Offers a module's embedded resources as files. Opening finds, loads and locks a resource, and
 * the resulting file reads its bytes in place and takes over the handle. Searching matches a
 * pattern against a cached list of names, which two nested enumerations fill: types first, then
 * the names of each type.
 */
#include "Engine/CResourceStorage.h"

#include "Engine/CResourceFile.h"
#include "NamePattern.h"

namespace Storage
{

namespace
{
std::string ResourceNameText(LPCSTR name)
{
    // An integer id travels in the pointer value itself and must not be read as text; id 101
    // becomes "101".
    if (IS_INTRESOURCE(name))
        return std::to_string(reinterpret_cast<ULONG_PTR>(name));
    return name;
}

BOOL CALLBACK CollectName(HMODULE, LPCSTR, LPSTR name, LONG_PTR param)
{
    reinterpret_cast<std::vector<std::string>*>(param)->push_back(ResourceNameText(name));
    // TRUE keeps the enumeration going to the next name.
    return TRUE;
}

BOOL CALLBACK CollectType(HMODULE module, LPSTR type, LONG_PTR param)
{
    // The address of the name list passes through unchanged, so names of each type land in one
    // vector.
    EnumResourceNamesA(module, type, CollectName, param);
    return TRUE;
}
} // namespace

IStorageFile* CResourceStorage::OpenFile(const std::string& name)
{
    HRSRC info = FindResourceA(m_hModule, name.c_str(), MAKEINTRESOURCEA(10));
    if (!info)
        return nullptr;
    HGLOBAL resource = LoadResource(m_hModule, info);
    if (!resource)
        return nullptr;
    const void* data = LockResource(resource);
    const DWORD size = SizeofResource(m_hModule, info);
    if (!data && size > 0)
    {
        FreeResource(resource);
        return nullptr;
    }
    return new CResourceFile(resource, data, static_cast<std::int32_t>(size));
}

void CResourceStorage::CloseFile(IStorageFile* file)
{
    delete file;
}

bool CResourceStorage::FindFiles(const std::string& pattern, std::vector<std::string>* names)
{
    // Resources never change while the program runs, so the names are listed once.
    if (m_Names.empty())
        EnumResourceTypesA(m_hModule, CollectType, reinterpret_cast<LONG_PTR>(&m_Names));
    const std::optional<std::regex> expression = CompileNamePattern(pattern);
    if (!expression)
        return false;
    bool found = false;
    for (const std::string& name : m_Names)
    {
        if (!MatchesWholeName(*expression, name))
            continue;
        // Without a list to fill, one match already settles the answer.
        found = true;
        if (!names)
            break;
        names->push_back(name);
    }
    return found;
}

} // namespace Storage
