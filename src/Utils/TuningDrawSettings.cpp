/*
 * Copies the editor's drawing settings out of the tuning values under a prefix. Later changes to
 * those values show only in a newly built object. Colours are read channel by channel, and whole
 * numbers pass through Truncate, which the drawing helpers also use for pixel positions.
 */
#include "Engine/TuningDrawSettings.h"

D3DCOLORVALUE TuningControl::CDrawSettings::ReadColour(TuningControl& tuning, const std::string& path)
{
    D3DCOLORVALUE colour;
    colour.b = *tuning.GetValue(path + ".b");
    colour.g = *tuning.GetValue(path + ".g");
    colour.r = *tuning.GetValue(path + ".r");
    colour.a = 1.0f;
    return colour;
}

int TuningControl::CDrawSettings::Truncate(double value)
{
    // The negated test also catches NaN, which fails every comparison and becomes 0. Other values
    // are held within plus or minus 1e9 because casting a double outside the range of int is
    // undefined. 2.9 gives 2 and -2.9 gives -2.
    if (!(value > -1e9))
        return value != value ? 0 : -1000000000;
    return value < 1e9 ? static_cast<int>(value) : 1000000000;
}

TuningControl::CDrawSettings::CDrawSettings(TuningControl& tuning, const std::string& prefix)
{
    m_ActiveAdd = ReadColour(tuning, prefix + ".Colors.ActiveAdd");
    m_Branches = ReadColour(tuning, prefix + ".Colors.Branches");
    m_Leaves = ReadColour(tuning, prefix + ".Colors.Leaves");
    m_Values = ReadColour(tuning, prefix + ".Colors.Values");
    m_Details = ReadColour(tuning, prefix + ".Colors.Details");
    m_Background = ReadColour(tuning, prefix + ".Colors.BackgroundColor");
    m_Filter = ReadColour(tuning, prefix + ".Colors.Filter");
    m_Path = ReadColour(tuning, prefix + ".Colors.Path");
    m_bBackground = *tuning.GetValue(prefix + ".EnableBackground") != 0.0f;
    m_BackgroundDisplY = *tuning.GetValue(prefix + ".BackgroundDispl.y");
    m_BackgroundDisplX = *tuning.GetValue(prefix + ".BackgroundDispl.x");
    m_FontScale = *tuning.GetFloat(prefix + ".FontScale", 1.0f);
    const float tabShift = *tuning.GetValue(prefix + ".TabShift");
    m_PosY = *tuning.GetValue(prefix + ".Pos.y");
    m_PosX = *tuning.GetValue(prefix + ".Pos.x");
    const float rows = *tuning.GetValue(prefix + ".ShowedParametersDispl");
    m_TabShift = Truncate(tabShift);
    m_RowsShown = Truncate(rows);
}
