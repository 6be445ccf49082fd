/*
 * Checks the camera tour from its parts upward: how the next viewpoint is picked, how a move is
 * eased, and how the sequencer joins both into rests and travels. Viewpoints owns the objects a
 * test registers, and Arrivals steps a sequencer and turns its changing state into a list of
 * places reached. Tests that depend on random choices seed rand() first, so a failure can be
 * repeated. The last test takes its viewpoints from a scene package instead and watches half an
 * hour of tour, step by step, for jumps, misplaced rests and forbidden moves.
 */
#include "Support/ContentStorage.h"
#include "Engine/CCameraSequencer.h"
#include "Engine/CDiskStorage.h"
#include "Engine/CMainStorage.h"
#include "Engine/Camera.h"
#include "Engine/CameraInterpolator.h"
#include "Engine/CameraPicker.h"
#include "Engine/ScenePackage.h"
#include "Engine/TimeUtils.h"
#include "Engine/TuningControl.h"

#include "SceneGraphTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace
{
// Viewpoints made in a test: an eye object and a look-at object each.
class Viewpoints
{
  public:
    // The objects have no parent and no hierarchy update runs here, so the world matrix is copied
    // from the local one by hand. The sequencer gets plain pointers; they stay valid when the
    // vector grows, because only the owning pointers move.
    Object* Add(const std::string& name, const D3DXVECTOR3& eye, const D3DXVECTOR3& target)
    {
        m_Objects.emplace_back(new Object(name));
        Object* camera = m_Objects.back().get();
        camera->SetLocalMatrix(Translation(eye.x, eye.y, eye.z));
        camera->SetWorldMatrix(camera->GetLocalMatrix());
        m_Objects.emplace_back(new Object(name + "_target"));
        Object* look = m_Objects.back().get();
        look->SetLocalMatrix(Translation(target.x, target.y, target.z));
        look->SetWorldMatrix(look->GetLocalMatrix());
        m_Sequencer.AddCamera(camera, look);
        return camera;
    }
    CCameraSequencer& Sequencer() { return m_Sequencer; }

  private:
    // Declared before the sequencer and so destroyed after it, which keeps the registered pointers
    // valid for as long as the sequencer exists.
    std::vector<std::unique_ptr<Object>> m_Objects;
    CCameraSequencer m_Sequencer;
};

// Runs the tour and notes every viewpoint it arrives at, in order.
std::vector<Object*> Arrivals(CCameraSequencer& sequencer, int transitions, float dt = 0.05f)
{
    std::vector<Object*> arrivals;
    // Null at first, so the starting viewpoint counts as an arrival: asking for 8 gives the start
    // and seven moves.
    Object* last = nullptr;
    // The step limit ends the loop if the tour stops changing; at 0.05 s a step it allows 5000 s.
    // The list may then be shorter than asked for, so callers check what they got.
    for (int step = 0; step < 100000 && static_cast<int>(arrivals.size()) < transitions; ++step)
    {
        sequencer.Update(dt);
        Object* current = sequencer.GetCurrentViewpoint().first;
        // Steps that rest or travel leave the current viewpoint as it was and add nothing.
        if (current != last)
            arrivals.push_back(current);
        last = current;
    }
    return arrivals;
}

// The format must take exactly two ints, group first: "Camera%02i_%02i" with 3 and 2 gives
// "Camera03_02". Names beyond 63 characters would be cut by snprintf.
std::string Name(const char* format, int group, int number)
{
    char name[64];
    std::snprintf(name, sizeof(name), format, group, number);
    return name;
}
} // namespace

TEST(CameraPicker, TwoViewpointsAlternate)
{
    std::srand(3);
    Object a("A");
    Object b("B");
    CameraPicker picker;
    EXPECT_EQ(picker.Pick().first, nullptr) << "nothing registered: the null pair";
    picker.Add({&a, &a});
    picker.Add({&b, &b});
    Object* previous = picker.Pick().first;
    for (int i = 0; i < 20; ++i)
    {
        Object* next = picker.Pick().first;
        EXPECT_NE(next, previous);
        previous = next;
    }
    // One pick before the loop and 20 in it make 21; the pick from the empty picker counts for
    // nobody. Strict alternation splits them 11 to 10, hence a difference of at most 1.
    EXPECT_EQ(picker.GetUseCount(0) + picker.GetUseCount(1), 21);
    EXPECT_LE(std::abs(picker.GetUseCount(0) - picker.GetUseCount(1)), 1);

    CameraPicker single;
    single.Add({&a, &a});
    EXPECT_EQ(single.Pick().first, &a);
    EXPECT_EQ(single.Pick().first, &a) << "a single viewpoint is picked again";
}

