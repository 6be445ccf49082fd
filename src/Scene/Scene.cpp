/*
 * Loads scene packages, owns the objects and materials built from them, and runs culling and
 * drawing for each frame. ParseSceneFile puts a parsed package into a cache; Load takes it out,
 * builds materials, lights, geometry and cameras in that order, links them into one hierarchy and
 * registers them by name through AddObject. Update and Render publish the current camera and
 * refresh hierarchy, culling and lights, and Render then sorts and draws the queue. Lights,
 * cameras and bone-lookup meshes point back to the scene, and the destructor cuts these links
 * before it deletes anything. InitEffects binds only the lights and materials present when it is
 * called.
 */
#include "Engine/Scene.h"
#include "Engine/StartupProfile.h"

#include "Engine/CMainStorage.h"
#include "Engine/CMemoryFile.h"
#include "Engine/COccluderManager.h"
#include "Engine/CControlledCamera.h"
#include "Engine/COctreeManager.h"
#include "Engine/Camera.h"
#include "Engine/EffectManager.h"
#include "Engine/GeomObject.h"
#include "Engine/Light.h"
#include "Engine/LightManager.h"
#include "Engine/Log.h"
#include "Engine/Material.h"
#include "Engine/MaxNoiseModifier.h"
#include "Engine/Mesh.h"
#include "Engine/RenderQueueObjectPart.h"
#include "Engine/SceneLoadingFactories.h"
#include "Engine/ScenePackage.h"
#include "Engine/TuningControl.h"

#include "Scene.pb.h"
#include "Storage/NamePattern.h"

#include <google/protobuf/arena.h>
#include <google/protobuf/io/coded_stream.h>

#include <algorithm>
#include <regex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace
{
// The constructor of each scene sets up its m_MaterialFactory from this. Either function in it may
// be unset, so both are tested before a call.
MaterialFactory s_DefaultMaterialFactory;

// Names come from packages and are matched as the storages match theirs: a name longer than any real one matches
// no pattern. The length is checked before a pattern is compiled for it.
bool MatchesWhole(const std::string& pattern, const std::string& name)
{
    // The pattern is compiled anew at each call, and std::regex throws on a malformed one.
    return name.size() <= Storage::kMaxMatchedNameLength &&
           Storage::MatchesWholeName(std::regex(pattern, std::regex::ECMAScript), name);
}

// Tuning paths use dots as separators: names keep theirs as underscores.
std::string PathName(const std::string& name)
{
    // "Lamp 1.a" becomes "Lamp_1_a". Names that differ only in these characters end up with the
    // same tuning path.
    std::string result = name;
    std::replace(result.begin(), result.end(), ' ', '_');
    std::replace(result.begin(), result.end(), '.', '_');
    return result;
}

// The trees the objects of one package form while they are linked. An object is linked once, under its parent,
// while it has no parent itself: it is then the parent's ancestor exactly when it is the topmost object of this
// package above the parent, which each object finds through links that are shortened as they are followed.
class CPackageTrees
{
  public:
    // An entry that points to itself marks the top of a tree; the loop in Top ends on it.
    void Add(const Object* object) { m_Above[object] = object; }

    // The object hangs under the parent now.
    void Link(const Object* object, const Object* parent)
    {
        // If either object is not of this package nothing is recorded, and the object remains the
        // top of its package tree even though it hangs under an older one.
        auto found = m_Above.find(object);
        if (found != m_Above.end() && m_Above.count(parent))
            found->second = parent;
    }

    // Whether the object is the parent or one of its ancestors.
    bool IsAbove(const Object* object, const Object* parent)
    {
        // The shortcut holds only for an object of this package that has no parent yet. Otherwise
        // the real parent links are followed; a parent from an earlier package is handled there
        // too, as it has no entry.
        if (object->GetParent() || !m_Above.count(object))
            return IsAncestorOrSelf(object, parent);
        // With A under B and B under C, Top(A) is C, so hanging C under A would close a loop. An
        // object is also its own top, so naming itself as parent is caught.
        return Top(parent) == object;
    }

    // The links the checks have followed so far.
    std::int64_t GetSteps() const { return m_Steps; }

  private:
    bool IsAncestorOrSelf(const Object* candidate, const Object* object)
    {
        for (const Object* node = object; node; node = node->GetParent())
        {
            ++m_Steps;
            if (node == candidate)
                return true;
        }
        return false;
    }

    const Object* Top(const Object* node)
    {
        auto found = m_Above.find(node);
        if (found == m_Above.end())
            return nullptr;
        const Object* top = node;
        // The first pass finds the top and the second points every node on the way straight at it.
        // For A, B, C, D in a chain this takes six steps, after which A, B and C each reach D in
        // one.
        while (m_Above[top] != top)
        {
            ++m_Steps;
            top = m_Above[top];
        }
        while (node != top)
        {
            ++m_Steps;
            // The next link must be read before it is overwritten, or the rest of the chain would
            // be lost.
            const Object* next = m_Above[node];
            m_Above[node] = top;
            node = next;
        }
        return top;
    }

    std::unordered_map<const Object*, const Object*> m_Above;
    std::int64_t m_Steps = 0;
};
} // namespace

