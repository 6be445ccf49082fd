// Frame numbers from a script are truncated to whole frames, NaN as 0 and past the int range as its nearer end; an
// animation's length takes the difference of its frames without overflow, even between the two ends of the range.
#include "Engine/AnimationController.h"
#include "Engine/Object.h"

#include "../SceneGraph/SceneGraphTestSupport.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <climits>
#include <limits>
#include <memory>

namespace
{
// 1/30 s per frame, as the packages give it.
Object* AnimatedObject()
{
    ScenePack::ObjectProperties properties;
    FillObject(&properties, "Walker", "", Translation(0, 0, 0));
    Object* object = new Object(properties);
    object->AddAnimationKey(0.0f, Translation(0, 0, 0));
    object->AddAnimationKey(2000.0f, Translation(10, 0, 0));
    return object;
}

struct FramesCase
{
    double start;
    double end;
    double frames;
};
} // namespace

TEST(AnimationScriptFrames, FramesPastTheIntRangeGiveTheLengthOfItsEnds)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const FramesCase cases[] = {
        {10.9, 40.2, 30.0},
        {0.0, 3e9, double(INT_MAX)},
        {-3e9, 0.0, -double(INT_MIN)},
        {-3e9, 3e9, double(INT_MAX) - double(INT_MIN)},
        {3e9, -3e9, double(INT_MIN) - double(INT_MAX)},
        {nan, 30.0, 30.0},
        {1e30, nan, -double(INT_MAX)},
    };
    std::unique_ptr<Object> object(AnimatedObject());
    lua_State* L = luaL_newstate();
    ASSERT_NE(L, nullptr);
    for (const FramesCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.start << " to " << c.end);
        AnimationController controller;
        lua_pushstring(L, "walk");
        lua_pushnumber(L, c.start);
        lua_pushnumber(L, c.end);
        controller.AddAnimation(L, object.get());
        EXPECT_EQ(lua_gettop(L), 0);
        const double seconds = c.frames * object->GetAnimationFrameTime();
        EXPECT_NEAR(controller.GetAnimationLength("walk"), seconds, std::abs(seconds) * 1e-6);
    }
    lua_close(L);
}

TEST(AnimationScriptFrames, TheLengthOfFramesAtBothEndsOfTheIntRangeDoesNotOverflow)
{
    std::unique_ptr<Object> object(AnimatedObject());
    AnimationController controller;
    controller.AddMatrixAnimation("all", object.get(), INT_MIN, INT_MAX);
    controller.AddMatrixAnimation("back", object.get(), INT_MAX, INT_MIN);
    const double frames = double(INT_MAX) - double(INT_MIN);
    const double seconds = frames * object->GetAnimationFrameTime();
    EXPECT_NEAR(controller.GetAnimationLength("all"), seconds, seconds * 1e-6);
    EXPECT_NEAR(controller.GetAnimationLength("back"), -seconds, seconds * 1e-6);
}
