/*
 * Checks keyframe animation of scene objects: how authored key times become a tick table, how
 * playing, looping, blending, events, reversing and copying behave, and how a start travels down a
 * hierarchy. Objects are mostly built from in-memory records whose keys move them along x, so a
 * pose can be read as one number. The fixture drives the global frame clock by hand, and an object
 * takes its new pose when its world transform is updated after the clock has moved. Two cases go
 * further: one plays dummies from a shipped package, the other reads the debug lines drawn during
 * a hierarchy update.
 */
#include "Support/ContentStorage.h"
#include "Engine/CDebugInfo.h"
#include "Engine/CDiskStorage.h"
#include "Engine/CMainStorage.h"
#include "Engine/CTimer.h"
#include "Engine/Object.h"
#include "Engine/ScenePackage.h"
#include "Engine/TimeUtils.h"

#include "SceneGraphTestSupport.h"
#include "Support/LogWatch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <vector>

namespace
{
struct Key
{
    // Whole milliseconds, as in the package; the object reports its key times in seconds, so 100
    // here reads back as 0.1.
    int timeMs;
    float x;
};

// An object as a package gives it: keys that move it along x.
std::unique_ptr<Object> AnimatedObject(const std::vector<Key>& keys, int animTimeEnd, const std::string& name = "Dummy")
{
    ScenePack::ObjectProperties properties;
    properties.set_name(name);
    properties.set_animtimestart(0);
    // The end is set apart from the keys, so a caller can place it before the last key: the 200 ms
    // end with a key at 300 ms relies on that.
    properties.set_animtimeend(animTimeEnd);
    for (const Key& key : keys)
    {
        ScenePack::MatrixFrame* frame = properties.add_matrixframe();
        frame->set_time(key.timeMs);
        SetMatrix(frame->mutable_matrix(), Translation(key.x, 0.0f, 0.0f));
    }
    return std::unique_ptr<Object>(new Object(properties));
}

// GoogleTest builds a new fixture for each test, so m_Now starts at 0 again, while the global
// clock outlives the test and has to be set back in SetUp.
class AnimationTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        EnableTestingMode();
        m_pClock = GetGlobalTimer();
        // Starting at 50 instead of 0 exposes a pose taken from the absolute time: 50 s into a 0.3
        // s loop is 0.2 s, where an animation just started should stand at 0.
        m_pClock->SetTime(50.0f);
    }
    // Moves the frame clock on by dt and lets the object take its step, as the hierarchy walk does.
    void Step(Object& object, float dt)
    {
        m_Now += dt;
        // The clock has to move before the update, because the object reads the time while it
        // updates. A dt of 0 still runs the update, which is how a standing clock is tried.
        m_pClock->SetTime(50.0f + m_Now);
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        object.UpdateWorldTransform(identity);
    }
    // _41 holds the x translation in a D3DX matrix. The local matrix is read, so a parent's
    // transform has no part in the result.
    float X(const Object& object) const { return object.GetLocalMatrix()._41; }

    CTimer* m_pClock = nullptr;
    float m_Now = 0.0f;
};

} // namespace

