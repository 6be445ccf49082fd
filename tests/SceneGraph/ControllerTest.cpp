/*
 * Tests the picking, selection and dragging of scene controls, the axis, ball and box handles
 * built on them, and the vertices written for handle lines and sprites. Controls are registered
 * with a manager by address and stay owned by the test, so how long each lives compared with the
 * manager matters. Handle tests project a world point to the screen and feed it back as the mouse
 * position through the same camera, which lets them state results in world units. A drag needs a
 * press on a control before the move, and a box's handles can be picked only once the box is
 * selected.
 */
#include "Engine/AABBController.h"
#include "Engine/CBufferManager.h"
#include "Engine/CDebugInfo.h"
#include "Engine/CManagedBuffer.h"
#include "Engine/Camera.h"
#include "Engine/ControlObjectManager.h"
#include "Engine/ObjectOnAxisController.h"
#include "Engine/SpriteBatch.h"
#include "Engine/XAxisController.h"
#include "Engine/ZAxisController.h"

#include "SceneGraphTestSupport.h"

#include <gtest/gtest.h>
#include "Support/DestroyedInPlace.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace
{
// A camera whose view and projection are set outright: at the eye, looking at a point, Z up. The pick ray is
// taken through a point very close to the eye (at about a hundredth of the near plane), so the near plane must be
// large against the float steps of the eye's coordinates for the ray to be true.
class FakeCamera : public Camera
{
  public:
    FakeCamera(const D3DXVECTOR3& eye, const D3DXVECTOR3& at, float nearPlane = 100.0f) : Camera("Fake")
    {
        // The look direction must not be parallel to this vector, because D3DXMatrixLookAtLH
        // builds the side axis from their cross product. The cameras below look mainly along Y,
        // which leaves Z free.
        const D3DXVECTOR3 up(0, 0, 1);
        D3DXMatrixLookAtLH(&m_ViewMatrix, &eye, &at, &up);
        // With 60 degrees and an aspect of 1, a point at depth 1000 is in view up to about 577
        // units to either side. A point farther out still projects, to a position beyond the edge
        // of the screen.
        D3DXMatrixPerspectiveFovLH(&m_ProjectionMatrix, D3DX_PI / 3.0f, 1.0f, nearPlane, 100000.0f);
        D3DXMatrixTranslation(&m_WorldMatrix, eye.x, eye.y, eye.z);
    }
    // Empty, so that a call through Camera cannot replace the look-at matrix from the constructor
    // with one worked out from other camera state.
    void UpdateViewMatrix() override {}
};

// Hit or not, at a given distance, as the test says.
class FakeControl : public ControlObject
{
  public:
    FakeControl(const std::string& name, int priority, bool hit, float distance)
        : name(name), hit(hit), distance(distance)
    {
        m_Priority = priority;
    }
    bool HitTest(Camera*, float, float, float& out) override
    {
        // A miss leaves the caller's distance as it was, so a distance has a meaning only together
        // with a true result.
        if (hit)
            out = distance;
        return hit;
    }
    // Keeps the whole sequence and not just the last state, so a test can count notifications as
    // well as see their order.
    void OnSelect(bool selected) override { selections.push_back(selected); }

    std::string name;
    bool hit;
    float distance;
    std::vector<bool> selections;
};

D3DXVECTOR2 Screen(Camera& camera, float x, float y, float z)
{
    // Gives the coordinates that HitTest, Pick and the mouse calls take. The result holds for this
    // camera only, so the same one has to be used for the hit that follows.
    return ProjectToScreen(&camera, D3DXVECTOR3(x, y, z));
}
} // namespace

