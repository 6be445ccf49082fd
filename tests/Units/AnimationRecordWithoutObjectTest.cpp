// A record added without an object is refused by every start and stop with a line that says so, not as a name
// the controller does not know.
#include "Engine/AnimationController.h"
#include "Engine/Object.h"

#include "Support/LogWatch.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

TEST(AnimationRecordWithoutObject, StartsAndStopsSayTheRecordHasNoObject)
{
    AnimationController controller;
    controller.AddMatrixAnimation("Loose", nullptr, 0, 30);
    Object anchor("Anchor");
    controller.AddMatrixAnimation("Held", &anchor, 0, 30);
    ASSERT_TRUE(controller.Start(0.0f, "Held", 1, false, false));
    AnimationRecord* held = controller.GetCurrent();

    struct Case
    {
        const char* what;
        std::function<bool()> call;
        const char* line;
    };
    const Case cases[] = {
        {"Start", [&] { return controller.Start(0.0f, "Loose", 1, false, false); },
         "Error at function AnimationController::Start animation \"Loose\" has no object.\n"},
        {"StartBlended", [&] { return controller.StartBlended(0.5f, "Loose", 1, 0.0f, false, false); },
         "Error at function AnimationController::StartBlended animation \"Loose\" has no object.\n"},
        {"Stop",
         [&] {
             controller.Stop("Loose", false);
             return false;
         },
         "Error at function AnimationController::Stop animation \"Loose\" has no object.\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        LogWatch log;
        EXPECT_FALSE(c.call());
        EXPECT_EQ(log.Added().find("no animation with given name"), std::string::npos) << log.Added();
        EXPECT_EQ(Occurrences(log.Added(), c.line), 1u) << log.Added();
        EXPECT_EQ(controller.GetCurrent(), held) << "the current animation stays";
    }

    // A name that is not there keeps its own line.
    LogWatch log;
    EXPECT_FALSE(controller.Start(0.0f, "Absent", 1, false, false));
    EXPECT_NE(log.Added().find("Error at function AnimationController::Start no animation with given name "
                               "\"Absent\".\n"),
              std::string::npos);
}
