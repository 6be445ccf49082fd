/*
 * Drives the free camera through a fake input device and checks what each key, button and mouse
 * motion does to its position, orientation and stored views. A test sets the state of FakeInput,
 * then runs one ProcessInput, so every step has a known cause. Further tests write the states file
 * byte by byte and load it back, including cut, overlong and unusable contents. The shared
 * instance is tested through its whole life, as deleting it writes the file that the next one
 * starts from. The last test also runs the orbiting camera on the same damaged records.
 */
#include "Engine/CControlledCamera.h"
#include "Engine/CRoundControlledCamera.h"

#include "SceneGraphTestSupport.h"
#include "Support/LogWatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Keys, cursor and mouse as a test sets them.
class FakeInput : public CControlledCamera::Input
{
  public:
    // Follows the Win32 convention: the low bit tells that a lock key is switched on, the high bit
    // that a key is held. As a SHORT the latter is negative.
    SHORT GetKeyState(int key) override
    {
        if (key == VK_CAPITAL)
            return capsLock ? 1 : 0;
        // count comes first because operator[] on a map would insert the key that was asked for.
        return down.count(key) && down[key] ? static_cast<SHORT>(0x8000) : 0;
    }
    bool GetCursorPos(POINT* point) override
    {
        *point = cursor;
        return true;
    }
    void SetCursorPos(int x, int y) override
    {
        cursor = {x, y};
        // Lets a test tell a cursor that was put back from one that never moved.
        ++cursorMoves;
    }
    bool GetInputRect(HWND, RECT* out) override
    {
        *out = rect;
        return true;
    }
    // Gives running totals, not the motion since the last call, so the camera has to take the
    // difference itself. MoveMouse therefore adds and nothing here resets.
    void PollMouse(std::int32_t totals[3]) override
    {
        totals[0] = mouse[0];
        totals[1] = mouse[1];
        totals[2] = mouse[2];
    }
    void ShowCursor(bool) override {}
    void Press(int key) { down[key] = true; }
    // Leaves Caps Lock, the cursor and the mouse totals as they are.
    void ReleaseAll() { down.clear(); }
    // Changes only the motion totals. The cursor is a separate field, so a test can move the mouse
    // while the cursor stays inside or outside the window.
    void MoveMouse(int dx, int dy, int wheel = 0)
    {
        mouse[0] += dx;
        mouse[1] += dy;
        mouse[2] += wheel;
    }

    std::map<int, bool> down;
    bool capsLock = false;
    // Starts inside the input rectangle; outside it the camera ignores all input.
    POINT cursor = {100, 100};
    RECT rect = {0, 0, 640, 480};
    std::int32_t mouse[3] = {0, 0, 0};
    int cursorMoves = 0;
};

class ControlledCameraTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Stored views left by an earlier run must be gone before the camera is made.
        std::remove(CControlledCamera::kStatesFileName);
        camera.reset(new CControlledCamera);
        // Deleting a camera writes the states file unless this is switched off.
        camera->SetSaveOnExit(false);
        camera->SetInput(&input);
    }
    void TearDown() override { std::remove(CControlledCamera::kStatesFileName); }

    D3DXVECTOR3 Position() const { return camera->GetLocalFramePosition(); }
    void Step() { camera->ProcessInput(); }

    // Declared before the camera, which keeps a pointer to it. Members are destroyed in reverse
    // order, so the camera goes first.
    FakeInput input;
    std::unique_ptr<CControlledCamera> camera;
};