TEST(ControlPicking, LowestPriorityThenNearestWins)
{
    struct Case
    {
        std::vector<FakeControl> controls;
        std::string winner;
    };
    // Priority is compared first: size at -3 beats movey at -2 and move at -1, although its
    // distance of 50 is the largest. At equal priority the smaller distance wins, 10 before 20,
    // and when both are equal the control added first stays. Hidden controls and misses drop out,
    // even at priority -5.
    const Case cases[] = {
        {{{"box", 0, true, 0}, {"move", -1, true, 0}}, "move"},
        {{{"move", -1, true, 0}, {"size", -3, true, 50}, {"movey", -2, true, 0}}, "size"},
        {{{"far", -1, true, 20}, {"near", -1, true, 10}}, "near"},
        {{{"first", 0, true, 0}, {"second", 0, true, 0}}, "first"},
        {{{"hidden", -5, true, 0}, {"shown", 0, true, 0}}, "shown"},
        {{{"miss", -5, false, 0}, {"hit", 3, true, 0}}, "hit"},
        {{{"miss", 0, false, 0}}, ""},
    };
    FakeCamera camera(D3DXVECTOR3(0, -100, 0), D3DXVECTOR3(0, 0, 0));
    for (const Case& c : cases)
    {
        // The table is const while SetVisible changes a control, so each row works on a copy. The
        // vector is not resized afterwards, which keeps the addresses given to the manager valid,
        // and being declared before the manager it is destroyed after it.
        std::vector<FakeControl> controls = c.controls;
        ControlObjectManager manager;
        manager.SetCamera(&camera);
        for (FakeControl& control : controls)
        {
            control.SetVisible(control.name != "hidden");
            manager.Add(&control);
        }
        ControlObject* picked = manager.Pick(0.3f, 0.4f, false);
        // A null pick has no name to read, so it becomes a default string before the comparison;
        // the last row, where the single control is missed, goes this way. The downcast holds
        // because only FakeControl objects were added.
        EXPECT_EQ(picked ? static_cast<FakeControl*>(picked)->name : std::string(), c.winner);
    }
}

TEST(ControlPicking, PickingAgainAtTheRememberedPointPassesOnToFartherControls)
{
    FakeCamera camera(D3DXVECTOR3(0, -100, 0), D3DXVECTOR3(0, 0, 0));
    FakeControl nearOne("near", 0, true, 10);
    FakeControl farOne("far", 0, true, 20);
    ControlObjectManager manager;
    manager.SetCamera(&camera);
    manager.Add(&nearOne);
    manager.Add(&farOne);
    // Both controls have priority 0, so distance alone orders them: 10, then 20. The third call
    // uses the same point but passes false and gets the near one again, so stepping on depends on
    // the flag of the current call and not just on the point.
    EXPECT_EQ(manager.Pick(1.0f, 0.0f, true), &nearOne);
    EXPECT_EQ(manager.Pick(1.0f, 0.0f, true), &farOne);
    EXPECT_EQ(manager.Pick(1.0f, 0.0f, false), &nearOne) << "without remembering the nearest again";
}

TEST(ControlSelection, SelectingReplacesTheSelectionUnlessAdditive)
{
    FakeCamera camera(D3DXVECTOR3(0, -100, 0), D3DXVECTOR3(0, 0, 0));
    FakeControl a("a", 0, true, 0);
    FakeControl b("b", 0, false, 0);
    ControlObjectManager manager;
    manager.SetCamera(&camera);
    manager.Add(&a);
    manager.Add(&b);
    EXPECT_TRUE(manager.Select(0.5f, 0.5f, false));
    EXPECT_TRUE(a.IsSelected());
    // Swapping the hit flags makes the second click find b only. That a stays selected is then due
    // to the additive flag alone, and b lands behind it at index 1.
    a.hit = false;
    b.hit = true;
    EXPECT_TRUE(manager.Select(0.5f, 0.5f, true));
    EXPECT_EQ(manager.GetSelectedCount(), 2);
    EXPECT_EQ(manager.GetSelected(1), &b);
    EXPECT_TRUE(manager.Select(0.5f, 0.5f, false));
    EXPECT_FALSE(a.IsSelected());
    // Two notifications after three clicks: the additive click on b did not tell a again that it
    // was selected, and the replacing click told it once that it no longer is.
    EXPECT_EQ(a.selections, std::vector<bool>({true, false}));
    b.hit = false;
    EXPECT_FALSE(manager.Select(0.5f, 0.5f, false)) << "a click on nothing clears the selection";
    EXPECT_EQ(manager.GetSelectedCount(), 0);
}

