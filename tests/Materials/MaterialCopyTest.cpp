// A material's copy under a new name owns what its expansion reads, and its copy of the effect is whole or absent.
#include "MaterialTestSupport.h"
#include "Support/LogWatch.h"
#include "Support/PoisonedFrees.h"
#include "WorkingFolderEffects.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

namespace
{

const char kCopiedFile[] = "COPIEDMETA.XML";

// Logs the index it reads each time it runs, and prints one technique.
const char kCopiedEffect[] = "<?xml version=\"1.0\"?>\n<Effect>\n  <Name>CopiedMeta</Name>\n"
                             "  <Condition><Texture>Diffuse</Texture></Condition>\n"
                             "  <lua>PrintToLog('index ' .. Variable.DiffuseTexCoordIndex .. ' read') "
                             "print('<Technique><Name>T</Name><Pass/></Technique>')</lua>\n</Effect>";

// What the copy hook does to the one copy of the named effect it meets first.
enum class CopyFault
{
    None,
    OutOfMemory,
    Other
};
CopyFault g_Fault = CopyFault::None;
std::string g_FaultEffect;
int g_FaultCount = 0;

void FailFirstCopy(const std::string& name, size_t)
{
    if (g_Fault == CopyFault::None || name != g_FaultEffect || g_FaultCount++ > 0)
        return;
    if (g_Fault == CopyFault::OutOfMemory)
        throw std::bad_alloc();
    throw std::runtime_error("copy failed");
}

class MaterialCopyTest : public MaterialDeviceTest
{
  protected:
    void SetUp() override
    {
        MaterialDeviceTest::SetUp();
        WriteEffectFile(kCopiedFile, kCopiedEffect);
        ReleaseEffectManager();
        manager = GetEffectManager(&storage);
    }
    void TearDown() override
    {
        SetEffectCopyHook(nullptr);
        g_Fault = CopyFault::None;
        MaterialDeviceTest::TearDown();
        std::remove(kCopiedFile);
    }

    // A material built with the meta effect at index 1, whose effect choice then finds nothing and whose
    // expansion must run again: its copy keeps the effect it had and expands it itself.
    std::unique_ptr<Material> MakeStranded(const std::string& name)
    {
        std::unique_ptr<Material> material = package.Make(name, {{"Diffuse", 0xFF808080, 1, 0}});
        material->GetEffect().SetEffectNamePattern("CopiedMeta");
        EXPECT_EQ(1, material->GetPassCount());
        EXPECT_EQ(1u, material->GetStaticVariables().count("DiffuseTexCoordIndex"));
        material->GetEffect().SetEffectNamePattern("NoSuchEffect");
        material->GetEffect().GetMetaText().Invalidate();
        return material;
    }

    WorkingFolderStorage storage{{kCopiedFile}};
    EffectManager* manager = nullptr;
    TestPackage package;
};

} // namespace

TEST_F(MaterialCopyTest, ACopyExpandsWithItsOwnValuesOnceTheSourceIsGone)
{
    std::unique_ptr<Material> source = MakeStranded("Source");
    std::unique_ptr<Material> copy(source->Clone("Copy"));
    const std::int32_t* read = copy->GetStaticVariables()["DiffuseTexCoordIndex"];
    ASSERT_NE(nullptr, read);
    EXPECT_EQ(1, *read);
    LogWatch watch;
    {
        // The source's memory holds the pattern once it is freed: a read through it gives no index of 1.
        PoisonedFrees poison;
        source.reset();
        EXPECT_EQ(1, copy->GetPassCount());
        EXPECT_TRUE(PoisonedFrees::Untouched());
    }
    const std::string log = watch.Added();
    EXPECT_NE(std::string::npos, log.find("- index 1 read")) << log;
    EXPECT_EQ(std::string::npos, log.find("- index -")) << log;
    EXPECT_EQ(1, copy->GetStaticVariables().count("DiffuseTexCoordIndex"));
}

TEST_F(MaterialCopyTest, ACopyOfTheEffectThatDoesNotFitLeavesTheCopyWithoutTechniques)
{
    std::unique_ptr<Material> source = MakeStranded("Source");
    g_Fault = CopyFault::OutOfMemory;
    g_FaultEffect = "CopiedMeta";
    g_FaultCount = 0;
    SetEffectCopyHook(&FailFirstCopy);
    LogWatch watch;
    std::unique_ptr<Material> copy(source->Clone("Copy"));
    EXPECT_EQ(1, g_FaultCount) << "the copy of the effect was tried";
    SetEffectCopyHook(nullptr);
    EXPECT_NE(std::string::npos, watch.Added().find("Copy: FAILED to copy effect CopiedMeta: out of memory\n"))
        << watch.Added();
    EXPECT_EQ(0, copy->GetEffect().GetTechniqueCount());
    {
        PoisonedFrees poison;
        source.reset();
        EXPECT_EQ(0, copy->GetPassCount()) << "nothing of the source's effect is drawn";
        EXPECT_EQ(nullptr, copy->GetTechnique());
        EXPECT_TRUE(PoisonedFrees::Untouched());
    }
    EXPECT_EQ(std::string::npos, watch.Added().find("- index ")) << "no script of the source ran for the copy";
}

TEST_F(MaterialCopyTest, AnyOtherFailureOfTheCopyThrowsAndLeavesNothingBehind)
{
    std::unique_ptr<Material> source = MakeStranded("Source");
    const size_t observers = manager->GetObservers().size();
    g_Fault = CopyFault::Other;
    g_FaultEffect = "CopiedMeta";
    g_FaultCount = 0;
    SetEffectCopyHook(&FailFirstCopy);
    {
        PoisonedFrees poison;
        EXPECT_THROW(std::unique_ptr<Material>(source->Clone("Copy")), std::runtime_error);
        SetEffectCopyHook(nullptr);
        EXPECT_EQ(1, g_FaultCount);
        EXPECT_EQ(observers, manager->GetObservers().size()) << "the half-made copy is no observer";
        // Telling every observer reaches no freed copy.
        manager->NotifyObservers(nullptr);
        EXPECT_TRUE(PoisonedFrees::Untouched());
    }
    // The source is as it was.
    source->GetEffect().SetEffectNamePattern("CopiedMeta");
    source->MarkDirty();
    EXPECT_EQ(1, source->GetPassCount());
}
