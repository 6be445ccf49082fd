// The valley's grass: its controller, the fog hand-over and drawing every frame, and regrowing on edited values.
#include "CTarnwickApp.h"

#include "GrassArea.h"
#include "GrassController.h"

#include "Engine/Camera.h"
#include "Engine/FloatToInt.h"
#include "Engine/Scene.h"
#include "Engine/StartupProfile.h"

#include <algorithm>

void CTarnwickApp::CreateGrass()
{
    StartupProfile::Scope timed(StartupProfile::Grass);
    // The first controller took the surfaces and samples out of the scene; a second could find none of them and
    // would bind every value twice. The one there is grows its grass again instead.
    if (m_pGrassController)
    {
        UpdateGrassQuality();
        return;
    }
    m_pGrassController = new GrassController(m_pMainScene, &m_d3dCaps, &m_Tuning, "Grass",
                                             GetSettingInt("GraphicsQuality"), "Ambient.Grass");
}

void CTarnwickApp::UpdateGrassQuality()
{
    if (m_pGrassController)
        m_pGrassController->SetValues(GetSettingInt("GraphicsQuality"));
}

void CTarnwickApp::DestroyGrass()
{
    delete m_pGrassController;
    m_pGrassController = nullptr;
}

void CTarnwickApp::OnTuningValueChanged(const std::string& path, const float&)
{
    if (path.compare(0, 6, "Camera") == 0)
    {
        m_CameraSequencer.Init(&m_Tuning);
        return;
    }
    // Without grass there is nothing to regrow.
    if (path.compare(0, 16, "Grass.Generation") == 0)
        UpdateGrassQuality();
}

void CTarnwickApp::DrawGrass()
{
    if (!m_pGrassController)
        return;
    if (!m_GrassFog.read)
    {
        m_GrassFog.read = true;
        m_GrassFog.b = *m_Tuning.GetFloat("Fog.ColorB", 0.0f);
        m_GrassFog.g = *m_Tuning.GetFloat("Fog.ColorG", 0.0f);
        m_GrassFog.r = *m_Tuning.GetFloat("Fog.ColorR", 0.0f);
        m_GrassFog.a = 1.0f;
        m_GrassFog.mode = FloatToInt(*m_Tuning.GetFloat("Fog.Mode", 0.0f));
        m_GrassFog.density = *m_Tuning.GetFloat("Fog.Density", 0.0f);
        m_GrassFog.start = *m_Tuning.GetFloat("Fog.LinearStart", 0.0f);
        m_GrassFog.end = *m_Tuning.GetFloat("Fog.LinearEnd", 0.0f);
    }
    GrassFog fog;
    fog.m_dwColor = FogColor(m_GrassFog.r, m_GrassFog.g, m_GrassFog.b);
    fog.m_nMode = m_GrassFog.mode;
    fog.m_bRangeFog = 0;
    fog.m_fDensity = m_GrassFog.density;
    fog.m_fStart = m_GrassFog.start;
    fog.m_fEnd = m_GrassFog.end;
    m_pGrassController->SetFog(fog);
    m_pGrassController->Render();
}
