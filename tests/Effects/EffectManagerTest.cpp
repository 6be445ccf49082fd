// Effect choice by name pattern and maps, the compiled-effect cache and the observers, over a storage in memory.
#include "Engine/EffectManager.h"
#include "Engine/EffectUpdateObserver.h"
#include "MemoryStorage.h"
#include "Support/LogWatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// Checks how an effect manager picks effects out of headers kept in memory. The fixture fills a
// storage with small XML texts from one helper, each giving a name, a list of maps and an empty
// pass, and the tests ask for an effect by maps and pattern. Compiled copies are stored and found
// again under a file name and a set of values. The observer test leaves the fixture aside and
// works on the global manager, which it releases before and after.
std::string Header(const std::string& name, const std::vector<std::string>& maps)
{
    std::string text = "<?xml version=\"1.0\"?>\n<Effect><Name>" + name + "</Name><Condition>";
    for (const std::string& map : maps)
        text += "<Texture>" + map + "</Texture>";
    return text + "</Condition><Technique><Name>T</Name><Pass/></Technique></Effect>";
}

class EffectManagerTest : public testing::Test
{
  protected:
    // The manager member already exists when this runs and was built over an empty storage, so
    // these entries are found only because the files are listed later.
    void SetUp() override
    {
        storage.Add("DIFFUSE.XML", Header("BasicDiffuse", {"Diffuse"}));
        storage.Add("DIFFUSEALPHA.XML", Header("BasicDiffuseAlpha", {"Diffuse", "Alpha"}));
        storage.Add("DIFFUSEBUMP.XML", Header("BasicDiffuseBumpOmni", {"Diffuse", "Bump"}));
        storage.Add("DIFFUSEBUMPLIGHT.XML", Header("BasicDiffuseBumpLightmapOmni", {"Diffuse", "Bump", "Light"}));
        storage.Add("EMPTY.XML", Header("BasicEmpty", {}));
        storage.Add("SET.XML", Header("Winter.BasicDiffuse", {"Diffuse"}));
        storage.Add("NONAME.XML", "<Effect><Condition/></Effect>");
        storage.Add("BROKEN.XML", "<Effect><Name>Bro");
        storage.Add("NOTES.TXT", Header("BasicNotes", {}));
    }

    // Turns a null result into "(none)", so that a failed lookup differs from an effect whose name
    // is empty.
    std::string Chosen(const std::vector<std::string>& maps, const char* pattern)
    {
        Effect* effect = manager.FindEffect(maps, pattern);
        return effect ? effect->GetName() : "(none)";
    }

    // Must stay declared before the manager, which is built with its address and is destroyed
    // first.
    MemoryStorage storage;
    EffectManager manager{&storage};
};

struct CountingObserver : EffectUpdateObserver
{
    void OnEffectUpdate(const std::shared_ptr<Effect>&) override { ++updates; }
    int updates = 0;
};

} // namespace

