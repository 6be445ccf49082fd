// The grass on the shipped valley: nine areas over the one surface, their values, the nets, the regrowing on edited
// values, the fog hand-over and what the controller does with its programs.
#include "GrassTestSupport.h"

#include "GrassArea.h"
#include "GrassSubArea.h"

#include "Engine/CSurface.h"
#include "Engine/GeomObject.h"
#include "Engine/Material.h"
#include "Engine/Mesh.h"
#include "Engine/TuningControl.h"

#include "Engine/CMemoryFile.h"

#include "Support/LogWatch.h"

#include "Scene.pb.h"

#include <gtest/gtest.h>

#include <d3dx9.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <wrl/client.h>

namespace
{
using GrassValley = GrassAppTest<64, 64>;

// Searches again one character after each match, so overlapping matches count too: "aa" is found
// twice in "aaa".
size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// A sample object record whose meshes have the given vertex counts (one triangle each when there are three).
ScenePack::GeomObject SampleRecord(const std::string& name, const std::vector<int>& vertexCounts)
{
    ScenePack::GeomObject record;
    record.mutable_object()->set_name(name);
    ScenePack::MatrixFrame* matrix = record.mutable_object()->add_matrixframe();
    matrix->set_time(0);
    // Indices 0, 5, 10 and 15 are the diagonal of a 4 x 4 matrix, so this writes the identity.
    for (int i = 0; i < 16; ++i)
        matrix->mutable_matrix()->add_values(i % 5 == 0 ? 1.0f : 0.0f);
    ScenePack::MeshFrame* frame = record.add_meshframe();
    frame->set_time(0);
    for (int count : vertexCounts)
    {
        ScenePack::Mesh* mesh = frame->add_mesh();
        mesh->set_materialname("Grass_Sample01_Mat");
        mesh->set_vertexformat(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
        mesh->set_numvertices(count);
        // 32 bytes a vertex follow from the format above: 12 for the position, 12 for the normal
        // and 8 for one pair of texture coordinates. All are zero, as only the counts matter to
        // the tests.
        mesh->set_vertices(std::string(size_t(count) * 32, '\0'));
        const std::uint16_t triangle[3] = {0, 1, 2};
        // The one triangle uses vertices 0 to 2, so a mesh with fewer than three gets no indices
        // instead of indices past its end.
        mesh->set_numindices(count >= 3 ? 3 : 0);
        mesh->set_indices(count >= 3 ? std::string(reinterpret_cast<const char*>(triangle), 6) : std::string());
    }
    return record;
}

// Adds up the copies that were really placed, which can be fewer than the number asked for, since
// dark parts of a height map take none.
int Instances(const GrassArea* area)
{
    int n = 0;
    for (const GrassSubArea* subArea : area->m_SubAreas)
        n += subArea->m_nInstanceCount;
    return n;
}
} // namespace

// Checks the state that loading leaves behind: the log, the controller's lists, the scene
// registry, and then each area's counts against one another.
TEST_F(GrassValley, TheShippedValleyGrowsNineAreasOnOneSurface)
{
    GrassController* grass = Grass();
    ASSERT_NE(grass, nullptr);
    // The shipped net is read from its cache file, not cast anew; every area grew.
    EXPECT_EQ(loadLog.find("Error loading grass surface"), std::string::npos) << loadLog;
    EXPECT_EQ(loadLog.find("Error while generating grass"), std::string::npos) << loadLog;
    ASSERT_EQ(grass->GetSurfaces().size(), 1u);
    EXPECT_EQ(grass->GetSamples().size(), 9u);
    EXPECT_EQ(grass->GetAreaCount(), 9);
    EXPECT_EQ(grass->GetCachedSurfaceCount(), 1u) << "the areas share the one net";
    // The surface serves as ground only; samples are templates.
    EXPECT_EQ(app->m_pMainScene->FindGeomObject("Grass_Surface01"), nullptr);
    EXPECT_FALSE(grass->GetSurfaces()[0]->IsVisible());
    EXPECT_EQ(app->m_pMainScene->FindGeomObject("Grass_Sample01"), nullptr);
    EXPECT_EQ(app->m_pMainScene->FindGeomObject("Grass_Sample09"), nullptr);

    // Asked for the same surface at 30 by 30 cells, the controller has to hand back the net the
    // areas already hold. The loop compares pointers, so an equal but separate net would fail.
    CSurface* net = grass->GetSurface(grass->GetSurfaces()[0], 30, 30);
    ASSERT_NE(net, nullptr);
    EXPECT_TRUE(net->IsReady());
    for (int i = 0; i < grass->GetAreaCount(); ++i)
    {
        GrassArea* area = grass->GetArea(i);
        SCOPED_TRACE(area->m_Params.m_pSample->GetName());
        EXPECT_TRUE(area->m_bReady);
        EXPECT_EQ(area->m_pSurface, net);
        // The format is D3DFVF_XYZ (0x2) with one texture set (0x100) whose size code asks for
        // three floats (0x10000). That gives 12 + 12 = 24 bytes, the vertex size on the next line
        // and the stride the buffer readers further down use.
        EXPECT_EQ(area->m_dwFVF, 0x10102u);
        EXPECT_EQ(area->m_nVertexSize, 24);
        EXPECT_EQ(area->m_IndexFormat, D3DFMT_INDEX16);
        EXPECT_GT(Instances(area), 0);
        // The totals must be whole multiples of the sample's own counts: each placed copy brings
        // all of its vertices and triangles, and dropped sub areas leave no remainder.
        EXPECT_EQ(area->m_nVertexCount, Instances(area) * area->m_nVerticesPerSample);
        EXPECT_EQ(area->m_nTriangleCount, Instances(area) * area->m_nTrianglesPerSample);
        EXPECT_LE(area->m_SubAreas.size(), 9u) << "3 by 3 sub areas, empty ones dropped";
        for (const GrassSubArea* subArea : area->m_SubAreas)
        {
            EXPECT_GT(subArea->m_nInstanceCount, 0);
            EXPECT_TRUE(subArea->m_Instances.empty()) << "the placement lists go after the upload";
        }
        EXPECT_EQ(area->m_Params.m_pHeightMap, nullptr) << "the height map goes after the upload";
    }
    // Sample 01 asks for 30 x 4 x 30 copies and its map grows grass nearly everywhere.
    GrassArea* first = grass->GetArea(0);
    EXPECT_EQ(first->m_Params.m_pSample->GetName(), "Grass_Sample01");
    // 3600 is a ceiling, not a target to be met exactly. The lower bound of 2500 catches a map
    // that is read wrongly and refuses most of the copies.
    EXPECT_LE(Instances(first), 3600);
    EXPECT_GT(Instances(first), 2500);
    // Sample 05 (0.1 per cell) asks for 90.
    EXPECT_LE(Instances(grass->GetArea(4)), 90);
}

// Contrasts with the generation values tested next: wind, shadow and drawing values are written
// into the living areas, so no area may be replaced.
TEST_F(GrassValley, WindAndDrawingValuesReachEveryAreaAtOnce)
{
    GrassController* grass = Grass();
    ASSERT_NE(grass, nullptr);
    GrassArea* area = grass->GetArea(3);
    ASSERT_NE(area, nullptr);
    // The shipped values.
    EXPECT_FLOAT_EQ(area->m_WaveDistortX.w, 0.05f);
    EXPECT_FLOAT_EQ(area->m_WaveDirY.x, 0.504f);
    EXPECT_FLOAT_EQ(area->m_LightingScaleBias.y, 1.1f);
    EXPECT_FLOAT_EQ(area->m_fMaxDrawDistance, 3000.0f);
    EXPECT_FLOAT_EQ(area->m_Ambient.x, 0.25f);
    EXPECT_FLOAT_EQ(area->m_Ambient.w, 0.25f) << "blue fills the fourth component";

    // A copy of the area pointers; comparing it with the list after the edit shows whether any
    // area was replaced, added or dropped.
    const std::vector<GrassArea*> before = grass->m_Areas;
    *app->m_Tuning.GetFloat("Grass.WaveSpeed.W", 0.0f) = 0.7f;
    // An edit has two steps throughout these tests: the stored value is written through the
    // pointer from GetFloat, then the change is announced under the same path with the same
    // number.
    app->m_Tuning.NotifyValueChanged("Grass.WaveSpeed.W", 0.7f);
    EXPECT_EQ(grass->m_Areas, before) << "no regrowing";
    for (GrassArea* each : grass->m_Areas)
        EXPECT_FLOAT_EQ(each->m_WaveSpeed.w, 0.7f);
    *app->m_Tuning.GetFloat("Grass.UseProjectionShadows", 0.0f) = 1.0f;
    app->m_Tuning.NotifyValueChanged("Grass.UseProjectionShadows", 1.0f);
    // Besides the flag itself, the switch has to mark the area as changed.
    EXPECT_TRUE(area->m_bUseProjectionShadows);
    EXPECT_TRUE(area->m_bChanged);
}

// Walks through three ways to regrow in one run: a new count per cell, another quality, and a
// sample switched off. Each step builds on the state the one before left.
TEST_F(GrassValley, AnEditedGenerationValueRegrowsTheGrassForTheCurrentQuality)
{
    GrassController* grass = Grass();
    ASSERT_NE(grass, nullptr);
    // Kept as a number, not as an area pointer, because regrowing replaces the areas.
    const int before = Instances(grass->GetArea(0));
    *app->m_Tuning.GetFloat("Grass.WaveDistort.X", 0.0f) = 0.2f;
    // This wind value is changed before the regrowing so that the check on the new areas can tell
    // the current value, 0.2, from the shipped one.
    app->m_Tuning.NotifyValueChanged("Grass.WaveDistort.X", 0.2f);

    LogWatch log;
    const std::string path = "Grass.Generation.Quality0.Grass_Surface01_01.GrassPerCell";
    *app->m_Tuning.GetFloat(path, 0.0f) = 1.0f;
    app->m_Tuning.NotifyValueChanged(path, 1.0f);
    ASSERT_EQ(grass->GetAreaCount(), 9);
    // The area is fetched again by its index, since the regrowing has replaced the earlier
    // objects.
    const int after = Instances(grass->GetArea(0));
    EXPECT_LE(after, 900) << "30 x 1 x 30";
    EXPECT_LT(after, before);
    EXPECT_EQ(log.Added().find("Error"), std::string::npos) << log.Added();
    EXPECT_EQ(grass->GetCachedSurfaceCount(), 1u) << "the net is built again";
    // The new areas carry the current wind values.
    EXPECT_FLOAT_EQ(grass->GetArea(0)->m_WaveDistortX.x, 0.2f);
    EXPECT_FLOAT_EQ(grass->GetArea(8)->m_fMaxDrawDistance, 3000.0f);

    // A higher quality has its own values; the application regrows with the quality of its settings.
    app->m_Settings.Get("GraphicsQuality") = NodeValue(2);
    // The value itself is not edited here. Announcing a path in the generation branch is enough to
    // regrow, and that is the moment the changed quality setting is picked up.
    app->m_Tuning.NotifyValueChanged("Grass.Generation.Grass_Surface01.Grass_Sample02", 1.0f);
    EXPECT_EQ(grass->m_nQuality, 2);
    // 900 was the most the edited quality 0 could give. With 12 per cell up to 30 * 12 * 30 =
    // 10800 copies are asked for, so a count above 900 cannot come from the old values.
    EXPECT_GT(Instances(grass->GetArea(0)), 900) << "quality 2 asks for 12 per cell";

    // A sample switched off loses its area.
    *app->m_Tuning.GetFloat("Grass.Generation.Grass_Surface01.Grass_Sample09", 0.0f) = 0.0f;
    // Here the edited value is the sample's own switch; at zero its area is left out of the
    // regrowing, which takes the count from nine to eight.
    app->m_Tuning.NotifyValueChanged("Grass.Generation.Grass_Surface01.Grass_Sample09", 0.0f);
    EXPECT_EQ(grass->GetAreaCount(), 8);
}

// Sorts announcements by their path: unrelated and drawing values must not regrow anything, and a
// camera value must reach the sequencer without touching the grass.
TEST_F(GrassValley, ACameraValueRestartsTheTourAndOtherValuesLeaveTourAndGrassAlone)
{
    GrassController* grass = Grass();
    ASSERT_NE(grass, nullptr);
    const std::vector<GrassArea*> areas = grass->m_Areas;
    // Values outside the generation branch change nothing here.
    app->m_Tuning.NotifyValueChanged("Cars.Speed", 2.0f);
    // A value the grass does use, but only for drawing, so even this one must leave the same area
    // objects in place.
    app->m_Tuning.NotifyValueChanged("Grass.MaxDrawDistance", 3000.0f);
    EXPECT_EQ(grass->m_Areas, areas);

    // The tour reads its timing again: a new wait time reaches the sequencer.
    const std::string path = "Camera.WaitInPositionMin";
    ASSERT_TRUE(app->m_Tuning.Exists(path));
    *app->m_Tuning.GetFloat(path, 0.0f) = 123.0f;
    app->m_Tuning.NotifyValueChanged(path, 123.0f);
    // The sequencer reports the new time only if it read the tuning values again after the
    // announcement.
    EXPECT_FLOAT_EQ(app->m_CameraSequencer.GetWaitMin(), 123.0f);
    EXPECT_EQ(grass->m_Areas, areas);
}

// Draws two frames with a fog edit between them. The first frame copies the scene's fog into the
// controller; the second must leave both that copy and the loaded program as they are.
TEST_F(GrassValley, TheSceneFogIsHandedOverOnTheFirstFrameAndKept)
{
    GrassController* grass = Grass();
    ASSERT_NE(grass, nullptr);
    // The tour's camera is cleared and a named scene camera set, so both frames are drawn from a
    // camera the test has chosen.
    app->m_CameraSequencer.SetCamera(nullptr);
    app->m_pMainScene->SetCurrentCamera(app->m_pMainScene->FindCamera("Camera01_01"));
    device->BeginScene();
    app->DrawScene();
    device->EndScene();
    // The colour is packed as 0xAARRGGBB: alpha 255, red 156, green 189, blue 224.
    EXPECT_EQ(grass->GetFog().m_dwColor, 0xFF9CBDE0u);
    EXPECT_EQ(grass->GetFog().m_nMode, 2);
    EXPECT_EQ(grass->GetFog().m_bRangeFog, 0);
    // Held without a reference of its own, for comparing only; it must not be used once the
    // controller may have dropped the program.
    IDirect3DVertexShader9* program = grass->m_pFogShader;
    ASSERT_NE(program, nullptr) << "the squared-exponential program loaded on the first draw";

    // Later edits of the scene fog do not reach the grass, so its programs stay.
    *app->m_Tuning.GetFloat("Fog.Mode", 0.0f) = 3.0f;
    *app->m_Tuning.GetFloat("Fog.ColorR", 0.0f) = 0.0f;
    device->BeginScene();
    app->DrawScene();
    device->EndScene();
    // Mode 3 would ask for the linear program, as FogShaderName shows in the next test, so a fog
    // that was handed over again would change the mode here and the pointer below.
    EXPECT_EQ(grass->GetFog().m_nMode, 2);
    EXPECT_EQ(grass->GetFog().m_dwColor, 0xFF9CBDE0u);
    EXPECT_EQ(grass->m_pFogShader, program);
}

// First pins the mapping from mode to file name, then switches the mode and watches the reference
// count of the old program.
TEST_F(GrassValley, AFogModeChangeLoadsTheProgramsOfTheNewMode)
{
    GrassController* grass = Grass();
    ASSERT_NE(grass, nullptr);
    // Modes follow D3DFOGMODE: 1 is exponential, 2 squared exponential, 3 linear. Mode 0, no fog,
    // shares the linear program.
    EXPECT_STREQ(GrassController::FogShaderName(0), "GrassFogLinear.vsh");
    EXPECT_STREQ(GrassController::FogShaderName(1), "GrassFogExp.vsh");
    EXPECT_STREQ(GrassController::FogShaderName(2), "GrassFogExp2.vsh");
    EXPECT_STREQ(GrassController::FogShaderName(3), "GrassFogLinear.vsh");
    EXPECT_STREQ(GrassController::ProjShadowsShaderName(1), "GrassProjShadowsFogExp.vsh");
    EXPECT_STREQ(GrassController::ProjShadowsShaderName(2), "GrassProjShadowsFogExp2.vsh");
    EXPECT_STREQ(GrassController::ProjShadowsShaderName(3), "GrassProjShadowsFogLinear.vsh");

    GrassFog fog;
    fog.m_nMode = 2;
    grass->SetFog(fog);
    IDirect3DVertexShader9* exp2 = grass->GetFogShader();
    ASSERT_NE(exp2, nullptr);
    ASSERT_NE(grass->GetProjShadowsShader(), nullptr);
    // The extra reference keeps the object alive after the controller lets go of it. Without it
    // the pointer would dangle, and the Release below could not report the count.
    exp2->AddRef();
    fog.m_nMode = 3;
    grass->SetFog(fog);
    // SetFog only drops the two programs of the old mode. The new ones are loaded when a getter
    // next asks for them, so both members are null at this point.
    EXPECT_EQ(grass->m_pFogShader, nullptr);
    EXPECT_EQ(grass->m_pProjShadowsShader, nullptr);
    // Zero means the test's reference was the last one. A larger count would mean that someone
    // still holds the old program.
    EXPECT_EQ(exp2->Release(), 0u) << "the dropped program was released";
    EXPECT_NE(grass->GetFogShader(), nullptr);
}

// Both objects are created on first request, so the getters have to be called before there is
// anything to release.
TEST_F(GrassValley, ProgramsAndDeclarationGoWithTheDeviceObjects)
{
    GrassController* grass = Grass();
    ASSERT_NE(grass, nullptr);
    IDirect3DVertexShader9* program = grass->GetFogShader();
    IDirect3DVertexDeclaration9* declaration = grass->GetVertexDeclaration();
    ASSERT_NE(program, nullptr);
    ASSERT_NE(declaration, nullptr);
    EXPECT_EQ(grass->GetVertexDeclaration(), declaration) << "made once";
    // As in the fog mode test, one reference each is taken before the deletion, so that the final
    // Release can show whether the controller gave up its own.
    program->AddRef();
    declaration->AddRef();
    app->DeleteSceneResources();
    EXPECT_EQ(app->m_pGrassController, nullptr);
    EXPECT_EQ(program->Release(), 0u);
    EXPECT_EQ(declaration->Release(), 0u);
}

// Covers three kinds of failure: a file that cannot be opened, a text that does not assemble, and
// programs that fail while whole frames are drawn. A failure must not be remembered, or later
// requests would stay silent.
TEST_F(GrassValley, AProgramThatFailsToLoadIsAskedForAndReportedAtEveryDraw)
{
    GrassController* grass = Grass();
    ASSERT_NE(grass, nullptr);
    LogWatch log;
    // Three requests must give three messages; a remembered failure would leave only the first.
    for (int draw = 0; draw < 3; ++draw)
        EXPECT_EQ(grass->LoadVertexShader("GrassMissing.vsh"), nullptr);
    EXPECT_EQ(Count(log.Added(), "Error while generating grass. Failed to open file with shader \"GrassMissing.vsh\""),
              3u)
        << log.Added();
    // A broken text is reported with the assembler's words, each time.
    struct Broken : Storage::IStorage
    {
        Storage::IStorageFile* OpenFile(const std::string& name) override
        {
            // The file opens, but r99 is not a register of vs_1_1, so the failure comes from the
            // assembler and not from opening. Other names get null, meaning this storage does not
            // have them.
            return name == "GrassBroken.vsh" ? new Storage::CMemoryFile(kText, sizeof(kText) - 1) : nullptr;
        }
        // Each file comes from new in OpenFile, so the storage that made it deletes it here.
        void CloseFile(Storage::IStorageFile* file) override { delete file; }
        bool FindFiles(const std::string&, std::vector<std::string>*) override { return false; }
        const char kText[23] = "vs_1_1\nmov oPos, r99\n";
    } broken;
    // The storage is a local object registered by its address, so it has to be removed again
    // before it goes out of scope.
    Storage::GetMainStorage()->AddStorage(&broken, true);
    for (int draw = 0; draw < 2; ++draw)
        EXPECT_EQ(grass->LoadVertexShader("GrassBroken.vsh"), nullptr);
    Storage::GetMainStorage()->RemoveStorage(&broken);
    EXPECT_EQ(
        Count(log.Added(), "Error while generating grass. Failed to assemble shader from file \"GrassBroken.vsh\""), 2u)
        << log.Added();

    // In the frame: with the program missing every draw asks for it again and says so, the fixed-function path
    // draws meanwhile, and once the program is there the next draw takes it.
    struct Hidden : Storage::IStorage
    {
        Storage::IStorageFile* OpenFile(const std::string& name) override
        {
            // An empty file is returned instead of null for shader names. Opening therefore
            // succeeds and assembling fails, which is the message counted below.
            return name.find(".vsh") != std::string::npos ? new Storage::CMemoryFile(nullptr, 0) : nullptr;
        }
        void CloseFile(Storage::IStorageFile* file) override { delete file; }
        bool FindFiles(const std::string&, std::vector<std::string>*) override { return false; }
    } hidden;
    // Drops programs that may already be loaded. A loaded program is kept from draw to draw, so
    // without this the frames would never ask the hidden storage.
    grass->ReleaseShaders();
    Storage::GetMainStorage()->AddStorage(&hidden, true);
    // Marks where the log stands now, so that the messages of the direct requests above are not
    // counted with those of the frames.
    const size_t before = log.Added().size();
    for (int frame = 0; frame < 3; ++frame)
    {
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        app->DrawScene();
        device->EndScene();
        EXPECT_EQ(grass->m_pFogShader, nullptr);
    }
    // With the hidden storage gone the shipped programs can be found again, and the frame drawn at
    // the end must load one without any further call.
    Storage::GetMainStorage()->RemoveStorage(&hidden);
    const std::string frames = log.Added().substr(before);
    // Every area asks at its draw: nine a frame.
    EXPECT_EQ(Count(frames, "Error while generating grass. Failed to assemble shader from file \"GrassFogExp2.vsh\""),
              3u * 9u)
        << frames;
    EXPECT_GT(grass->GetArea(0)->GetRenderedSubAreas(), 0) << "the fixed-function path drew";
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    app->DrawScene();
    device->EndScene();
    EXPECT_NE(grass->m_pFogShader, nullptr);
}

TEST_F(GrassValley, AControllerTakesItsBindingsAlongWhenItGoes)
{
    // A controller made where another was: bindings left behind by the first would reach the second's areas.
    alignas(GrassController) unsigned char storage[sizeof(GrassController)];
    // Placement new puts both controllers at the same address. A binding that outlived the first
    // would then point into the second and show up as a changed value, instead of writing to freed
    // memory unnoticed.
    auto* first = new (storage)
        GrassController(app->m_pMainScene, &app->m_d3dCaps, &app->m_Tuning, "Meadow", 0, "Ambient.Meadow");
    // An object made with placement new is ended by calling its destructor; the storage is a local
    // array and must not be passed to delete.
    first->~GrassController();
    // This one is given no tuning values, so it has no bindings of its own and any change that
    // reaches its area must come from the first.
    auto* second = new (storage) GrassController(app->m_pMainScene, &app->m_d3dCaps);
    GrassArea* area = new GrassArea(second, app->m_pMainScene, &app->m_d3dCaps);
    second->m_Areas.push_back(area);
    // The starting distance is read from the area, while the other three values are compared with
    // fixed defaults. None of them is 77, so a stray write would be seen.
    const float unset = area->m_fMaxDrawDistance;
    // One path for each group of values: drawing distance, wave speed, the separate ambient branch
    // and wave distortion.
    for (const char* path :
         {"Meadow.MaxDrawDistance", "Meadow.WaveSpeed.X", "Ambient.Meadow.R", "Meadow.WaveDistort.X"})
    {
        *app->m_Tuning.GetFloat(path, 0.0f) = 77.0f;
        app->m_Tuning.NotifyValueChanged(path, 77.0f);
    }
    EXPECT_EQ(area->m_fMaxDrawDistance, unset);
    EXPECT_EQ(area->m_WaveSpeed.x, 0.0f);
    EXPECT_EQ(area->m_Ambient.x, 0.25f);
    EXPECT_EQ(area->m_WaveDistortX.x, 0.0f);
    second->~GrassController();

    // The application's own: gone with DestroyGrass, and an edit afterwards reaches nothing.
    app->DestroyGrass();
    EXPECT_EQ(app->m_pGrassController, nullptr);
    *app->m_Tuning.GetFloat("Grass.WaveSpeed.X", 0.0f) = 0.9f;
    app->m_Tuning.NotifyValueChanged("Grass.WaveSpeed.X", 0.9f);
    app->m_Tuning.NotifyValueChanged("Grass.Generation.Grass_Surface01.Grass_Sample02", 1.0f);
    EXPECT_EQ(app->m_pGrassController, nullptr);
}

// Calls CreateGrass while a controller already exists. The controller pointer must stay the same
// while the list of areas changes.
TEST_F(GrassValley, CreatingTheGrassAgainRegrowsItWithoutASecondController)
{
    GrassController* grass = Grass();
    ASSERT_NE(grass, nullptr);
    const std::vector<GrassArea*> before = grass->m_Areas;
    app->CreateGrass();
    EXPECT_EQ(app->m_pGrassController, grass);
    EXPECT_EQ(grass->GetAreaCount(), 9);
    // Compares the lists by address, so it is the area objects that must differ, not the values in
    // them.
    EXPECT_NE(grass->m_Areas, before) << "grown again";
    // One binding each: an edit reaches the areas once, with the value as edited.
    *app->m_Tuning.GetFloat("Grass.MaxDrawDistance", 0.0f) = 2500.0f;
    app->m_Tuning.NotifyValueChanged("Grass.MaxDrawDistance", 2500.0f);
    // The existing controller's bindings must also serve the regrown areas, so the edit is read
    // back from one of them.
    EXPECT_FLOAT_EQ(grass->GetArea(0)->m_fMaxDrawDistance, 2500.0f);
}

// Compares two views of the scene: lookup by name, which no longer finds these objects, and a walk
// through the hierarchy, which still does until they are deleted.
TEST_F(GrassValley, WhatTheValleyTakesOutOfTheSceneItDeletes)
{
    // Taken out of the registry, still in the hierarchy while they serve.
    auto inHierarchy = [this](const std::string& prefix) {
        int n = 0;
        // Only the start of the name is compared, so the prefix "Grass_Sample" takes in
        // Grass_Sample01 as well as Grass_Sample09.
        app->m_pMainScene->GetRoot()->ForEachDescendant(
            [&](Object* object) { n += object->GetName().compare(0, prefix.size(), prefix) == 0 ? 1 : 0; });
        return n;
    };
    ASSERT_GT(inHierarchy("Grass_Sample"), 0);
    ASSERT_GT(inHierarchy("Mountain"), 0);
    EXPECT_EQ(app->m_pMainScene->FindGeomObject("Grass_Sample01"), nullptr);
    const size_t mountains = app->m_Mountains.size();
    ASSERT_GT(mountains, 0u);
    // Destroying the grass takes the samples and surfaces with it. The mountains belong to the
    // application's own list and go only with the scene resources below.
    app->DestroyGrass();
    EXPECT_EQ(inHierarchy("Grass_Sample"), 0);
    EXPECT_EQ(inHierarchy("Grass_Surface"), 0);
    app->DeleteSceneResources();
    EXPECT_EQ(inHierarchy("Mountain"), 0);
    EXPECT_TRUE(app->m_Mountains.empty());
    // What stays registered is still drawn from a sound hierarchy.
    app->m_pMainScene->GetRoot()->UpdateHierarchy();
}

// First checks the states of the single pass in isolation, then repeats the soft case with the
// states that a real frame leaves behind.
TEST_F(GrassValley, SoftGrassBlendsWithTheFactorsInEffect)
{
    GrassArea* area = Grass()->GetArea(0);
    ASSERT_NE(area, nullptr);
    CDeviceStateCache* cache = CDeviceStateCache::GetInstance();

    // The single pass switches blending and sets no factors of its own.
    cache->PushStates();
    // ONE and ONE differ from the factors expected in the second half, so a pass that set its own
    // factors would be noticed.
    cache->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    cache->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    for (bool soft : {false, true})
    {
        SCOPED_TRACE(soft);
        // Each round works on a pushed level of its own, and popping it must bring blending back
        // to off. That keeps the soft round from leaking into whatever follows.
        cache->PushStates();
        area->SetSoftGrass(soft);
        area->SetSinglePassStates();
        EXPECT_EQ(cache->GetRenderState(D3DRS_ALPHABLENDENABLE), DWORD(soft));
        EXPECT_EQ(cache->GetRenderState(D3DRS_ALPHATESTENABLE), DWORD(TRUE));
        EXPECT_EQ(cache->GetRenderState(D3DRS_ZWRITEENABLE), DWORD(TRUE));
        EXPECT_EQ(cache->GetRenderState(D3DRS_SRCBLEND), DWORD(D3DBLEND_ONE));
        EXPECT_EQ(cache->GetRenderState(D3DRS_DESTBLEND), DWORD(D3DBLEND_ONE));
        cache->PopStates();
        EXPECT_EQ(cache->GetRenderState(D3DRS_ALPHABLENDENABLE), DWORD(FALSE)) << "nothing left behind";
    }
    cache->PopStates();

    // In the player those are the factors the shell gives the device, still in effect when the grass is drawn
    // after the sky, the mountains and the scene: soft grass blends by its own alpha there.
    app->ApplyTextureFiltering();
    GrassController* grass = app->m_pGrassController;
    // With the pointer taken away DrawScene draws everything but the grass, leaving the device
    // states as the grass would find them. It is put back straight after, since DrawGrass below
    // needs it.
    app->m_pGrassController = nullptr;
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    app->DrawScene();
    app->m_pGrassController = grass;
    cache->PushStates();
    ASSERT_NE(area->m_pSampleMaterial, nullptr);
    // The sample's material is applied before the soft states, so the check also covers what the
    // material itself does to the blending.
    area->m_pSampleMaterial->BeginPass(device, 0);
    area->SetSoftGrass(true);
    area->SetSinglePassStates();
    // Together these four states give source * alpha + target * (1 - alpha).
    EXPECT_EQ(cache->GetRenderState(D3DRS_ALPHABLENDENABLE), DWORD(TRUE));
    EXPECT_EQ(cache->GetRenderState(D3DRS_SRCBLEND), DWORD(D3DBLEND_SRCALPHA));
    EXPECT_EQ(cache->GetRenderState(D3DRS_DESTBLEND), DWORD(D3DBLEND_INVSRCALPHA));
    EXPECT_EQ(cache->GetRenderState(D3DRS_BLENDOP), DWORD(D3DBLENDOP_ADD));
    cache->PopStates();
    app->DrawGrass();
    device->EndScene();
    EXPECT_GT(area->GetRenderedSubAreas(), 0) << "the soft grass was drawn";
}

// Both samples differ from a usable one in a single respect, so each refusal can be tied to its
// own message. AddArea answers with null and must not add to the controller's list.
TEST_F(GrassValley, ASampleWithoutVerticesOrWithTwoMeshesIsRefused)
{
    GrassController* grass = Grass();
    ASSERT_NE(grass, nullptr);
    GeomObject* surface = grass->GetSurfaces()[0];
    // One mesh with no vertices: the mesh count is right, so only the vertex check can refuse it.
    GeomObject hollow(SampleRecord("Grass_SampleHollow", {0}), app->m_pMainScene);
    ASSERT_EQ(hollow.GetMeshCount(), 1u);

    GrassAreaParams params;
    params.m_pSample = &hollow;
    params.m_pSurfaceObject = surface;
    params.m_nWidthCells = params.m_nHeightCells = 30;
    params.m_fGrassPerCell = 1.0f;
    params.m_nWidthSubAreas = params.m_nHeightSubAreas = 3;
    params.m_nMinHeight = 10;
    params.m_fTotalScale = 1.0f;
    params.m_HeightMapName = "Grass_Surface01_01.jpg";
    LogWatch log;
    EXPECT_EQ(grass->AddArea(params), nullptr);
    EXPECT_NE(log.Added().find("Error while generating grass. Grass sample(\"Grass_SampleHollow\") has no vertices"),
              std::string::npos)
        << log.Added();
    EXPECT_EQ(grass->GetAreaCount(), 9);

    // Each of the two meshes is a complete triangle, which leaves the number of meshes as the only
    // reason to refuse.
    GeomObject twice(SampleRecord("Grass_SampleTwice", {3, 3}), app->m_pMainScene);
    ASSERT_EQ(twice.GetMeshCount(), 2u);
    // The remaining parameters are kept from the first attempt.
    params.m_pSample = &twice;
    EXPECT_EQ(grass->AddArea(params), nullptr);
    EXPECT_NE(log.Added().find("Grass sample(\"Grass_SampleTwice\") has wrong number of meshes. One mesh required."),
              std::string::npos);
}

// Serves two generated bitmaps through a storage of its own. The black one goes through AddArea;
// the half black one is grown by hand, so that the placement can be read before it is freed.
TEST_F(GrassValley, ABlackHeightMapGrowsNothingAndAHalfBlackOneOnlyOnItsBrightHalf)
{
    GrassController* grass = Grass();
    ASSERT_NE(grass, nullptr);
    // Height maps of our own, in the storage as the shipped ones are.
    struct Maps : Storage::IStorage
    {
        Storage::IStorageFile* OpenFile(const std::string& name) override
        {
            // The file is opened over the bytes held in the map, so the map has to stay unchanged
            // while a file is open.
            auto found = files.find(name);
            return found == files.end() ? nullptr
                                        : new Storage::CMemoryFile(found->second.data(),
                                                                   static_cast<std::int32_t>(found->second.size()));
        }
        void CloseFile(Storage::IStorageFile* file) override { delete file; }
        bool FindFiles(const std::string&, std::vector<std::string>*) override { return false; }
        std::map<std::string, std::string> files;
    } maps;
    // The number is the first white column. 64 lies past the last column, 63, so that map is
    // entirely black; 32 leaves columns 32 to 63 white.
    for (const auto& [name, brightFrom] : {std::pair{"Black.bmp", 64}, std::pair{"HalfBlack.bmp", 32}})
    {
        Microsoft::WRL::ComPtr<IDirect3DSurface9> surface;
        ASSERT_EQ(device->CreateOffscreenPlainSurface(64, 64, D3DFMT_X8R8G8B8, D3DPOOL_SCRATCH, surface.GetAddressOf(),
                                                      nullptr),
                  D3D_OK);
        D3DLOCKED_RECT locked = {};
        ASSERT_EQ(surface->LockRect(&locked, nullptr, 0), D3D_OK);
        for (int y = 0; y < 64; ++y)
        {
            // Rows are found through Pitch, in bytes, before the pointer is turned into one to
            // 32-bit texels.
            auto* row = reinterpret_cast<std::uint32_t*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch);
            for (int x = 0; x < 64; ++x)
                row[x] = x >= brightFrom ? 0xFFFFFFFFu : 0xFF000000u;
        }
        surface->UnlockRect();
        Microsoft::WRL::ComPtr<ID3DXBuffer> file;
        ASSERT_EQ(D3DXSaveSurfaceToFileInMemory(file.GetAddressOf(), D3DXIFF_BMP, surface.Get(), nullptr, nullptr),
                  D3D_OK);
        // The encoded bytes are copied into the map, because the D3DX buffer is released at the
        // end of each round.
        maps.files[name].assign(static_cast<const char*>(file->GetBufferPointer()), file->GetBufferSize());
    }
    Storage::GetMainStorage()->AddStorage(&maps, true);