TEST(ControlMouse, APressOnNothingDragsAndSelectsNothing)
{
    FakeCamera camera(D3DXVECTOR3(0, -100, 0), D3DXVECTOR3(0, 0, 0));
    FakeControl a("a", 0, false, 0);
    ControlObjectManager manager;
    manager.SetCamera(&camera);
    manager.Add(&a);
    EXPECT_FALSE(manager.OnMouseDown(0.5f, 0.5f));
    // Made hittable only after the press found nothing. The move and the release would find it
    // now, so their false results show that they go by what the press recorded and do not pick
    // afresh.
    a.hit = true;
    EXPECT_FALSE(manager.OnMouseMove(0.6f, 0.5f));
    EXPECT_FALSE(manager.OnMouseUp(0.6f, 0.5f, false));
    EXPECT_FALSE(a.IsSelected());

    // A control that cannot be dragged is let go on the first move; a click without moving selects.
    EXPECT_TRUE(manager.OnMouseDown(0.5f, 0.5f));
    EXPECT_FALSE(manager.OnMouseMove(0.6f, 0.5f));
    EXPECT_EQ(manager.GetActive(), nullptr);
    EXPECT_TRUE(manager.OnMouseDown(0.5f, 0.5f));
    EXPECT_TRUE(manager.OnMouseUp(0.5f, 0.5f, false));
    EXPECT_TRUE(a.IsSelected());
    EXPECT_EQ(manager.GetActive(), nullptr) << "a later move drags nothing";
}

TEST(AxisHandles, HitNearTheirPictureOnTheScreen)
{
    FakeCamera camera(D3DXVECTOR3(0, -1000, 0), D3DXVECTOR3(0, 0, 0));
    XAxisController handle;
    handle.SetDirection(2, 0, 0);
    handle.SetLength(500);
    EXPECT_FLOAT_EQ(handle.GetDirection().x, 1.0f) << "directions are stored normalized";
    // 250 is halfway along the handle of 500 units, 900 lies on the same line past its end. The
    // shifts of 0.004 and 0.006 below enclose the hit tolerance, which therefore lies between them
    // in screen coordinates, whatever the distance in world units.
    const D3DXVECTOR2 middle = Screen(camera, 250, 0, 0);
    const D3DXVECTOR2 beyond = Screen(camera, 900, 0, 0);
    // A value no hit could report, so that the check after the three calls can tell whether one of
    // them wrote to it.
    float distance = -1.0f;
    EXPECT_TRUE(handle.HitTest(&camera, middle.x, middle.y + 0.004f, distance));
    EXPECT_FALSE(handle.HitTest(&camera, middle.x, middle.y + 0.006f, distance));
    EXPECT_FALSE(handle.HitTest(&camera, beyond.x, beyond.y, distance)) << "past the end of the handle";
    EXPECT_EQ(distance, -1.0f) << "axis handles report no distance";

    D3DXQUATERNION quarter;
    const D3DXVECTOR3 zAxis(0, 0, 1);
    // A quarter turn about Z carries the X direction to Y, so the end moves from (500, 0, 0) to
    // (0, 500, 0). The tolerance takes up the rounding of the quaternion.
    D3DXQuaternionRotationAxis(&quarter, &zAxis, D3DX_PI / 2.0f);
    handle.SetRotation(quarter);
    EXPECT_NEAR(handle.GetEnd().y, 500.0f, 1e-2f);
}

