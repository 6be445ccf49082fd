// Taking bindings back one by one: each removal finds its own entries, wherever they were moved, whatever else the
// tables hold, and costs the same however large the tables are.
#include "Engine/TuningBindings.h"
#include "Engine/TuningControl.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace
{
double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}
} // namespace

TEST(TuningRemoval, EachRemovalTakesBackExactlyItsOwnBinding)
{
    TuningControl tuning;
    // Bindings of one to five paths, many of them on one shared path, a path given twice.
    std::vector<int> calls;
    std::vector<TuningControl::CallbackId> ids;
    std::vector<int> stored; // entries of each binding
    for (int i = 0; i < 300; ++i)
    {
        const size_t n = calls.size();
        calls.push_back(0);
        const std::string own = "T.P" + std::to_string(i);
        auto count = [&calls, n](auto...) { ++calls[n]; };
        switch (i % 6)
        {
        case 0:
            ids.push_back(tuning.AddCallback1("T.Shared", count));
            stored.push_back(1);
            break;
        case 1:
            ids.push_back(tuning.AddCallback2(own, "T.Shared", count));
            stored.push_back(2);
            break;
        case 2:
            ids.push_back(tuning.AddCallback3(own, own, "T.Shared", count));
            stored.push_back(3);
            break;
        case 3:
            ids.push_back(tuning.AddCallback4("T.Shared", own, "T.Other", own, count));
            stored.push_back(4);
            break;
        case 4:
            ids.push_back(tuning.AddCallback5(own, "T.Shared", own, "T.Other", own, count));
            stored.push_back(5);
            break;
        default:
            ids.push_back(tuning.AddCallback1(own, count));
            stored.push_back(1);
            break;
        }
    }
    // Every third binding goes, in an order of its own.
    for (size_t i = 0; i < ids.size(); i += 3)
        tuning.RemoveCallback(ids[(i * 7) % ids.size()]);
    std::vector<bool> removed(ids.size(), false);
    for (size_t i = 0; i < ids.size(); i += 3)
        removed[(i * 7) % ids.size()] = true;
    tuning.RemoveCallback(ids[(0 * 7) % ids.size()]); // again: nothing left to take
    tuning.RemoveCallback(0);
    std::fill(calls.begin(), calls.end(), 0);
    tuning.NotifyAllCallbacks();
    for (size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ(calls[i], removed[i] ? 0 : stored[i]) << "binding " << i;
}

TEST(TuningRemoval, RedirectedAndPartlyRemovedBindingsAreTakenBackWhole)
{
    TuningControl tuning;
    int moved = 0, stays = 0, pair = 0;
    const TuningControl::CallbackId movedId = tuning.AddCallback1("R.Bump_Rock_A.Gloss", [&](float) { ++moved; });
    tuning.AddCallback1("R.Bump_Rock_B.Gloss", [&](float) { ++stays; });
    const TuningControl::CallbackId pairId = tuning.AddCallback2("Q.A", "Q.B", [&](float, float) { ++pair; });
    // The two bump bindings now share one path.
    tuning.RedirectCallbacks(R"(R\.Bump_(.+?)_.+\.(.+))", R"(Bump.\1.\2)");
    tuning.RemoveCallbacks(R"(Q\.A)");
    moved = stays = pair = 0;
    tuning.NotifyCallbacks("Bump.Rock.Gloss");
    tuning.NotifyCallbacks("Q.B");
    EXPECT_EQ(moved, 1);
    EXPECT_EQ(stays, 1);
    EXPECT_EQ(pair, 1);

    tuning.RemoveCallback(movedId);
    tuning.RemoveCallback(pairId);
    moved = stays = pair = 0;
    tuning.NotifyAllCallbacks();
    EXPECT_EQ(moved, 0);
    EXPECT_EQ(stays, 1);
    EXPECT_EQ(pair, 0);
}

TEST(TuningRemoval, BindingsRemovedInsideANotificationAreGoneForGoodAfterIt)
{
    TuningControl tuning;
    std::vector<TuningControl::CallbackId> ids;
    int calls = 0;
    bool armed = false;
    tuning.AddCallback1("N.A", [&](float) {
        if (!armed)
            return;
        armed = false;
        for (TuningControl::CallbackId id : ids)
            tuning.RemoveCallback(id);
    });
    for (int i = 0; i < 10; ++i)
        ids.push_back(tuning.AddCallback2("N.A", "N.B", [&](float, float) { ++calls; }));
    calls = 0;
    armed = true;
    tuning.NotifyCallbacks("N.A");
    EXPECT_EQ(calls, 0);
    // Marked during the walk and swept after it: a second removal finds nothing, the tables hold none of them.
    for (TuningControl::CallbackId id : ids)
        tuning.RemoveCallback(id);
    tuning.NotifyAllCallbacks();
    EXPECT_EQ(calls, 0);
}

TEST(TuningRemoval, TakingBackBindingsOneByOneDoesNotGrowWithTheTables)
{
    // Five bindings an owner, as a light has them: six thousand owners give thirty thousand bindings and forty-eight
    // thousand table entries.
    const int owners = 6000;
    TuningControl tuning;
    std::vector<TuningControl::CBindings> bindings(owners);
    int calls = 0;
    for (int i = 0; i < owners; ++i)
    {
        // A few dozen owners a branch keep the tree quick to search.
        const std::string base = "Scene.Group" + std::to_string(i / 50) + ".Light" + std::to_string(i) + ".";
        bindings[size_t(i)].Keep(tuning, tuning.AddCallback3(base + "A0", base + "A1", base + "A2",
                                                             [&calls](float, float, float) { ++calls; }));
        bindings[size_t(i)].Keep(tuning, tuning.AddCallback1(base + "Range", [&calls](float) { ++calls; }));
        bindings[size_t(i)].Keep(tuning, tuning.AddCallback1(base + "Smooth", [&calls](float) { ++calls; }));
        bindings[size_t(i)].Keep(tuning, tuning.AddCallback1(base + "Enable", [&calls](float) { ++calls; }));
        bindings[size_t(i)].Keep(tuning, tuning.AddCallback3(base + "Color.r", base + "Color.g", base + "Color.b",
                                                             [&calls](float, float, float) { ++calls; }));
    }
    const auto started = std::chrono::steady_clock::now();
    for (TuningControl::CBindings& owner : bindings)
        owner.RemoveAll();
    const double seconds = Seconds(started);
    calls = 0;
    tuning.NotifyAllCallbacks();
    EXPECT_EQ(calls, 0);
    // A pass over every table for each binding takes minutes here.
    EXPECT_LT(seconds, 5.0);
}