    GrassAreaParams params(grass->GetSamples()[0], grass->GetSurfaces()[0], "Black.bmp", 30, 30, 4.0f, 3, 3, 10, 1.0f,
                           0.1f);
    LogWatch log;
    // Every place is refused on a black map, and an area without a single copy is reported and not
    // added.
    EXPECT_EQ(grass->AddArea(params), nullptr);
    EXPECT_NE(log.Added().find("Error while generating grass. No grass were added to surface \"Grass_Surface01\". "),
              std::string::npos)
        << log.Added();

    // Placement inspected before the lists go: every copy stands on the bright (east) half.
    GrassAreaParams half(grass->GetSamples()[0], grass->GetSurfaces()[0], "HalfBlack.bmp", 30, 30, 4.0f, 3, 3, 10, 1.0f,
                         0.1f);
    // This area is made outside the controller and is in none of its lists, so the test has to
    // call the growing steps itself.
    GrassArea area(grass, app->m_pMainScene, &app->m_d3dCaps);
    area.m_Params = half;
    // Prepare comes first, then Generate. Stopping there keeps the instance lists, which are
    // already empty in the areas the controller has finished.
    ASSERT_TRUE(area.Prepare());
    ASSERT_TRUE(area.Generate());
    CSurface* net = area.m_pSurface;
    // The map spans the net from west to east, so its first white column, 32 of 64, falls on the
    // middle of the net's x range.
    const float middle = (net->GetMinX() + net->GetMaxX()) * 0.5f;
    int placed = 0;
    for (const GrassSubArea* subArea : area.m_SubAreas)
    {
        for (const GrassInstance& instance : subArea->m_Instances)
        {
            ++placed;
            // One unit of slack allows for copies that stand right at the edge between black and
            // white.
            EXPECT_GE(instance.x, middle - 1.0f);
            EXPECT_LE(instance.scale, 1.0f);
            EXPECT_GE(instance.scale, 0.9f - 1e-4f) << "white: size between 90 and 100 percent";
        }
    }
    EXPECT_GT(placed, 1000);
    // The west sub areas got nothing and are gone.
    EXPECT_EQ(area.m_SubAreas.size(), 6u);
    // Frees by hand what the growing has left behind, as this area goes no further than Generate.
    area.FreeGenerationData();
    Storage::GetMainStorage()->RemoveStorage(&maps);
}