TEST(CameraInterpolator, EasesAlongAHalfCosine)
{
    CameraInterpolator interpolator;
    interpolator.SetDuration(4.0f);
    interpolator.SetBase(D3DXVECTOR3(0, 0, 0));
    // Snap ends at the base without any travel, which is the resting state a new destination
    // starts from.
    interpolator.Snap();
    EXPECT_TRUE(interpolator.IsAtEnd());
    interpolator.SetDestination(D3DXVECTOR3(100, 0, -100));
    interpolator.Start();
    EXPECT_FALSE(interpolator.IsAtEnd());
    // The eased share is (1 - cos(pi * t / T)) / 2. One second of four gives (1 - 0.70711) / 2 =
    // 0.14645, so 14.645 of the 100 units; at two seconds it is exactly half.
    interpolator.Advance(1.0f);
    EXPECT_NEAR(interpolator.GetCurrent().x, 14.644661f, 1e-3f);
    EXPECT_NEAR(interpolator.GetCurrent().z, -14.644661f, 1e-3f);
    interpolator.Advance(1.0f);
    EXPECT_FLOAT_EQ(interpolator.GetCurrent().x, 50.0f);
    // Seven seconds in total overrun the four of the move. The result must stop on the destination
    // itself, so it is compared exactly.
    interpolator.Advance(5.0f);
    EXPECT_EQ(interpolator.GetCurrent(), D3DXVECTOR3(100, 0, -100));
    EXPECT_TRUE(interpolator.IsAtEnd());
    interpolator.Start();
    EXPECT_TRUE(interpolator.IsAtEnd()) << "the same destination starts nothing";
}

TEST(CameraSequencer, SettingsComeFromTheCameraTuningValuesWithTheirFloors)
{
    struct Case
    {
        // The first three fields are written into the tuning values; the last three are what the
        // sequencer must make of them.
        float interpolation;
        float waitMin;
        float waitMax;
        float travel;
        float expectedMin;
        float expectedMax;
    };
    // Travel never drops below 1 s and the shortest wait never below 0.1 s, while values above the
    // floors pass unchanged. NaN also ends at the floor, which a careless comparison would let
    // through, since every ordering test against NaN is false.
    const Case cases[] = {
        {0.5f, 0.0f, 0.0f, 1.0f, 0.1f, 0.2f},
        {20.0f, 3.0f, 4.0f, 20.0f, 3.0f, 4.0f},
        {std::nanf(""), std::nanf(""), 1.0f, 1.0f, 0.1f, 1.0f},
    };
    for (const Case& c : cases)
    {
        // GetFloat returns a pointer to the stored value, so the writes below replace the
        // defaults. They have to come before Init, which reads them.
        TuningControl tuning;
        *tuning.GetFloat("Camera.InterpolationTime", 15.0f) = c.interpolation;
        *tuning.GetFloat("Camera.WaitInPositionMin", 5.0f) = c.waitMin;
        *tuning.GetFloat("Camera.WaitInPositionMax", 10.0f) = c.waitMax;
        CCameraSequencer sequencer;
        sequencer.Init(&tuning);
        EXPECT_FLOAT_EQ(sequencer.GetTravelTime(), c.travel);
        EXPECT_FLOAT_EQ(sequencer.GetWaitMin(), c.expectedMin);
        EXPECT_FLOAT_EQ(sequencer.GetWaitMax(), c.expectedMax);
    }
    TuningControl defaults;
    CCameraSequencer sequencer;
    sequencer.Init(&defaults);
    EXPECT_FLOAT_EQ(sequencer.GetTravelTime(), 15.0f);
    // Nothing in this test has asked for these names in this tuning object, so Init itself must
    // have registered them.
    EXPECT_TRUE(defaults.Exists("Camera.WaitInPositionMax"));
    EXPECT_TRUE(defaults.Exists("Camera.Test.Enable"));
}

