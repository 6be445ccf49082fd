#pragma once
// One loaded scene: the root "SceneRoot" under which every object hangs, the registry of objects by unique name,
// the materials by name, the lights and their device slots, the current camera and the render queue. Packages are
// parsed first (so a loading screen learns the amount of work), then built into objects.
#include "Engine/EffectUpdateObserver.h"
#include "Engine/Map.h"
#include "Engine/TuningBindings.h"

#include <windows.h>

#include <d3d9.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace ScenePack
{
class Scene;
class Material;
} // namespace ScenePack

namespace google::protobuf
{
class Arena;
} // namespace google::protobuf

class Camera;
class COccluderManager;
class COctreeManager;
class GeomObject;
class Light;
class LightManager;
class Material;
class Mesh;
class Object;
class RenderQueueObjectPart;
class SceneEnvironment;
class TuningControl;

// How a scene makes its materials: from a package record with the package's images, and as the stand-in for a
// name that no record gives. Either may be empty; a mesh then draws without a material.
struct MaterialFactory
{
    std::function<Material*(const ScenePack::Material& record, const TextureImageTable& images, TextureCache& textures)>
        fromRecord;
    std::function<Material*(const std::string& name)> byName;
};

// A scene is told of reloaded effect files like its materials, after them once InitEffects has run.
class Scene : public EffectUpdateObserver
{
  public:
    class CLoadingProgressHandler
    {
      public:
        // After each item; index counts from 0 within one Load, count is the scene's item count.
        // The loader does not look at the result.
        virtual int OnLoadingProgress(unsigned index, unsigned count) = 0;

      protected:
        ~CLoadingProgressHandler() = default;
    };

    // Called with true before and false after an item whose whole name matches the pattern is built.
    using LoadHook = std::function<void(bool before)>;

    // Registers with the effect manager, which must outlive the scene.
    explicit Scene(IDirect3DDevice9* device);
    ~Scene() override;
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // Loading.
    unsigned ParseSceneFile(const std::string& fileName);
    void Load(const std::string& fileName, CLoadingProgressHandler* handler);
    void SetLoadHook(const std::string& pattern, LoadHook hook);
    void SetMaterialFactory(MaterialFactory factory) { m_MaterialFactory = std::move(factory); }
    // The factory every new scene starts with.
    static void SetDefaultMaterialFactory(MaterialFactory factory);
    // A stand-in material through the factory; null when the factory makes none. The caller owns it.
    Material* CreateDefaultMaterial(const std::string& name);
    unsigned GetItemCount() const { return m_ItemCount; }
    // The parent links the last Load's parent-loop checks followed: what loading a deep hierarchy costs, counted
    // rather than timed.
    std::int64_t GetParentCheckSteps() const { return m_ParentCheckSteps; }
    const std::string& GetFileName() const { return m_FileName; }
    const std::string& GetFirstFileName() const { return m_FirstFileName; }

    // Registry.
    // False (and logged) when the name is taken; the caller keeps the object then.
    bool AddObject(Object* object);
    void RemoveObject(Object* object);
    Object* FindObject(const std::string& name, int kind);
    GeomObject* FindGeomObject(const std::string& name);
    Camera* FindCamera(const std::string& name);
    Light* FindLight(const std::string& name);
    Material* FindMaterial(const std::string& name);
    void AddMaterial(const std::string& name, Material* material);
    int GetMaterialCount() const { return static_cast<int>(m_Materials.size()); }
    Material* GetMaterialByIndex(int index);
    void ForEachObject(const std::string& pattern, const std::function<void(Object*)>& callback);
    void ForEachObject(const std::string& pattern, const std::function<void(Object*, std::uint32_t)>& callback,
                       std::uint32_t value);
    void ForEachMaterial(const std::string& pattern, const std::function<void(Material*)>& callback);
    void ForEachMaterial(const std::string& pattern, const std::function<void(Material*, std::uint32_t)>& callback,
                         std::uint32_t value);
    void RegisterNamedObject(const std::string& name, int number, IUnknown* object);
    IUnknown* FindNamedObject(const std::string& name, int number);
    const std::map<std::string, Object*>& GetObjects() const { return m_Objects; }
    const std::map<std::string, Material*>& GetMaterials() const { return m_Materials; }
    GeomObject* GetRoot() const { return m_pRoot; }

    // Cameras and lights.
    Camera* GetCurrentCamera() const { return m_pCurrentCamera; }
    // Any camera, listed or not; one that ends is forgotten (ForgetCamera) and the scene goes on without one.
    void SetCurrentCamera(Camera* camera);
    // A camera that is being destroyed is no longer the current or the published one.
    void ForgetCamera(Camera* camera);
    const std::vector<Light*>& GetLights() const { return m_Lights; }
    LightManager* GetLightManager() const { return m_pLightManager; }
    // Adopts a light manager that several scenes share; the scene's own one goes.
    void SetLightManager(LightManager* manager);
    void EnableAllLights();
    void DisableAllLights();
    // A light that is being destroyed leaves the light list and takes its tuning bindings with it. A removed light
    // stays in the list until then.
    void ForgetLight(Light* light);
    D3DCOLOR GetAmbientColor() const { return m_AmbientColor; }
    const SceneEnvironment* GetEnvironment() const { return m_pEnvironment.get(); }

