/*
 * Steps an orbiting camera through scripted input and checks where it ends up and which way it
 * looks. A test sets keys and a cursor position in a fake input, calls ProcessInput once for each
 * step, and then reads the camera's axis, position, roll or cursor. Mouse motion is the difference
 * between two steps, so a step that only records the starting position has to come before the
 * motion being measured. Cursor tracking and the stored states file outlive a single camera, so
 * the fixture resets both before each test.
 */
#include "Engine/CRoundControlledCamera.h"

#include "SceneGraphTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>

namespace
{
// Stands in for the system's keyboard and mouse. A cursor position set by the camera goes into the
// same field that the tests write and the next step reads, so recentring works as it does with a
// real cursor.
class FakeInput : public CControlledCamera::Input
{
  public:
    // The high bit marks a key as held, as in the Windows call. Looking the key up with count
    // first keeps a mere query from adding entries to the map.
    SHORT GetKeyState(int key) override { return down.count(key) && down[key] ? static_cast<SHORT>(0x8000) : 0; }
    bool GetCursorPos(POINT* point) override
    {
        *point = cursor;
        return true;
    }
    void SetCursorPos(int x, int y) override { cursor = {x, y}; }
    bool GetInputRect(HWND, RECT* rect) override
    {
        *rect = {0, 0, 1000, 1000};
        return true;
    }
    void PollMouse(std::int32_t*) override {}
    void ShowCursor(bool show) override { shown = show; }

    std::map<int, bool> down;
    POINT cursor = {100, 100};
    bool shown = true;
};

// The input is declared before the camera, so it is destroyed after it and the pointer given to
// SetInput stays valid for the camera's whole life.
class RoundCameraTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        std::remove(CControlledCamera::kStatesFileName);
        CRoundControlledCamera::ResetCursorTracking();
        camera.reset(new CRoundControlledCamera(false));
        camera->SetInput(&input);
    }
    void TearDown() override { std::remove(CControlledCamera::kStatesFileName); }

    FakeInput input;
    std::unique_ptr<CRoundControlledCamera> camera;
};

void ExpectNear(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const char* what, float tolerance = 1e-3f)
{
    EXPECT_NEAR(a.x, b.x, tolerance) << what;
    EXPECT_NEAR(a.y, b.y, tolerance) << what;
    EXPECT_NEAR(a.z, b.z, tolerance) << what;
}
} // namespace

// The camera starts 20000 above the origin looking along +Y, so the point 100 units further along
// y must land at depth 100 in view space.
TEST_F(RoundCameraTest, LooksAlongItsAxisFromFarAbove)
{
    ExpectNear(camera->GetLocalFramePosition(), D3DXVECTOR3(0, 0, 20000), "start");
    ExpectNear(camera->GetAxis(), D3DXVECTOR3(0, 1, 0), "axis");
    camera->UpdateViewMatrix();
    D3DXVECTOR3 eye;
    const D3DXVECTOR3 position(0, 0, 20000);
    D3DXVec3TransformCoord(&eye, &position, &camera->GetViewMatrix());
    ExpectNear(eye, D3DXVECTOR3(0, 0, 0), "the eye is the view's origin");
    D3DXVECTOR3 ahead;
    const D3DXVECTOR3 point(0, 100, 20000);
    D3DXVec3TransformCoord(&ahead, &point, &camera->GetViewMatrix());
    ExpectNear(ahead, D3DXVECTOR3(0, 0, 100), "the axis points into the screen");
    ExpectNear(camera->GetPosition(), D3DXVECTOR3(0, 0, 20000), "no exchange");

    D3DXMATRIX built;
    ViewFromAxes(built, D3DXVECTOR3(0, 1, 0), D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(1, 0, 0), position);
    EXPECT_TRUE(MatrixNear(built, camera->GetViewMatrix()));
}

TEST_F(RoundCameraTest, ControlKeysFollowTheOrbitingTable)
{
    struct Case
    {
        int key;
        bool arrows;
        bool letters;
    };
    // The left button, Control, the digit and code 255 count in both modes. The arrow block counts
    // only with letter keys off, and S only with them on.
    const Case cases[] = {
        {VK_LBUTTON, true, true},   {VK_CONTROL, true, true},   {'5', true, true},        {255, true, true},
        {VK_RBUTTON, false, false}, {VK_MBUTTON, false, false}, {VK_SHIFT, false, false}, {'S', false, true},
        {VK_LEFT, true, false},     {VK_INSERT, true, false},   {VK_NEXT, true, false},   {VK_DELETE, true, false},
    };
    for (const Case& c : cases)
    {
        camera->SetLetterKeys(false);
        EXPECT_EQ(camera->IsControlKey(c.key), c.arrows) << c.key;
        camera->SetLetterKeys(true);
        EXPECT_EQ(camera->IsControlKey(c.key), c.letters) << c.key;
    }
}