// Five seconds of updates with an empty list must run through and leave the null pair as the
// current viewpoint.
TEST(CameraSequencer, WithoutViewpointsUpdateDoesNothing)
{
    CCameraSequencer sequencer;
    Camera camera("MainCamera01");
    camera.SetLocalPosition(D3DXVECTOR3(1, 2, 3));
    for (int i = 0; i < 10; ++i)
        sequencer.Update(0.5f);
    EXPECT_EQ(camera.GetLocalPosition(), D3DXVECTOR3(1, 2, 3));
    EXPECT_EQ(sequencer.GetCurrentViewpoint().first, nullptr);
}

TEST(CameraSequencer, TourAlternatesBetweenTwoViewpoints)
{
    std::srand(11);
    Viewpoints viewpoints;
    Object* a = viewpoints.Add("Camera01_01", {0, 0, 0}, {0, 10, 0});
    Object* b = viewpoints.Add("Camera01_02", {100, 0, 0}, {100, 10, 0});
    const std::vector<Object*> arrivals = Arrivals(viewpoints.Sequencer(), 8);
    // Stops here if the step limit cut the list short; the loop below would otherwise pass on too
    // few moves.
    ASSERT_EQ(arrivals.size(), 8u);
    for (size_t i = 1; i < arrivals.size(); ++i)
    {
        EXPECT_NE(arrivals[i], arrivals[i - 1]);
        EXPECT_TRUE(arrivals[i] == a || arrivals[i] == b);
    }
}

TEST(CameraSequencer, ForbiddenPairsAreNeverTravelledInEitherDirection)
{
    // The second name has 12 characters and must be treated like the first, because a camera name
    // is cut to "Camera03_02" before it is compared.
    for (const char* third : {"Camera03_02", "Camera03_02b"})
    {
        // Several seeds give several random tours, as a single one might miss the forbidden move
        // by luck.
        for (unsigned seed : {1u, 2u, 3u, 4u, 5u})
        {
            std::srand(seed);
            Viewpoints viewpoints;
            Object* forbiddenA = viewpoints.Add(third, {0, 0, 0}, {0, 10, 0});
            Object* forbiddenB = viewpoints.Add("Camera02_02", {100, 0, 0}, {100, 10, 0});
            // This viewpoint may be reached from both others. With the direct way between them
            // closed, the tour has to pass through here each time it changes sides.
            viewpoints.Add("Camera01_01", {0, 100, 0}, {0, 110, 0});
            viewpoints.Sequencer().AddExcludedPair("Camera03_02", "Camera02_02");
            // Asked in the opposite order to the one the pair was added in.
            EXPECT_TRUE(viewpoints.Sequencer().IsForbidden(forbiddenB, forbiddenA)) << third;
            const std::vector<Object*> arrivals = Arrivals(viewpoints.Sequencer(), 30);
            std::set<Object*> seen(arrivals.begin(), arrivals.end());
            // Guards the loop below: a tour that never reached one of the forbidden two would pass
            // it without proving anything.
            EXPECT_EQ(seen.size(), 3u);
            for (size_t i = 1; i < arrivals.size(); ++i)
            {
                const bool forbidden = (arrivals[i] == forbiddenA && arrivals[i - 1] == forbiddenB) ||
                                       (arrivals[i] == forbiddenB && arrivals[i - 1] == forbiddenA);
                EXPECT_FALSE(forbidden) << third << " seed " << seed << " step " << i;
            }
        }
    }
}

TEST(CameraSequencer, OnlyTheCameraNamesAreCutToElevenCharacters)
{
    struct Case
    {
        const char* camera;
        // The stored names go to AddExcludedPair as they stand. One of 12 characters can therefore
        // never equal a camera name, which has 11 at most after the cut.
        const char* storedA;
        const char* storedB;
        bool forbidden;
    };
    const Case cases[] = {
        {"Camera03_02b", "Camera03_02", "Camera02_02", true},
        {"Camera03_02", "Camera03_02b", "Camera02_02", false}, // a stored name is compared as it is
        {"Camera03_02b", "Camera03_02b", "Camera02_02", false},
        {"Cam1", "Cam1", "Camera02_02", true}, // shorter than 11 characters, still the same name
        {"Cam1", "Cam12", "Camera02_02", false},
        {"Cam12", "Cam1", "Camera02_02", false},
        {"Camera03_02", "Camera02_02", "Camera03_02", true}, // either order of the pair
    };
    for (const Case& c : cases)
    {
        // A new sequencer for each case, so that excluded pairs do not pile up from one case to
        // the next.
        Viewpoints viewpoints;
        Object* candidate = viewpoints.Add(c.camera, {0, 0, 0}, {0, 10, 0});
        Object* current = viewpoints.Add("Camera02_02", {100, 0, 0}, {100, 10, 0});
        viewpoints.Sequencer().AddExcludedPair(c.storedA, c.storedB);
        EXPECT_EQ(viewpoints.Sequencer().IsForbidden(candidate, current), c.forbidden)
            << c.camera << " against " << c.storedA << ", " << c.storedB;
        EXPECT_EQ(viewpoints.Sequencer().IsForbidden(current, candidate), c.forbidden) << c.camera << " as current";
    }
}