TEST_F(AnimationTest, TickTableAndKeyTimesFollowTheFrameSpacing)
{
    struct Case
    {
        std::vector<Key> keys;
        int end;
        // One entry per tick, holding the index of the last key reached by then. Keys at 0, 100
        // and 300 ms give ticks at 0, 100, 200 and 300 ms, hence 0, 1, 1, 2: at 200 ms key 1 is
        // still the latest.
        std::vector<std::int32_t> table;
        float tickDuration;
        std::vector<float> times;
    };
    // In the first case two ticks of 33.33 ms make 66.67 ms, so the key authored at 66 ms is
    // expected at 0.067 s and not at 0.066 s. The last case has a single key and no tick to divide
    // the end by, so its tick duration is 0.
    const Case cases[] = {
        {{{0, 0}, {33, 1}, {66, 2}}, 66, {0, 1, 2}, 33.333332f, {0.0f, 0.033f, 0.067f}},
        {{{0, 0}, {100, 1}, {300, 2}}, 300, {0, 1, 1, 2}, 100.0f, {0.0f, 0.1f, 0.3f}},
        // 34 ms gaps count as 30 Hz ticks, but a tick lasts the authored end over the ticks.
        {{{0, 0}, {34, 1}, {68, 2}}, 68, {0, 1, 2}, 34.0f, {0.0f, 0.034f, 0.068f}},
        {{{0, 0}}, 0, {0}, 0.0f, {0.0f}},
    };
    for (const Case& c : cases)
    {
        std::unique_ptr<Object> object = AnimatedObject(c.keys, c.end);
        EXPECT_EQ(object->GetAnimationTickTable(), c.table) << c.end;
        EXPECT_FLOAT_EQ(object->GetAnimationTickDuration(), c.tickDuration) << c.end;
        // Fatal on a mismatch, since the loop below uses one index for both lists.
        ASSERT_EQ(object->GetAnimationKeyTimes().size(), c.times.size());
        for (size_t i = 0; i < c.times.size(); ++i)
            EXPECT_FLOAT_EQ(object->GetAnimationKeyTimes()[i], c.times[i]) << c.end << " key " << i;
        // A single key is a pose, not an animation; it takes at least two to play.
        EXPECT_EQ(object->HasAnimation(), c.keys.size() > 1);
    }
}

TEST_F(AnimationTest, KeysThatDoNotIncreaseAreRefusedWithALogLine)
{
    // The watch has to exist before the object does, because the keys are checked, and the line
    // logged, during construction.
    LogWatch log;
    // The third key repeats 100 ms, and an equal time is enough for a refusal. The first two keys
    // are in order but are not kept as an animation either; only the first pose, x = 5, remains.
    std::unique_ptr<Object> object = AnimatedObject({{0, 5}, {100, 1}, {100, 2}}, 100, "Broken");
    EXPECT_NE(log.Added().find("Error: object Broken"), std::string::npos) << log.Added();
    EXPECT_FALSE(object->HasAnimation());
    EXPECT_FLOAT_EQ(X(*object), 5.0f);
    // Starting an object without a usable animation leaves it stopped at its pose.
    object->PlayAnimation(0, 100, 1.0f, -1, false, false, 0.0f);
    EXPECT_FALSE(object->IsAnimationPlaying(false));
}

TEST_F(AnimationTest, PoseInterpolatesBetweenNeighbouringKeys)
{
    std::unique_ptr<Object> object = AnimatedObject({{0, 0}, {100, 10}, {300, 30}}, 300);
    object->PlayAnimation(0, 300, 1.0f, -1, false, false, 0.0f);
    ASSERT_TRUE(object->IsAnimationPlaying(false));
    struct Sample
    {
        float dt;
        float x;
    };
    // The steps add up to 0.05, 0.1, 0.2, 0.25 and 0.35 s. The third lies half way between the
    // keys at 0.1 and 0.3 s, giving (10 + 30) / 2 = 20; the last passes the 0.3 s end and wraps to
    // 0.05 s, giving 5 again.
    const Sample samples[] = {{0.05f, 5.0f}, {0.05f, 10.0f}, {0.1f, 20.0f}, {0.05f, 25.0f}, {0.1f, 5.0f}};
    for (const Sample& sample : samples)
    {
        Step(*object, sample.dt);
        EXPECT_NEAR(X(*object), sample.x, 1e-3f) << "at " << m_Now;
    }
    // The animation time is reported in milliseconds: 0.05 s into the second pass reads as 50.
    EXPECT_NEAR(object->GetAnimationTime(), 50.0f, 0.1f);
}