TEST_F(EffectManagerTest, ChoosesByWholeNameAndExactMaps)
{
    struct Case
    {
        std::vector<std::string> maps;
        const char* pattern;
        const char* chosen;
    };
    // The order of the maps does not matter, their number does. {Diffuse, Diffuse} finds the
    // effect for Diffuse and Alpha: two asked for, two in the condition, and each one asked for is
    // there. The empty pattern fits an empty name only, and "[" is no valid expression.
    const Case cases[] = {
        {{"Diffuse"}, "Basic.*", "BasicDiffuse"},
        {{}, "Basic.*", "BasicEmpty"},
        {{"Bump", "Diffuse"}, "Basic.*", "BasicDiffuseBumpOmni"},
        {{"Diffuse", "Diffuse"}, "Basic.*", "BasicDiffuseAlpha"},
        {{"Diffuse", "Alpha"}, "BasicDiffuse", "(none)"},
        {{"Diffuse"}, "BasicDiffuse", "BasicDiffuse"},
        {{"Diffuse", "Light"}, "Basic.*", "(none)"},
        {{"diffuse"}, "Basic.*", "(none)"},
        {{}, "", ""},
        {{}, "[", "(none)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.chosen, Chosen(c.maps, c.pattern)) << c.pattern;
    EXPECT_EQ(std::vector<std::string>{".*\\.xml"},
              std::vector<std::string>(storage.m_Patterns.begin(), storage.m_Patterns.begin() + 1));
    // Nine entries were added and NOTES.TXT is not listed, which leaves 8.
    EXPECT_EQ(8u, manager.GetFiles().size()) << "every listed XML file has an entry, readable or not";
    EXPECT_EQ(0, storage.m_OpenCount) << "the entries keep no file open";
}

TEST_F(EffectManagerTest, TheMaterialSetIsPreferredAndSetTwiceSaysSo)
{
    LogWatch watch;
    manager.SetMaterialSetName("Winter");
    EXPECT_EQ("Winter.BasicDiffuse", Chosen({"Diffuse"}, "BasicDiffuse"));
    // No Winter effect has these maps, so the lookup falls back to the plain name.
    EXPECT_EQ("BasicDiffuseAlpha", Chosen({"Diffuse", "Alpha"}, "BasicDiffuseAlpha"));
    EXPECT_EQ(std::string::npos, watch.Added().find("already set"));
    manager.SetMaterialSetName("Summer");
    EXPECT_NE(std::string::npos,
              watch.Added().find("EffectManager::SetMaterialSetName(): Material set name is already set. Loaded "
                                 "materials won't be changed.\n"));
    // The second set name took effect despite the message: no Summer effect exists, so the plain
    // one is chosen and no longer Winter's.
    EXPECT_EQ("BasicDiffuse", Chosen({"Diffuse"}, "BasicDiffuse"));
    EXPECT_EQ("Winter.BasicDiffuse", manager.GetEffectByName("Winter.BasicDiffuse")->GetName());
}

TEST_F(EffectManagerTest, OneEffectPerFileAndCopiesInTheCompiledCache)
{
    Effect* first = manager.FindEffect({"Diffuse"}, "Basic.*");
    Effect* second = manager.FindEffect({"Diffuse"}, "BasicDiffuse");
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(first, second);
    EXPECT_EQ("DIFFUSE.XML", first->GetSourceName());
    EXPECT_EQ(1, first->GetTechniqueCount());

    std::map<std::string, std::int32_t> values = {{"BumpTexCoordIndex", 1}, {"SpecularPow", 8}};
    EXPECT_EQ(nullptr, manager.FindCompiledEffect("DIFFUSE.XML", values));
    manager.StoreCompiledEffect("DIFFUSE.XML", values, *first);
    Effect* cached = manager.FindCompiledEffect("DIFFUSE.XML", values);
    ASSERT_NE(nullptr, cached);
    EXPECT_NE(first, cached);
    EXPECT_EQ(1, cached->GetTechniqueCount());
    values["SpecularPow"] = 9;
    EXPECT_EQ(nullptr, manager.FindCompiledEffect("DIFFUSE.XML", values));
    // Storing under the same key again adds no entry: one for SpecularPow 8 and one for 9 make 2.
    manager.StoreCompiledEffect("DIFFUSE.XML", values, *first);
    manager.StoreCompiledEffect("DIFFUSE.XML", values, *first);
    EXPECT_EQ(2u, manager.GetCompiledEffectCount());
}

TEST(EffectUpdateObserverTest, ObserversRegisterAndRemoveEveryEntry)
{
    ReleaseEffectManager();
    {
        CountingObserver observer;
        EffectManager* manager = GetEffectManager(nullptr);
        manager->AddObserver(&observer);
        manager->NotifyObservers(nullptr);
        EXPECT_EQ(2, observer.updates) << "registered by construction and once more by hand";
        // One removal drops both entries, so the next notification leaves the count at 2.
        manager->RemoveObserver(&observer);
        manager->NotifyObservers(nullptr);
        EXPECT_EQ(2, observer.updates);
    }
    ReleaseEffectManager();
}