TEST(CameraSequencer, RestsLeaveTheCameraAloneAndTravelsTakeTheTravelTime)
{
    std::srand(5);
    // These values lie below the floors, so Init raises them to a travel of 1 s and waits between
    // 0.1 and 0.2 s. The figures below rely on that.
    TuningControl tuning;
    *tuning.GetFloat("Camera.InterpolationTime", 15.0f) = 0.5f;
    *tuning.GetFloat("Camera.WaitInPositionMin", 5.0f) = 0.0f;
    *tuning.GetFloat("Camera.WaitInPositionMax", 10.0f) = 0.0f;
    Viewpoints viewpoints;
    viewpoints.Add("Camera01_01", {0, 0, 0}, {0, 10, 0});
    viewpoints.Add("Camera01_02", {100, 0, 0}, {100, 10, 0});
    CCameraSequencer& sequencer = viewpoints.Sequencer();
    sequencer.Init(&tuning);
    Camera camera("MainCamera01");
    sequencer.SetCamera(&camera);

    // The first update chooses a viewpoint, puts the camera there at once and starts a rest.
    sequencer.Update(0.01f);
    const D3DXVECTOR3 start = sequencer.GetCurrentViewpoint().first->GetPosition();
    EXPECT_EQ(camera.GetLocalPosition(), start);
    EXPECT_EQ(camera.GetTargetPosition(), sequencer.GetCurrentViewpoint().second->GetPosition());
    EXPECT_GE(sequencer.GetWait(), 0.1f);
    EXPECT_LE(sequencer.GetWait(), 0.2f);

    // Resting: nothing moves, not even a camera moved by someone else.
    camera.SetLocalPosition(D3DXVECTOR3(7, 7, 7));
    // 0.05 s is shorter than the smallest wait of 0.1 s, so the rest is still running after this
    // step.
    sequencer.Update(0.05f);
    EXPECT_EQ(camera.GetLocalPosition(), D3DXVECTOR3(7, 7, 7));

    while (sequencer.GetWait() > 0.0f)
        sequencer.Update(0.05f);
    // Read before travelling, because on arrival this viewpoint becomes the current one and
    // another takes its place as next. The start was also kept as a copy for this reason.
    const D3DXVECTOR3 end = sequencer.GetNextViewpoint().first->GetPosition();
    // One second of travel in quarter steps: 14.6 %, half, 85.4 %, there.
    const float expected[] = {0.14644661f, 0.5f, 0.85355339f, 1.0f};
    for (float fraction : expected)
    {
        // The fractions fit only if the travel begins at zero, without the time by which the last
        // resting step overran the wait.
        sequencer.Update(0.25f);
        const D3DXVECTOR3 p = camera.GetLocalPosition();
        // The viewpoints differ in x alone, so x tells the whole move: from 0 to 100 the first
        // step gives 14.64, and from 100 to 0 it gives 85.36.
        const D3DXVECTOR3 want = start + (end - start) * fraction;
        EXPECT_NEAR(p.x, want.x, 1e-3f) << fraction;
    }
    EXPECT_EQ(sequencer.GetCurrentViewpoint().first->GetPosition(), end) << "arrived, the next move is chosen";
}