TEST(AxisHandles, DraggingFollowsTheMouseAlongTheLine)
{
    FakeCamera camera(D3DXVECTOR3(100, -1000, 50), D3DXVECTOR3(0, 0, 0));
    for (bool zAxis : {false, true})
    {
        XAxisController x;
        ZAxisController z;
        // The casts give both branches the common base type; the conditional operator could not
        // join two sibling classes by itself.
        AxisController& handle = zAxis ? static_cast<AxisController&>(z) : static_cast<AxisController&>(x);
        handle.SetDirection(zAxis ? 0.0f : 1.0f, 0, zAxis ? 1.0f : 0.0f);
        handle.SetLength(1000);
        std::vector<float> reported;
        handle.SetValueCallback([&reported](float v) { reported.push_back(v); });
        auto at = [&](float s) { return zAxis ? Screen(camera, 0, 0, s) : Screen(camera, s, 0, 0); };

        // Pressing at 200 stores that as the drag offset, and the value is the place under the
        // mouse less the offset: 500 - 200 = 300, then 650 - 200 = 450. Without the offset the
        // handle would jump by 200 on the first move.
        const D3DXVECTOR2 grip = at(200);
        ASSERT_TRUE(handle.BeginDrag(&camera, grip.x, grip.y));
        EXPECT_NEAR(handle.GetDragOffset(), 200.0f, 0.5f);
        const D3DXVECTOR2 to = at(500);
        handle.Drag(&camera, to.x, to.y);
        EXPECT_NEAR(handle.GetValue(), 300.0f, 0.5f) << zAxis;
        ASSERT_EQ(reported.size(), 1u);
        EXPECT_NEAR(reported[0], 300.0f, 0.5f);
        const D3DXVECTOR2 further = at(650);
        handle.Drag(&camera, further.x, further.y);
        EXPECT_NEAR(handle.GetValue(), 450.0f, 0.5f) << "the grip point stays under the mouse";

        // No real change: the callback is not called, the value is still set.
        handle.Drag(&camera, further.x, further.y);
        EXPECT_EQ(reported.size(), 2u);
        EXPECT_NEAR(handle.GetValue(), 450.0f, 0.5f);
    }
}

TEST(SizeHandles, TheBallIsHitAlongThePickRay)
{
    struct Case
    {
        D3DXVECTOR3 origin;
        D3DXVECTOR3 direction;
        bool hit;
        float distance;
    };
    // The ball has radius 100. From y = -1000 the ray enters at y = -100, which is 900 along. At x
    // = 100 it grazes the ball at y = 0, which is 1000 along. With a direction of length 2 the
    // entry comes at 900 / 2 = 450.
    const D3DXVECTOR3 centre(0, 0, 0);
    const Case cases[] = {
        {{0, -1000, 0}, {0, 1, 0}, true, 900.0f},    {{0, -1000, 0}, {0, -1, 0}, false, 0.0f}, // the ball is behind
        {{0, 0, 0}, {0, 1, 0}, true, 100.0f},        // from inside, the far side
        {{100, -1000, 0}, {0, 1, 0}, true, 1000.0f}, // touching
        {{101, -1000, 0}, {0, 1, 0}, false, 0.0f},   // just past
        {{0, -1000, 0}, {0, 2, 0}, true, 450.0f},    // an unnormalized ray gives its own parameter
    };
    for (const Case& c : cases)
    {
        float distance = -1.0f;
        EXPECT_EQ(RayHitsSphere(c.origin, c.direction, centre, 100.0f, distance), c.hit) << c.origin.x;
        if (c.hit)
        {
            EXPECT_NEAR(distance, c.distance, 0.5f) << c.origin.x;
        }
    }

    FakeCamera camera(D3DXVECTOR3(0, -1000, 0), D3DXVECTOR3(0, 0, 0));
    ObjectOnAxisController ball;
    ball.SetDirection(-1, 0, 0);
    ball.SetLength(300);
    EXPECT_EQ(ball.GetBallCentre(), D3DXVECTOR3(-300, 0, 0));
    const D3DXVECTOR2 onBall = Screen(camera, -300, 0, 0);
    float distance = 0.0f;
    ASSERT_TRUE(ball.HitTest(&camera, onBall.x, onBall.y, distance));
    // The ball's centre is sqrt(300 * 300 + 1000 * 1000), about 1044, from the eye. The ray meets
    // the near side one radius earlier, at about 944.
    EXPECT_NEAR(distance, std::sqrt(300.0f * 300.0f + 1000.0f * 1000.0f) - 100.0f, 1.0f);
    // Aiming 200 above the centre makes the ray pass the centre at about 196 units, well outside
    // the radius of 100.
    const D3DXVECTOR2 aside = Screen(camera, -300, 0, 200);
    EXPECT_FALSE(ball.HitTest(&camera, aside.x, aside.y, distance));
}

