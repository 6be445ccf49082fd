/*
 * Presents several storages as one, asking them in list order. For opening and for file times the
 * first child that answers wins, while a search gathers names from them all. Each open file is
 * remembered with the child that made it, because that child must also close it.
 */
#include "Engine/CMetaStorage.h"

#include <algorithm>

namespace Storage
{

IStorageFile* CMetaStorage::OpenFile(const std::string& name)
{
    for (IStorage* child : m_Children)
    {
        if (IStorageFile* file = child->OpenFile(name))
        {
            m_Owners[file] = child;
            return file;
        }
    }
    return nullptr;
}

void CMetaStorage::CloseFile(IStorageFile* file)
{
    auto owner = m_Owners.find(file);
    if (owner == m_Owners.end())
        return;
    IStorage* child = owner->second;
    // Erased before the close, since the child may free the file and a later one could get the
    // same address.
    m_Owners.erase(owner);
    child->CloseFile(file);
}

bool CMetaStorage::FindFiles(const std::string& pattern, std::vector<std::string>* names)
{
    bool found = false;
    for (IStorage* child : m_Children)
    {
        // No early exit here: a name held by two children can be listed twice.
        if (child->FindFiles(pattern, names))
            found = true;
    }
    return found;
}

std::int64_t CMetaStorage::GetFileTime(const std::string& name)
{
    for (IStorage* child : m_Children)
    {
        if (const std::int64_t time = child->GetFileTime(name))
            return time;
    }
    return 0;
}

void CMetaStorage::AddStorage(IStorage* child, bool front)
{
    if (front)
        m_Children.push_front(child);
    else
        m_Children.push_back(child);
}

void CMetaStorage::RemoveStorage(IStorage* child)
{
    // Closes the files this child still has open, so callers must not use those pointers
    // afterwards.
    for (auto owner = m_Owners.begin(); owner != m_Owners.end();)
    {
        if (owner->second == child)
        {
            IStorageFile* file = owner->first;
            owner = m_Owners.erase(owner);
            child->CloseFile(file);
        }
        else
        {
            ++owner;
        }
    }
    auto position = std::find(m_Children.begin(), m_Children.end(), child);
    if (position != m_Children.end())
        m_Children.erase(position);
}

} // namespace Storage
