// A load reports each camera as built before that camera becomes the scene's current one: a progress handler
// that looks at the scene sees the current camera only from the next report on.
#include "Engine/Camera.h"
#include "Engine/Scene.h"

#include "SceneGraphTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Records, at each report, which camera the scene had then.
class CurrentCameraAtEachReport : public Scene::CLoadingProgressHandler
{
  public:
    explicit CurrentCameraAtEachReport(const Scene& scene) : m_Scene(scene) {}
    int OnLoadingProgress(unsigned, unsigned) override
    {
        const Camera* camera = m_Scene.GetCurrentCamera();
        seen.push_back(camera ? camera->GetName() : std::string("none"));
        return 0;
    }

    std::vector<std::string> seen;

  private:
    const Scene& m_Scene;
};

struct ProgressCase
{
    const char* what;
    // A package loaded first, without a handler; empty for none.
    const char* earlier;
    const char* package;
    std::vector<std::string> seen;
    const char* current;
};

const ProgressCase kCases[] = {
    {"the first camera of a scene without one", "", "Cameras.sss", {"none", "none", "First"}, "First"},
    {"a first camera refused for its record", "", "Refused.sss", {"none", "none", "none"}, "Second"},
    {"a scene that has its camera already", "Earlier.sss", "Cameras.sss", {"Earlier", "Earlier", "Earlier"}, "Earlier"},
};
} // namespace

TEST(SceneCameraProgress, TheCameraIsReportedBeforeItBecomesCurrent)
{
    TestPackages packages;
    ScenePack::Scene cameras;
    AddGeom(cameras, "Ground", "", Translation(0, 0, 0));
    AddCamera(cameras, "First", "", Translation(0, 0, 10));
    AddCamera(cameras, "Second", "", Translation(0, 0, 20));
    packages.Add("Cameras.sss", cameras);
    ScenePack::Scene refused = cameras;
    refused.mutable_camera(0)->mutable_projectionmatrix()->clear_values();
    packages.Add("Refused.sss", refused);
    ScenePack::Scene earlier;
    AddCamera(earlier, "Earlier", "", Translation(0, 0, 30));
    packages.Add("Earlier.sss", earlier);

    for (const ProgressCase& c : kCases)
    {
        SCOPED_TRACE(c.what);
        Scene scene(nullptr);
        if (*c.earlier)
            scene.Load(c.earlier, nullptr);
        CurrentCameraAtEachReport handler(scene);
        scene.Load(c.package, &handler);
        EXPECT_EQ(c.seen, handler.seen);
        ASSERT_NE(nullptr, scene.GetCurrentCamera());
        EXPECT_EQ(c.current, scene.GetCurrentCamera()->GetName());
    }
}