TEST(BoxController, SelectingShowsHandlesThatWinOverTheBoxAndMoveIt)
{
    FakeCamera camera(D3DXVECTOR3(0, -20000, 0), D3DXVECTOR3(0, 0, 0), 2000.0f);
    ControlObjectManager manager;
    manager.SetCamera(&camera);
    AABBController box;
    std::vector<D3DXVECTOR3> centres;
    std::vector<D3DXVECTOR3> sizes;
    box.SetCentreCallback([&centres](const D3DXVECTOR3& c) { centres.push_back(c); });
    box.SetSizeCallback([&sizes](const D3DXVECTOR3& s) { sizes.push_back(s); });
    manager.Add(&box);
    ASSERT_EQ(manager.GetControls().size(), 7u) << "the box and its six handles";
    ASSERT_EQ(box.GetHandles().size(), 6u);
    for (AxisController* handle : box.GetHandles())
        EXPECT_FALSE(handle->IsVisible());
    // Size handle 0 points along negative x and its ball sits half the box's size from the centre,
    // so the box starts out 5000 wide. The numbers further down build on this.
    EXPECT_EQ(box.GetSizeHandle(0).GetBallCentre(), D3DXVECTOR3(-2500, 0, 0));

    const D3DXVECTOR2 onXHandle = Screen(camera, 700, 0, 0);
    EXPECT_EQ(manager.Pick(onXHandle.x, onXHandle.y, false), &box) << "hidden handles are not picked";
    EXPECT_TRUE(manager.OnMouseDown(onXHandle.x, onXHandle.y));
    EXPECT_TRUE(manager.OnMouseUp(onXHandle.x, onXHandle.y, false));
    EXPECT_TRUE(box.IsSelected());
    for (AxisController* handle : box.GetHandles())
        EXPECT_TRUE(handle->IsVisible());
    EXPECT_EQ(manager.Pick(onXHandle.x, onXHandle.y, false), &box.GetMoveHandleX());
    const D3DXVECTOR2 onBall = Screen(camera, -2500, 0, 0);
    EXPECT_EQ(manager.Pick(onBall.x, onBall.y, false), &box.GetSizeHandle(0));

    // Drag the x move handle 1000 units on: the box follows, the other handles with it.
    EXPECT_TRUE(manager.OnMouseDown(onXHandle.x, onXHandle.y));
    const D3DXVECTOR2 moved = Screen(camera, 1700, 0, 0);
    EXPECT_TRUE(manager.OnMouseMove(moved.x, moved.y));
    EXPECT_FALSE(manager.OnMouseUp(moved.x, moved.y, false)) << "a drag selects nothing";
    ASSERT_FALSE(centres.empty());
    // The grip went from 700 to 1700, so the centre moves from 0 to 1000 and the low corner to
    // 1000 - 2500 = -1500. The size ball and the y handle's origin follow the centre by the same
    // 1000.
    EXPECT_NEAR(box.GetCentre().x, 1000.0f, 2.0f);
    EXPECT_NEAR(box.GetMinCorner().x, -1500.0f, 2.0f);
    EXPECT_NEAR(box.GetSizeHandle(0).GetBallCentre().x, -1500.0f, 2.0f);
    EXPECT_NEAR(box.GetMoveHandleY().GetOrigin().x, 1000.0f, 2.0f);

    // The x size ball dragged 500 units outwards doubles into the size; the corners wait for the next update.
    const D3DXVECTOR2 ball = Screen(camera, -1500, 0, 0);
    EXPECT_TRUE(manager.OnMouseDown(ball.x, ball.y));
    EXPECT_EQ(manager.GetActive(), &box.GetSizeHandle(0));
    const D3DXVECTOR2 out = Screen(camera, -2000, 0, 0);
    EXPECT_TRUE(manager.OnMouseMove(out.x, out.y));
    manager.OnMouseUp(out.x, out.y, false);
    ASSERT_FALSE(sizes.empty());
    // The ball went from -1500 to -2000. The centre stays at 1000, so both sides grow: 5000 + 2 *
    // 500 = 6000. The tolerance is 4 where the centre had 2, since an error in the drag is doubled
    // too. After UpdateBox the low corner is 1000 - 3000 = -2000.
    EXPECT_NEAR(box.GetSize().x, 6000.0f, 4.0f);
    EXPECT_NEAR(box.GetMinCorner().x, -1500.0f, 2.0f);
    box.UpdateBox(nullptr);
    EXPECT_NEAR(box.GetMinCorner().x, -2000.0f, 4.0f);

    // A click beside everything deselects the box and hides its handles.
    manager.Select(0.01f, 0.01f, false);
    EXPECT_FALSE(box.IsSelected());
    EXPECT_FALSE(box.GetMoveHandleX().IsVisible());

    // Unlike the drag, SetSize brings handles and corners up to date without an UpdateBox call.
    // Half of 300 is 150, and the centre's z is still 0.
    box.SetSize(100, 200, 300);
    EXPECT_FLOAT_EQ(box.GetSizeHandle(2).GetLength(), 150.0f);
    EXPECT_NEAR(box.GetMaxCorner().z, 150.0f, 1e-3f);
}

