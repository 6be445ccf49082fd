// Ownership of sub-trees held by settings values: copies are deep, and what an assignment replaces is freed.
#include "Engine/Node.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
// Net heap allocations of the counting thread while a counter is alive; 0 means everything made was freed.
std::atomic<DWORD> g_CountingThread{0};
std::atomic<long> g_NetAllocations{0};

class AllocationCounter
{
  public:
    AllocationCounter()
    {
        g_NetAllocations = 0;
        g_CountingThread = GetCurrentThreadId();
    }
    ~AllocationCounter() { g_CountingThread = 0; }
    long Net() const { return g_NetAllocations; }
};

void Count(long delta)
{
    if (g_CountingThread != 0 && g_CountingThread == GetCurrentThreadId())
        g_NetAllocations += delta;
}
} // namespace

void* operator new(size_t size)
{
    void* p = std::malloc(size ? size : 1);
    if (!p)
        throw std::bad_alloc();
    Count(1);
    return p;
}

void operator delete(void* p) noexcept
{
    if (p)
        Count(-1);
    std::free(p);
}

void operator delete(void* p, size_t) noexcept
{
    ::operator delete(p);
}

TEST(NodeValueOwnership, CopiesOfASubTreeAreDeepAndIndependent)
{
    AllocationCounter counter;
    {
        Node tree;
        tree.Get("Video/Mode/Width") = NodeValue(800);
        NodeValue copy = tree.Get("Video");
        ASSERT_EQ(copy.GetType(), NodeValue::TypeNode);
        ASSERT_NE(copy.GetNode(), nullptr);
        EXPECT_NE(copy.GetNode(), tree.Get("Video").GetNode());
        EXPECT_EQ(copy.GetNode()->Get("Mode/Width").GetInt(), 800);
        copy.GetNode()->Get("Mode/Width") = NodeValue(1024);
        EXPECT_EQ(tree.Get("Video/Mode/Width").GetInt(), 800);

        NodeValue assigned;
        assigned = tree.Get("Video");
        EXPECT_NE(assigned.GetNode(), tree.Get("Video").GetNode());
        Node whole(tree);
        EXPECT_NE(whole.Get("Video").GetNode(), tree.Get("Video").GetNode());
        EXPECT_EQ(whole.Get("Video/Mode/Width").GetInt(), 800);
    }
    // Every tree, copy and sub-tree was freed once: none twice, none left behind.
    EXPECT_EQ(counter.Net(), 0);
}

TEST(NodeValueOwnership, AssigningOverASubTreeFreesIt)
{
    long direct = 0;
    {
        Node tree;
        AllocationCounter counter;
        tree.Get("Video") = NodeValue(5);
        direct = counter.Net();
    }
    const struct
    {
        const char* what;
        void (*replace)(NodeValue& slot);
    } cases[] = {
        {"scalar", [](NodeValue& slot) { slot = NodeValue(5); }},
        {"copied scalar",
         [](NodeValue& slot) {
             const NodeValue five(5);
             slot = five;
         }},
        // The new value lives inside the sub-tree it replaces.
        {"value from inside", [](NodeValue& slot) { slot = slot.GetNode()->Get("Mode/Width"); }},
    };
    for (const auto& c : cases)
    {
        Node tree;
        AllocationCounter counter;
        tree.Get("Video/Mode/Width") = NodeValue(5);
        c.replace(tree.Get("Video"));
        // What is left is the entry itself, as if the scalar had been set in the first place.
        EXPECT_EQ(counter.Net(), direct) << c.what;
        EXPECT_EQ(tree.Get("Video").GetInt(), 5) << c.what;
    }
}

TEST(NodeValueOwnership, MovesHandTheSubTreeOver)
{
    AllocationCounter counter;
    {
        NodeValue first(new Node());
        Node* inside = first.GetNode();
        NodeValue second(std::move(first));
        EXPECT_EQ(second.GetNode(), inside);
        EXPECT_EQ(first.GetNode(), nullptr);
        NodeValue third;
        third = std::move(second);
        EXPECT_EQ(third.GetNode(), inside);
        EXPECT_EQ(second.GetNode(), nullptr);
    }
    EXPECT_EQ(counter.Net(), 0);
}

TEST(NodeValueOwnership, AMoveEmptiesTheSourceStringAndKeepsItsNumbersAndType)
{
    NodeValue source("Music01.ogg");
    source.m_Int = 7;
    source.m_Float = 2.5f;
    NodeValue target(3);
    target = std::move(source);
    EXPECT_EQ(target.GetType(), NodeValue::TypeString);
    EXPECT_EQ(target.GetString(), "Music01.ogg");
    EXPECT_EQ(target.m_Int, 7);
    EXPECT_EQ(source.GetType(), NodeValue::TypeString);
    EXPECT_EQ(source.m_String, "");
    EXPECT_EQ(source.m_Int, 7);
    EXPECT_EQ(source.m_Float, 2.5f);

    // A value moved onto itself stays as it was.
    NodeValue& same = target;
    target = std::move(same);
    EXPECT_EQ(target.GetString(), "Music01.ogg");

    NodeValue constructed(std::move(target));
    EXPECT_EQ(constructed.GetString(), "Music01.ogg");
    EXPECT_EQ(target.GetType(), NodeValue::TypeString);
    EXPECT_EQ(target.m_String, "");
    // A sub-tree leaves its source: the source owns nothing and holds no value.
    NodeValue tree(new Node());
    NodeValue taker;
    taker = std::move(tree);
    EXPECT_EQ(tree.GetNode(), nullptr);
    EXPECT_EQ(tree.GetType(), NodeValue::TypeUnset);
    EXPECT_EQ(taker.GetType(), NodeValue::TypeNode);
}
