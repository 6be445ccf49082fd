/*
 * Checks how singleton<T> creates, replaces, hands over and deletes its one instance. The two test
 * types count their live objects in static members, so a leaked object leaves the count above zero
 * and a double delete takes it below. The instance would outlive a test, so the fixture deletes it
 * after each one and the next starts with none.
 */
#include "Engine/singleton.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
struct Tracked
{
    static inline int alive = 0;
    static inline bool sawNullPointerWhileDying = false;

    explicit Tracked(std::string tag = "default") : name(std::move(tag)) { ++alive; }
    ~Tracked()
    {
        --alive;
        // Asked from inside the destructor, so it is true only if the singleton let go of its
        // pointer before the delete. Each destruction overwrites the flag.
        sawNullPointerWhileDying = singleton<Tracked>::PeekInstance() == nullptr;
    }

    std::string name;
};

// Its constructor reaches for the singleton itself, as an object's set-up may through some accessor.
struct Reentrant
{
    static inline int alive = 0;
    static inline bool inside = false;

    Reentrant()
    {
        ++alive;
        // Ends the recursion. The outer constructor runs before the singleton has a pointer to it,
        // so GetInstance builds a second object, whose constructor finds the flag set and skips
        // the call.
        if (!inside)
        {
            inside = true;
            singleton<Reentrant>::GetInstance();
            inside = false;
        }
    }
    ~Reentrant() { --alive; }
};

class Singleton : public testing::Test
{
  protected:
    void TearDown() override
    {
        // A test that leaves an object outside the singleton undeleted fails at the count that
        // follows.
        singleton<Tracked>::DeleteInstance();
        EXPECT_EQ(Tracked::alive, 0);
    }
};
} // namespace

TEST_F(Singleton, CreatesOnFirstUseWithArgumentsAndKeepsIt)
{
    EXPECT_EQ(singleton<Tracked>::PeekInstance(), nullptr);
    Tracked* first = singleton<Tracked>::GetInstance("built");
    EXPECT_EQ(first->name, "built");
    // With an instance in place the argument goes unused and the same pointer comes back.
    EXPECT_EQ(singleton<Tracked>::GetInstance("ignored"), first);
    EXPECT_EQ(singleton<Tracked>::PeekInstance(), first);
    EXPECT_EQ(Tracked::alive, 1);
}

TEST_F(Singleton, DeleteClearsThePointerBeforeTheDestructorRuns)
{
    singleton<Tracked>::GetInstance();
    Tracked::sawNullPointerWhileDying = false;
    singleton<Tracked>::DeleteInstance();
    EXPECT_TRUE(Tracked::sawNullPointerWhileDying);
    EXPECT_EQ(Tracked::alive, 0);
    // The exit clean-up finds nothing and deletes nothing twice.
    singleton<Tracked>::DeleteInstance();
    EXPECT_EQ(Tracked::alive, 0);
}

TEST_F(Singleton, SetInstanceDeletesTheReplacedOneAndNullLetsAFreshOneBeBuilt)
{
    Tracked* first = singleton<Tracked>::GetInstance("first");
    // The count goes from 1 to 2 with the new object and back to 1 when the replaced one is
    // deleted.
    singleton<Tracked>::SetInstance(new Tracked("second"));
    EXPECT_EQ(Tracked::alive, 1);
    EXPECT_EQ(singleton<Tracked>::PeekInstance()->name, "second");

    // Installing the instance already held must not delete it.
    singleton<Tracked>::SetInstance(singleton<Tracked>::PeekInstance());
    EXPECT_EQ(Tracked::alive, 1);

    singleton<Tracked>::SetInstance(nullptr);
    EXPECT_EQ(Tracked::alive, 0);
    // Only the name is compared, as the allocator may hand out the address of a deleted object
    // again.
    Tracked* fresh = singleton<Tracked>::GetInstance("fresh");
    EXPECT_EQ(fresh->name, "fresh");
    (void)first;
}

TEST_F(Singleton, ExchangeHandsTheOldInstanceToTheCaller)
{
    Tracked* old = singleton<Tracked>::GetInstance();
    Tracked* returned = singleton<Tracked>::ExchangeInstance(nullptr);
    EXPECT_EQ(returned, old);
    EXPECT_EQ(singleton<Tracked>::PeekInstance(), nullptr);
    // The object is still alive: the exchange passes ownership to the caller, so the test has to
    // delete it before TearDown counts.
    EXPECT_EQ(Tracked::alive, 1);
    delete returned;
}

TEST(SingletonReentry, ReentrantFirstUseLeavesExactlyOneInstance)
{
    Reentrant* instance = singleton<Reentrant>::GetInstance();
    // Two objects were built on the way, so one must have been deleted, and the pointer returned
    // must be the survivor that the singleton holds.
    EXPECT_EQ(Reentrant::alive, 1);
    EXPECT_EQ(singleton<Reentrant>::PeekInstance(), instance);
    singleton<Reentrant>::DeleteInstance();
    EXPECT_EQ(Reentrant::alive, 0);
}
