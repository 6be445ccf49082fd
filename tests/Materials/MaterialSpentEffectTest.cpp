// Meta effects whose scripts ran out of their budget are not run again with the same values, and the copies of a
// compiled expansion that do not fit in memory leave one material without its effect instead of ending the process.
#include "MaterialTestSupport.h"
#include "Support/LogWatch.h"
#include "WorkingFolderEffects.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace
{

const char kSpentFile[] = "SPENTMAIN.XML";
const char kSharedFile[] = "SPENTSHARED.XML";
const char kOmniFile[] = "SPENTOMNI.XML";
const char kAmbientFile[] = "SPENTAMBIENT.XML";

std::string MetaEffect(const std::string& name, const std::string& body)
{
    return "<?xml version=\"1.0\"?>\n<Effect>\n  <Name>" + name +
           "</Name>\n  <Condition><Texture>Diffuse</Texture></Condition>\n  " + body + "\n</Effect>";
}

// Logs the index it reads and prints its technique, unless the index is 1: then it runs out of memory first, which
// spends the budget in a moment.
std::string RunawayAtOne(const std::string& variable, const std::string& logged)
{
    return "<lua>local i = Variable." + variable + " PrintToLog('" + logged +
           " ' .. i) if i == 1 then local s = 'x' while true do s = s .. s end end "
           "print('<Technique><Name>T</Name><Pass/></Technique>')</lua>";
}

const char kOmniEffect[] = R"XML(<?xml version="1.0"?>
<Effect><Name>SpentOmni</Name><Condition><Texture>Diffuse</Texture><Texture>Bump</Texture></Condition>
<Technique><Name>OmniPass</Name><Pass/></Technique></Effect>)XML";

const char kSkipped[] = "already ran out of its script budget with these values; not run again\n";

size_t CountOf(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// Fails one copy of the named effect as if memory ran out: the given occurrence among its copies that hold passes
// (compiled) or none (before compilation).
struct CopyFailure
{
    std::string name;
    bool compiled = false;
    int occurrence = 0;
    int seen = 0;
};
CopyFailure g_CopyFailure;

void FailOneCopy(const std::string& name, size_t passCount)
{
    if (name != g_CopyFailure.name || (passCount > 0) != g_CopyFailure.compiled)
        return;
    if (++g_CopyFailure.seen == g_CopyFailure.occurrence)
        throw std::bad_alloc();
}

class MaterialSpentEffectTest : public MaterialDeviceTest
{
  protected:
    void SetUp() override
    {
        MaterialDeviceTest::SetUp();
        WriteEffectFile(kSpentFile, MetaEffect("ScriptSpent", RunawayAtOne("DiffuseTexCoordIndex", "main")));
        WriteEffectFile(kSharedFile,
                        MetaEffect("ScriptShared", "<lua>local i = Variable.DiffuseTexCoordIndex "
                                                   "print('<Technique><Name>S</Name><Pass/></Technique>')</lua>"));
        WriteEffectFile(kOmniFile, kOmniEffect);
        WriteEffectFile(kAmbientFile, MetaEffect("BasicSpentAmbient", RunawayAtOne("BumpTexCoordIndex", "ambient")));
        ReleaseEffectManager();
        manager = GetEffectManager(&storage);
    }
    void TearDown() override
    {
        SetEffectCopyHook(nullptr);
        MaterialDeviceTest::TearDown();
        for (const char* name : {kSpentFile, kSharedFile, kOmniFile, kAmbientFile})
            std::remove(name);
    }

    // A material drawn with the runaway main effect, reading the given index.
    std::unique_ptr<Material> MakeMain(const std::string& name, int texCoord, const char* pattern = "ScriptSpent")
    {
        std::unique_ptr<Material> material = package.Make(name, {{"Diffuse", 0xFF808080, texCoord, 0}});
        material->GetEffect().SetEffectNamePattern(pattern);
        return material;
    }
    // A per-light material whose ambient effect reads the bump map's index.
    std::unique_ptr<Material> MakePerLight(const std::string& name, int bumpTexCoord)
    {
        std::unique_ptr<Material> material =
            package.Make(name, {{"Diffuse", 0xFF808080, 0, 0}, {"Bump", 0xFF8080FF, bumpTexCoord, 0}});
        material->GetEffect().SetEffectNamePattern("SpentOmni");
        return material;
    }
    static int AmbientPassCount(Material& material)
    {
        Technique* ambient = material.GetAmbientTechnique();
        return ambient ? ambient->GetPassCount() : -1;
    }

    WorkingFolderStorage storage{{kSpentFile, kSharedFile, kOmniFile, kAmbientFile}};
    EffectManager* manager = nullptr;
    TestPackage package;
};

} // namespace

