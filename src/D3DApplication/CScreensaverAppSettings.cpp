// The user's settings from the registry, their defaults, and the user-interface language.
#include "Engine/CScreensaverApp.h"

#include "Engine/CLanguageTable.h"
#include "Engine/Log.h"
#include "Engine/RegistryUtils.h"

// Overwrites these keys unconditionally, so it must run before the registry is read, or the user's
// own values would be lost.
void CScreensaverApp::SetDefaultSettings()
{
    m_Settings.Get("EnableMultiMonitorMode") = NodeValue(1);
    m_Settings.Get("ShowBlackScreens") = NodeValue(1);
    m_Settings.Get("ShowFPS") = NodeValue(0);
    m_Settings.Get("GammaControl") = NodeValue(50);
    m_Settings.Get("DisableOnMouseActivate") = NodeValue(1);
    // SetSoundsVolume scales by this percentage: at 100 a call for 50 stays 50, at 80 it becomes
    // 40.
    m_Settings.Get("SoundsVolumePercentage") = NodeValue(100);
    m_Settings.Get("MusicVolumePercentage") = NodeValue(100);
    // InitSound sets this to 1 in memory when DirectSound fails; applying the defaults again would
    // clear that.
    m_Settings.Get("DisableSound") = NodeValue(0);
    m_Settings.Get("DisableMusic") = NodeValue(0);
    m_Settings.Get("MonitorAspectRatio") = NodeValue(4);
    m_Settings.Get("WidescreenMode") = NodeValue(0);
    m_Settings.Get("HighQualityTextures") = NodeValue(1);
}

int CScreensaverApp::ReadSettings()
{
    LogPrintf(&g_MainLog, "Reading m_Settings\n");
    SetDefaultSettings();
    // The defaults hold no such key, so a value found here was set before this call.
    if (m_Settings.HasValue("GraphicsQuality", NodeValue::TypeInt))
        LogPrintf(&g_MainLog, "Autodetected graphics quality: %i\n", GetSettingInt("GraphicsQuality"));
    // A failed load is only logged, and the result is 0 either way.
    if (!m_Settings.LoadFromRegistry(m_Locations.registryRoot, GetProductKey().c_str()))
        LogPrintf(&g_MainLog, "Warning: Can't load m_Settings!\n");
    return 0;
}

std::string CScreensaverApp::GetLanguage()
{
    std::string value;
    if (FAILED(ReadRegistryString(m_Locations.registryRoot, GetProductKey().c_str(), "Language", value, true)))
        return "en";
    for (const char* language : {"de", "fr", "ru"})
    {
        // The whole string must match, case included: "3: de" gives "de", while "de" or "3: DE"
        // falls through to "en".
        if (value == std::string("3: ") + language)
            return language;
    }
    return "en";
}

std::string CScreensaverApp::TranslateText(const std::string& text)
{
    CLanguageTable& table = GetLanguageTable();
    // The language chosen at the first translation holds for the whole run.
    if (!m_bLanguageSelected)
    {
        // Set before the selection and whatever its outcome, so it is never tried twice.
        m_bLanguageSelected = true;
        table.SelectLanguage(GetLanguage());
        table.SelectTextBlock("Screensaver");
    }
    return table.Translate(text);
}
