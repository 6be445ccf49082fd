// An observer told of an effect update may release the effect manager: the walk over the observers, and a reload's
// walk over its changed files, end there, without reading the freed manager, and a new manager made meanwhile is not
// taken for the one that went.
#include "Engine/EffectManager.h"
#include "Engine/EffectUpdateObserver.h"
#include "Materials/WorkingFolderEffects.h"
#include "Support/LogWatch.h"
#include "Support/PoisonedFrees.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace
{

// Writes its letter into a shared record when told; the releasing one then releases the manager and, when asked,
// makes a new one at once and registers the others with it.
class ReleasingObserver : public EffectUpdateObserver
{
  public:
    ReleasingObserver(char letter, std::string* record) : m_Letter(letter), m_pRecord(record) {}

    void OnEffectUpdate(const std::shared_ptr<Effect>&) override
    {
        *m_pRecord += m_Letter;
        if (!releases)
            return;
        releases = false;
        ReleaseEffectManager();
        if (!reregister)
            return;
        EffectManager* next = GetEffectManager(nullptr);
        for (EffectUpdateObserver* other : *reregister)
            next->AddObserver(other);
    }

    bool releases = false;
    const std::vector<EffectUpdateObserver*>* reregister = nullptr;

  private:
    char m_Letter;
    std::string* m_pRecord;
};

struct ReleaseCase
{
    const char* what;
    // Which of the observers A, B and C releases the manager.
    char releaser;
    // Whether it makes a new manager at once, with every observer registered again.
    bool newManager;
    const char* told;
};

const ReleaseCase kReleaseCases[] = {
    {"the first of three releases it", 'A', false, "A"},
    {"the second of three releases it", 'B', false, "AB"},
    {"the first releases it and a new manager takes everyone", 'A', true, "A"},
};

const char kFirstFile[] = "RELEASEDFIRST.XML";
const char kSecondFile[] = "RELEASEDSECOND.XML";

std::string Description(const char* name)
{
    return std::string("<?xml version=\"1.0\"?>\n<Effect><Name>") + name + "</Name><Condition/></Effect>";
}

} // namespace

TEST(EffectManagerReleasedWhileTold, TheWalkEndsWithTheManager)
{
    for (const ReleaseCase& test : kReleaseCases)
    {
        SCOPED_TRACE(test.what);
        ReleaseEffectManager();
        std::string record;
        // Each registers itself with the manager when made.
        ReleasingObserver a('A', &record), b('B', &record), c('C', &record);
        const std::vector<EffectUpdateObserver*> everyone = {&a, &b, &c};
        ReleasingObserver* releaser = test.releaser == 'A' ? &a : test.releaser == 'B' ? &b : &c;
        releaser->releases = true;
        if (test.newManager)
            releaser->reregister = &everyone;
        EffectManager* manager = GetEffectManager(nullptr);
        ASSERT_EQ(3u, manager->GetObservers().size());
        {
            // The freed manager keeps its bytes overwritten until the walk is over.
            PoisonedFrees poisoned;
            manager->NotifyObservers(nullptr);
            EXPECT_TRUE(PoisonedFrees::Untouched()) << "nothing wrote into freed memory";
        }
        EXPECT_EQ(test.told, record);
        EXPECT_NE(manager, PeekEffectManager());
        if (test.newManager)
        {
            ASSERT_NE(nullptr, PeekEffectManager());
            EXPECT_EQ(3u, PeekEffectManager()->GetObservers().size());
        }
    }
    ReleaseEffectManager();
}

TEST(EffectManagerReleasedWhileTold, AReloadStopsAtTheFileWhoseObserverReleasedTheManager)
{
    WriteEffectFile(kFirstFile, Description("ReleasedFirst"));
    WriteEffectFile(kSecondFile, Description("ReleasedSecond"));
    WorkingFolderStorage storage({kFirstFile, kSecondFile});
    ReleaseEffectManager();
    EffectManager* manager = GetEffectManager(&storage);
    ASSERT_NE(nullptr, manager->GetEffectByName("ReleasedSecond")) << "the files are listed";
    std::string record;
    {
        ReleasingObserver a('A', &record), b('B', &record), c('C', &record);
        a.releases = true;
        WriteEffectFile(kFirstFile, Description("ReleasedFirst"));
        WriteEffectFile(kSecondFile, Description("ReleasedSecond"));
        LogWatch log;
        {
            PoisonedFrees poisoned;
            manager->ReloadChangedFiles();
            EXPECT_TRUE(PoisonedFrees::Untouched()) << "nothing wrote into freed memory";
        }
        EXPECT_EQ(1u, Occurrences(log.Added(), "Update effect file: ReleasedFirst\n")) << log.Added();
        EXPECT_EQ(1u, Occurrences(log.Added(), "Update effect file: ReleasedSecond\n")) << log.Added();
        // Told of the first file only: the second file's entry went with the manager.
        EXPECT_EQ("A", record);
        EXPECT_EQ(nullptr, PeekEffectManager());
    }
    ReleaseEffectManager();
    std::remove(kFirstFile);
    std::remove(kSecondFile);
}
