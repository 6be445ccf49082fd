#include "Engine/CQueryRenderTimeEntity.h"

namespace
{
// Never cleared: an object's handle stays a valid address for the life of the process.
std::unique_ptr<QueryRenderTimeEntityList> g_pQueryRenderTimeEntities;
} // namespace

void CQueryRenderTimeEntity::AddTime(const std::string& label, float milliseconds)
{
    m_Labels.push_back(label);
    m_Times.push_back(milliseconds);
}

void CQueryRenderTimeEntity::Clear()
{
    m_Labels.clear();
    m_Times.clear();
}

QueryRenderTimeEntityList* GetQueryRenderTimeEntities()
{
    return g_pQueryRenderTimeEntities.get();
}

CQueryRenderTimeEntity* AddQueryRenderTimeEntity()
{
    if (!g_pQueryRenderTimeEntities)
        g_pQueryRenderTimeEntities = std::make_unique<QueryRenderTimeEntityList>();
    g_pQueryRenderTimeEntities->push_back(std::make_shared<CQueryRenderTimeEntity>());
    return g_pQueryRenderTimeEntities->back().get();
}
