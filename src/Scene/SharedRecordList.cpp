/*
 * A process-wide list of named, untyped shared pointers. Share adds a record or replaces the data
 * under an existing name, and Find hands back another reference, so found data outlives its
 * removal from the list. The caller must know the type behind a name.
 */
#include "Engine/SharedRecordList.h"

#include "Engine/ProcessObjectOrder.h"

namespace
{
// Deleted at its place among the process-wide objects, when it was ever made.
ProcessExitCleanup g_SharedRecordListCleanup TARNWICK_PROCESS_OBJECT(15)([]() { SharedRecordList::DeleteInstance(); });
} // namespace

void SharedRecordList::Share(const std::string& name, std::shared_ptr<void> data)
{
    SharedRecordList* list = GetInstance();
    for (Record& record : list->m_Records)
    {
        if (record.name == name)
        {
            record.data = std::move(data);
            return;
        }
    }
    list->m_Records.push_back(Record{name, std::move(data)});
}

std::shared_ptr<void> SharedRecordList::Find(const std::string& name)
{
    // Looking something up copes with a list that does not exist, and reports it like an unknown
    // name.
    const SharedRecordList* list = PeekInstance();
    if (!list)
        return nullptr;
    for (const Record& record : list->m_Records)
    {
        if (record.name == name)
            return record.data;
    }
    return nullptr;
}

bool SharedRecordList::Remove(const std::string& name)
{
    for (auto it = m_Records.begin(); it != m_Records.end(); ++it)
    {
        if (it->name == name)
        {
            m_Records.erase(it);
            // Leaves at once, because the erase has made the iterator invalid.
            return true;
        }
    }
    return false;
}