TEST_F(MaterialSpentEffectTest, AnExpansionThatRanOutOfItsBudgetIsNotRunAgainWithTheSameValues)
{
    LogWatch watch;
    std::vector<std::unique_ptr<Material>> same;
    std::chrono::steady_clock::time_point marks[3];
    marks[0] = std::chrono::steady_clock::now();
    for (int i = 0; i < 20; ++i)
    {
        same.push_back(MakeMain("Same" + std::to_string(i), 1));
        EXPECT_EQ(0, same.back()->GetPassCount()) << i << ": stopped before it printed its technique";
        if (i == 0)
            marks[1] = std::chrono::steady_clock::now();
    }
    marks[2] = std::chrono::steady_clock::now();
    // Measured in runs of this script on this machine: the other nineteen together cost far less than nineteen.
    const double first = std::chrono::duration<double>(marks[1] - marks[0]).count();
    const double others = std::chrono::duration<double>(marks[2] - marks[1]).count();
    EXPECT_LT(others, 5 * first) << "first " << first << " s";
    std::string log = watch.Added();
    EXPECT_EQ(1u, CountOf(log, "- main 1 ")) << "the round with index 1 ran once, for the first material: " << log;
    EXPECT_EQ(1u, CountOf(log, "; stopped")) << log;
    EXPECT_EQ(19u, CountOf(log, kSkipped)) << log;
    EXPECT_NE(std::string::npos, log.find("Error: meta effect ScriptSpent of material Same7 " + std::string(kSkipped)));
    // A skipped material ends as the cut-off one did, with the names of the rounds before and no text.
    EXPECT_EQ(same[0]->GetValues().size(), same[19]->GetValues().size());
    EXPECT_EQ(1u, same[19]->GetValues().count("DiffuseTexCoordIndex"));
    EXPECT_TRUE(same[19]->GetEffect().GetMetaText().GetResult().empty());

    // Other values run as ever.
    watch = LogWatch();
    std::unique_ptr<Material> other = MakeMain("Other", 0);
    EXPECT_EQ(1, other->GetPassCount());
    log = watch.Added();
    EXPECT_EQ(2u, CountOf(log, "- main 0 ")) << "one round without the index, one with it: " << log;
    EXPECT_EQ(0u, CountOf(log, kSkipped)) << log;

    // A reload forgets what ran out: the script may have been mended.
    WriteEffectFile(kSpentFile, MetaEffect("ScriptSpent", RunawayAtOne("DiffuseTexCoordIndex", "main")));
    manager->ReloadChangedFiles();
    watch = LogWatch();
    std::unique_ptr<Material> reloaded = MakeMain("Reloaded", 1);
    EXPECT_EQ(0, reloaded->GetPassCount());
    log = watch.Added();
    EXPECT_EQ(1u, CountOf(log, "- main 1 ")) << log;
    EXPECT_EQ(0u, CountOf(log, kSkipped)) << log;
}

