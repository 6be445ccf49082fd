// Listeners that come and go while a message is told: one removed during the broadcast, by itself or by an earlier
// listener (which may go on to delete it), is not told it; one added during it hears only the next message.
#include "Engine/LuaMessageListener.h"
#include "Engine/LuaState.h"
#include "Engine/lua_Proxy.h"

#include "Support/LuaTestHost.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Listeners A to D write their letter into one shared record when told; A to C are listening at the start. Each may
// once, on its first message, remove or add another listener.
struct Change
{
    char by;
    bool add;
    char target;
};

struct BroadcastCase
{
    const char* what;
    std::vector<Change> changes;
    const char* firstMessage;
    const char* secondMessage;
};

class LetterListener : public LuaMessageListener
{
  public:
    void OnMessage(const std::string&) override
    {
        *record += letter;
        for (const Change& change : changes)
        {
            if (change.add)
                proxy->AddMessageListener(others[change.target - 'A']);
            else
                proxy->RemoveMessageListener(others[change.target - 'A']);
        }
        changes.clear();
    }

    char letter = 0;
    std::string* record = nullptr;
    lua_Proxy* proxy = nullptr;
    LetterListener* const* others = nullptr;
    std::vector<Change> changes;
};

const BroadcastCase kCases[] = {
    {"nothing changes", {}, "ABC", "ABC"},
    {"a listener removes a later one", {{'A', false, 'B'}}, "AC", "AC"},
    {"a listener removes itself", {{'B', false, 'B'}}, "ABC", "AC"},
    {"a listener removes an earlier one and a later one", {{'B', false, 'A'}, {'B', false, 'C'}}, "AB", "B"},
    {"a removed listener cannot change anything", {{'A', false, 'B'}, {'B', false, 'C'}}, "AC", "AC"},
    {"a listener adds another", {{'A', true, 'D'}}, "ABC", "ABCD"},
    // Told when its turn comes only while it is listening: one taken out and put back before then is listening.
    {"a listener removes and adds back a later one", {{'A', false, 'C'}, {'A', true, 'C'}}, "ABC", "ABC"},
    {"a listener adds back one it removed, after its turn", {{'B', false, 'A'}, {'B', true, 'A'}}, "ABC", "BCA"},
};
} // namespace

TEST(ProxyBroadcastChanges, RemovalsTakeEffectAtOnceAdditionsAtTheNextMessage)
{
    for (const BroadcastCase& c : kCases)
    {
        SCOPED_TRACE(c.what);
        LuaTestHost host(InitLuaState());
        lua_Proxy* proxy = RegisterLuaClasses(host.L);
        std::string record;
        LetterListener listeners[4];
        LetterListener* pointers[4] = {&listeners[0], &listeners[1], &listeners[2], &listeners[3]};
        for (int i = 0; i < 4; ++i)
        {
            listeners[i].letter = char('A' + i);
            listeners[i].record = &record;
            listeners[i].proxy = proxy;
            listeners[i].others = pointers;
        }
        for (const Change& change : c.changes)
            listeners[change.by - 'A'].changes.push_back(change);
        for (int i = 0; i < 3; ++i)
            proxy->AddMessageListener(&listeners[i]);

        proxy->BroadcastMessage("first");
        EXPECT_EQ(record, c.firstMessage);
        record.clear();
        ASSERT_TRUE(host.Run("Proxy:SendMessage('second')")) << host.error;
        EXPECT_EQ(record, c.secondMessage);
    }
}

namespace
{
class CountingListener final : public LuaMessageListener
{
  public:
    explicit CountingListener(int* count) : m_pCount(count) {}
    void OnMessage(const std::string&) override { ++*m_pCount; }

  private:
    int* m_pCount;
};

// Deletes the listener it is given the first time it is told, after taking it out of the proxy's list.
class DeletingListener : public LuaMessageListener
{
  public:
    void OnMessage(const std::string&) override
    {
        ++told;
        if (!victim)
            return;
        proxy->RemoveMessageListener(victim);
        delete victim;
        victim = nullptr;
    }

    lua_Proxy* proxy = nullptr;
    CountingListener* victim = nullptr;
    int told = 0;
};

} // namespace

TEST(ProxyBroadcastChanges, AListenerDeletedByAnEarlierOneIsNeverCalled)
{
    LuaTestHost host(InitLuaState());
    lua_Proxy* proxy = RegisterLuaClasses(host.L);
    int deletedTold = 0;
    int lastTold = 0;
    DeletingListener deleting;
    deleting.proxy = proxy;
    deleting.victim = new CountingListener(&deletedTold);
    CountingListener last(&lastTold);
    proxy->AddMessageListener(&deleting);
    proxy->AddMessageListener(deleting.victim);
    proxy->AddMessageListener(&last);

    ASSERT_TRUE(host.Run("Proxy:SendMessage('one') Proxy:SendMessage('two')")) << host.error;
    EXPECT_EQ(deleting.told, 2);
    EXPECT_EQ(deletedTold, 0);
    EXPECT_EQ(lastTold, 2);
}