TEST(BoxController, HandlesLeaveTheManagerWithTheirBoxAndClearEndsThePress)
{
    FakeCamera camera(D3DXVECTOR3(0, -20000, 0), D3DXVECTOR3(0, 0, 0), 2000.0f);
    ControlObjectManager manager;
    manager.SetCamera(&camera);
    // Hit everywhere, but every part of a box wins over it.
    FakeControl backdrop("backdrop", 5, true, 1.0f);
    manager.Add(&backdrop);
    const D3DXVECTOR2 onCentre = Screen(camera, 0, 0, 0);
    const D3DXVECTOR2 onXHandle = Screen(camera, 700, 0, 0);
    // A selected box whose x move handle is pressed: the handle is the active control.
    auto pressedBox = [&] {
        // The caller owns the box. Select has to come before the press, because hidden handles are
        // not picked and the press would land on the box itself. The eight controls are the
        // backdrop, the box and its six handles.
        auto box = std::make_unique<AABBController>();
        manager.Add(box.get());
        EXPECT_EQ(manager.GetControls().size(), 8u);
        EXPECT_TRUE(manager.Select(onCentre.x, onCentre.y, false));
        EXPECT_TRUE(manager.OnMouseDown(onXHandle.x, onXHandle.y));
        EXPECT_EQ(manager.GetActive(), &box->GetMoveHandleX());
        return box;
    };

    struct Case
    {
        const char* what;
        bool removeFirst;
        bool clearFirst;
    };
    const Case cases[] = {{"removed, then deleted", true, false},
                          {"deleted while listed", false, false},
                          {"cleared, then deleted", false, true}};
    for (const Case& c : cases)
    {
        std::unique_ptr<AABBController> box = pressedBox();
        if (c.removeFirst)
            manager.Remove(box.get());
        if (c.clearFirst)
        {
            manager.Clear();
            ASSERT_EQ(manager.GetActive(), nullptr) << c.what << ": the press ended with the list";
            // Clear dropped the backdrop as well. It goes back in so that the checks below are the
            // same for the three rows.
            manager.Add(&backdrop);
        }
        box.reset();
        // Checked before the manager walks its list again: a handle still listed would be used after its end.
        ASSERT_EQ(manager.GetControls(), (std::vector<ControlObject*>{&backdrop})) << c.what;
        ASSERT_EQ(manager.GetActive(), nullptr) << c.what;
        // Everything the manager does with its list, and a drag of what was pressed.
        EXPECT_FALSE(manager.OnMouseMove(onCentre.x, onCentre.y)) << c.what;
        EXPECT_EQ(manager.Pick(onXHandle.x, onXHandle.y, false), &backdrop) << c.what;
        manager.DrawAll();
        EXPECT_TRUE(manager.Select(onXHandle.x, onXHandle.y, false)) << c.what;
        EXPECT_EQ(manager.GetSelectedCount(), 1) << c.what;
        EXPECT_EQ(manager.GetSelected(0), &backdrop) << c.what;
        // The backdrop outlives the row, so its selection is undone before the next box is added.
        backdrop.SetSelected(false);
    }

    // A manager that goes before its boxes is never called back.
    std::unique_ptr<AABBController> box = std::make_unique<AABBController>();
    // Here the order is reversed: the manager ends first while the box was registered with it, so
    // the box's destructor must not reach back into the manager's old storage. IsUntouched is
    // asked only after that destructor has run.
    DestroyedInPlace<ControlObjectManager> gone;
    gone.Get()->Add(box.get());
    gone.Destroy();
    box.reset();
    EXPECT_TRUE(gone.IsUntouched());
}

