#pragma once
// The tuning editor's look, itself read from tuning values under one prefix.
#include "Engine/TuningControl.h"

#include <windows.h>

#include <d3d9types.h>

#include <string>

class TuningControl::CDrawSettings
{
  public:
    CDrawSettings() = default;
    CDrawSettings(TuningControl& tuning, const std::string& prefix);

    // A colour stored as "<path>.b", ".g" and ".r", read in that order (the order missing values are created).
    static D3DCOLORVALUE ReadColour(TuningControl& tuning, const std::string& path);
    // Tuning values from the file may be anything: no undefined conversion of a wild one. Whole numbers and the
    // editor's pixel positions are truncated toward zero within +-1e9, NaN giving 0.
    static int Truncate(double value);

    D3DCOLORVALUE m_ActiveAdd = {0, 0, 0, 1};
    D3DCOLORVALUE m_Branches = {0, 0, 0, 1};
    D3DCOLORVALUE m_Leaves = {0, 0, 0, 1};
    D3DCOLORVALUE m_Values = {0, 0, 0, 1};
    D3DCOLORVALUE m_Details = {0, 0, 0, 1};
    D3DCOLORVALUE m_Background = {0, 0, 0, 1};
    D3DCOLORVALUE m_Filter = {0, 0, 0, 1};
    D3DCOLORVALUE m_Path = {0, 0, 0, 1};
    bool m_bBackground = false;
    float m_BackgroundDisplX = 0.0f;
    float m_BackgroundDisplY = 0.0f;
    int m_TabShift = 0;
    float m_FontScale = 1.0f;
    float m_PosX = 0.0f;
    float m_PosY = 0.0f;
    int m_RowsShown = 0;
};