TEST_F(AnimationTest, LoopCountEndsOnTheLastOrTheFirstPose)
{
    for (bool rewind : {false, true})
    {
        std::unique_ptr<Object> object = AnimatedObject({{0, 0}, {100, 10}, {300, 30}}, 300);
        object->PlayAnimation(0, 300, 1.0f, 2, false, rewind, 0.0f);
        // Two passes last 0.6 s. At 0.5 s the second pass stands at 0.2 s, so x is 20 and the
        // animation still plays.
        Step(*object, 0.5f);
        EXPECT_TRUE(object->IsAnimationPlaying(false));
        EXPECT_NEAR(X(*object), 20.0f, 1e-3f);
        // 0.65 s is past the 0.6 s that two passes take, so playing ends here: on the last pose, x
        // = 30, or with rewind on the first, x = 0.
        Step(*object, 0.15f);
        EXPECT_FALSE(object->IsAnimationPlaying(false)) << rewind;
        EXPECT_FLOAT_EQ(X(*object), rewind ? 0.0f : 30.0f);
        Step(*object, 0.1f);
        EXPECT_FLOAT_EQ(X(*object), rewind ? 0.0f : 30.0f) << "a finished animation stays";
    }
}

TEST_F(AnimationTest, RangesWrapPastTheLastKeyAndTimesPastTheEndShowTheLastKey)
{
    std::unique_ptr<Object> object = AnimatedObject({{0, 0}, {1000, 10}, {2000, 20}, {3000, 30}}, 3000);
    // A start after the end wraps through the authored end: 2000 to 3000 ms, then 0 to 500 ms,
    // makes 1.5 s. Half a second in, the time is 2.5 s and x lies between 20 and 30.
    object->PlayAnimation(2000, 500, 1.0f, -1, false, false, 0.0f);
    EXPECT_FLOAT_EQ(object->GetAnimationState().duration, 1.5f);
    EXPECT_FLOAT_EQ(object->GetAnimationState().start, 2.0f);
    Step(*object, 0.5f);
    EXPECT_NEAR(X(*object), 25.0f, 1e-3f);

    // A range that wraps further back than the keys reach has no length: refused.
    LogWatch log;
    std::unique_ptr<Object> other = AnimatedObject({{0, 0}, {1000, 10}}, 1000);
    // An end past the last key is accepted as long as the start comes before it.
    other->PlayAnimation(500, 2000, 1.0f, -1, false, false, 0.0f);
    EXPECT_TRUE(other->IsAnimationPlaying(false));
    // Stopped first, so that the check after the next start shows the refusal and not the earlier
    // run.
    other->StopAnimation(false, false);
    // Wrapping gives (1000 - 2000) + 500 = -500 ms, a negative length.
    other->PlayAnimation(2000, 500, 1.0f, -1, false, false, 0.0f);
    EXPECT_FALSE(other->IsAnimationPlaying(false));
    EXPECT_NE(log.Added().find("Error:"), std::string::npos);

    // Keys past the authored end are never reached: the last key shows.
    std::unique_ptr<Object> shortEnd = AnimatedObject({{0, 0}, {100, 10}, {300, 30}}, 200);
    shortEnd->PlayAnimation(0, 300, 1.0f, -1, false, false, 0.0f);
    // 0.25 s is past the 0.2 s authored end, so the pose jumps to x = 30, where plain
    // interpolation between the keys would give 25.
    Step(*shortEnd, 0.25f);
    EXPECT_FLOAT_EQ(X(*shortEnd), 30.0f);
}

TEST_F(AnimationTest, BlendedStartsEaseFromTheCurrentPose)
{
    std::unique_ptr<Object> plain = AnimatedObject({{0, 0}, {100, 10}, {300, 30}}, 300);
    // A blend of 4 ms is too short to be worth running: the animation starts at once, without the
    // blending state.
    plain->PlayAnimationBlended(0, 300, 1.0f, 0.004f, -1, false, false, 0.0f);
    EXPECT_FALSE(plain->GetAnimationState().blending);
    EXPECT_TRUE(plain->IsAnimationPlaying(false));

    std::unique_ptr<Object> object = AnimatedObject({{0, 0}, {100, 10}, {300, 30}}, 300);
    // Puts the object far from its keys, so the pose the blend starts from shows in the result.
    object->SetLocalMatrix(Translation(100.0f, 0.0f, 0.0f));
    object->PlayAnimationBlended(0, 300, 1.0f, 0.5f, -1, false, false, 0.0f);
    EXPECT_TRUE(object->GetAnimationState().blending);
    // The blend runs from x = 100 to x = 10, the key at 100 ms, so half of the 0.5 s gives (100 +
    // 10) / 2 = 55.
    Step(*object, 0.25f);
    // Half way from the start pose towards the key after the range's start.
    EXPECT_NEAR(X(*object), 55.0f, 1e-3f);
    // 0.55 s after the start the blend has been over for 0.05 s. The blend time does not count as
    // playing time, so the range stands at 0.05 s and x is 5.
    Step(*object, 0.3f);
    EXPECT_FALSE(object->GetAnimationState().blending);
    EXPECT_NEAR(X(*object), 5.0f, 1e-3f) << "plays from the range's start once the blend is over";
}