TEST(GrassGeneration, TargetCountsFollowTheCellsAndTheDeviceLimits)
{
    struct Case
    {
        int widthCells;
        float perCell;
        int heightCells;
        DWORD maxVertexIndex;
        DWORD maxPrimitives;
        int verticesPerSample;
        int trianglesPerSample;
        int count;
        int indexSize;
    };
    // The count is width * per cell * height, cut down to what the vertex index and primitive
    // limits allow. In the first row 3600 * 12 = 43200 vertices still fit 16-bit indices; with
    // 0x7FFFF the limit is 524287 / 100 = 5242 copies, and 6000 primitives allow 6000 / 6 = 1000.
    const Case cases[] = {
        {30, 4.0f, 30, 0xFFFFFF, 0xFFFFFF, 12, 6, 3600, 2},
        {30, 0.2f, 30, 0xFFFFFF, 0xFFFFFF, 12, 6, 180, 2},
        {30, 0.0f, 30, 0xFFFFFF, 0xFFFFFF, 12, 6, 0, 2},
        // 16-bit indices only: 65535 / 100 copies of a 100-vertex sample.
        {100, 1.0f, 100, 0xFFFF, 0xFFFFFF, 100, 50, 655, 2},
        // A device that indexes further switches to 32-bit indices and keeps the full count.
        {100, 1.0f, 100, 0xFFFFFF, 0xFFFFFF, 100, 50, 10000, 4},
        {100, 1.0f, 100, 0x7FFFF, 0xFFFFFF, 100, 50, 5242, 4},
        // The primitive limit caps too.
        {30, 4.0f, 30, 0xFFFFFF, 6000, 12, 6, 1000, 2},
    };
    for (const Case& c : cases)
    {
        // Only the two limits that vary are filled in; all other capabilities stay zero.
        D3DCAPS9 caps = {};
        caps.MaxVertexIndex = c.maxVertexIndex;
        caps.MaxPrimitiveCount = c.maxPrimitives;
        // Passed by reference and set to 2 again for each case, so a switch to 4 in one case
        // cannot carry over into the next.
        int indexSize = 2;
        EXPECT_EQ(GrassArea::ComputeTargetCount(c.widthCells, c.perCell, c.heightCells, &caps, c.verticesPerSample,
                                                c.trianglesPerSample, indexSize),
                  c.count)
            << c.widthCells << " x " << c.perCell << " x " << c.heightCells << ", " << c.maxVertexIndex;
        EXPECT_EQ(indexSize, c.indexSize);
    }
}