void Scene::SetDefaultMaterialFactory(MaterialFactory factory)
{
    s_DefaultMaterialFactory = std::move(factory);
}

Scene::Scene(IDirect3DDevice9* device)
    : m_pRoot(new GeomObject("SceneRoot")), m_pDevice(device), m_pLightManager(new LightManager),
      m_pOccluderManager(std::make_unique<COccluderManager>()),
      m_pOctreeManager(std::make_unique<COctreeManager>(this)), m_MaterialFactory(s_DefaultMaterialFactory)
{
}

Scene::~Scene()
{
    // Meshes that look their bones up here may outlive the scene (taken out, never registered, copies): they forget
    // it before anything goes, so none reads it later and none of those deleted below calls back.
    std::unordered_set<Mesh*> lookupMeshes;
    // The set is swapped out first, so a mesh that calls RemoveLookupMesh while it forgets the
    // scene cannot disturb the loop.
    lookupMeshes.swap(m_LookupMeshes);
    for (Mesh* mesh : lookupMeshes)
        mesh->ForgetScene(this);
    // The callbacks made in BindLights hold plain light pointers, so their bindings go before the
    // lights do.
    m_LightBindings.clear();
    // The lights go below with the other objects (or live on, removed): none calls back into a scene that is gone.
    for (Light* light : m_Lights)
        light->RemoveScene(this);
    // The process-wide cameras must not keep pointing into this scene, whether a camera was registered or
    // refused for its name.
    auto forgetCamera = [this](Object* object) {
        if (!object || object->GetType() != ObjectTypeCamera)
            return;
        Camera* camera = static_cast<Camera*>(object);
        if (g_CurrentCamera == camera)
            g_CurrentCamera = nullptr;
        if (Object::GetCamera() == camera)
            Object::SetCamera(nullptr);
        if (MaxNoiseModifier::GetSceneCamera() == camera)
            MaxNoiseModifier::SetSceneCamera(nullptr);
        // PublishCamera sets both Map cameras together with m_pPublishedCamera, so that member
        // tells whether they still refer to this camera.
        if (m_pPublishedCamera == camera)
        {
            Map::SetEnvironmentCamera(nullptr);
            Map::SetProjectionCamera(nullptr);
        }
    };
    for (const auto& [name, object] : m_Objects)
        forgetCamera(object);
    for (Object* object : m_Unregistered)
        forgetCamera(object);
    // Nor does a camera that outlives the scene call it back.
    for (Camera* camera : {m_pCurrentCamera, m_pPublishedCamera})
    {
        // Both pointers may name the same camera, which then gets this call twice.
        if (camera)
            camera->RemoveScene(this);
    }
    m_pCurrentCamera = nullptr;
    m_pPublishedCamera = nullptr;
    // A light manager shared with other scenes lives on: it must not keep this scene's lights.
    if (!m_bOwnsLightManager)
        ForgetLights(m_pLightManager);
    // The tree refers to the objects: it goes first.
    m_pOctreeManager.reset();
    // The host may keep an object taken out of the scene, or have hung one of the scene's objects under one of its
    // own: no link is left between an object deleted below and one that lives on, whichever way it runs. Each
    // children list is passed over once.
    std::unordered_set<Object*> owned = {m_pRoot};
    for (const auto& [name, object] : m_Objects)
        owned.insert(object);
    owned.insert(m_Unregistered.begin(), m_Unregistered.end());
    // The loops below dereference every member of the set.
    owned.erase(nullptr);
    const auto isOwned = [&owned](Object* node) { return owned.count(node) != 0; };
    // Parents are collected in a set first, so a host object that holds a hundred of the scene's
    // objects has its list filtered once, not a hundred times.
    std::unordered_set<Object*> survivingParents;
    for (Object* object : owned)
    {
        if (object->GetParent() && !isOwned(object->GetParent()))
            survivingParents.insert(object->GetParent());
        object->RemoveChildrenIf([&isOwned](Object* child) { return !isOwned(child); });
    }
    for (Object* parent : survivingParents)
        parent->RemoveChildrenIf(isOwned);
    for (const auto& [name, object] : m_Objects)
        delete object;
    for (Object* object : m_Unregistered)
        delete object;
    // Meshes that live on (taken out, never registered, copies, kept by a caller) draw without the materials that go
    // here; those of the objects deleted above have left the list already.
    for (const auto& [name, material] : m_Materials)
    {
        // Meshes are told while the material still exists; after the delete a mesh drawing with it
        // would read freed memory.
        Mesh::ForgetMaterial(material);
        delete material;
    }
    for (Material* material : m_ReplacedMaterials)
    {
        Mesh::ForgetMaterial(material);
        delete material;
    }
    for (const auto& [key, resource] : m_NamedObjects)
    {
        // This gives up the reference that RegisterNamedObject took over from its caller.
        if (resource)
            resource->Release();
    }
    // A manager of the scene's own goes only after the lights it was given have been deleted.
    if (m_bOwnsLightManager)
        delete m_pLightManager;
    delete m_pRoot;
    m_pOccluderManager.reset();
    for (const auto& [key, texture] : m_Textures)
    {
        if (texture)
            texture->Release();
    }
}