// A file that cannot be opened gives an empty vector, so a size check also covers a missing file.
std::vector<char> ReadBytes(const std::string& name)
{
    std::ifstream file(name, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& name, const std::vector<char>& bytes)
{
    std::ofstream file(name, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Compares each component by itself; the text tells which check of a test failed.
void ExpectVectorNear(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const char* what, float tolerance = 1e-3f)
{
    EXPECT_NEAR(a.x, b.x, tolerance) << what;
    EXPECT_NEAR(a.y, b.y, tolerance) << what;
    EXPECT_NEAR(a.z, b.z, tolerance) << what;
}
} // namespace

TEST_F(ControlledCameraTest, StartsWithItsOwnProjection)
{
    EXPECT_EQ(camera->GetName(), "ControlledCamera");
    // A third of pi, which is 60 degrees.
    EXPECT_FLOAT_EQ(camera->GetFov(), 1.0471976f);
    EXPECT_FLOAT_EQ(camera->GetNearPlane(), 2.0f);
    EXPECT_FLOAT_EQ(camera->GetFarPlane(), 70000.0f);
    EXPECT_FLOAT_EQ(camera->GetMoveSpeed(), 40.0f);
    for (int i = 0; i < CControlledCamera::kStateCount; ++i)
        EXPECT_EQ(camera->GetState(i).stored, 0);
}

TEST_F(ControlledCameraTest, ControlKeysDependOnTheKeySet)
{
    struct Case
    {
        int key;
        // Expected answer with the letter keys off; the next field is the one with them on.
        bool arrows;
        bool letters;
    };
    // Only the letters A, W and R change with the setting. The arrow keys keep working beside
    // them, and keys such as Q and Space are refused either way.
    const Case cases[] = {
        {VK_LBUTTON, true, true}, {VK_CONTROL, true, true},  {VK_CAPITAL, true, true},  {'0', true, true},
        {'9', true, true},        {255, true, true},         {VK_RBUTTON, true, true},  {VK_MBUTTON, true, true},
        {VK_SHIFT, true, true},   {'A', false, true},        {'W', false, true},        {'R', false, true},
        {VK_END, true, true},     {VK_LEFT, true, true},     {VK_DOWN, true, true},     {VK_INSERT, true, true},
        {VK_NEXT, false, false},  {VK_DELETE, false, false}, {VK_ESCAPE, false, false}, {'Q', false, false},
        {VK_SPACE, false, false},
    };
    for (const Case& c : cases)
    {
        camera->SetLetterKeys(false);
        EXPECT_EQ(camera->IsControlKey(c.key), c.arrows) << c.key;
        camera->SetLetterKeys(true);
        EXPECT_EQ(camera->IsControlKey(c.key), c.letters) << c.key;
    }
}

TEST_F(ControlledCameraTest, KeysMoveByTheMovementSpeed)
{
    struct Case
    {
        int key;
        bool caps;
        D3DXVECTOR3 moved;
    };
    // One step moves by the full speed of 40 whatever time has passed. Caps Lock slows it to a
    // fifth: 40 * 0.2 = 8.
    const Case cases[] = {
        {VK_UP, false, {0, 0, 40}},    {VK_DOWN, false, {0, 0, -40}}, {VK_LEFT, false, {-40, 0, 0}},
        {VK_RIGHT, false, {40, 0, 0}}, {VK_END, false, {0, 40, 0}},   {VK_INSERT, false, {0, -40, 0}},
        {VK_UP, true, {0, 0, 8}},
    };
    for (const Case& c : cases)
    {
        // Movement adds to the position, so each case starts again from zero.
        camera->SetLocalPosition(D3DXVECTOR3(0, 0, 0));
        input.ReleaseAll();
        input.capsLock = c.caps;
        input.Press(c.key);
        Step();
        ExpectVectorNear(Position(), c.moved, "key");
    }
    // The world sees the camera's Y-up frame with y and z exchanged.
    camera->SetLocalPosition(D3DXVECTOR3(1, 2, 3));
    ExpectVectorNear(camera->GetPosition(), D3DXVECTOR3(1, 3, 2), "world position");
    // The world matrix is read only after this update; its fourth row holds the translation.
    camera->UpdateViewMatrix();
    ExpectVectorNear(
        D3DXVECTOR3(camera->GetWorldMatrix()._41, camera->GetWorldMatrix()._42, camera->GetWorldMatrix()._43),
        D3DXVECTOR3(1, 3, 2), "world matrix");
}

TEST_F(ControlledCameraTest, TheWheelWinsOverTheForwardKey)
{
    input.Press(VK_UP);
    input.MoveMouse(0, 0, 3);
    Step();
    // Three notches give 40 * 3 * 0.05 = 6. If the key counted as well, the result would be 46.
    ExpectVectorNear(Position(), D3DXVECTOR3(0, 0, 40 * 3 * 0.05f), "wheel");
}

TEST_F(ControlledCameraTest, MouseLookTurnsAndNeverTipsOverThePole)
{
    input.Press(VK_LBUTTON);
    // Mouse look turns by 0.002 radians a count, so 100 counts give a yaw of 0.2.
    input.MoveMouse(100, 0);
    Step();
    D3DXVECTOR3 f;
    const D3DXVECTOR3 z(0, 0, 1);
    // The view direction is the z axis turned by the orientation; the sine and cosine of the yaw
    // are then its x and z.
    D3DXVec3TransformNormal(&f, &z, &camera->GetOrientation());
    ExpectVectorNear(f, D3DXVECTOR3(std::sin(0.2f), 0, std::cos(0.2f)), "yaw");
    EXPECT_EQ(input.cursor.x, 100) << "the cursor is held where the button went down";
    EXPECT_EQ(input.cursorMoves, 1);

    // A pitch that would pass straight up keeps the yaw of the step and drops the pitch.
    input.MoveMouse(50, -2000);
    Step();
    D3DXVec3TransformNormal(&f, &z, &camera->GetOrientation());
    EXPECT_NEAR(f.y, 0.0f, 1e-4f);
    ExpectVectorNear(f, D3DXVECTOR3(std::sin(0.3f), 0, std::cos(0.3f)), "yaw kept");

    // 300 counts are 0.6 radians and stay short of the pole, so this pitch is taken. The check
    // uses the absolute value and leaves the direction open.
    input.MoveMouse(0, -300);
    Step();
    D3DXVec3TransformNormal(&f, &z, &camera->GetOrientation());
    EXPECT_NEAR(std::fabs(std::asin(f.y)), 0.6f, 1e-3f) << "vertical motion pitches";

    input.ReleaseAll();
    // The cursor is elsewhere when the button is found released, so a return to 100 can only come
    // from the camera.
    input.cursor = {300, 300};
    Step();
    EXPECT_EQ(input.cursor.x, 100) << "letting go puts the cursor back";
    ExpectVectorNear(Position(), D3DXVECTOR3(0, 0, 0), "looking does not move");
}

TEST_F(ControlledCameraTest, PanAndOrbitMoveThePosition)
{
    input.Press(VK_RBUTTON);
    input.MoveMouse(10, 0);
    Step();
    ExpectVectorNear(Position(), D3DXVECTOR3(40 * 10 * 0.3f, 0, 0), "pan right");

    camera->SetLocalPosition(D3DXVECTOR3(0, 0, -100));
    // The right button has to go first, or the motion would come with both buttons held.
    input.ReleaseAll();
    input.Press(VK_MBUTTON);
    // The cast cuts 785.4 counts to 785, which is 1.57 radians and 0.0008 short of a quarter turn.
    // At a radius of 100 that leaves z about 0.08 off, well within the tolerance of 0.5.
    input.MoveMouse(static_cast<int>(D3DX_PI / 2 / 0.002f), 0);
    Step();
    // A quarter turn about the world origin, nothing selected.
    const D3DXVECTOR3 orbited = Position();
    EXPECT_NEAR(D3DXVec3Length(&orbited), 100.0f, 0.1f);
    EXPECT_NEAR(Position().z, 0.0f, 0.5f);
}

TEST_F(ControlledCameraTest, MotionOutsideTheWindowIsDropped)
{
    input.Press(VK_RBUTTON);
    input.cursor = {700, 100};
    input.MoveMouse(50, 50);
    Step();
    // Back inside with the button still down. Motion kept from the step outside would show up now
    // as 40 * 50 * 0.3 = 600 units.
    input.cursor = {640, 480};
    Step();
    ExpectVectorNear(Position(), D3DXVECTOR3(0, 0, 0), "edges count as inside, the motion was outside");
    input.Press(VK_UP);
    input.cursor = {-1, 10};
    Step();
    ExpectVectorNear(Position(), D3DXVECTOR3(0, 0, 0), "keys do nothing outside either");
}

TEST_F(ControlledCameraTest, DigitsStoreRestoreAndClearViews)
{
    camera->SetLocalPosition(D3DXVECTOR3(10, 20, 30));
    D3DXMATRIX turned;
    D3DXMatrixRotationY(&turned, 0.7f);
    camera->SetOrientation(turned);
    // Control with a digit stores the view, the digit alone restores it, and Shift with the digit
    // clears it.
    input.Press(VK_CONTROL);
    input.Press('3');
    Step();
    // A reference to the camera's own record, not a copy, so it is read before later steps change
    // that record.
    const CameraState& state = camera->GetState(3);
    EXPECT_EQ(state.stored, 1);
    EXPECT_FLOAT_EQ(state.position[1], 20.0f);
    EXPECT_FLOAT_EQ(state.nearPlane, 2.0f);
    EXPECT_FLOAT_EQ(state.farPlane, 70000.0f);
    EXPECT_FLOAT_EQ(state.orientation[0], turned._11);

    input.ReleaseAll();
    // Position, orientation and near plane all get other values first, so that the restore has
    // something to change. A translation by zero is the identity.
    camera->SetLocalPosition(D3DXVECTOR3(0, 0, 0));
    camera->SetOrientation(Translation(0, 0, 0));
    camera->SetNearPlane(5.0f);
    input.Press('3');
    Step();
    ExpectVectorNear(Position(), D3DXVECTOR3(10, 20, 30), "restored");
    EXPECT_TRUE(MatrixNear(camera->GetOrientation(), turned));
    EXPECT_FLOAT_EQ(camera->GetNearPlane(), 5.0f) << "planes are not taken";

    // The 3 is still held from the step before, so this makes it Shift and 3.
    input.Press(VK_SHIFT);
    Step();
    EXPECT_EQ(camera->GetState(3).stored, 0);
    camera->SetLocalPosition(D3DXVECTOR3(1, 1, 1));
    input.ReleaseAll();
    input.Press('3');
    Step();
    ExpectVectorNear(Position(), D3DXVECTOR3(1, 1, 1), "an empty record loads nothing");
}

TEST_F(ControlledCameraTest, StatesFileHoldsTenRecordsByteForByte)
{
    camera->SetLocalPosition(D3DXVECTOR3(1.5f, -2.5f, 3.25f));
    camera->SetFov(0.75f);
    camera->SaveState(0);
    camera->SetLocalPosition(D3DXVECTOR3(-7, 8, 9));
    camera->SaveState(9);
    ASSERT_TRUE(camera->SaveStates("states.bin"));
    const std::vector<char> bytes = ReadBytes("states.bin");
    // Ten records of 128 bytes each, written whether they hold a view or not.
    ASSERT_EQ(bytes.size(), 1280u);
    // Copies the bytes out, since reading a float through a cast char pointer would break the
    // aliasing rules.
    auto floatAt = [&bytes](size_t offset) {
        float value;
        std::memcpy(&value, bytes.data() + offset, 4);
        return value;
    };
    EXPECT_FLOAT_EQ(floatAt(0), 1.5f);
    EXPECT_FLOAT_EQ(floatAt(8), 3.25f);
    EXPECT_FLOAT_EQ(floatAt(36), 1.0f) << "orientation _11";
    // Byte 108 of a record marks it as stored; far plane, near plane and field of view follow at
    // 112, 116 and 120.
    EXPECT_EQ(bytes[108], 1);
    EXPECT_FLOAT_EQ(floatAt(112), 70000.0f);
    EXPECT_FLOAT_EQ(floatAt(116), 2.0f);
    EXPECT_FLOAT_EQ(floatAt(120), 0.75f);
    EXPECT_EQ(bytes[128 + 108], 0) << "record 1 is empty";
    EXPECT_FLOAT_EQ(floatAt(9 * 128), -7.0f);
    EXPECT_EQ(bytes[9 * 128 + 108], 1);

    CControlledCamera other;
    other.SetSaveOnExit(false);
    ASSERT_TRUE(other.LoadStates("states.bin"));
    ASSERT_TRUE(other.SaveStates("states2.bin"));
    // Loading and saving again must give the same file, which also covers the bytes no check above
    // names.
    EXPECT_EQ(ReadBytes("states2.bin"), bytes);
    std::remove("states.bin");
    std::remove("states2.bin");
}

TEST_F(ControlledCameraTest, ShortAndLongFilesFillOnlyWholeRecords)
{
    std::vector<char> full(1280, 0);
    for (int record = 0; record < 10; ++record)
    {
        // Every record is marked as stored, so the number of marks after loading equals the number
        // of records read.
        full[static_cast<size_t>(record) * 128 + 108] = 1;
        const float x = static_cast<float>(record);
        std::memcpy(&full[static_cast<size_t>(record) * 128], &x, 4);
    }
    struct Case
    {
        size_t size;
        int stored;
    };
    // 300 bytes hold two records and 44 bytes over. 1279 bytes lack just one: the last record's
    // mark at byte 1260 is there, yet the record must not count. Beyond 1280 the rest is ignored.
    for (const Case& c : {Case{0, 0}, Case{300, 2}, Case{1279, 9}, Case{1280, 10}, Case{4000, 10}})
    {
        std::vector<char> bytes = full;
        bytes.resize(c.size, 1);
        WriteBytes("partial.bin", bytes);
        CControlledCamera loaded;
        loaded.SetSaveOnExit(false);
        loaded.LoadStates("partial.bin");
        int stored = 0;
        for (int i = 0; i < CControlledCamera::kStateCount; ++i)
            stored += loaded.GetState(i).stored ? 1 : 0;
        EXPECT_EQ(stored, c.stored) << c.size;
    }
    std::remove("partial.bin");
    CControlledCamera missing;
    missing.SetSaveOnExit(false);
    EXPECT_FALSE(missing.LoadStates("no such file.bin"));
}

TEST_F(ControlledCameraTest, RecordsWithNumbersThatAreNotFiniteAreIgnored)
{
    std::vector<char> bytes(1280, 0);
    const float values[] = {std::nanf(""), INFINITY, 1.0f};
    for (int record = 0; record < 3; ++record)
    {
        char* base = &bytes[static_cast<size_t>(record) * 128];
        base[108] = 1;
        // Records 0 and 1 get NaN and infinity as the second number of the position, record 2 gets
        // NaN as the first number of the orientation.
        std::memcpy(base + (record == 2 ? 36 : 4), &values[record == 2 ? 0 : record], 4);
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        // Gives the first two a sound orientation, so that only the position is at fault. Record 2
        // is left out because the copy would overwrite its NaN.
        if (record != 2)
            std::memcpy(base + 36, identity, sizeof(identity));
    }
    WriteBytes("bad.bin", bytes);
    camera->LoadStates("bad.bin");
    camera->SetLocalPosition(D3DXVECTOR3(5, 5, 5));
    for (int record = 0; record < 3; ++record)
    {
        // A new watch for each record, so the message for one cannot satisfy the check for the
        // next.
        LogWatch log;
        camera->LoadState(record);
        EXPECT_NE(log.Added().find("Error:"), std::string::npos) << record;
        ExpectVectorNear(Position(), D3DXVECTOR3(5, 5, 5), "view kept");
        camera->UpdateViewMatrix();
        for (int i = 0; i < 16; ++i)
            EXPECT_TRUE(std::isfinite(camera->GetViewMatrix().m[i / 4][i % 4]));
    }
    std::remove("bad.bin");

    // A stored field of view of 0 is not taken.
    camera->SaveState(5);
    camera->SetFov(0.9f);
    // Writes into the camera's own record, since SaveState stores the field of view in use. The
    // camera is not const, so the cast is allowed.
    const_cast<CameraState&>(camera->GetState(5)).fov = 0.0f;
    camera->LoadState(5);
    EXPECT_FLOAT_EQ(camera->GetFov(), 0.9f);
}

TEST_F(ControlledCameraTest, AFailedWriteIsLoggedOnly)
{
    LogWatch log;
    // The folder does not exist, so the file cannot be opened. The caller gets false and a log
    // entry.
    EXPECT_FALSE(camera->SaveStates("no such folder\\ControlledCameraStates.bin"));
    EXPECT_NE(log.Added().find("FAILED to"), std::string::npos) << log.Added();
}

TEST_F(ControlledCameraTest, FirstUseStartsFromTheActiveCameraOrFromViewOne)
{
    // The instance is shared by the whole process, so this test needs one that nobody has made yet
    // and must leave none behind.
    ASSERT_EQ(CControlledCamera::GetExistingInstance(), nullptr);
    Camera scene("MainCamera01");
    // Both matrices are set and the projection is updated because the instance takes its position
    // and projection from this camera.
    scene.SetLocalMatrix(Translation(100, 200, 300));
    scene.SetWorldMatrix(Translation(100, 200, 300));
    scene.UpdateProjection();

    CControlledCamera* instance = CControlledCamera::GetInstance(&scene);
    instance->SetInput(&input);
    ExpectVectorNear(instance->GetLocalFramePosition(), D3DXVECTOR3(100, 300, 200), "from the scene camera");
    EXPECT_TRUE(MatrixNear(instance->GetProjectionMatrix(), scene.GetProjectionMatrix()));
    EXPECT_NEAR(instance->GetNearPlane(), scene.GetNearPlane(), 1e-2f);
    EXPECT_NEAR(instance->GetFarPlane(), scene.GetFarPlane(), 1.0f);
    // The speed follows the depth of the scene, half a percent of the far plane per step.
    EXPECT_NEAR(instance->GetMoveSpeed(), scene.GetFarPlane() * 0.005f, 1e-2f);
    instance->SetLocalPosition(D3DXVECTOR3(1, 2, 3));
    Camera other("Other");
    EXPECT_EQ(CControlledCamera::GetInstance(&other), instance);
    ExpectVectorNear(instance->GetLocalFramePosition(), D3DXVECTOR3(1, 2, 3), "later calls leave it");

    // Only record 0 stored: still the scene camera. Deleting writes the file.
    input.Press(VK_CONTROL);
    input.Press('0');
    instance->ProcessInput();
    // Deletes the instance, which writes the states file; the next GetInstance makes a new one
    // that reads it.
    CControlledCamera::SetInstance(nullptr);
    EXPECT_EQ(ReadBytes(CControlledCamera::kStatesFileName).size(), 1280u);
    instance = CControlledCamera::GetInstance(&scene);
    // The new instance knows nothing of the input given to the deleted one.
    instance->SetInput(&input);
    ExpectVectorNear(instance->GetLocalFramePosition(), D3DXVECTOR3(100, 300, 200), "record 0 is not a start");

    // Record 1 stored: it wins whatever camera is active.
    instance->SetLocalPosition(D3DXVECTOR3(-4, 5, -6));
    instance->SetFov(0.5f);
    instance->SaveState(1);
    CControlledCamera::SetInstance(nullptr);
    instance = CControlledCamera::GetInstance(&scene);
    instance->SetInput(&input);
    ExpectVectorNear(instance->GetLocalFramePosition(), D3DXVECTOR3(-4, 5, -6), "from view 1");
    EXPECT_FLOAT_EQ(instance->GetFov(), 0.5f);
    EXPECT_FLOAT_EQ(instance->GetMoveSpeed(), 175.0f);
    // Keeps the deletion below from writing the file again, so that the removal after it finds the
    // last copy.
    instance->SetSaveOnExit(false);
    CControlledCamera::SetInstance(nullptr);

    // Neither: wide planes.
    std::remove(CControlledCamera::kStatesFileName);
    instance = CControlledCamera::GetInstance(nullptr);
    EXPECT_FLOAT_EQ(instance->GetNearPlane(), 100.0f);
    EXPECT_FLOAT_EQ(instance->GetFarPlane(), 260000.0f);
    instance->SetSaveOnExit(false);
    // The fixture's input dies with this test, and an instance left alive would keep a pointer to
    // it.
    CControlledCamera::SetInstance(nullptr);
}

TEST(CameraStates, RecordsWhoseNumbersGiveNoPictureAreRefusedByBothCameras)
{
    // A sound record, then what the states file may hold instead: every number finite, yet no projection or view.
    CameraState good = {};
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::memcpy(good.orientation, identity, sizeof(identity));
    good.position[0] = 10.0f;
    good.position[1] = 20.0f;
    good.position[2] = 30.0f;
    good.axis[2] = 1.0f;
    good.stored = 1;
    good.nearPlane = 2.0f;
    good.farPlane = 5000.0f;
    good.fov = 0.8f;
    struct Case
    {
        const char* what;
        void (*change)(CameraState&);
        // Whether each camera loads the record. A refused record must leave the view as it was.
        bool freeTakes;
        bool orbitingTakes;
    };
    // The free camera keeps its own planes, and its own field of view when the stored one is 0, so
    // such records still load; the orbiting camera refuses them. A bad orientation stops only the
    // free camera, a huge axis only the orbiting one.
    const Case cases[] = {
        {"a sound record", [](CameraState&) {}, true, true},
        {"a field of view of 2.57e-41", [](CameraState& s) { s.fov = 2.57e-41f; }, false, false},
        {"a field of view of 0", [](CameraState& s) { s.fov = 0.0f; }, true, false},
        {"a field of view of a full turn", [](CameraState& s) { s.fov = 6.3f; }, false, false},
        {"near and far planes of 0", [](CameraState& s) { s.nearPlane = s.farPlane = 0.0f; }, true, false},
        {"equal near and far planes", [](CameraState& s) { s.nearPlane = s.farPlane = 100.0f; }, true, false},
        {"a huge orientation", [](CameraState& s) { s.orientation[0] = s.orientation[5] = s.orientation[10] = 1e30f; },
         false, true},
        {"an orientation of zeros",
         [](CameraState& s) { std::fill(std::begin(s.orientation), std::end(s.orientation), 0.0f); }, false, true},
        {"a huge axis", [](CameraState& s) { s.axis[0] = s.axis[1] = 3e38f; }, true, false},
    };
    for (const Case& c : cases)
    {
        CameraState state = good;
        c.change(state);
        std::vector<char> bytes(sizeof(CameraState) * CControlledCamera::kStateCount, 0);
        // Only record 3 is filled; the others are zero and so count as empty.
        std::memcpy(&bytes[3 * sizeof(CameraState)], &state, sizeof(state));
        WriteBytes("cases.bin", bytes);

        FakeInput input;
        CControlledCamera free;
        CRoundControlledCamera orbiting(false);
        // The cast gives both entries one pointer type, without which the list in braces has no
        // type to loop over.
        for (CControlledCamera* camera : {&free, static_cast<CControlledCamera*>(&orbiting)})
        {
            const bool takes = camera == &free ? c.freeTakes : c.orbitingTakes;
            const char* which = camera == &free ? "free" : "orbiting";
            camera->SetSaveOnExit(false);
            camera->SetInput(&input);
            ASSERT_TRUE(camera->LoadStates("cases.bin"));
            // Differs from the stored 10, 20, 30 in every component, so a refused record and a
            // loaded one cannot be confused.
            camera->SetLocalPosition(D3DXVECTOR3(5, 5, 5));
            camera->UpdateViewMatrix();
            // Made after the setup, so it sees only what the key press logs.
            LogWatch log;
            input.down['3'] = true;
            camera->ProcessInput();
            // Both cameras share this input, and the second must not start with the key already
            // held.
            input.down.clear();
            camera->UpdateViewMatrix();
            ExpectVectorNear(camera->GetLocalFramePosition(), takes ? D3DXVECTOR3(10, 20, 30) : D3DXVECTOR3(5, 5, 5),
                             c.what);
            // The error must be missing exactly when the record is taken, so a silent refusal
            // fails as well as a needless message.
            EXPECT_EQ(log.Added().find("Error: stored camera view 3 holds numbers the view cannot use") ==
                          std::string::npos,
                      takes)
                << c.what << " (" << which << "): " << log.Added();
            // Holds for taken and refused records alike: neither matrix may ever get a number that
            // is not finite.
            for (int i = 0; i < 16; ++i)
            {
                EXPECT_TRUE(std::isfinite(camera->GetViewMatrix().m[i / 4][i % 4])) << c.what << " (" << which << ")";
                EXPECT_TRUE(std::isfinite(camera->GetProjectionMatrix().m[i / 4][i % 4]))
                    << c.what << " (" << which << ")";
            }
            camera->SetInput(nullptr);
        }
    }
    std::remove("cases.bin");
}