TEST_F(AnimationTest, EventsFireOncePerPassAndAtTheStartOnlyOnWrapping)
{
    std::unique_ptr<Object> object = AnimatedObject({{0, 0}, {100, 10}, {300, 30}}, 300);
    std::vector<std::pair<int, float>> fired;
    auto record = [&fired](int value, Object*, float time) { fired.push_back({value, time}); };
    object->AddAnimationEvent(0.0f, record, 1);
    object->AddAnimationEvent(0.15f, record, 2);
    object->AddAnimationEvent(5.0f, record, 3);  // outside the range: never
    object->AddAnimationEvent(0.2f, nullptr, 4); // an empty callback is skipped
    object->PlayAnimation(0, 300, 1.0f, -1, false, false, 0.0f);

    Step(*object, 0.1f);
    EXPECT_TRUE(fired.empty()) << "the start event does not fire when the animation starts";
    // Moves from 0.1 to 0.2 s and so crosses the event at 0.15 s. The callback receives the time
    // the step arrived at, 0.2, not the event's own time.
    Step(*object, 0.1f);
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(fired[0].first, 2);
    EXPECT_NEAR(fired[0].second, 0.2f, 1e-4f);
    Step(*object, 0.05f);
    EXPECT_EQ(fired.size(), 1u);
    Step(*object, 0.1f); // wraps to 0.05
    ASSERT_EQ(fired.size(), 2u);
    EXPECT_EQ(fired[1].first, 1);
    // An event lying right at the end of a step belongs to that step. The zero steps below then
    // stand on the same time and must not fire it a second time.
    Step(*object, 0.1f); // 0.15 exactly
    ASSERT_EQ(fired.size(), 3u);
    EXPECT_EQ(fired[2].first, 2);

    // A standing clock holds the pose and fires nothing.
    const float x = X(*object);
    for (int i = 0; i < 3; ++i)
        Step(*object, 0.0f);
    EXPECT_EQ(fired.size(), 3u);
    EXPECT_FLOAT_EQ(X(*object), x);
}

TEST_F(AnimationTest, ReversingTwiceReversesOnceAndBackRestores)
{
    std::unique_ptr<Object> object = AnimatedObject({{0, 0}, {100, 10}, {300, 30}}, 300);
    // A copy, so the reversals below cannot change what the result is compared with.
    const std::vector<float> before = object->GetAnimationKeyTimes();
    object->SetAnimationReversed(true);
    // The call sets a state and does not toggle: if it reversed the keys again, the original order
    // would be back and the checks below would fail.
    object->SetAnimationReversed(true);
    EXPECT_TRUE(object->IsAnimationReversed());
    const std::vector<float> reversed = object->GetAnimationKeyTimes();
    ASSERT_EQ(reversed.size(), 3u);
    // Each time is taken from the end and the order turned round: 0.3 - 0.3 = 0, 0.3 - 0.1 = 0.2,
    // 0.3 - 0 = 0.3. The matrices turn with them, so the first key now holds x = 30.
    EXPECT_FLOAT_EQ(reversed[0], 0.0f);
    EXPECT_FLOAT_EQ(reversed[1], 0.2f);
    EXPECT_FLOAT_EQ(reversed[2], 0.3f);
    EXPECT_FLOAT_EQ(object->GetFirstAnimationKey().second._41, 30.0f);
    object->SetAnimationReversed(false);
    ASSERT_EQ(object->GetAnimationKeyTimes().size(), before.size());
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_NEAR(object->GetAnimationKeyTimes()[i], before[i], 1e-6f);
    EXPECT_FLOAT_EQ(object->GetFirstAnimationKey().second._41, 0.0f);
}