// Each group of keys is cleared before the next, since a key left in the map would act again at
// the next step. The single zoom step moves the camera by 100, from 20000 to 20100.
TEST_F(RoundCameraTest, KeysZoomRollAndOrbit)
{
    input.down[VK_END] = true;
    camera->ProcessInput();
    ExpectNear(camera->GetLocalFramePosition(), D3DXVECTOR3(0, 0, 20100), "zoom out");
    input.down.clear();
    input.down[VK_DELETE] = true;
    input.down[VK_NEXT] = true;
    camera->ProcessInput();
    // With both roll keys held the result is one full step of -0.01, so they do not cancel out.
    EXPECT_FLOAT_EQ(camera->GetRoll(), -0.01f) << "Delete wins";

    input.down.clear();
    input.down[VK_LEFT] = true;
    camera->ProcessInput();
    const D3DXVECTOR3 orbited = camera->GetLocalFramePosition();
    EXPECT_NEAR(D3DXVec3Length(&orbited), 20100.0f, 0.5f) << "orbits keep the distance to the origin";
    EXPECT_GT(std::fabs(orbited.x) + std::fabs(orbited.y), 100.0f);
    EXPECT_NEAR(D3DXVec3Length(&camera->GetAxis()), 1.0f, 1e-4f);

    camera->SetDistance(500.0f);
    const D3DXVECTOR3 near500 = camera->GetLocalFramePosition();
    EXPECT_NEAR(D3DXVec3Length(&near500), 500.0f, 1e-2f);
}

// Motion without the button is not applied but is still tracked. The drag therefore starts from
// 150 and not from 100: moving to 200 is 50 counts, or 0.1 radians.
TEST_F(RoundCameraTest, MouseTurnsTheAxisOnlyWithTheButtonUnlessToldOtherwise)
{
    camera->ProcessInput();
    input.cursor = {150, 100};
    camera->ProcessInput();
    ExpectNear(camera->GetAxis(), D3DXVECTOR3(0, 1, 0), "no button, no turn");
    EXPECT_TRUE(input.shown);

    input.down[VK_LBUTTON] = true;
    input.cursor = {200, 100};
    camera->ProcessInput();
    EXPECT_FALSE(input.shown) << "the cursor hides while dragging";
    // The axis turns about the line of sight to the centre by 0.002 a count.
    const D3DXVECTOR3 axis = camera->GetAxis();
    EXPECT_NEAR(std::fabs(axis.x), std::sin(0.1f), 1e-3f);
    EXPECT_NEAR(axis.y, std::cos(0.1f), 1e-3f);

    // Far out of the box the cursor is put back to its middle and the delta stays true.
    input.cursor = {450, 100};
    camera->ProcessInput();
    EXPECT_EQ(input.cursor.x, 200);
    // Moving from 200 to 450 adds 250 counts, or 0.5 radians, to the 0.1 already turned. The jump
    // back to 200 must not count as motion.
    EXPECT_NEAR(std::fabs(camera->GetAxis().x), std::sin(0.6f), 1e-3f);

    input.down.clear();
    camera->ProcessInput();
    EXPECT_TRUE(input.shown);
    EXPECT_EQ(input.cursor.x, 200) << "back where it was hidden";
}

TEST_F(RoundCameraTest, PitchLimitUndoesATiltTooFar)
{
    camera->SetOptions(false, true, true, true);
    camera->SetPitchLimits(0.5235988f, 2.0943952f);
    const D3DXVECTOR3 before = camera->GetAxis();
    // The unit vector from the camera to the centre at the origin. The pitch is the angle between
    // it and the axis, and the limits of 30 and 120 degrees apply to that angle, with 75 degrees
    // half way.
    const D3DXVECTOR3 back = -camera->GetLocalFramePosition() / D3DXVec3Length(&camera->GetLocalFramePosition());
    EXPECT_NEAR(std::acos(D3DXVec3Dot(&back, &before)), (0.5235988f + 2.0943952f) / 2.0f, 1e-3f)
        << "half way between the limits";
    // Records the cursor's starting position before the steady motion begins.
    camera->ProcessInput();
    float closest = 10.0f;
    for (int i = 0; i < 80; ++i)
    {
        // Steady motion one way; the camera puts the cursor back into its box when it leaves it.
        input.cursor.y += 150;
        camera->ProcessInput();
        const D3DXVECTOR3 axis = camera->GetAxis();
        const float pitch = std::acos(D3DXVec3Dot(&back, &axis));
        EXPECT_GE(pitch, 0.5235988f - 1e-3f) << i;
        EXPECT_LE(pitch, 2.0943952f + 1e-3f) << i;
        // Keeps the smallest margin to either limit. Without the final check on it, a camera that
        // never tilted at all would pass the range checks above.
        closest = std::fmin(closest, std::fmin(pitch - 0.5235988f, 2.0943952f - pitch));
    }
    EXPECT_LT(closest, 0.05f) << "the tilt reached a limit";
}

// Control with a digit stores the current view in that record. The file is then written
// explicitly, and a second camera built with true picks up record 1 from it.
TEST_F(RoundCameraTest, DigitsKeepTheOrbitingFieldsAndRecordOneStartsTheNext)
{
    camera->SetCentre(D3DXVECTOR3(1, 2, 3));
    camera->SetPositionAndAxis(D3DXVECTOR3(100, 0, 50), D3DXVECTOR3(0, 1, 0));
    camera->SetFov(0.7f);
    input.down[VK_CONTROL] = true;
    input.down['1'] = true;
    camera->ProcessInput();
    const CameraState& state = camera->GetState(1);
    EXPECT_EQ(state.stored, 1);
    EXPECT_FLOAT_EQ(state.centre[2], 3.0f);
    EXPECT_FLOAT_EQ(state.orientation[0], 0.0f) << "the free camera's field is left alone";
    ASSERT_TRUE(camera->SaveStates(CControlledCamera::kStatesFileName));

    CRoundControlledCamera next(true);
    next.SetSaveOnExit(false);
    ExpectNear(next.GetLocalFramePosition(), camera->GetLocalFramePosition(), "from record 1");
    ExpectNear(next.GetCentre(), D3DXVECTOR3(1, 2, 3), "centre");
    EXPECT_FLOAT_EQ(next.GetFov(), 0.7f) << "the orbiting camera takes the stored field of view";
}
