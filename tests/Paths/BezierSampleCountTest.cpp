// A resampled smooth path has exactly one sample per step, pieces x samples per piece of them, and then its last
// control point, however long it is: no sample lands almost on top of the end, where the spline's last piece would
// run past the end and come back to it.
#include "Engine/CBezierPath.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace
{
// Control points along +x at uneven spacing, the last one at the origin: positions near the end keep the bits that
// show a piece running past it.
std::vector<D3DXVECTOR3> StraightPoints(int count, unsigned seed)
{
    std::vector<float> xs;
    unsigned state = seed;
    float x = 0.0f;
    for (int i = 0; i < count; ++i)
    {
        state = state * 1103515245u + 12345u;
        x += 0.5f + float((state >> 8) & 0xFFFF) / 65535.0f;
        xs.push_back(x);
    }
    std::vector<D3DXVECTOR3> points;
    for (float value : xs)
        points.push_back(D3DXVECTOR3(value - x, 0.0f, 0.0f));
    return points;
}

struct Case
{
    int pieces;
    int samplesPerSegment;
    int paths; // how many different paths of that size
};

std::string Describe(const Case& c, int path)
{
    char text[96];
    std::snprintf(text, sizeof(text), "%d pieces, %d samples per piece, path %d", c.pieces, c.samplesPerSegment, path);
    return text;
}
} // namespace

TEST(BezierSampleCount, LongPathsHaveOneSamplePerStepAndEndWithoutOvershoot)
{
    // 300, 1,500, 3,000 and 120,000 samples.
    const Case cases[] = {
        {100, 3, 10}, {500, 3, 40}, {300, 5, 20}, {1000, 3, 20}, {428, 7, 20}, {40000, 3, 4},
    };
    for (const Case& c : cases)
    {
        for (int p = 0; p < c.paths; ++p)
        {
            SCOPED_TRACE(Describe(c, p));
            const int samplesWanted = c.pieces * c.samplesPerSegment;
            CBezierPath path;
            for (const D3DXVECTOR3& point :
                 StraightPoints(c.pieces + 3, 7919u * unsigned(p + 1) + unsigned(samplesWanted)))
                path.AddPoint(point);
            ASSERT_EQ(path.GetSegments().size(), size_t(c.pieces));
            path.SetSamplesPerSegment(c.samplesPerSegment);

            const std::vector<PathPoint>& samples = path.GetSpline().GetPoints();
            EXPECT_EQ(samples.size(), size_t(samplesWanted) + 1) << "one sample per step, then the end";
            EXPECT_EQ(samples.back().position, path.GetControlPoints().back());

            // The last sample lies about a step before the end, not almost on it.
            const float step = path.GetBezierLength() / float(samplesWanted);
            const float lastGap = samples.back().position.x - samples[samples.size() - 2].position.x;
            EXPECT_GT(lastGap, 0.5f * step);

            // Along the last three steps of the spline the path moves towards the end and stops there.
            const float length = path.GetLength();
            float previous = -1e30f;
            float furthest = -1e30f;
            bool forward = true;
            for (int i = 0; i <= 300; ++i)
            {
                const float distance = length - 3.0f * step * float(300 - i) / 300.0f;
                D3DXVECTOR3 position;
                ASSERT_TRUE(path.GetPositionAtDistance(distance, position)) << distance;
                forward = forward && position.x >= previous - 1e-3f * step;
                previous = position.x;
                if (position.x > furthest)
                    furthest = position.x;
            }
            EXPECT_TRUE(forward) << "the last steps turn back";
            EXPECT_LE(furthest, 1e-3f * step) << "the last piece passes the end, a step of " << step;
        }
    }
}