TEST(CameraSequencer, ShippedViewpointsTourWithoutJumpsOrForbiddenMoves)
{
    ContentStorage content;
    ScenePack::Scene raw;
    ASSERT_EQ(ReadScenePackage(*Storage::GetMainStorage(), "Tarnwick.SSS", raw), ScenePackageResult::Complete);

    // The package's hierarchy, enough to place every viewpoint in the world.
    Object root("SceneRoot");
    // Keyed by name, so a later record with the same name replaces the earlier object. The map
    // owns the objects; the hierarchy is linked with plain pointers.
    std::map<std::string, std::unique_ptr<Object>> objects;
    for (const ScenePack::GeomObject& record : raw.geomobject())
        objects[record.object().name()].reset(new Object(record.object()));
    for (const ScenePack::Camera& record : raw.camera())
        objects[record.object().name()].reset(new Camera(record));
    for (auto& [name, object] : objects)
    {
        // An object whose parent is not in the map hangs from the root, so the update below still
        // reaches it.
        auto parent = objects.find(object->GetParentName());
        (parent != objects.end() ? parent->second.get() : &root)->AddChild(object.get());
    }
    // Has to follow the linking of all objects: world positions depend on the parents, and the
    // checks below read world positions.
    root.UpdateHierarchy();

    CCameraSequencer sequencer;
    std::vector<Object*> registered;
    // Groups and numbers both count from 1 without gaps. A group ends at its first missing camera
    // or target, and the search ends at the first group without a number 1, so anything behind a
    // gap is not registered.
    for (int group = 1;; ++group)
    {
        int number = 1;
        for (;; ++number)
        {
            auto camera = objects.find(Name("Camera%02i_%02i", group, number));
            auto target = objects.find(Name("Camera_dummy%02i_%02i", group, number));
            if (camera == objects.end() || target == objects.end())
                break;
            sequencer.AddCamera(camera->second.get(), target->second.get());
            registered.push_back(camera->second.get());
        }
        if (number == 1)
            break;
    }
    ASSERT_GE(registered.size(), 3u) << "the package's viewpoints";
    const char* forbidden[][2] = {{"Camera02_03", "Camera03_03"},
                                  {"Camera02_02", "Camera03_03"},
                                  {"Camera02_02", "Camera03_01"},
                                  {"Camera02_02", "Camera03_02"},
                                  {"Camera02_03", "Camera04_02"}};
    for (const auto& pair : forbidden)
        sequencer.AddExcludedPair(pair[0], pair[1]);
    Camera driven("MainCamera01");
    sequencer.SetCamera(&driven);

    std::srand(2024);
    const float dt = 1.0f / 30.0f;
    std::set<Object*> visited;
    Object* lastCurrent = nullptr;
    D3DXVECTOR3 previous(0, 0, 0);
    float previousLimit = 0.0f;
    int transitions = 0;
    // 30 steps a second for 60 * 30 seconds: 54000 steps, or half an hour of tour.
    for (int step = 0; step < 30 * 60 * 30; ++step)
    {
        sequencer.Update(dt);
        const CameraViewpoint current = sequencer.GetCurrentViewpoint();
        const CameraViewpoint next = sequencer.GetNextViewpoint();
        ASSERT_NE(current.first, nullptr);
        visited.insert(current.first);
        if (current.first != lastCurrent)
        {
            ++transitions;
            // The next viewpoint is chosen on arrival, so each choice can be checked as soon as
            // the current one changes.
            EXPECT_FALSE(sequencer.IsForbidden(next.first, current.first))
                << current.first->GetName() << " -> " << next.first->GetName();
            lastCurrent = current.first;
        }
        const D3DXVECTOR3 position = driven.GetLocalPosition();
        if (sequencer.GetWait() > 0.0f)
        {
            const D3DXVECTOR3 gap = position - current.first->GetPosition();
            ASSERT_LT(D3DXVec3Length(&gap), 1e-2f) << "rests only at a viewpoint, step " << step;
        }
        // The first step places the camera at its starting viewpoint, which is a jump by design
        // and has no earlier position to compare with.
        if (step > 0)
        {
            // The eased move is fastest at its middle: pi/2 times the mean speed.
            const D3DXVECTOR3 leg = next.first->GetPosition() - current.first->GetPosition();
            const D3DXVECTOR3 move = position - previous;
            // For a leg of 100 units and a travel time of 15 s this is 1.5708 * 100 / 15 / 30 *
            // 1.01 + 0.01, about 0.363 units a step. The one percent and the 0.01 leave room for
            // rounding.
            const float limit = 1.5708f * D3DXVec3Length(&leg) / sequencer.GetTravelTime() * dt * 1.01f + 1e-2f;
            // The step that arrives still moves along the leg before.
            ASSERT_LE(D3DXVec3Length(&move), std::max(limit, previousLimit)) << "step " << step;
            // Matters when a short leg follows a long one: after 100 units, a leg of 10 alone
            // would allow only 0.045 for the arriving step.
            previousLimit = limit;
        }
        previous = position;
    }
    EXPECT_EQ(visited.size(), registered.size()) << transitions << " transitions";
}
