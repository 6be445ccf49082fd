// Which effect a material chooses for its maps and settings: the shipped packages, map merging, the diffuse-mix
// settings and the materials for which nothing matches.
#include "TestPaths.h"
#include "Engine/CDiskStorage.h"
#include "Engine/ScenePackage.h"
#include "MaterialTestSupport.h"
#include "Support/LogWatch.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace
{

// Checks which effect, technique and values a material ends up with, both for shipped scene
// packages and for small records put together in memory. Making a material only loads its record;
// the choice follows in UpdateEffect or GetPassCount, so the tests call one of these before they
// read the effect's name. Problems are read back through a LogWatch, which has to exist before the
// material that is expected to log. The map-kind switches belong to the whole process, so a test
// that sets them has to empty them again.
class MaterialChoiceTest : public MaterialDeviceTest
{
};

// Overlapping matches count too, because the search resumes one character after the last hit: "aa"
// is found twice in "aaa". Texts that cannot overlap themselves, such as whole log lines, are
// counted exactly.
size_t CountOf(const std::string& text, const std::string& what)
{
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

// Makes every material of a shipped package as scene loading does, with the river set up as the valley does.
std::map<std::string, std::string> ChooseShippedEffects(const char* packageName, int* materialCount)
{
    // The result maps a material's name to its effect's name, with an empty string where no effect
    // was found. A name that occurs twice in the package keeps the later material's effect.
    Storage::CDiskStorage storage;
    storage.SetRoot(TARNWICK_CONTENT_DIR);
    ScenePack::Scene scene;
    EXPECT_EQ(ScenePackageResult::Complete, ReadScenePackage(storage, packageName, scene)) << packageName;
    TextureImageTable images;
    // The table holds pointers into the scene, so the scene has to outlive the table and must not
    // change while materials are made from it.
    for (const ScenePack::TextureImage& image : scene.textureimage())
        images[image.name()] = &image;
    TextureCache textures;
    std::map<std::string, std::string> chosen;
    *materialCount = scene.material_size();
    for (const ScenePack::Material& record : scene.material())
    {
        // The material lives for one turn of the loop only, so all of them are gone before the
        // textures they shared through the cache are released below.
        Material material(record, images, textures);
        if (record.name() == "River_Mat")
        {
            // The environment slot is switched on before the river effect is asked for, the same
            // order as in the river case further down, which ends with RiverDiffuseBump.
            material.SetMapEnabled(SlotEnvironment, true);
            material.UseRiverEffect();
        }
        material.UpdateEffect();
        chosen[record.name()] = material.GetEffect().IsEffectFound() ? material.GetEffect().GetName() : "";
        EXPECT_TRUE(material.GetEffect().IsValid()) << record.name();
    }
    // The cache holds plain pointers that nothing else here releases. An entry can be null, hence
    // the test before Release.
    for (auto& [key, texture] : textures)
        if (texture)
            texture->Release();
    return chosen;
}

} // namespace

TEST_F(MaterialChoiceTest, EveryShippedMaterialChoosesTheEffectItsKindNeeds)
{
    // Opened before both packages are read, so the search for the failure line below covers the
    // materials of both.
    LogWatch log;
    int count = 0;
    std::map<std::string, std::string> chosen = ChooseShippedEffects("Tarnwick.SSS", &count);
    int skyCount = 0;
    const std::map<std::string, std::string> sky = ChooseShippedEffects("Skybox2048.sss", &skyCount);
    // Without a lower limit, a package that came back empty would pass the loop over the chosen
    // effects unnoticed.
    EXPECT_GT(count, 5);
    EXPECT_GT(skyCount, 0);
    // insert keeps an entry that is already there, so for a name found in both packages the effect
    // from the first one is the one checked.
    chosen.insert(sky.begin(), sky.end());
    for (const auto& [name, effect] : chosen)
        EXPECT_FALSE(effect.empty()) << name;
    EXPECT_EQ(std::string::npos, log.Added().find("FAILED to find suitable")) << log.Added();

    // One material of each kind: ground and forest are light-mapped, the river gets its water, cars and sky their
    // plain or alpha maps.
    const struct
    {
        const char* material;
        const char* effect;
    } kinds[] = {
        {"Grass_Surface01_Mat", "BasicDiffuseLight"},
        {"Fir_Mat", "BasicDiffuseLight"},
        {"River_Mat", "RiverDiffuseBump"},
        {"RiverSource_Mat", "BasicDiffuse"},
        {"Cars_Mat", "BasicDiffuse"},
        {"Skybox_Mat", "BasicDiffuse"},
        {"Sky01_Mat", "BasicDiffuse"},
    };
    for (const auto& kind : kinds)
    {
        // find is used instead of the index operator, which would add a missing material with an
        // empty effect. The assertion ends the test before the end iterator could be dereferenced.
        auto found = chosen.find(kind.material);
        ASSERT_NE(chosen.end(), found) << kind.material;
        EXPECT_EQ(kind.effect, found->second) << kind.material;
    }
}

TEST_F(MaterialChoiceTest, MapsOfTheRecordDecideTheEffect)
{
    TestPackage package;
    const struct
    {
        // The last two numbers of a map are its texture coordinate index and its address bits, so
        // a final 2 is address bit 1 set.
        std::vector<MapSpec> maps;
        const char* effect;
        // Null means that the technique's name is not checked; the material must then not be
        // per-light.
        const char* technique;
    } cases[] = {
        {{{"Diffuse", 0xFF808080, 0, 0}, {"Light", 0xFF808080, 1, 0}}, "BasicDiffuseLight", "Fixed"},
        {{{"DiffuseAlpha", 0x80808080, 0, 0}, {"Light", 0xFF808080, 1, 0}}, "BasicDiffuseLight", "Fixed"},
        {{{"Diffuse", 0xFF808080, 0, 0}, {"Light", 0xFF808080, 1, 0}, {"Bump", 0xFF8080FF, 0, 0}},
         "BasicDiffuseBumpLightmapOmni",
         "OmniPass"},
        // An alpha record after a diffuse record with address bit 1 merges into one diffuse-alpha map.
        {{{"Diffuse", 0xFF808080, 0, 2}, {"Alpha", 0x80808080, 0, 0}}, "BasicDiffuse", nullptr},
        {{{"Diffuse", 0xFF808080, 0, 0}, {"Alpha", 0x80808080, 0, 0}}, "BasicDiffuseAlpha", nullptr},
        // Before the diffuse record an alpha record is never merged.
        {{{"Alpha", 0x80808080, 0, 0}, {"Diffuse", 0xFF808080, 0, 2}}, "BasicDiffuseAlpha", nullptr},
    };
    for (const auto& c : cases)
    {
        std::unique_ptr<Material> material = package.Make("Case", c.maps);
        // The pass count comes first because asking for it makes the material choose; the name is
        // only meaningful afterwards.
        EXPECT_GT(material->GetPassCount(), 0) << c.effect;
        EXPECT_EQ(c.effect, material->GetEffect().GetName());
        if (c.technique)
        {
            EXPECT_EQ(c.technique, material->GetTechniqueName()) << c.effect;
        }
        // Only the technique named OmniPass makes a material per-light. A null technique is turned
        // into an empty string first, as a std::string cannot be built from a null pointer.
        EXPECT_EQ(std::string(c.technique ? c.technique : "") == "OmniPass", material->IsPerLight()) << c.effect;
    }

    // The process-wide map-kind switches start empty, so every kind loads; a kind switched off is skipped.
    EXPECT_TRUE(g_MapKindEnabled.empty());
    // One kind is switched off and one explicitly on; each call leaves an entry, which is why the
    // table is expected to hold two.
    SetMapTypeEnabled(SlotLight, false);
    SetMapTypeEnabled(SlotDiffuse, true);
    std::unique_ptr<Material> unlit =
        package.Make("Unlit", {{"Diffuse", 0xFF808080, 0, 0}, {"Light", 0xFF808080, 1, 0}});
    EXPECT_EQ(2u, g_MapKindEnabled.size());
    // Emptied straight after the material is made, so later tests load every kind again. The light
    // map stays absent although the switch is gone by the time the effect is chosen.
    g_MapKindEnabled.clear();
    EXPECT_TRUE(unlit->IsMapPresent(SlotDiffuse));
    EXPECT_FALSE(unlit->IsMapPresent(SlotLight));
    // The comma operator guarantees that the choice is made before the name is read; its left
    // result is dropped. The inner parentheses also keep the macro from taking the comma as a
    // separator between arguments.
    EXPECT_EQ("BasicDiffuse", (unlit->GetPassCount(), unlit->GetEffect().GetName()));
}

TEST_F(MaterialChoiceTest, RecordValuesReachEveryPass)
{
    TestPackage package;
    ScenePack::Material& oneSided = package.AddMaterial("OneSided", {{"Diffuse", 0xFF808080, 0, 0}});
    // The records are changed after they were added but before Make reads them. The second one
    // never sets its two-sided flag, so it also checks that a record without the flag is drawn
    // without culling.
    oneSided.set_twosided(false);
    oneSided.set_alpharef(150);
    ScenePack::Material& twoSided = package.AddMaterial("TwoSided", {{"Diffuse", 0xFF808080, 0, 0}});
    twoSided.set_alpharef(50);
    CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
    for (const auto& [record, cull, alphaRef] : {std::make_tuple(&oneSided, DWORD(D3DCULL_CCW), DWORD(150)),
                                                 std::make_tuple(&twoSided, DWORD(D3DCULL_NONE), DWORD(50))})
    {
        std::unique_ptr<Material> material = package.Make(*record);
        // BeginPass changes the shared device state cache. Push and pop around it keep the first
        // record's cull mode and alpha reference out of the second turn.
        cache->PushStates();
        ASSERT_EQ(S_OK, material->BeginPass(device, 0));
        EXPECT_EQ(cull, cache->GetRenderState(D3DRS_CULLMODE)) << record->name();
        EXPECT_EQ(alphaRef, cache->GetRenderState(D3DRS_ALPHAREF)) << record->name();
        cache->PopStates();
    }
}

TEST_F(MaterialChoiceTest, UnknownMapTypesAreNamedAndLeftOut)
{
    TestPackage package;
    // Projection and Specular have slots of their own, which code can switch on, but as map types
    // in a record they are refused just like Normal.
    for (const char* type : {"Projection", "Specular", "Normal"})
    {
        LogWatch log;
        std::unique_ptr<Material> material =
            package.Make("Odd", {{"Diffuse", 0xFF808080, 0, 0}, {type, 0xFF808080, 0, 0}});
        EXPECT_NE(std::string::npos, log.Added().find(std::string("ERROR: material Odd, unknown map id ") + type));
        // Only the lowest bit is set, which is the diffuse map; the refused map leaves no trace in
        // the mask.
        EXPECT_EQ(1u, material->GetMapMask()) << type;
        EXPECT_EQ("BasicDiffuse", (material->GetPassCount(), material->GetEffect().GetName()));
    }
}

TEST_F(MaterialChoiceTest, MaterialWithoutMatchingEffectDrawsNothingAndLogsOnce)
{
    TestPackage package;
    LogWatch log;
    std::unique_ptr<Material> lightOnly = package.Make("LightOnly", {{"Light", 0xFFFFFFFF, 1, 0}});
    // Asked twice on purpose: the second call, BeginPass and the drawing below all meet the same
    // failure, yet the log line may appear only once.
    EXPECT_EQ(0, lightOnly->GetPassCount());
    EXPECT_EQ(0, lightOnly->GetPassCount());
    EXPECT_EQ(E_FAIL, lightOnly->BeginPass(device, 0));
    EXPECT_EQ(nullptr, lightOnly->GetTechnique());
    // The target is cleared to opaque blue, so the expected pixel 0, 0, 255 shows that nothing was
    // drawn over it.
    const Rgb pixel = Draw(*lightOnly, 0xFF0000FF);
    ExpectNear({0, 0, 0xFF}, pixel, "the background stays");
    EXPECT_EQ(1u, CountOf(log.Added(), "LightOnly: FAILED to find suitable effect \"Basic.*\" with maps: Light\n"))
        << log.Added();

    // A material that had an effect keeps it when a new pattern matches nothing.
    std::unique_ptr<Material> river =
        package.Make("River", {{"Diffuse", 0xFF808080, 0, 0}, {"Alpha", 0x80808080, 0, 0}, {"Bump", 0xFF8080FF, 1, 0}});
    EXPECT_EQ(0, river->GetPassCount()) << "no Basic effect has Diffuse, Alpha and Bump";
    // The failed choice above is not final: the new map and the new pattern make the next
    // GetPassCount search again.
    river->SetMapEnabled(SlotEnvironment, true);
    river->UseRiverEffect();
    EXPECT_EQ(1, river->GetPassCount());
    EXPECT_EQ("RiverDiffuseBump", river->GetEffect().GetName());
    river->SetAmbientEffectPattern("Basic.*");
    river->GetEffect().SetEffectNamePattern("Nothing.*");
    // Asks for a new choice with a pattern that matches nothing. The pass count of 1 and the old
    // name show that the failed search did not replace the effect.
    river->MarkDirty();
    EXPECT_EQ(1, river->GetPassCount());
    EXPECT_EQ("RiverDiffuseBump", river->GetEffect().GetName());
}

TEST_F(MaterialChoiceTest, DiffuseMixSettingsChooseTheMixEffectAndItsValues)
{
    TestPackage package;
    const struct
    {
        // Mode names are case-sensitive: SCREEN gives 5, while screen is logged and falls back to
        // 1. An index is cut to a whole number, so 1.9 becomes 1; true counts as 1 and a text
        // gives 0.
        const char* settings;
        std::int32_t type;
        std::int32_t index;
        // Null means that no line with the word Error may be logged at all.
        const char* logged;
    } cases[] = {
        {R"({"diffuseMixMode": "SCREEN"})", 5, 0, nullptr},
        {R"({"diffuseMixMode": "screen"})", 1, 0, "Error: Unknown color mix mode: screen in material Mix."},
        {R"({"diffuseMixMode": "ADD", "diffuseMixIndex": 1.9})", 3, 1, nullptr},
        {R"({"diffuseMixMode": "OVERLAY", "diffuseMixIndex": true})", 2, 1, nullptr},
        // Values of the wrong type fall back to the defaults instead of ending the player.
        {R"({"diffuseMixMode": 7, "diffuseMixIndex": "two"})", 1, 0, "Error: diffuseMixIndex of material Mix"},
    };
    for (const auto& c : cases)
    {
        LogWatch log;
        ScenePack::Material& record =
            package.AddMaterial("Mix", {{"Diffuse", 0xFF808080, 0, 0}, {"Light", 0xFF808080, 1, 0}});
        // Set before Make, which reads the settings together with the record. The records of all
        // turns share one name, so each is handed over by reference.
        record.set_metadata(c.settings);
        std::unique_ptr<Material> material = package.Make(record);
        EXPECT_GT(material->GetPassCount(), 0) << c.settings;
        EXPECT_EQ("MatDiffMix_DiffuseLight", material->GetEffect().GetName()) << c.settings;
        EXPECT_EQ("MatDiffMix.*", *material->GetEffectNamePattern());
        EXPECT_EQ(c.type, material->GetValues()["MatDiffMixType"].value) << c.settings;
        EXPECT_EQ(c.index, material->GetValues()["MatDiffMixIndex"].value) << c.settings;
        // The metadata keeps the settings as they were written: an index of 1.9 stays 1.9 here
        // although the value handed to the effect is 1.
        EXPECT_EQ(nlohmann::json::parse(c.settings), material->GetMetadata()) << c.settings;
        if (c.logged)
            EXPECT_NE(std::string::npos, log.Added().find(c.logged)) << log.Added();
        else
            EXPECT_EQ(std::string::npos, log.Added().find("Error")) << log.Added();
    }

    // Settings that are not an object with a mode change nothing; a text that is not JSON is named and ignored.
    for (const auto& [settings, json] :
         {std::make_pair(R"([1, 2])", true), std::make_pair(R"({"diffuseMixIndex": 1})", true),
          std::make_pair("{not json", false), std::make_pair(R"({"a": [1,)", false)})
    {
        LogWatch log;
        ScenePack::Material& record =
            package.AddMaterial("Plain", {{"Diffuse", 0xFF808080, 0, 0}, {"Light", 0xFF808080, 1, 0}});
        record.set_metadata(settings);
        std::unique_ptr<Material> material = package.Make(record);
        EXPECT_EQ("BasicDiffuseLight", (material->GetPassCount(), material->GetEffect().GetName())) << settings;
        // An index without a mode adds no value either, so the plain light-map effect is kept.
        EXPECT_EQ(0u, material->GetValues().size()) << settings;
        // The flag says whether the text parses. Valid JSON is kept as metadata even when it
        // changes nothing; a text that does not parse leaves the metadata null and is logged.
        EXPECT_EQ(json, !material->GetMetadata().is_null()) << settings;
        EXPECT_EQ(!json, log.Added().find("Error: material Plain has settings that are not JSON") != std::string::npos)
            << settings;
    }
}

TEST_F(MaterialChoiceTest, SettingAValueTwiceMarksTheMaterialOnce)
{
    Material material;
    // A new material may start out dirty. Updating it first makes sure that the mark seen later
    // comes from SetValue.
    material.UpdateEffect();
    ASSERT_FALSE(material.IsDirty());
    // Ties the value to the choice of effect, so that a change to it has to mark the material.
    material.GetValues()["Shape"].affectsEffect = true;
    material.SetValue("Shape", 4);
    EXPECT_TRUE(material.IsDirty());
    EXPECT_TRUE(material.GetValues()["Shape"].variable) << "a private variable keeps it out of the technique";
    material.UpdateEffect();
    // The update cleared the mark and the value is already 4, so setting 4 again must not cause
    // another search.
    material.SetValue("Shape", 4);
    EXPECT_FALSE(material.IsDirty());
}

TEST_F(MaterialChoiceTest, CopyHasItsOwnMapsAndName)
{
    TestPackage package;
    std::unique_ptr<Material> source =
        package.Make("Rock", {{"Diffuse", 0xFF808080, 0, 0}, {"Light", 0xFF808080, 1, 0}});
    ASSERT_GT(source->GetPassCount(), 0);
    std::unique_ptr<Material> copy(source->Clone("Rock_clone"));
    EXPECT_EQ("Rock_clone", copy->GetName());
    // The slot has to point at the light map inside the copy's own effect. A slot pointer taken
    // over unchanged would still lead into the source.
    EXPECT_EQ(&copy->GetEffect().GetLightMap(), copy->GetMap(SlotLight));
    EXPECT_NE(source->GetMap(SlotLight), copy->GetMap(SlotLight));
    copy->GetEffect().GetLightMap().SetTexCoordIndex(0);
    EXPECT_EQ(1u, source->GetEffect().GetLightMap().GetTexCoordIndex());
    EXPECT_EQ(1, copy->GetPassCount());
    EXPECT_EQ("BasicDiffuseLight", copy->GetEffect().GetName());
    // The source is destroyed before the copy is drawn, so the copy has to manage without any of
    // the source's memory. The colour is not compared; the drawing itself is the check.
    source.reset();
    const Rgb pixel = Draw(*copy);
    (void)pixel;
    LogWatch log;
    copy->SetMapEnabled(SlotDiffuse, false);
    copy->SetMapEnabled(SlotLight, false);
    // With both maps off and a pattern that matches nothing, the search has to fail, and the line
    // it logs must carry the copy's name, not the source's.
    copy->GetEffect().SetEffectNamePattern("Nothing");
    copy->GetPassCount();
    EXPECT_NE(std::string::npos, log.Added().find("Rock_clone: FAILED to find suitable effect"));
}

TEST_F(MaterialChoiceTest, NamedMapAccessorsGiveTheMapOfTheirSlotAlsoOnACopy)
{
    TestPackage package;
    std::unique_ptr<Material> source = package.Make("Rock", {{"Diffuse", 0xFF808080, 0, 0}});
    std::unique_ptr<Material> copy(source->Clone("Rock_clone"));
    const struct
    {
        const char* name;
        int slot;
        // A lambda without captures converts to a plain function pointer only if the return type
        // is the same, hence the explicit Map* on each one.
        Map* (*get)(Material&);
    } maps[] = {
        {"Diffuse2", SlotDiffuse2, [](Material& m) -> Map* { return m.GetDiffuse2Map(); }},
        {"Diffuse3", SlotDiffuse3, [](Material& m) -> Map* { return m.GetDiffuse3Map(); }},
        {"Alpha", SlotAlpha, [](Material& m) -> Map* { return m.GetAlphaMap(); }},
        {"DiffuseAlpha", SlotDiffuseAlpha, [](Material& m) -> Map* { return m.GetDiffuseAlphaMap(); }},
        {"EnvAlpha", SlotEnvAlpha, [](Material& m) -> Map* { return m.GetEnvAlphaMap(); }},
        {"Projection", SlotProjection, [](Material& m) -> Map* { return m.GetProjectionMap(); }},
        {"Specular", SlotSpecular, [](Material& m) -> Map* { return m.GetSpecularMap(); }},
    };
    for (const auto& map : maps)
    {
        // GetMap answers for present slots only.
        source->SetMapEnabled(map.slot, true);
        copy->SetMapEnabled(map.slot, true);
        EXPECT_EQ(copy->GetMap(map.slot), map.get(*copy)) << map.name;
        EXPECT_EQ(source->GetMap(map.slot), map.get(*source)) << map.name;
        // This also fails if both accessors return null, which the two comparisons above would let
        // pass.
        EXPECT_NE(map.get(*source), map.get(*copy)) << map.name << ": the copy has its own";
    }
}