TEST_F(AnimationTest, CopiesShareKeysUntilMadeUnique)
{
    std::unique_ptr<Object> source = AnimatedObject({{0, 0}, {100, 10}}, 100);
    Object copy(*source, "Copy");
    // The key time is given in milliseconds. The copy still shares its keys here, so the source
    // grows from two keys to three as well.
    copy.AddAnimationKey(200.0f, Translation(20, 0, 0));
    EXPECT_EQ(source->GetAnimationKeyCount(), 3);
    // From here on the copy has keys of its own: the next one brings it to four while the source
    // stays at three.
    copy.MakeAnimationDataUnique();
    copy.AddAnimationKey(300.0f, Translation(30, 0, 0));
    EXPECT_EQ(source->GetAnimationKeyCount(), 3);
    EXPECT_EQ(copy.GetAnimationKeyCount(), 4);
    EXPECT_FLOAT_EQ(copy.GetAnimationKeyTimes().back(), 0.3f);

    copy.ClearAnimation();
    EXPECT_FALSE(copy.HasAnimation());
    copy.AddAnimationKey(0.0f, Translation(1, 0, 0));
    copy.AddAnimationKey(500.0f, Translation(2, 0, 0));
    EXPECT_FLOAT_EQ(copy.GetAnimationKeyTimes()[1], 0.5f) << "times pair with their matrices after a clear";
}

TEST_F(AnimationTest, RecursiveStartsReachChildrenThatFollowTheirParent)
{
    std::unique_ptr<Object> parent = AnimatedObject({{0, 0}, {100, 10}}, 100, "Parent");
    std::unique_ptr<Object> follows = AnimatedObject({{0, 0}, {100, 10}}, 100, "Follows");
    std::unique_ptr<Object> stays = AnimatedObject({{0, 0}, {100, 10}}, 100, "Stays");
    Object plain("Plain");
    std::unique_ptr<Object> grandchild = AnimatedObject({{0, 0}, {100, 10}}, 100, "Grandchild");
    parent->AddChild(follows.get());
    parent->AddChild(stays.get());
    parent->AddChild(&plain);
    plain.AddChild(grandchild.get());
    // Opts this child out of starts that come from its parent, though it has keys like its
    // siblings.
    stays->SetStartAnimationFromParent(false, false);

    // The fifth argument makes the start recursive, and the speed of 2 goes down with it.
    parent->PlayAnimation(0, 100, 2.0f, -1, true, false, 0.0f);
    EXPECT_TRUE(follows->IsAnimationPlaying(false));
    EXPECT_FALSE(stays->IsAnimationPlaying(false));
    EXPECT_FALSE(plain.IsAnimationPlaying(false)) << "an object without keys does not play";
    EXPECT_TRUE(grandchild->IsAnimationPlaying(false)) << "the recursion passes through it";
    // With true the question covers the children too, so the playing grandchild answers for an
    // object without keys.
    EXPECT_TRUE(plain.IsAnimationPlaying(true));
    EXPECT_FLOAT_EQ(follows->GetAnimationSpeed(), 2.0f);

    parent->SetAnimationSpeed(0.5f);
    EXPECT_FLOAT_EQ(grandchild->GetAnimationSpeed(), 0.5f);
    parent->StopAnimation(true, true);
    EXPECT_FALSE(parent->IsAnimationPlaying(true));
}

