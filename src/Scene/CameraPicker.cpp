/*
 * Picks a random viewpoint among the least used ones, leaving out the last pick, and counts each
 * use; an empty picker returns a viewpoint built from nulls.
 */
#include "Engine/CameraPicker.h"

#include <climits>
#include <cstdlib>

void CameraPicker::Add(const CameraViewpoint& viewpoint)
{
    m_Viewpoints.push_back(viewpoint);
    m_UseCounts.push_back(0);
    m_LastPick = -1;
}

CameraViewpoint CameraPicker::Pick()
{
    if (m_Viewpoints.empty())
        return CameraViewpoint(nullptr, nullptr);
    int least = INT_MAX;
    for (size_t i = 0; i < m_Viewpoints.size(); ++i)
    {
        if (static_cast<int>(i) != m_LastPick && m_UseCounts[i] < least)
            least = m_UseCounts[i];
    }
    // Despite its name, the list holds the candidates: with use counts 2, 1, 1 and last pick 1,
    // least is 1 and index 2 alone goes in.
    m_Exclusions.clear();
    for (size_t i = 0; i < m_Viewpoints.size(); ++i)
    {
        if (static_cast<int>(i) != m_LastPick && m_UseCounts[i] == least)
            m_Exclusions.push_back(static_cast<int>(i));
    }
    // A single viewpoint is all there is to go back to.
    if (m_Exclusions.empty() && m_LastPick >= 0)
        m_Exclusions.push_back(m_LastPick);
    int chosen;
    if (m_Exclusions.empty())
        chosen = std::rand() % static_cast<int>(m_Viewpoints.size());
    else
        chosen = m_Exclusions[static_cast<size_t>(std::rand() % static_cast<int>(m_Exclusions.size()))];
    m_Exclusions.clear();
    m_LastPick = chosen;
    ++m_UseCounts[static_cast<size_t>(chosen)];
    return m_Viewpoints[static_cast<size_t>(chosen)];
}
