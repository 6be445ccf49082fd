#pragma once
// Records that several parts of a scene graph share under one name, kept in one process-wide list that the list's
// holders reach without passing it around. The list exists only once something shares a record (or asks for the
// list itself); the player never does, so in the player it is never made.
#include "Engine/singleton.h"

#include <list>
#include <memory>
#include <string>

class SharedRecordList : public singleton<SharedRecordList>
{
  public:
    struct Record
    {
        std::string name;
        std::shared_ptr<void> data;
    };

    // Shares the data under the name, in place of an earlier record of that name; makes the list on first use.
    static void Share(const std::string& name, std::shared_ptr<void> data);
    // The data shared under the name, or none; never makes the list.
    static std::shared_ptr<void> Find(const std::string& name);

    // Drops the record of that name; false when there is none.
    bool Remove(const std::string& name);
    const std::list<Record>& GetRecords() const { return m_Records; }

  private:
    std::list<Record> m_Records;
};