TEST(SizeHandles, DrawWhiteAxesAtTheBallAndAGreyLineFromTheOrigin)
{
    ObjectOnAxisController ball;
    ball.SetOrigin(10, 20, 30);
    ball.SetDirection(0, -1, 0);
    ball.SetLength(50);
    ball.SetRadius(5);
    CDebugInfo* debug = CDebugInfo::GetInstance();
    debug->BeginFrame();
    // CDebugInfo is one shared instance, so the lines are counted from what is already there and
    // not from zero.
    const size_t before = debug->GetLines().GetVertices().size();
    ball.Draw();
    const std::vector<DebugVertex>& vertices = debug->GetLines().GetVertices();
    // Four lines of two vertices each. This has to be an ASSERT, because the loop below indexes up
    // to before + 7.
    ASSERT_EQ(vertices.size(), before + 8);
    // The origin (10, 20, 30) moved 50 along negative y gives (10, -30, 30).
    const D3DXVECTOR3 centre(10, -30, 30);
    const std::uint32_t white = 0xFFFFFFFFu;
    const std::uint32_t grey = PackColor(0.4f, 0.4f, 0.4f, 1.0f);
    struct Line
    {
        D3DXVECTOR3 from, to;
        std::uint32_t color;
    };
    const Line expected[] = {{centre, centre + D3DXVECTOR3(5, 0, 0), white},
                             {centre, centre + D3DXVECTOR3(0, 5, 0), white},
                             {centre, centre + D3DXVECTOR3(0, 0, 5), white},
                             {D3DXVECTOR3(10, 20, 30), centre, grey}};
    for (size_t i = 0; i < 4; ++i)
    {
        const DebugVertex& from = vertices[before + 2 * i];
        const DebugVertex& to = vertices[before + 2 * i + 1];
        EXPECT_EQ(D3DXVECTOR3(from.x, from.y, from.z), expected[i].from) << "line " << i;
        EXPECT_EQ(D3DXVECTOR3(to.x, to.y, to.z), expected[i].to) << "line " << i;
        EXPECT_EQ(from.color, expected[i].color) << "line " << i;
        EXPECT_EQ(to.color, expected[i].color) << "line " << i;
    }
    ball.SetVisible(false);
    ball.Draw();
    EXPECT_EQ(debug->GetLines().GetVertices().size(), before + 8) << "a hidden handle draws nothing";
    debug->BeginFrame();
}

