#pragma once
// Curve drawing straight to the device, for looking at one curve piece or a spline's direction without the
// debug overlay: position-only lines in one colour (the texture factor), no texture, no vertex shader.
#include <d3dx9.h>

class CCatmullRomCurve;
class CSpline;

// The curve as lineCount lines between the points at fractions i / lineCount and (i + 1) / lineCount. The states
// it changes are restored afterwards.
void DrawCatmullRomCurve(CCatmullRomCurve& curve, int lineCount, const D3DXCOLOR& color);
// One line of the given length from the spline's position at the distance along its direction there; nothing
// when the spline has no position there. The states it changes are restored afterwards.
void DrawSplineDirection(CSpline& spline, float distance, float length, const D3DXCOLOR& color);
// One line with the device's states as they are.
void DrawDeviceLine(const D3DXVECTOR3& from, const D3DXVECTOR3& to);

// The cross product of a and b, also left in the three floats below; returns its length.
float CrossProductLength(const D3DXVECTOR3& a, const D3DXVECTOR3& b);
extern float g_CrossX;
extern float g_CrossY;
extern float g_CrossZ;