TEST_F(AnimationTest, ShippedCarDummiesRideTheirKeys)
{
    ContentStorage content;
    ScenePack::Scene raw;
    ASSERT_EQ(ReadScenePackage(*Storage::GetMainStorage(), "Tarnwick.SSS", raw), ScenePackageResult::Complete);
    for (const char* name : {"Dummy_Car01", "Dummy_Car02"})
    {
        // Points into raw, which therefore has to outlive it.
        const ScenePack::ObjectProperties* record = nullptr;
        for (const ScenePack::GeomObject& geom : raw.geomobject())
        {
            if (geom.object().name() == name)
                record = &geom.object();
        }
        ASSERT_NE(record, nullptr) << name;
        // At least three keys are needed for the picks below: with three, count - 2 and count / 3
        // are both 1, and key k + 1 still exists.
        ASSERT_GE(record->matrixframe_size(), 3) << name;
        Object dummy(*record);
        ASSERT_TRUE(dummy.HasAnimation()) << name;
        const std::vector<float>& times = dummy.GetAnimationKeyTimes();
        const unsigned end = dummy.GetAnimationTimeEnd();
        dummy.PlayAnimation(0, end, 1.0f, -1, false, false, 0.0f);
        // m_Now runs on from the first dummy to the second, so the time played is measured from
        // this start.
        const float playedAt = m_Now;

        // On a key the pose is that key; half way to the next, the mean of both.
        const int count = record->matrixframe_size();
        for (int k : {1, count / 3, count / 2, count - 2})
        {
            D3DXMATRIX key;
            D3DXMATRIX next;
            CopyMatrix(key, record->matrixframe(k).matrix());
            CopyMatrix(next, record->matrixframe(k + 1).matrix());
            const float keyTime = times[static_cast<size_t>(k)];
            const float nextTime = times[static_cast<size_t>(k + 1)];
            for (float f : {0.0f, 0.5f})
            {
                const float target = keyTime + (nextTime - keyTime) * f;
                // Step takes a difference, so the target is reduced by the time already played.
                // The furthest target lies half way between the last two keys, short of the last
                // one.
                Step(dummy, target - (m_Now - playedAt));
                const D3DXVECTOR3 expected(key._41 + (next._41 - key._41) * f, key._42 + (next._42 - key._42) * f,
                                           key._43 + (next._43 - key._43) * f);
                const D3DXMATRIX& local = dummy.GetLocalMatrix();
                const float tolerance = 0.05f;
                EXPECT_NEAR(local._41, expected.x, tolerance) << name << " key " << k << " f " << f;
                EXPECT_NEAR(local._42, expected.y, tolerance) << name << " key " << k << " f " << f;
                EXPECT_NEAR(local._43, expected.z, tolerance) << name << " key " << k << " f " << f;
            }
        }
    }
}

TEST_F(AnimationTest, DebugDisplayDrawsTheAnimationPath)
{
    Object root("Root");
    root.SetWorldMatrix(Translation(0, 0, 100));
    std::unique_ptr<Object> object = AnimatedObject({{0, 0}, {100, 10}, {300, 30}}, 300);
    root.AddChild(object.get());
    object->SetShowDebugInfo(true);
    CDebugInfo* debug = CDebugInfo::GetInstance();
    debug->BeginFrame();
    // The line list is shared, so the new lines are counted from its present size.
    const size_t before = debug->GetLines().GetVertices().size();
    // Nothing has been started: the path is drawn from the keys during the hierarchy update,
    // whether or not the object plays.
    root.UpdateHierarchy();
    const auto& vertices = debug->GetLines().GetVertices();
    // Three axes, then one line to each of the three keys, placed under the parent.
    ASSERT_EQ(vertices.size() - before, 2u * (3 + 3));
    const float expectedX[] = {0, 10, 30};
    for (size_t k = 0; k < 3; ++k)
    {
        // A line takes two vertices, so the one to key k starts at 2 * (3 + k) after the three
        // axes, and the + 1 picks its far end. For k = 2 that is vertex 11, the last of the 12.
        const DebugVertex& end = vertices[before + 2 * (3 + k) + 1];
        EXPECT_FLOAT_EQ(end.x, expectedX[k]);
        EXPECT_FLOAT_EQ(end.z, 100.0f);
    }
}
