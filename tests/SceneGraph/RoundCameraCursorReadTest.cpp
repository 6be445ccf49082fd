// A cursor position the system cannot give is no position: the orbiting camera skips that input step, as the free
// camera does for a cursor outside its window, and the motion in between is not taken up at the next read.
#include "Engine/CRoundControlledCamera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>

namespace
{
class FailingCursorInput : public CControlledCamera::Input
{
  public:
    SHORT GetKeyState(int key) override { return down.count(key) && down[key] ? static_cast<SHORT>(0x8000) : 0; }
    bool GetCursorPos(POINT* point) override
    {
        if (failing)
            return false;
        *point = cursor;
        return true;
    }
    void SetCursorPos(int x, int y) override
    {
        cursor = {x, y};
        ++moves;
    }
    bool GetInputRect(HWND, RECT* rect) override
    {
        *rect = {0, 0, 1000, 1000};
        return true;
    }
    void PollMouse(std::int32_t*) override {}
    void ShowCursor(bool show) override { shown = show; }

    std::map<int, bool> down;
    POINT cursor = {300, 300};
    bool failing = false;
    int moves = 0;
    bool shown = true;
};

void ExpectNear(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const char* what)
{
    EXPECT_NEAR(a.x, b.x, 1e-5f) << what;
    EXPECT_NEAR(a.y, b.y, 1e-5f) << what;
    EXPECT_NEAR(a.z, b.z, 1e-5f) << what;
}
} // namespace

TEST(RoundCameraCursorRead, AFailedReadSkipsTheStepAndTheNextReadStartsAfresh)
{
    std::remove(CControlledCamera::kStatesFileName);
    CRoundControlledCamera::ResetCursorTracking();
    FailingCursorInput input;
    auto camera = std::make_unique<CRoundControlledCamera>(false);
    camera->SetInput(&input);

    // Dragging with the left button at (300, 300): the cursor is hidden and nothing turns yet.
    input.down[VK_LBUTTON] = true;
    camera->ProcessInput();
    ASSERT_FALSE(input.shown);
    const D3DXVECTOR3 axis = camera->GetAxis();
    const D3DXVECTOR3 position = camera->GetLocalFramePosition();

    // The read fails while the zoom key is held: nothing turns, zooms or moves the cursor, and it stays hidden.
    input.failing = true;
    input.down[VK_END] = true;
    const int moves = input.moves;
    camera->ProcessInput();
    ExpectNear(camera->GetAxis(), axis, "no turn from a position that was never read");
    ExpectNear(camera->GetLocalFramePosition(), position, "the whole step is skipped");
    EXPECT_EQ(input.moves, moves) << "the cursor is not put anywhere";
    EXPECT_FALSE(input.shown);

    // The cursor moved meanwhile; the next good read takes its place as the start and turns nothing.
    input.failing = false;
    input.down[VK_END] = false;
    input.cursor = {350, 320};
    camera->ProcessInput();
    ExpectNear(camera->GetAxis(), axis, "motion while the read failed is dropped");

    // From there on the drag turns as ever: 50 counts are 0.1 radians about the line of sight.
    input.cursor = {400, 320};
    camera->ProcessInput();
    EXPECT_NEAR(std::fabs(camera->GetAxis().x), std::sin(0.1f), 1e-3f);
    EXPECT_NEAR(camera->GetAxis().y, std::cos(0.1f), 1e-3f);
    camera.reset();
    std::remove(CControlledCamera::kStatesFileName);
}