// Returns the number of items, or 0 when the file cannot be opened; no cache entry is made then,
// which is how Load notices. A parse error is only logged: whatever was read still goes into the
// cache and the count.
unsigned Scene::ParseSceneFile(const std::string& fileName)
{
    StartupProfile::Scope timed(StartupProfile::PackageParse);
    Storage::CMainStorage* storage = Storage::GetMainStorage();
    Storage::IStorageFile* file = storage->OpenFile(fileName);
    m_ItemCount = 0;
    if (!file)
        return 0;
    google::protobuf::ArenaOptions options;
    options.start_block_size = 64 * 1024;
    options.max_block_size = 256 * 1024;
    ParsedPackage parsed;
    parsed.arena = std::make_unique<google::protobuf::Arena>(options);
    // The message lives in the arena and is freed with it, never by a delete of its own.
    // ParsedPackage keeps the two together while they move through the cache.
    ScenePack::Scene* scene = google::protobuf::Arena::CreateMessage<ScenePack::Scene>(parsed.arena.get());
    parsed.scene = scene;
    // An embedded package is parsed where its bytes lie, with no copy through the stream's buffer; packages from
    // folders come through the stream in chunks.
    const std::int32_t size = file->GetSize();
    // An empty memory file, or one that gives no pointer, takes the stream path like any other
    // file.
    const void* bytes = dynamic_cast<Storage::CMemoryFile*>(file) && size > 0 ? file->GetData(size) : nullptr;
    if (bytes)
    {
        google::protobuf::io::CodedInputStream coded(static_cast<const std::uint8_t*>(bytes), size);
        coded.SetTotalBytesLimit(kScenePackageByteLimit);
        if (!scene->ParseFromCodedStream(&coded))
            LogPrintf(&g_MainLog, "FAILED to parse scene file: %s\n", fileName.c_str());
        // The parser reads straight from these bytes, so they are released only after it has
        // finished.
        file->ReleaseData();
    }
    else
    {
        // The coded stream gives back what it did not use when it goes, so both go before the file closes.
        std::unique_ptr<StorageFileInputStream> input = MakeStorageFileInputStream(file);
        google::protobuf::io::CodedInputStream coded(input.get());
        coded.SetTotalBytesLimit(kScenePackageByteLimit);
        if (!scene->ParseFromCodedStream(&coded))
            LogPrintf(&g_MainLog, "FAILED to parse scene file: %s\n", fileName.c_str());
    }
    storage->CloseFile(file);
    // This total is for the progress display: 3 textures, 2 materials, 5 geometry objects, 1
    // camera and 2 lights make 13. The environment is not counted, and Load reports no step for
    // it.
    m_ItemCount = static_cast<unsigned>(scene->textureimage_size() + scene->material_size() + scene->geomobject_size() +
                                        scene->camera_size() + scene->light_size());
    m_ParseCache[fileName] = std::move(parsed);
    return m_ItemCount;
}

void Scene::SetLoadHook(const std::string& pattern, LoadHook hook)
{
    // There is one hook for each pattern: setting it again replaces the old one, and an empty hook
    // switches the pattern off.
    m_LoadHooks[pattern] = std::move(hook);
}

void Scene::CallLoadHooks(const std::string& name, bool before)
{
    for (const auto& [pattern, hook] : m_LoadHooks)
    {
        if (hook && MatchesWhole(pattern, name))
            hook(before);
    }
}

Material* Scene::CreateDefaultMaterial(const std::string& name)
{
    // Null is a normal result here when the factory has no function for names.
    return m_MaterialFactory.byName ? m_MaterialFactory.byName(name) : nullptr;
}

