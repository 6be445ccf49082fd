/*
 * Keeps a scene record's ambient light and the names it excludes from ambient. The constructor
 * copies both out of the record, and the queries then work on those copies alone.
 */
#include "Engine/SceneEnvironment.h"

#include "Engine/FloatToInt.h"

#include "Scene.pb.h"

unsigned char ColorChannelToByte(float value)
{
    // The half is added after scaling, so 0.5 reaches FloatToByte as 128.0 instead of 127.5.
    return FloatToByte(value * 255.0f + 0.5f);
}

SceneEnvironment::SceneEnvironment(const ScenePack::Environment& record)
{
    if (record.has_ambient())
    {
        m_bHasAmbient = true;
        m_Ambient = D3DCOLORVALUE{record.ambient().r(), record.ambient().g(), record.ambient().b(), 1.0f};
    }
    // Every name counts, however many there are.
    m_ExcludedObjects.assign(record.ambientexcludedobject().begin(), record.ambientexcludedobject().end());
}

D3DCOLOR SceneEnvironment::GetAmbientColor() const
{
    return D3DCOLOR_ARGB(255, ColorChannelToByte(m_Ambient.r), ColorChannelToByte(m_Ambient.g),
                         ColorChannelToByte(m_Ambient.b));
}

bool SceneEnvironment::IsExcluded(const std::string& name) const
{
    for (const std::string& excluded : m_ExcludedObjects)
    {
        if (excluded == name)
            return true;
    }
    return false;
}
