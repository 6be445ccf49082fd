#pragma once
// One placed copy of a grass sample: its ground point in world space and its size.
struct GrassInstance
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float scale = 0.0f;
};
static_assert(sizeof(GrassInstance) == 16, "four floats");