namespace
{
// Each copy's ground point in world space: the sample's vertices lie symmetrically about it.
std::vector<D3DXVECTOR3> CopyPoints(GrassArea* area)
{
    std::vector<D3DXVECTOR3> points;
    const std::uint8_t* data = area->m_pVertexBuffer->GetData(false);
    const int perSample = area->m_nVerticesPerSample;
    const D3DXMATRIX& world = area->m_Params.m_pSurfaceObject->GetWorldMatrix();
    // Copies lie one after another in the vertex buffer, each with the same number of vertices, so
    // the k-th starts at vertex k * perSample.
    for (int k = 0; k < area->m_nVertexCount / perSample; ++k)
    {
        D3DXVECTOR3 sum(0, 0, 0);
        for (int i = 0; i < perSample; ++i)
        {
            D3DXVECTOR3 position;
            // The position is the first 12 bytes of the 24-byte vertex. With 12 vertices a copy,
            // vertex 1 of copy 2 is at (2 * 12 + 1) * 24 = 600.
            std::memcpy(&position, data + (size_t(k) * perSample + i) * 24, sizeof(position));
            // Moved to world space because the callers compare the points with the net's bounds.
            D3DXVec3TransformCoord(&position, &position, &world);
            sum += position;
        }
        points.push_back(sum / float(perSample));
    }
    return points;
}
} // namespace

