// Resampling a smooth path: every sample is the point of the newest piece that covers its distance, as the direct
// query gives it, also where pieces are short or a newer piece ends before an older one; and a long path builds in
// time that grows with its length only.
#include "Engine/CBezierPath.h"

#include <gtest/gtest.h>

#include "Support/CostGrowth.h"

#include <cmath>
#include <cstdio>
#include <vector>

namespace
{
// A wandering 3D path with repeated points (pieces of no length), tiny steps and long jumps, so that a short piece
// can follow a long one and end well before it.
std::vector<D3DXVECTOR3> WanderingPoints(int count)
{
    std::vector<D3DXVECTOR3> points;
    D3DXVECTOR3 at(0, 0, 0);
    unsigned state = 12345;
    auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return float((state >> 8) & 0xFFFF) / 65535.0f;
    };
    for (int i = 0; i < count; ++i)
    {
        const int kind = i % 7;
        float reach = 1.0f;
        if (kind == 2 || kind == 3)
            reach = 0.0f; // the same point again
        else if (kind == 4)
            reach = 0.01f;
        else if (kind == 6)
            reach = 40.0f;
        at += D3DXVECTOR3(next() - 0.5f, next() - 0.5f, next() - 0.3f) * reach;
        points.push_back(at);
    }
    return points;
}

float Gap(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    const D3DXVECTOR3 d = a - b;
    return D3DXVec3Length(&d);
}
} // namespace

TEST(BezierSampling, EverySampleIsTheDirectQueryAtItsDistance)
{
    struct Case
    {
        int points;
        int samplesPerSegment;
    };
    const Case cases[] = {{4, 3}, {5, 1}, {9, 3}, {3000, 3}, {1500, 7}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.points);
        CBezierPath path;
        for (const D3DXVECTOR3& point : WanderingPoints(c.points))
            path.AddPoint(point);
        path.SetSamplesPerSegment(c.samplesPerSegment);
        ASSERT_TRUE(path.IsBuilt());

        // The pieces that make the case: some of no length, some ending before the piece before them.
        size_t endsEarlier = 0;
        const auto& segments = path.GetSegments();
        for (size_t i = 1; i < segments.size(); ++i)
            endsEarlier += segments[i].end < segments[i - 1].end ? 1 : 0;
        if (c.points >= 1000)
        {
            EXPECT_GT(endsEarlier, 10u);
        }

        const std::vector<PathPoint>& samples = path.GetSpline().GetPoints();
        const float length = path.GetBezierLength();
        const float step = length / float(segments.size() * size_t(c.samplesPerSegment));
        const size_t steps = segments.size() * size_t(c.samplesPerSegment);
        size_t compared = 0;
        for (size_t i = 0; i < steps; ++i)
        {
            const float distance = float(i) * step;
            D3DXVECTOR3 expected;
            ASSERT_TRUE(path.GetBezierPositionAtDistance(distance, expected)) << i;
            ASSERT_LT(i, samples.size());
            // Both are the same sum in float; x87 may keep more bits in one of them.
            EXPECT_LT(Gap(samples[i].position, expected),
                      1e-3f * (1.0f + std::fabs(expected.x) + std::fabs(expected.y) + std::fabs(expected.z)))
                << "sample " << i << " at " << distance;
            ++compared;
        }
        // One sample per step, then the last control point.
        EXPECT_EQ(samples.size(), compared + 1);
        EXPECT_EQ(samples.back().position, path.GetControlPoints().back());
    }
}

TEST(BezierSampling, ALongPathBuildsInTimeOfItsLength)
{
    // The largest path a rounded rectangle makes; searching the pieces for each sample took seconds here.
    const std::vector<D3DXVECTOR3> points = WanderingPoints(40005);
    CBezierPath path;
    for (const D3DXVECTOR3& point : points)
        path.AddPoint(point);
    path.Build();
    // About three samples per piece, then the last control point.
    EXPECT_NEAR(double(path.GetSpline().GetPoints().size()), double(3 * (points.size() - 3) + 1), 2.0);
    D3DXVECTOR3 position;
    EXPECT_TRUE(path.GetPositionAtDistance(path.GetLength() * 0.5f, position));

    // Four times the points take less than eight times as long to build (a search per sample: sixteen). Forty builds
    // a run, so that the smaller path takes several ticks of the thread's time.
    const TimedRun build = [&points](int size) {
        CBezierPath sized;
        for (int i = 0; i < size; ++i)
            sized.AddPoint(points[size_t(i)]);
        const double start = ThreadSeconds();
        for (int i = 0; i < 40; ++i)
            sized.Build();
        return ThreadSeconds() - start;
    };
    EXPECT_TRUE(GrowsLessThanItsSizeToThe1_5("building a path", build, 10000, 4));
}