    // The meshes that look their bones up in this scene (the meshes keep the set); they forget the scene when it
    // ends, wherever their objects are.
    const std::unordered_set<Mesh*>& GetLookupMeshes() const { return m_LookupMeshes; }

    // Smoothed normals for the meshes of objects whose whole name matches a pattern.
    void AddSmoothNormalsPattern(const std::string& pattern);
    bool IsSmoothNormalsObject(const std::string& name) const;

    // The frame's pass: camera published and applied, hierarchy updated, culled, lights set, queue sorted and drawn.
    void Render();
    // The same preparation without the render queue.
    void Update();
    // The keyboard and mouse camera, started from the current camera, becomes the current camera.
    void UseControlledCamera();

    // Static objects and their octree.
    void BuildOctree(int first, int last);
    void RemoveStaticObject(GeomObject* object);
    // Ignored unless the object is a geometry object.
    void RemoveStaticObject(Object* object);
    // Kept out of the static objects of the next build.
    void AddExcludedStaticObject(GeomObject* object);
    void AddExcludedStaticObject(const std::string& name);
    // Switching off clears every static object's culled mark first.
    void SetOctreeCulling(bool on);
    // The octree step of Render: static objects outside the view are marked culled.
    void CullStaticObjects();
    int CountCulledStaticObjects() const;
    void DrawOctreeDebug();
    void DumpStaticObjects();
    // The occlusion culler is off after construction.
    void EnableOcclusionCulling();
    void DisableOcclusionCulling();
    std::vector<RenderQueueObjectPart*>& GetRenderQueue() { return m_RenderQueue; }
    void RemoveRenderQueuePart(RenderQueueObjectPart* part);
    COccluderManager* GetOccluderManager() const { return m_pOccluderManager.get(); }
    COctreeManager* GetOctreeManager() const { return m_pOctreeManager.get(); }

    // Binds the lights' and the materials' tuning values under the prefix ("Scene." in the player).
    void InitEffects(TuningControl* tuning, const std::string& prefix);
    // Effect files were read again: bound values are sent again and the materials bound anew.
    void OnEffectUpdate(const std::shared_ptr<Effect>& effect) override;

    TextureCache& GetTextureCache() { return m_Textures; }
    IDirect3DDevice9* GetDevice() const { return m_pDevice; }

  private:
    // A mesh is in the set exactly while it names this scene: only the mesh enters and leaves it.
    friend class Mesh;
    void AddLookupMesh(Mesh* mesh);
    void RemoveLookupMesh(Mesh* mesh);

    void CallLoadHooks(const std::string& name, bool before);
    void BindLights(const std::string& prefix);
    void BindMaterials(const std::string& prefix);
    // Takes the scene's lights out of a manager it does not own.
    void ForgetLights(LightManager* manager);
    void PublishCamera(Camera* camera);
    // Lets the camera go unless it is still the current or the published one.
    void ReleaseCamera(Camera* camera);
    void SortRenderQueue();

    std::string m_FileName;
    std::map<std::string, Object*> m_Objects;
    GeomObject* m_pRoot;
    std::map<std::string, Material*> m_Materials;
    std::vector<Light*> m_Lights;
    Camera* m_pCurrentCamera = nullptr;
    std::map<std::pair<std::string, int>, IUnknown*> m_NamedObjects;
    IDirect3DDevice9* m_pDevice;
    bool m_bOwnsLightManager = true;
    LightManager* m_pLightManager;
    D3DCOLOR m_AmbientColor = 0;
    std::map<std::string, LoadHook> m_LoadHooks;
    std::unique_ptr<COccluderManager> m_pOccluderManager;
    std::unique_ptr<COctreeManager> m_pOctreeManager;
    std::vector<RenderQueueObjectPart*> m_RenderQueue;
    // A parsed package lives on an arena of its own: its many small records are made and freed in blocks.
    struct ParsedPackage
    {
        std::unique_ptr<google::protobuf::Arena> arena;
        ScenePack::Scene* scene = nullptr; // on the arena
    };
    std::unordered_map<std::string, ParsedPackage> m_ParseCache;
    unsigned m_ItemCount = 0;
    std::int64_t m_ParentCheckSteps = 0;
    TuningControl* m_pTuningControl = nullptr;
    std::string m_FirstFileName;
    std::vector<std::string> m_SmoothNormalsPatterns;
    std::unique_ptr<SceneEnvironment> m_pEnvironment;
    MaterialFactory m_MaterialFactory;
    TextureCache m_Textures;
    // The lights' tuning bindings, light by light; they point at the light and go with it or the scene. The
    // materials keep their own.
    std::map<Light*, TuningControl::CBindings> m_LightBindings;
    // Objects a load built whose names were taken, and materials a later record of the same name replaced: both
    // may still be in use (as children, by meshes) and go with the scene.
    std::vector<Object*> m_Unregistered;
    std::vector<Material*> m_ReplacedMaterials;
    Camera* m_pPublishedCamera = nullptr;
    std::unordered_set<Mesh*> m_LookupMeshes;
};