// Counts the copies in four frames, one inside the other, divides by the area of each and compares
// the densities. Plain counts would mislead, since the frames differ in size.
TEST_F(GrassValley, TheMeadowThinsOutTowardsItsBorderInsteadOfEndingAtIt)
{
    GrassArea* area = Grass()->GetArea(0);
    ASSERT_NE(area, nullptr);
    const CSurface* net = area->m_pSurface;
    const float width = net->GetMaxX() - net->GetMinX();
    const float depth = net->GetMaxY() - net->GetMinY();
    // Copies per square unit in bands by their distance to the meadow's border.
    const float bands[] = {0.0f, 40.0f, 120.0f, 250.0f, 1e9f};
    double density[4] = {};
    const std::vector<D3DXVECTOR3> points = CopyPoints(area);
    ASSERT_GT(points.size(), 1000u);
    for (const D3DXVECTOR3& p : points)
    {
        // The distance to the nearest of the four sides. A point outside the net would be negative
        // and fall in no band.
        const float border =
            std::min({p.x - net->GetMinX(), net->GetMaxX() - p.x, p.y - net->GetMinY(), net->GetMaxY() - p.y});
        for (int b = 0; b < 4; ++b)
            density[b] += border >= bands[b] && border < bands[b + 1] ? 1.0 : 0.0;
    }
    for (int b = 0; b < 4; ++b)
    {
        // The open band ends where the shorter side is halved, as no point can be farther from the
        // border than that. The net must be more than 500 units wide and deep, or the last band
        // would have no proper area.
        const float inner = std::min(bands[b + 1], 0.5f * std::min(width, depth));
        // The outer rectangle less the inner one. On a 1000 x 800 net the first band has 1000 *
        // 800 - 920 * 720 = 137600 square units, and the last, with inner at 400, has 500 * 300 -
        // 200 * 0 = 150000.
        const double bandArea =
            double(width - 2 * bands[b]) * (depth - 2 * bands[b]) - double(width - 2 * inner) * (depth - 2 * inner);
        density[b] /= bandArea;
    }
    // Sparse at the border, thicker inward, full in the middle; no band is cut off.
    EXPECT_LT(density[0], density[3] * 0.3) << density[0] << " " << density[3];
    // The second band must lie strictly between sparse and full. A meadow cut off at its border
    // would have the full density here, and one that starts too far inside would have almost none.
    EXPECT_GT(density[1], density[0]);
    EXPECT_LT(density[1], density[3] * 0.9);
    EXPECT_GT(density[1], density[3] * 0.1) << "the grass thins out gradually";
    EXPECT_GT(density[2], density[1]);
}

