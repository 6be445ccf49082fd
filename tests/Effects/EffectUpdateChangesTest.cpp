// Observers that come and go while an effect update is told: one removed during it, by itself or by an earlier
// observer (which may go on to delete it), is not told it; one added during it hears only the next update.
#include "Engine/EffectManager.h"
#include "Engine/EffectUpdateObserver.h"

#include "Support/DestroyedInPlace.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
enum class Act
{
    Remove,
    Add,
    // Deleted: the observer's own destructor takes it out of the list, and its memory is overwritten.
    Delete,
};

// Observers A to D write their letter into one shared record when told; A to C are observing at the start. Each may
// once, on its first update, remove, add or delete another observer.
struct Change
{
    char by;
    Act act;
    char target;
};

struct UpdateCase
{
    const char* what;
    std::vector<Change> changes;
    const char* firstUpdate;
    const char* secondUpdate;
};

class LetterObserver;
using ObserverHolder = DestroyedInPlace<LetterObserver>;

class LetterObserver : public EffectUpdateObserver
{
  public:
    void OnEffectUpdate(const std::shared_ptr<Effect>&) override
    {
        *record += letter;
        for (const Change& change : changes)
        {
            ObserverHolder& target = *others[change.target - 'A'];
            if (change.act == Act::Add)
                GetEffectManager(nullptr)->AddObserver(target.Get());
            else if (change.act == Act::Remove)
                GetEffectManager(nullptr)->RemoveObserver(target.Get());
            else
                target.Destroy();
        }
        changes.clear();
    }

    char letter = 0;
    std::string* record = nullptr;
    std::unique_ptr<ObserverHolder>* others = nullptr;
    std::vector<Change> changes;
};

const UpdateCase kCases[] = {
    {"nothing changes", {}, "ABC", "ABC"},
    {"an observer removes a later one", {{'A', Act::Remove, 'B'}}, "AC", "AC"},
    {"an observer removes itself", {{'B', Act::Remove, 'B'}}, "ABC", "AC"},
    {"an observer removes an earlier one and a later one",
     {{'B', Act::Remove, 'A'}, {'B', Act::Remove, 'C'}},
     "AB",
     "B"},
    {"a removed observer cannot change anything", {{'A', Act::Remove, 'B'}, {'B', Act::Remove, 'C'}}, "AC", "AC"},
    {"an observer deletes a later one", {{'A', Act::Delete, 'B'}}, "AC", "AC"},
    {"an observer deletes an earlier one and a later one",
     {{'B', Act::Delete, 'A'}, {'B', Act::Delete, 'C'}},
     "AB",
     "B"},
    {"an observer adds another", {{'A', Act::Add, 'D'}}, "ABC", "ABCD"},
    // The same observer may stand in the list twice; the second entry is told from the next update on.
    {"an observer adds a later one a second time", {{'A', Act::Add, 'B'}}, "ABC", "ABCB"},
    // Told when its turn comes only while it is observing: one taken out and put back before then is observing.
    {"an observer removes and adds back a later one", {{'A', Act::Remove, 'C'}, {'A', Act::Add, 'C'}}, "ABC", "ABC"},
    {"an observer adds back one it removed, after its turn",
     {{'B', Act::Remove, 'A'}, {'B', Act::Add, 'A'}},
     "ABC",
     "BCA"},
};
} // namespace

TEST(EffectUpdateChanges, RemovalsAndDeletionsTakeEffectAtOnceAdditionsAtTheNextUpdate)
{
    for (const UpdateCase& c : kCases)
    {
        SCOPED_TRACE(c.what);
        ReleaseEffectManager();
        std::string record;
        std::unique_ptr<ObserverHolder> observers[4];
        for (int i = 0; i < 4; ++i)
        {
            // Each registers itself when made.
            observers[i] = std::make_unique<ObserverHolder>();
            LetterObserver* observer = observers[i]->Get();
            observer->letter = char('A' + i);
            observer->record = &record;
            observer->others = observers;
        }
        EffectManager* manager = GetEffectManager(nullptr);
        manager->RemoveObserver(observers[3]->Get());
        for (const Change& change : c.changes)
            observers[change.by - 'A']->Get()->changes.push_back(change);

        manager->NotifyObservers(nullptr);
        EXPECT_EQ(record, c.firstUpdate);
        record.clear();
        manager->NotifyObservers(nullptr);
        EXPECT_EQ(record, c.secondUpdate);
        for (const Change& change : c.changes)
        {
            if (change.act == Act::Delete)
            {
                EXPECT_TRUE(observers[change.target - 'A']->IsUntouched()) << change.target << " was used once deleted";
            }
        }
        for (std::unique_ptr<ObserverHolder>& holder : observers)
            holder.reset();
        EXPECT_TRUE(manager->GetObservers().empty());
    }
    ReleaseEffectManager();
}