TEST(SpriteQuads, FourVerticesASpriteInAddressOrderAsFarAsTheBufferReaches)
{
    // Three sprites in one array, so that their addresses ascend with the index; added out of that order.
    Sprite sprites[3];
    sprites[0] = {D3DXVECTOR3(1, 2, 3), 2.0f, 0.5f, 0.0f, 0.25f};
    sprites[1] = {D3DXVECTOR3(4, 5, 6), 1.0f, 1.0f, 1.5707964f, 1.0f};
    sprites[2] = {D3DXVECTOR3(7, 8, 9), 1.0f, 1.0f, 0.0f, 0.0f};
    // Room for two sprites only.
    std::shared_ptr<CManagedVertexBuffer> buffer =
        GetVertexBufferManager()->Allocate(2 * 4 * sizeof(SpriteVertex), D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX2,
                                           D3DUSAGE_DYNAMIC, D3DPOOL_SYSTEMMEM, true, "Sprites");
    ASSERT_NE(buffer, nullptr);
    SpriteBatch batch(buffer);
    batch.Add(&sprites[2]);
    batch.Add(&sprites[0]);
    batch.Add(&sprites[1]);
    // The buffer holds 2 * 4 vertices, so the third sprite is left out without an error. FillQuads
    // has also put the list in address order, which is why the sprite added first is now at the
    // back.
    EXPECT_EQ(batch.FillQuads(), 2u);
    EXPECT_EQ(batch.GetSprites().front(), &sprites[0]);
    EXPECT_EQ(batch.GetSprites().back(), &sprites[2]);

    const SpriteVertex* v = reinterpret_cast<const SpriteVertex*>(buffer->GetData(false));
    struct Corner
    {
        float offsetX, offsetY, u, v;
    };
    // The first sprite: angle 0, size 2, so its corners step a quarter turn each; the second starts a quarter
    // turn on, size 1.
    const Corner corners[8] = {{2, 0, 0, 0}, {0, 2, 1, 0},  {-2, 0, 1, 1}, {0, -2, 0, 1},
                               {0, 1, 0, 0}, {-1, 0, 1, 0}, {0, -1, 1, 1}, {1, 0, 0, 1}};
    for (int i = 0; i < 8; ++i)
    {
        // Vertices 0 to 3 belong to the first sprite, 4 to 7 to the second. The four corners share
        // the sprite's position and differ only in offset and texture coordinates.
        const Sprite& sprite = sprites[i / 4];
        EXPECT_EQ(D3DXVECTOR3(v[i].x, v[i].y, v[i].z), sprite.position) << i;
        EXPECT_NEAR(v[i].offsetX, corners[i].offsetX, 1e-5f) << i;
        EXPECT_NEAR(v[i].offsetY, corners[i].offsetY, 1e-5f) << i;
        EXPECT_EQ(v[i].u, corners[i].u) << i;
        EXPECT_EQ(v[i].v, corners[i].v) << i;
    }
    // 0.5 * 255 = 127.5 becomes 0x7F and 0.25 * 255 = 63.75 becomes 0x3F. Rounding would give 0x80
    // and 0x40.
    EXPECT_EQ(v[0].color, 0x7F3F3F3Fu) << "alpha 0.5 and grey 0.25, each times 255 and truncated";
    EXPECT_EQ(v[4].color, 0xFFFFFFFFu);
    // The first argument ends up at 255 and the second at 0. Unclamped values would spill into the
    // neighbouring bytes of the packed colour.
    EXPECT_EQ(PackSpriteColor(2.0f, -1.0f), 0xFF000000u) << "levels outside 0..1 stay in their bytes";
}
