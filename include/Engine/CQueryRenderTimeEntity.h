#pragma once
// A place where render times of one geometry object can be gathered: the labels of what was timed and the times
// measured, in milliseconds. Entities live in one process-wide list from the moment an object asks for one until
// the process ends; an object keeps only the entity's address.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

class CQueryRenderTimeEntity
{
  public:
    CQueryRenderTimeEntity() = default;

    void AddTime(const std::string& label, float milliseconds);
    void Clear();
    const std::vector<std::string>& GetLabels() const { return m_Labels; }
    const std::vector<float>& GetTimes() const { return m_Times; }

  private:
    std::vector<std::string> m_Labels;
    std::vector<float> m_Times;
};

using QueryRenderTimeEntityList = std::vector<std::shared_ptr<CQueryRenderTimeEntity>>;

// The process-wide list; made by the first object that attaches an entity, null before.
QueryRenderTimeEntityList* GetQueryRenderTimeEntities();
// Makes the list when there is none, appends a new empty entity and returns it.
CQueryRenderTimeEntity* AddQueryRenderTimeEntity();