// Sorts by distance from one point in both directions and recomputes each triangle's distance from
// the buffers, without relying on anything the sorting keeps.
TEST_F(GrassValley, SortingOrdersEachSubAreasTrianglesByTheirDistance)
{
    GrassArea* area = Grass()->GetArea(0);
    ASSERT_NE(area, nullptr);
    // The buffer is read as 16-bit indices below, which is right only for this index size.
    ASSERT_EQ(area->m_nIndexSize, 2);
    const CSurface* net = area->m_pSurface;
    // A point 500 units outside the corner with the smallest x and y, so the whole meadow lies on
    // one side of it and the distances spread widely.
    const D3DXVECTOR3 point(net->GetMinX() - 500.0f, net->GetMinY() - 500.0f, 300.0f);
    const D3DXMATRIX& world = area->m_Params.m_pSurfaceObject->GetWorldMatrix();
    const std::uint8_t* vertices = area->m_pVertexBuffer->GetData(false);
    auto distance = [&](std::uint16_t index) {
        D3DXVECTOR3 position;
        std::memcpy(&position, vertices + size_t(index) * 24, sizeof(position));
        D3DXVec3TransformCoord(&position, &position, &world);
        const D3DXVECTOR3 d = position - point;
        return D3DXVec3Length(&d);
    };
    // The sum does not depend on the order, so sorting must leave it alone. An index that was lost
    // or overwritten by another value would change it.
    auto indexSum = [&]() {
        const auto* indices = reinterpret_cast<const std::uint16_t*>(area->m_pIndexBuffer->GetData(false));
        std::uint64_t sum = 0;
        // GetSize counts bytes, and each index takes two.
        for (size_t i = 0; i < area->m_pIndexBuffer->GetSize() / 2; ++i)
            sum += indices[i];
        return sum;
    };
    const std::uint64_t before = indexSum();
    for (bool farthestFirst : {true, false})
    {
        Grass()->SortTriangles(point, farthestFirst);
        // Sorting changes the copy in memory, so the buffer must count as not uploaded; otherwise
        // the next draw would still use the old order on the device.
        EXPECT_FALSE(area->m_pIndexBuffer->IsUploaded()) << "the sorted indices go up before the next draw";
        EXPECT_EQ(indexSum(), before) << "the same triangles, in another order";
        const auto* indices = reinterpret_cast<const std::uint16_t*>(area->m_pIndexBuffer->GetData(false));
        size_t first = 0;
        for (const GrassSubArea* subArea : area->m_SubAreas)
        {
            // Each sub area owns one unbroken run of the index buffer, in the order of the list,
            // and first counts the copies before it. With 10 copies ahead and 18 indices a copy
            // the run starts at 180.
            const size_t begin = first * size_t(area->m_nIndicesPerSample);
            const size_t end = begin + size_t(subArea->m_nInstanceCount) * area->m_nIndicesPerSample;
            first += size_t(subArea->m_nInstanceCount);
            // The start value lets any first triangle pass: near the largest float when distances
            // must fall, below zero when they must rise. It is set anew for each sub area, because
            // the order holds only within one.
            float previous = farthestFirst ? 3.4e38f : -1.0f;
            for (size_t t = begin; t + 2 < end; t += 3)
            {
                // A triangle's distance is the mean of the distances of its three corners. The
                // 0.01 allowed below takes up rounding between this calculation and the one used
                // for sorting.
                const float mean = (distance(indices[t]) + distance(indices[t + 1]) + distance(indices[t + 2])) / 3.0f;
                if (farthestFirst)
                    ASSERT_LE(mean, previous + 0.01f);
                else
                    ASSERT_GE(mean, previous - 0.01f);
                previous = mean;
            }
        }
    }
}
