// Effect files changed on disk while materials and a scene draw with them: the effect manager reads them again and
// tells its observers, the materials first and the scene after them.
#include "Engine/Scene.h"
#include "Engine/TuningControl.h"
#include "MaterialTestSupport.h"
#include "Support/LogWatch.h"
#include "WorkingFolderEffects.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace
{

std::string Description(const std::string& name, const std::vector<std::string>& maps, const std::string& technique,
                        int passes)
{
    std::string text = "<?xml version=\"1.0\"?>\n<Effect><Name>" + name + "</Name><Condition>";
    for (const std::string& map : maps)
        text += "<Texture>" + map + "</Texture>";
    text += "</Condition><Technique><Name>" + technique + "</Name>";
    for (int i = 0; i < passes; ++i)
        text += "<Pass><RenderState State=\"Lighting\" Value=\"False\"/></Pass>";
    return text + "</Technique></Effect>";
}

const char kOmniFile[] = "RELOADOMNI.XML";
const char kAmbientFile[] = "RELOADAMBIENT.XML";

class EffectReloadTest : public MaterialDeviceTest
{
  protected:
    void SetUp() override
    {
        MaterialDeviceTest::SetUp();
        WriteEffectFile(kOmniFile, Description("ReloadOmni", {"Diffuse", "Bump"}, "OmniPass", 1));
        WriteEffectFile(kAmbientFile, Description("BasicReloadAmbient", {"Diffuse"}, "AmbientBefore", 1));
        ReleaseEffectManager();
        manager = GetEffectManager(&storage);
    }
    void TearDown() override
    {
        MaterialDeviceTest::TearDown();
        std::remove(kOmniFile);
        std::remove(kAmbientFile);
    }

    // A per-light material whose effect and ambient effect come from the two files.
    static Material* MakeMaterial(const std::string& name)
    {
        Material* material = new Material();
        material->SetName(name);
        material->SetMapEnabled(SlotDiffuse, true);
        material->SetMapEnabled(SlotBump, true);
        material->GetEffect().SetEffectNamePattern("ReloadOmni");
        return material;
    }

    WorkingFolderStorage storage{{kOmniFile, kAmbientFile}};
    EffectManager* manager = nullptr;
};

} // namespace

TEST_F(EffectReloadTest, AReloadedFileReachesTheScenesMaterialsThroughTheManager)
{
    TuningControl tuning;
    Scene scene(device);
    // Made after the scene, so registered after it: InitEffects must move the scene behind it.
    Material* material = MakeMaterial("Rock");
    scene.AddMaterial("Rock", material);
    scene.InitEffects(&tuning, "Scene.");
    ASSERT_FALSE(material->IsDirty());
    ASSERT_TRUE(material->IsPerLight());
    ASSERT_EQ(1, material->GetTechnique()->GetPassCount());
    ASSERT_EQ("AmbientBefore", material->GetAmbientTechnique()->GetName());

    // Nothing changed: nothing is read again and nobody is told.
    LogWatch quiet;
    manager->ReloadChangedFiles();
    EXPECT_EQ(std::string::npos, quiet.Added().find("Update effect file"));

    // The ambient effect's file: the material sees its ambient effect named, the scene then brings it up to date.
    WriteEffectFile(kAmbientFile, Description("BasicReloadAmbient", {"Diffuse"}, "AmbientAfter", 1));
    LogWatch log;
    manager->ReloadChangedFiles();
    EXPECT_NE(std::string::npos, log.Added().find("Update effect file: BasicReloadAmbient\n"));
    EXPECT_FALSE(material->IsDirty()) << "the scene ran after the material and updated it";
    EXPECT_EQ("AmbientAfter", material->GetAmbientTechnique()->GetName());
    EXPECT_EQ(manager->FindEffect({"Diffuse"}, "Basic.*"), material->GetEffect().GetAmbientEffect());

    // The main effect's file: two passes now.
    WriteEffectFile(kOmniFile, Description("ReloadOmni", {"Diffuse", "Bump"}, "OmniPass", 2));
    manager->ReloadChangedFiles();
    EXPECT_FALSE(material->IsDirty());
    EXPECT_EQ(2, material->GetTechnique()->GetPassCount());
}

TEST_F(EffectReloadTest, AMaterialKeepsItsAmbientEffectUntilItIsUpdated)
{
    std::unique_ptr<Material> material(MakeMaterial("Alone"));
    ASSERT_EQ("AmbientBefore", material->GetAmbientTechnique()->GetName());
    Effect* before = material->GetEffect().GetAmbientEffect();
    ASSERT_NE(nullptr, before);

    // The file's entry drops its effect for a new one; the material still holds the old one, and still reads its
    // name to learn that the reload concerns it.
    WriteEffectFile(kAmbientFile, Description("BasicReloadAmbient", {"Diffuse"}, "AmbientAfter", 1));
    manager->ReloadChangedFiles();
    EXPECT_TRUE(material->IsDirty());
    EXPECT_EQ(before, material->GetEffect().GetAmbientEffect());
    EXPECT_EQ("BasicReloadAmbient", material->GetEffect().GetAmbientEffect()->GetName());
    Effect* after = manager->FindEffect({"Diffuse"}, "Basic.*");
    EXPECT_NE(before, after);

    EXPECT_EQ("AmbientAfter", material->GetAmbientTechnique()->GetName()) << "the next use updates the material";
    EXPECT_EQ(after, material->GetEffect().GetAmbientEffect());
}