TEST_F(MaterialSpentEffectTest, AnAmbientExpansionThatRanOutOfItsBudgetIsNotRunAgainWithTheSameValues)
{
    LogWatch watch;
    std::vector<std::unique_ptr<Material>> same;
    for (int i = 0; i < 3; ++i)
    {
        same.push_back(MakePerLight("AmbientSame" + std::to_string(i), 1));
        EXPECT_EQ(0, AmbientPassCount(*same.back())) << i;
    }
    std::string log = watch.Added();
    EXPECT_EQ(1u, CountOf(log, "- ambient 1 ")) << log;
    EXPECT_EQ(2u, CountOf(log, kSkipped)) << log;
    EXPECT_NE(std::string::npos,
              log.find("Error: ambient effect BasicSpentAmbient of material AmbientSame2 " + std::string(kSkipped)));

    watch = LogWatch();
    std::unique_ptr<Material> other = MakePerLight("AmbientOther", 0);
    EXPECT_EQ(1, AmbientPassCount(*other));
    log = watch.Added();
    EXPECT_EQ(1u, CountOf(log, "- ambient 0 ")) << log;
    EXPECT_EQ(0u, CountOf(log, kSkipped)) << log;
}

TEST_F(MaterialSpentEffectTest, ACopyThatRunsOutOfMemoryFailsOneMaterialOnly)
{
    const struct
    {
        const char* what;
        bool ambient;
        const char* effect;
        bool compiled;
        int occurrence;
        int materials;
        const char* logged;
        // Of the last material made: its passes, or its ambient technique's.
        int passes;
    } cases[] = {
        {"the chosen effect", false, "ScriptShared", false, 1, 1,
         "Copy0: FAILED to copy effect ScriptShared: out of memory\n", 0},
        {"the cache's copy of a new expansion", false, "ScriptShared", true, 1, 1,
         "FAILED to keep compiled effect ScriptShared of SPENTSHARED.XML: out of memory\n", 1},
        {"a material's copy from the cache", false, "ScriptShared", true, 2, 2,
         "Copy1: FAILED to copy compiled effect ScriptShared: out of memory\n", 0},
        {"the ambient effect to expand", true, "BasicSpentAmbient", false, 1, 1,
         "Copy0: FAILED to copy ambient effect BasicSpentAmbient: out of memory\n", 0},
        {"the cache's copy of a new ambient expansion", true, "BasicSpentAmbient", true, 1, 1,
         "FAILED to keep compiled effect BasicSpentAmbient of SPENTAMBIENT.XML#ambient: out of memory\n", 1},
        {"the ambient technique", true, "BasicSpentAmbient", true, 2, 1,
         "Copy0: FAILED to copy ambient technique of BasicSpentAmbient: out of memory\n", 0},
    };
    for (const auto& c : cases)
    {
        ReleaseEffectManager();
        manager = GetEffectManager(&storage);
        g_CopyFailure = {c.effect, c.compiled, c.occurrence, 0};
        SetEffectCopyHook(&FailOneCopy);
        LogWatch watch;
        std::vector<std::unique_ptr<Material>> materials;
        for (int i = 0; i < c.materials; ++i)
        {
            const std::string name = "Copy" + std::to_string(i);
            materials.push_back(c.ambient ? MakePerLight(name, 0) : MakeMain(name, 0, "ScriptShared"));
            const int passes = c.ambient ? AmbientPassCount(*materials.back()) : materials.back()->GetPassCount();
            EXPECT_EQ(i + 1 == c.materials ? c.passes : 1, passes) << c.what << ", material " << i;
        }
        SetEffectCopyHook(nullptr);
        EXPECT_LE(c.occurrence, g_CopyFailure.seen) << c.what << ": the copy was tried";
        const std::string log = watch.Added();
        EXPECT_EQ(1u, CountOf(log, c.logged)) << c.what << ": " << log;
        EXPECT_EQ(1u, CountOf(log, "out of memory")) << c.what << ": " << log;

        // Memory back, a new material with the same values has what the failed one lacked.
        std::unique_ptr<Material> later = c.ambient ? MakePerLight("Later", 0) : MakeMain("Later", 0, "ScriptShared");
        EXPECT_EQ(1, c.ambient ? AmbientPassCount(*later) : later->GetPassCount()) << c.what;
    }
}