// The order of the sections matters: materials need the image table, geometry needs the
// environment and the new lights, and linking needs all the objects. Records that are refused are
// skipped without ending the load. A second package may be loaded on top of the first; its objects
// can hang under those already registered.
void Scene::Load(const std::string& fileName, CLoadingProgressHandler* handler)
{
    m_ParentCheckSteps = 0;
    m_FileName = fileName;
    if (m_FirstFileName.empty())
        m_FirstFileName = fileName;

    // Textures missing from the resources may lie in a folder named after the package, for this load only.
    const std::string folder =
        (fileName.size() >= 4 ? fileName.substr(0, fileName.size() - 4) : fileName) + ".textures";
    std::shared_ptr<Storage::CDiskStorage> folderStorage;
    const DWORD attributes = GetFileAttributesA(folder.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
    {
        // The storage is added to the process-wide one, so every way out of this function has to
        // remove it again. A new return below must do the same.
        folderStorage = MakeDiskStorage();
        folderStorage->SetRoot(folder);
        Storage::GetMainStorage()->AddStorage(folderStorage.get(), false);
    }

    // A package parsed ahead of time through ParseSceneFile is taken from the cache and not read
    // again.
    if (!m_ParseCache.count(fileName))
        ParseSceneFile(fileName);
    auto cached = m_ParseCache.find(fileName);
    if (cached == m_ParseCache.end() || !cached->second.scene)
    {
        LogPrintf(&g_MainLog, "FAILED to load scene file: %s\n", fileName.c_str());
        if (folderStorage)
            Storage::GetMainStorage()->RemoveStorage(folderStorage.get());
        return;
    }
    // The package is moved out of the cache, so its memory can be freed at the end of this load.
    // Loading the same name again parses the file again.
    ParsedPackage parsed = std::move(cached->second);
    m_ParseCache.erase(cached);
    const ScenePack::Scene* package = parsed.scene;

    unsigned index = 0;
    // Reports the index before raising it, so 13 items are reported as 0 to 12. It also runs for
    // records that were refused, which keeps the index in step with the total.
    auto progress = [&]() {
        if (handler)
            handler->OnLoadingProgress(index, m_ItemCount);
        ++index;
    };

    TextureImageTable images;
    for (const ScenePack::TextureImage& image : package->textureimage())
    {
        // The table points into the parsed message, so it is valid only until the arena is reset.
        // When a name occurs twice, the later image wins.
        images[image.name()] = &image;
        progress();
    }

    for (const ScenePack::Material& record : package->material())
    {
        // The two hook calls surround the work for every record, also when no material comes out
        // of it.
        CallLoadHooks(record.name(), true);
        Material* material =
            m_MaterialFactory.fromRecord ? m_MaterialFactory.fromRecord(record, images, m_Textures) : nullptr;
        if (material)
            AddMaterial(record.name(), material);
        CallLoadHooks(record.name(), false);
        progress();
    }

    const SceneEnvironment* environment = nullptr;
    if (package->has_environment())
    {
        // The environment is made before any geometry, because its ambient colour and exclusion
        // list are applied as each object is built.
        m_pEnvironment = MakeSceneEnvironment(package->environment());
        environment = m_pEnvironment.get();
        if (environment->HasAmbient())
            m_AmbientColor = environment->GetAmbientColor();
    }

    // A multimap keeps objects that share a name. All of them are built and linked; AddObject then
    // accepts the first, and the others go to m_Unregistered.
    std::multimap<std::string, Object*> newObjects;
    std::vector<Light*> newLights;
    for (const ScenePack::Light& record : package->light())
    {
        if (CheckObjectProperties(record.object()))
        {
            CallLoadHooks(record.object().name(), true);
            Light* light = new Light(record);
            newObjects.emplace(light->GetName(), light);
            newLights.push_back(light);
            CallLoadHooks(record.object().name(), false);
        }
        progress();
    }

    for (const ScenePack::GeomObject& record : package->geomobject())
    {
        if (CheckObjectProperties(record.object()))
        {
            CallLoadHooks(record.object().name(), true);
            GeomObject* object = new GeomObject(record, this);
            CallLoadHooks(record.object().name(), false);
            if (environment && environment->HasAmbient() && !environment->IsExcluded(object->GetName()))
                object->SetAmbientColor(environment->GetAmbientColor());
            // The exclusions are checked in both directions of the package only: lights of this
            // load against geometry of this load, which is why lights are built first.
            for (Light* light : newLights)
            {
                if (light->IsObjectExcluded(object->GetName()))
                    object->AddExcludedLight(light);
            }
            newObjects.emplace(object->GetName(), object);
        }
        progress();
    }

    std::vector<Camera*> newCameras;
    // Records that this load picked the current camera. Only then may the check after linking
    // replace it; a camera set earlier is left alone.
    bool cameraChosen = false;
    for (const ScenePack::Camera& record : package->camera())
    {
        Camera* camera = nullptr;
        if (CheckCamera(record))
        {
            CallLoadHooks(record.object().name(), true);
            camera = new Camera(record);
            newObjects.emplace(camera->GetName(), camera);
            newCameras.push_back(camera);
            CallLoadHooks(record.object().name(), false);
        }
        // The camera is reported as built before it becomes the current one.
        progress();
        if (camera && !m_pCurrentCamera)
        {
            SetCurrentCamera(camera);
            cameraChosen = true;
        }
    }

    CPackageTrees trees;
    // All objects are entered before the first is linked, since a parent may come after its child
    // in name order.
    for (const auto& [name, object] : newObjects)
        trees.Add(object);
    for (const auto& [name, object] : newObjects)
    {
        Object* parent = nullptr;
        const std::string& parentName = object->GetParentName();
        // Objects of this package take precedence over registered ones of the same name. Among
        // equal names lower_bound gives the first one built, which is also the one AddObject tries
        // first.
        auto local = newObjects.lower_bound(parentName);
        if (local != newObjects.end() && local->first == parentName)
            parent = local->second;
        if (!parent)
        {
            auto registered = m_Objects.find(parentName);
            if (registered != m_Objects.end())
                parent = registered->second;
        }
        // A package may name an object its own ancestor; such a loop would never end a hierarchy walk.
        if (parent && trees.IsAbove(object, parent))
        {
            // If A names B as its parent and B names A, A is linked under B first. For B the top
            // above A is then B itself, so B goes under the root and A stays below it.
            LogPrintf(&g_MainLog, "Error: object %s cannot hang under %s (a parent loop), placed under the root\n",
                      name.c_str(), parentName.c_str());
            parent = nullptr;
        }
        (parent ? parent : m_pRoot)->AddChild(object);
        // The link is recorded only when the object really hangs there, so the shortcut in
        // CPackageTrees agrees with the real hierarchy.
        if (parent && object->GetParent() == parent)
            trees.Link(object, parent);
        // A refused object stays in the hierarchy, but no lookup by name finds it. This list is
        // what lets the destructor delete it.
        if (!AddObject(object))
            m_Unregistered.push_back(object);
    }
    m_ParentCheckSteps = trees.GetSteps();

    // A camera refused for its name is not the scene's: the first camera of this package that was registered
    // takes its place as the current camera.
    if (cameraChosen && FindCamera(m_pCurrentCamera->GetName()) != m_pCurrentCamera)
    {
        // If none of the package's cameras was registered, the scene is left without a current
        // camera.
        SetCurrentCamera(nullptr);
        for (Camera* camera : newCameras)
        {
            if (FindCamera(camera->GetName()) == camera)
            {
                SetCurrentCamera(camera);
                break;
            }
        }
    }

    package = nullptr;
    // The image table and all records point into this memory, so nothing after this line may read
    // them.
    parsed.arena.reset();
    // Runs once, after every object has its final parent.
    m_pRoot->UpdateHierarchy();
    if (folderStorage)
        Storage::GetMainStorage()->RemoveStorage(folderStorage.get());
}

// On success the object belongs to the scene, whose destructor deletes it. On false, for null or a
// name already taken, nothing has been changed and the caller still has to deal with the object.
bool Scene::AddObject(Object* object)
{
    if (!object)
        return false;
    const std::string& name = object->GetName();
    if (m_Objects.count(name))
    {
        LogPrintf(&g_MainLog, "ERROR: object \"%s\" already exists in the scene!\n", name.c_str());
        return false;
    }
    m_Objects[name] = object;
    // "bb2_tree" does not match here because its third character is "2", so the two prefixes
    // cannot be confused whichever is tested first.
    if (name.compare(0, 3, "bb_") == 0)
    {
        object->SetBillboard(true);
    }
    else if (name.compare(0, 4, "bb2_") == 0)
    {
        object->SetBillboard(true);
        object->ClearUprightBillboard();
    }
    // Load has linked its objects already; this is for those added directly by a host.
    if (!object->GetParent())
        m_pRoot->AddChild(object);
    const int type = object->GetType();
    if (type == ObjectTypeGeomObject)
    {
        GeomObject* geometry = static_cast<GeomObject*>(object);
        geometry->SetScene(this);
        if (geometry->GetMeshCount() > 0)
        {
            // The parts can be appended in any order because Render sorts the queue before
            // drawing.
            for (size_t i = 0; i < geometry->GetPartCount(); ++i)
                m_RenderQueue.push_back(geometry->GetPart(i));
            // Whatever scene built the meshes, this is the one whose occluders may hide them now, and whose objects
            // their bones are.
            for (size_t i = 0; i < geometry->GetMeshCount(); ++i)
            {
                geometry->GetMesh(i)->SetOccluders(m_pOccluderManager.get());
                geometry->GetMesh(i)->SetScene(this);
            }
            // The word may stand anywhere in the name, in this exact case. Such an object is
            // hidden and exempt from the occlusion test, so it serves only to cover others.
            if (name.find("Occluder") != std::string::npos)
            {
                m_pOccluderManager->AddOccluder(geometry);
                geometry->SetVisible(false, false);
                geometry->DisableOcclusionTest();
            }
        }
    }
    else if (type == ObjectTypeLight)
    {
        Light* light = static_cast<Light*>(object);
        light->SetDevice(m_pDevice);
        light->Enable();
        m_pLightManager->AddLight(light);
        m_pLightManager->Renumber();
        m_Lights.push_back(light);
        // The light now knows the scene. The destructor and ForgetLight each undo this with
        // RemoveScene.
        light->AddScene(this);
    }
    return true;
}

// Takes the object out without deleting it: from here on it is the caller's. Nothing here unlinks
// it from its parent, and a light stays in m_Lights until ForgetLight. An object that is not
// registered is ignored.
void Scene::RemoveObject(Object* object)
{
    for (auto it = m_Objects.begin(); it != m_Objects.end(); ++it)
    {
        // The search compares pointers, not names, so a different object registered under the same
        // name is not removed by mistake.
        if (it->second != object)
            continue;
        m_Objects.erase(it);
        if (object->GetType() == ObjectTypeGeomObject)
        {
            GeomObject* geometry = static_cast<GeomObject*>(object);
            for (size_t i = 0; i < geometry->GetPartCount(); ++i)
                RemoveRenderQueuePart(geometry->GetPart(i));
            // A removed object may outlive the scene (the grass keeps the ones it takes out): it must not keep
            // the scene's culler. Its meshes go on finding their bones here, the scene they were drawn in, until it
            // ends.
            for (size_t i = 0; i < geometry->GetMeshCount(); ++i)
            {
                Mesh* mesh = geometry->GetMesh(i);
                // Another scene may have taken the mesh over in the meantime, and its culler must
                // stay. The octree check below has the same reason.
                if (mesh->GetOccluders() == m_pOccluderManager.get())
                    mesh->SetOccluders(nullptr);
            }
            m_pOctreeManager->RemoveStaticObject(geometry);
            if (geometry->GetOctree() == m_pOctreeManager.get())
                geometry->SetOctree(nullptr);
            geometry->SetScene(nullptr);
        }
        // The erase has invalidated the iterator, so the loop must not go on.
        return;
    }
}

Object* Scene::FindObject(const std::string& name, int kind)
{
    auto found = m_Objects.find(name);
    if (found == m_Objects.end() || !found->second)
        return nullptr;
    // The typed finders cast without a check of their own and depend on this comparison.
    if (kind != ObjectTypeAny && found->second->GetType() != kind)
        return nullptr;
    return found->second;
}

GeomObject* Scene::FindGeomObject(const std::string& name)
{
    return static_cast<GeomObject*>(FindObject(name, ObjectTypeGeomObject));
}

Camera* Scene::FindCamera(const std::string& name)
{
    return static_cast<Camera*>(FindObject(name, ObjectTypeCamera));
}

Light* Scene::FindLight(const std::string& name)
{
    return static_cast<Light*>(FindObject(name, ObjectTypeLight));
}

Material* Scene::FindMaterial(const std::string& name)
{
    auto found = m_Materials.find(name);
    return found == m_Materials.end() ? nullptr : found->second;
}

void Scene::AddMaterial(const std::string& name, Material* material)
{
    // Adding the same material again must not put it on the replaced list, or the destructor would
    // delete it twice.
    Material*& slot = m_Materials[name];
    // Meshes loaded earlier may still draw with the replaced one: it lives as long as the scene.
    if (slot && slot != material)
        m_ReplacedMaterials.push_back(slot);
    slot = material;
}

Material* Scene::GetMaterialByIndex(int index)
{
    if (index < 0 || index >= GetMaterialCount())
        return nullptr;
    // The index follows the container's order, not the order of loading, so it can refer to
    // another material once one is added.
    auto it = m_Materials.begin();
    std::advance(it, index);
    return it->second;
}

void Scene::ForEachObject(const std::string& pattern, const std::function<void(Object*)>& callback)
{
    // The pattern must match the whole name: "Lamp" does not find "Lamp01", but "Lamp.*" does. The
    // callback runs while m_Objects is being walked, so it must not remove the object it is given.
    const std::regex expression(pattern, std::regex::ECMAScript);
    for (const auto& [name, object] : m_Objects)
    {
        if (Storage::MatchesWholeName(expression, name))
            callback(object);
    }
}

void Scene::ForEachObject(const std::string& pattern, const std::function<void(Object*, std::uint32_t)>& callback,
                          std::uint32_t value)
{
    ForEachObject(pattern, [&](Object* object) { callback(object, value); });
}

void Scene::ForEachMaterial(const std::string& pattern, const std::function<void(Material*)>& callback)
{
    const std::regex expression(pattern, std::regex::ECMAScript);
    for (const auto& [name, material] : m_Materials)
    {
        if (Storage::MatchesWholeName(expression, name))
            callback(material);
    }
}

void Scene::ForEachMaterial(const std::string& pattern, const std::function<void(Material*, std::uint32_t)>& callback,
                            std::uint32_t value)
{
    ForEachMaterial(pattern, [&](Material* material) { callback(material, value); });
}

void Scene::RegisterNamedObject(const std::string& name, int number, IUnknown* object)
{
    // No reference is added, though the destructor releases one: the caller's own reference passes
    // to the scene.
    m_NamedObjects[{name, number}] = object;
}

IUnknown* Scene::FindNamedObject(const std::string& name, int number)
{
    auto found = m_NamedObjects.find({name, number});
    // The pointer comes back without an added reference, so the caller must not release it.
    return found == m_NamedObjects.end() ? nullptr : found->second;
}

void Scene::ForgetLights(LightManager* manager)
{
    // The manager is a parameter because both the destructor and SetLightManager detach the lights
    // from a manager the scene does not own. The remaining lights are renumbered once, at the end.
    for (Light* light : m_Lights)
        manager->RemoveLight(light);
    manager->Renumber();
}

void Scene::SetLightManager(LightManager* manager)
{
    // Passing the manager already in use must do nothing: if the scene owned it, the code below
    // would delete it and then use it.
    if (!manager || manager == m_pLightManager)
        return;
    // An own manager is deleted whole. A shared one still serves other scenes and only loses this
    // scene's lights.
    if (m_bOwnsLightManager)
        delete m_pLightManager;
    else
        ForgetLights(m_pLightManager);
    // The scene never owns a manager given from outside, so the caller must keep it alive longer
    // than the scene or set another one.
    m_bOwnsLightManager = false;
    m_pLightManager = manager;
    for (Light* light : m_Lights)
        m_pLightManager->AddLight(light);
    m_pLightManager->Renumber();
}

void Scene::ForgetLight(Light* light)
{
    // The bindings go first, as their callbacks hold the light's plain pointer. The light manager
    // is not touched here.
    m_LightBindings.erase(light);
    m_Lights.erase(std::remove(m_Lights.begin(), m_Lights.end(), light), m_Lights.end());
    if (light)
        light->RemoveScene(this);
}

void Scene::EnableAllLights()
{
    for (Light* light : m_Lights)
        light->Enable();
    m_pLightManager->Renumber();
}

void Scene::DisableAllLights()
{
    for (Light* light : m_Lights)
        light->Disable();
    m_pLightManager->Renumber();
}

void Scene::AddLookupMesh(Mesh* mesh)
{
    // A set holds each mesh once, however often it is added, so the destructor tells each one a
    // single time.
    if (mesh)
        m_LookupMeshes.insert(mesh);
}

void Scene::RemoveLookupMesh(Mesh* mesh)
{
    m_LookupMeshes.erase(mesh);
}

void Scene::AddSmoothNormalsPattern(const std::string& pattern)
{
    m_SmoothNormalsPatterns.push_back(pattern);
}

bool Scene::IsSmoothNormalsObject(const std::string& name) const
{
    for (const std::string& pattern : m_SmoothNormalsPatterns)
    {
        // One match is enough, and without patterns the answer is false.
        if (MatchesWhole(pattern, name))
            return true;
    }
    return false;
}

void Scene::PublishCamera(Camera* camera)
{
    Object::SetCamera(camera);
    MaxNoiseModifier::SetSceneCamera(camera);
    Map::SetEnvironmentCamera(camera);
    Map::SetProjectionCamera(camera);
    // The new camera is stored and linked before the old one is released, since ReleaseCamera
    // compares with the members. Publishing the same camera again therefore leaves its link in
    // place. Null is allowed and clears the process-wide pointers.
    Camera* previous = m_pPublishedCamera;
    m_pPublishedCamera = camera;
    if (camera)
        camera->AddScene(this);
    ReleaseCamera(previous);
}

void Scene::SetCurrentCamera(Camera* camera)
{
    // The same order as in PublishCamera: store and link first, release last.
    Camera* previous = m_pCurrentCamera;
    m_pCurrentCamera = camera;
    if (camera)
        camera->AddScene(this);
    ReleaseCamera(previous);
}

void Scene::ReleaseCamera(Camera* camera)
{
    // One camera may be both current and published, and its link must last while either is true.
    // When B replaces A as current, A stays linked until B is published in the next frame.
    if (camera && camera != m_pCurrentCamera && camera != m_pPublishedCamera)
        camera->RemoveScene(this);
}

void Scene::ForgetCamera(Camera* camera)
{
    if (!camera)
        return;
    // Both roles are cleared at once, so the link can be cut directly, without the check in
    // ReleaseCamera.
    if (m_pCurrentCamera == camera)
        m_pCurrentCamera = nullptr;
    if (m_pPublishedCamera == camera)
        m_pPublishedCamera = nullptr;
    camera->RemoveScene(this);
}

void Scene::SortRenderQueue()
{
    std::sort(m_RenderQueue.begin(), m_RenderQueue.end(),
              [](const RenderQueueObjectPart* a, const RenderQueueObjectPart* b) {
                  // The render order decides first and the sort key only within the same order:
                  // order 1 with key 9 comes before order 2 with key 0. std::sort is not stable,
                  // so parts equal in both may change places between frames.
                  if (a->GetRenderOrder() != b->GetRenderOrder())
                      return a->GetRenderOrder() < b->GetRenderOrder();
                  return a->GetSortKey() < b->GetSortKey();
              });
}

void Scene::RemoveRenderQueuePart(RenderQueueObjectPart* part)
{
    auto found = std::find(m_RenderQueue.begin(), m_RenderQueue.end(), part);
    if (found != m_RenderQueue.end())
        m_RenderQueue.erase(found);
}

void Scene::Render()
{
    // Without a current camera nothing is published, so an earlier camera stays in place; Update
    // publishes null in that case.
    if (m_pCurrentCamera)
        PublishCamera(m_pCurrentCamera);
    // The hierarchy comes before the camera is applied, since the camera may hang under an object
    // that has moved. Culling comes after it, as it tests against the camera's frustum.
    m_pRoot->UpdateHierarchy();
    if (m_pCurrentCamera)
        m_pCurrentCamera->Apply(m_pDevice);
    CullStaticObjects();
    m_pOccluderManager->Update(m_pCurrentCamera);
    m_pLightManager->Apply();
    // All keys are refreshed before the sort begins; comparing keys from different frames would
    // give a mixed order.
    for (RenderQueueObjectPart* part : m_RenderQueue)
        part->UpdateSortKey();
    SortRenderQueue();
    for (RenderQueueObjectPart* part : m_RenderQueue)
        part->Render();
}

void Scene::Update()
{
    // Does the preparation of a frame without drawing. Culling is skipped when there is no camera,
    // while lights and occluders are updated in either case.
    PublishCamera(m_pCurrentCamera);
    m_pRoot->UpdateHierarchy();
    if (m_pCurrentCamera)
    {
        m_pCurrentCamera->Apply(m_pDevice);
        CullStaticObjects();
    }
    m_pLightManager->Apply();
    m_pOccluderManager->Update(m_pCurrentCamera);
}

void Scene::UseControlledCamera()
{
    // The argument is read before the change, so the controlled camera receives the one in use
    // until now.
    SetCurrentCamera(CControlledCamera::GetInstance(m_pCurrentCamera));
}

void Scene::BuildOctree(int first, int last)
{
    m_pOctreeManager->Build(first, last);
}

void Scene::RemoveStaticObject(GeomObject* object)
{
    m_pOctreeManager->RemoveStaticObject(object);
}

void Scene::RemoveStaticObject(Object* object)
{
    m_pOctreeManager->RemoveStaticObject(object);
}

void Scene::AddExcludedStaticObject(GeomObject* object)
{
    if (object)
        m_pOctreeManager->AddExcludedObject(object);
}

void Scene::AddExcludedStaticObject(const std::string& name)
{
    m_pOctreeManager->AddExcludedStaticObject(name);
}

void Scene::SetOctreeCulling(bool on)
{
    m_pOctreeManager->SetEnabled(on);
}

void Scene::CullStaticObjects()
{
    m_pOctreeManager->UpdateVisibility();
}

int Scene::CountCulledStaticObjects() const
{
    return m_pOctreeManager->GetCulledCount();
}

void Scene::DrawOctreeDebug()
{
    m_pOctreeManager->DebugDraw();
}

void Scene::DumpStaticObjects()
{
    m_pOctreeManager->DumpStaticObjects();
}

void Scene::EnableOcclusionCulling()
{
    m_pOccluderManager->Enable();
}

void Scene::DisableOcclusionCulling()
{
    m_pOccluderManager->Disable();
}

void Scene::InitEffects(TuningControl* tuning, const std::string& prefix)
{
    // Told after the materials, which registered while the scene loaded.
    EffectManager* manager = GetEffectManager(Storage::GetMainStorage());
    // Removing first keeps the scene registered once and behind the materials when this is called
    // again.
    manager->RemoveObserver(this);
    manager->AddObserver(this);
    if (!tuning)
        return;
    // The old bindings were made with the previous tuning control, so they are dropped before the
    // new one is stored. A call without a control returns above and leaves the existing bindings
    // as they are.
    m_LightBindings.clear();
    m_pTuningControl = tuning;
    BindLights(prefix);
    BindMaterials(prefix);
}

void Scene::BindLights(const std::string& prefix)
{
    TuningControl* tuning = m_pTuningControl;
    for (Light* light : m_Lights)
    {
        // The bindings are kept for each light, so that ForgetLight can drop those of one light
        // and leave the rest.
        TuningControl::CBindings& bindings = m_LightBindings[light];
        // With the prefix "Scene." a light named "Lamp 1" gets paths such as "Scene.Lamp_1.Range".
        const std::string base = prefix + PathName(light->GetName()) + ".";
        const D3DLIGHT9& description = light->GetDescription();
        tuning->GetFloat(base + "AttenuationConst", description.Attenuation0);
        tuning->GetFloat(base + "AttenuationLinear", description.Attenuation1);
        tuning->GetFloat(base + "AttenuationQuadratic", description.Attenuation2);
        tuning->GetFloat(base + "Range", light->GetLightingRange());
        tuning->GetFloat(base + "Enable", 1.0f);
        // The three factors share one callback because SetAttenuation takes them together. The
        // plain pointer in it is valid only as long as the binding is kept.
        bindings.Keep(*tuning, tuning->AddCallback3(
                                   base + "AttenuationConst", base + "AttenuationLinear", base + "AttenuationQuadratic",
                                   [light](float a0, float a1, float a2) { light->SetAttenuation(a0, a1, a2); }));
        bindings.Keep(*tuning,
                      tuning->AddCallback1(base + "Range", [light](float range) { light->SetLightingRange(range); }));
        bindings.Keep(*tuning, tuning->AddCallback1(base + "ShaderAttenuationSmooth",
                                                    [light](float smooth) { light->SetAttenuationSmooth(smooth); }));
        // The switch is a number: values above 0.5 enable the light, and 0.5 itself disables it.
        bindings.Keep(*tuning,
                      tuning->AddCallback1(base + "Enable", [light](float value) { light->SetEnabled(value > 0.5f); }));
        tuning->GetFloat(base + "Color.r", description.Diffuse.r);
        tuning->GetFloat(base + "Color.g", description.Diffuse.g);
        tuning->GetFloat(base + "Color.b", description.Diffuse.b);
        bindings.Keep(*tuning, tuning->AddCallback3(base + "Color.r", base + "Color.g", base + "Color.b",
                                                    [light](float r, float g, float b) { light->SetColor(r, g, b); }));
    }
}

void Scene::BindMaterials(const std::string& prefix)
{
    for (const auto& [name, material] : m_Materials)
    {
        if (!material)
            continue;
        // A material with pending changes is brought up to date first, so its values are bound
        // against the current effect.
        if (material->IsDirty())
            material->UpdateEffect();
        material->BindTuningValues(m_pTuningControl, prefix + "Materials." + PathName(name) + ".");
    }
    // "Scene.Materials.Bump_rock_01.Gloss" goes to "BumpMaterials.rock.Gloss", so all bump
    // materials of the rock group share one value. The lazy group ends at the first underscore
    // after "Bump_"; a name without a second underscore keeps its own path.
    m_pTuningControl->RedirectCallbacks(".*Materials\\.[Bb]ump_(.+?)_.+\\.(.+)", "BumpMaterials.\\1.\\2");
}

void Scene::OnEffectUpdate(const std::shared_ptr<Effect>&)
{
    if (!m_pTuningControl)
        return;
    m_pTuningControl->NotifyAllCallbacks();
    // Only materials are bound again: the light callbacks act on the lights themselves and do not
    // involve an effect.
    BindMaterials("Scene.");
}
