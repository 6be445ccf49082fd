// The effect choice over effect files whose names are of any length, and with patterns of any length: names past
// 1,024 characters match no pattern, a longer pattern is refused as a bad one.
#include "Engine/EffectManager.h"
#include "MemoryStorage.h"
#include "Support/LogWatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

std::string Header(const std::string& name, const std::string& map)
{
    return "<?xml version=\"1.0\"?>\n<Effect><Name>" + name + "</Name><Condition><Texture>" + map +
           "</Texture></Condition><Technique><Name>T</Name><Pass/></Technique></Effect>";
}

// "Basic" and as many more characters as make up the length.
std::string BasicName(size_t length)
{
    return "Basic" + std::string(length - 5, 'x');
}

class EffectNameLengthTest : public testing::Test
{
  protected:
    void SetUp() override
    {
        // The longest names come first, so that every lookup meets them; each length has a map of its own.
        storage.Add("LONG8200.XML", Header(BasicName(8200), "Alpha"));
        storage.Add("LONG1025.XML", Header(BasicName(1025), "Bump"));
        storage.Add("LONG1024.XML", Header(BasicName(1024), "Diffuse"));
    }

    // The name of the effect chosen through either lookup, which must agree.
    std::string Chosen(const std::string& map, const std::string& pattern)
    {
        Effect* effect = manager.FindEffect({map}, pattern.c_str());
        std::shared_ptr<Effect> shared = manager.FindSharedEffect({map}, pattern.c_str());
        EXPECT_EQ(effect, shared.get()) << map;
        return effect ? effect->GetName() : "(none)";
    }

    MemoryStorage storage;
    EffectManager manager{&storage};
};

} // namespace

TEST_F(EffectNameLengthTest, NamesPastTheCapMatchNoPattern)
{
    struct Case
    {
        const char* map;
        std::string chosen;
    };
    const Case cases[] = {
        {"Diffuse", BasicName(1024)},
        {"Bump", "(none)"},
        {"Alpha", "(none)"},
    };
    LogWatch log;
    // The default pattern of every material's first lookup.
    for (const Case& c : cases)
        EXPECT_EQ(c.chosen, Chosen(c.map, "Basic.*")) << c.map;
    EXPECT_EQ(std::string::npos, log.Added().find("Error")) << log.Added().substr(0, 400);
}

TEST_F(EffectNameLengthTest, PatternsPastTheCapAreRefused)
{
    // A pattern at the cap: an alternative that matches the name of 1,024 characters, then one of 1,022.
    const std::string atCap = "(" + BasicName(1024) + ")|" + std::string(1021, 'y');
    ASSERT_EQ(2048u, atCap.size());
    struct Case
    {
        const char* what;
        std::string pattern;
        std::string chosen;
    };
    const Case cases[] = {
        {"a pattern of 2,048 characters", atCap, BasicName(1024)},
        {"a pattern of 2,049 characters", atCap + "y", "(none)"},
        {"a pattern of 100,000 characters", "Basic" + std::string(99995, '.'), "(none)"},
    };
    for (const Case& c : cases)
    {
        LogWatch log;
        EXPECT_EQ(c.chosen, Chosen("Diffuse", c.pattern)) << c.what;
        const std::string added = log.Added();
        if (c.chosen != "(none)")
        {
            EXPECT_EQ(std::string::npos, added.find("Error")) << c.what;
            continue;
        }
        // Each lookup is refused with the bad pattern's line, whole, naming the pattern's head and length.
        const std::string line = "Error: effect name pattern \"" + c.pattern.substr(0, 64) + "...\" (" +
                                 std::to_string(c.pattern.size()) + " characters) is not a regular expression\n";
        size_t count = 0;
        for (size_t at = added.find(line); at != std::string::npos; at = added.find(line, at + 1))
            ++count;
        EXPECT_EQ(2u, count) << c.what << ": " << added.substr(0, 400);
    }
    // Matching stays case-sensitive.
    EXPECT_EQ("(none)", Chosen("Diffuse", "basic.*"));
}

TEST_F(EffectNameLengthTest, AMaterialSetNameCountsTowardsTheCap)
{
    manager.SetMaterialSetName(std::string(2040, 's'));
    LogWatch log;
    // The set name, "\." and the pattern make 2,049 characters: that pattern is refused, and the lookup with it.
    EXPECT_EQ("(none)", Chosen("Diffuse", "Basic.*"));
    const std::string line = "Error: effect name pattern \"" + std::string(64, 's') +
                             "...\" (2049 characters) is not a regular expression\n";
    EXPECT_NE(std::string::npos, log.Added().find(line)) << log.Added().substr(0, 400);
}
