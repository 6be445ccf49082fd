/*
 * Builds protobuf scene records in memory and serves them to the engine through its main storage,
 * so a scene can load a package that exists only in a test. The Add functions append a record to a
 * package and return a pointer into it, so a test can alter the record before the package is
 * serialized. TestPackages then keeps the serialized bytes under a file name and hands them out
 * while it is registered. FakeMaterial stands in for a real material, recording the calls made on
 * it and returning values that a test sets through its public fields.
 */
#pragma once
// Package records built in tests, a fake material and a storage of in-memory packages.
#include "Engine/CMainStorage.h"
#include "Engine/CMemoryFile.h"
#include "Engine/Map.h"
#include "Engine/Material.h"

#include "Scene.pb.h"

#include <d3dx9math.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

// Records what the mesh asks of it; draws with the fixed-function pipeline.
class FakeMaterial : public Material
{
  public:
    explicit FakeMaterial(const std::string& name, int passes = 1) : m_Name(name), m_Passes(passes) {}

    std::string GetName() override { return m_Name; }
    bool IsDirty() override { return m_bDirty; }
    void UpdateEffect() override
    {
        m_bDirty = false;
        ++updates;
    }
    int GetPassCount() override { return m_Passes; }
    // The pass is recorded before onBeginPass runs, so a pass that the callback makes fail is
    // still listed in beganPasses.
    HRESULT BeginPass(IDirect3DDevice9* device, int pass) override
    {
        beganPasses.push_back(pass);
        return onBeginPass ? onBeginPass(device, pass) : S_OK;
    }
    std::string GetTechniqueName() override { return technique; }
    bool HasAlphaMap() override { return alpha; }
    Map* GetMap(int slot) override { return slot == kLightMapSlot ? lightMap : nullptr; }
    void SetAlphaRef(DWORD value) override { alphaRef = value; }
    // Only the pass count and alpha carry over. The copy starts dirty, with zero counters, no
    // light map, an empty technique and no onBeginPass callback, and its source points back here
    // without owning this material.
    Material* Clone(const std::string& name) override
    {
        FakeMaterial* copy = new FakeMaterial(name, m_Passes);
        copy->alpha = alpha;
        copy->source = this;
        ++clones;
        return copy;
    }
    void BindTuningValues(TuningControl*, const std::string& path) override { boundPaths.push_back(path); }

    std::string m_Name;
    int m_Passes;
    bool m_bDirty = true;
    int updates = 0;
    int clones = 0;
    bool alpha = false;
    DWORD alphaRef = 0;
    std::string technique;
    // Not owned: the test that sets it keeps the map alive for as long as the material may return
    // it.
    Map* lightMap = nullptr;
    FakeMaterial* source = nullptr;
    std::vector<int> beganPasses;
    std::vector<std::string> boundPaths;
    std::function<HRESULT(IDirect3DDevice9*, int)> onBeginPass;
};

// Packages made in a test, reachable through the main storage while the object lives.
class TestPackages : public Storage::IStorage
{
  public:
    // The main storage is given a pointer to this object, so the destructor must take it out again
    // before the object goes.
    TestPackages() { Storage::GetMainStorage()->AddStorage(this, true); }
    ~TestPackages() override { Storage::GetMainStorage()->RemoveStorage(this); }

    Storage::IStorageFile* OpenFile(const std::string& name) override
    {
        auto found = files.find(name);
        if (found == files.end())
            return nullptr;
        // Counts successful opens only; a name that is not in files returns null above and leaves
        // no entry here.
        ++opened[name];
        return new Storage::CMemoryFile(found->second.data(), static_cast<std::int32_t>(found->second.size()));
    }
    void CloseFile(Storage::IStorageFile* file) override { delete file; }
    bool FindFiles(const std::string&, std::vector<std::string>*) override { return false; }

    // Partial serialization skips the check for required fields, so deliberately incomplete
    // records can be stored too. The bytes are a snapshot: later changes to the scene record do
    // not reach the package, and adding the same name again replaces it.
    void Add(const std::string& name, const ScenePack::Scene& scene) { files[name] = scene.SerializePartialAsString(); }

    std::map<std::string, std::string> files;
    std::map<std::string, int> opened;
};

inline void SetMatrix(ScenePack::Matrix* matrix, const D3DXMATRIX& m)
{
    // Without the clear, filling a matrix twice would leave 32 values instead of 16.
    matrix->Clear();
    // Values go in row by row: index 14 is m[3][2], which holds the z of a translation.
    for (int i = 0; i < 16; ++i)
        matrix->add_values(m.m[i / 4][i % 4]);
}

inline D3DXMATRIX Translation(float x, float y, float z)
{
    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, x, y, z);
    return m;
}

inline void FillObject(ScenePack::ObjectProperties* object, const std::string& name, const std::string& parent,
                       const D3DXMATRIX& local)
{
    object->set_name(name);
    // An object without a parent leaves the field unset rather than storing an empty name.
    if (!parent.empty())
        object->set_parentname(parent);
    ScenePack::MatrixFrame* frame = object->add_matrixframe();
    frame->set_time(0);
    SetMatrix(frame->mutable_matrix(), local);
}

inline void SetColor(ScenePack::Color* color, float r, float g, float b, float a = 1.0f)
{
    color->set_r(r);
    color->set_g(g);
    color->set_b(b);
    color->set_a(a);
}

// A triangle list of position + normal + one texture set (0x112) from positions; normals (0, 0, 1).
inline void FillMesh(ScenePack::Mesh* mesh, const std::vector<D3DXVECTOR3>& positions,
                     const std::vector<std::uint16_t>& indices, const std::string& material = "Rock")
{
    mesh->set_materialname(material);
    mesh->set_vertexformat(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
    mesh->set_numvertices(static_cast<int>(positions.size()));
    std::string bytes;
    for (size_t i = 0; i < positions.size(); ++i)
    {
        // The order must follow the vertex format: three floats of position, three of normal, two
        // of texture coordinates. That is 32 bytes a vertex, so a triangle takes 96.
        const float vertex[8] = {positions[i].x, positions[i].y, positions[i].z, 0, 0, 1, 0.5f, 0.25f};
        bytes.append(reinterpret_cast<const char*>(vertex), sizeof(vertex));
    }
    mesh->set_vertices(bytes);
    mesh->set_numindices(static_cast<int>(indices.size()));
    // Each index takes two bytes, so {0, 1, 2} gives six. The explicit length matters because the
    // data contains zero bytes.
    mesh->set_indices(std::string(reinterpret_cast<const char*>(indices.data()), indices.size() * 2));
}

// The mesh is a single triangle in the object's z = 0 plane, in one mesh frame at time 0.
inline ScenePack::GeomObject* AddGeom(ScenePack::Scene& scene, const std::string& name, const std::string& parent,
                                      const D3DXMATRIX& local)
{
    ScenePack::GeomObject* geom = scene.add_geomobject();
    FillObject(geom->mutable_object(), name, parent, local);
    ScenePack::MeshFrame* frame = geom->add_meshframe();
    frame->set_time(0);
    FillMesh(frame->add_mesh(), {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2});
    return geom;
}

inline ScenePack::Light* AddLight(ScenePack::Scene& scene, const std::string& name, const std::string& parent,
                                  const D3DXMATRIX& local)
{
    ScenePack::Light* light = scene.add_light();
    FillObject(light->mutable_object(), name, parent, local);
    light->set_type(ScenePack::Light::POINT);
    SetColor(light->mutable_diffuse(), 1.0f, 0.9f, 0.8f);
    SetColor(light->mutable_specular(), 0.5f, 0.5f, 0.5f);
    SetColor(light->mutable_ambient(), 0.1f, 0.1f, 0.1f);
    light->set_range(500.0f);
    light->set_attenconst(1.0f);
    light->set_attenlinear(0.01f);
    light->set_attenquad(0.001f);
    return light;
}

inline ScenePack::Camera* AddCamera(ScenePack::Scene& scene, const std::string& name, const std::string& parent,
                                    const D3DXMATRIX& local)
{
    ScenePack::Camera* camera = scene.add_camera();
    FillObject(camera->mutable_object(), name, parent, local);
    D3DXMATRIX projection;
    // A 60 degree vertical field of view, aspect ratio 1.5, near plane 5 and far plane 5000.
    D3DXMatrixPerspectiveFovLH(&projection, D3DX_PI / 3.0f, 1.5f, 5.0f, 5000.0f);
    SetMatrix(camera->mutable_projectionmatrix(), projection);
    return camera;
}

inline ScenePack::Material* AddMaterialRecord(ScenePack::Scene& scene, const std::string& name)
{
    ScenePack::Material* material = scene.add_material();
    material->set_name(name);
    SetColor(material->mutable_diffuse(), 1, 1, 1);
    SetColor(material->mutable_ambient(), 1, 1, 1);
    SetColor(material->mutable_specular(), 1, 1, 1);
    SetColor(material->mutable_emissive(), 0, 0, 0);
    material->set_power(10);
    material->set_twosided(false);
    return material;
}

// Compares element by element with an absolute tolerance: at the default, 7.0 and 7.00005 match,
// while 7.0 and 7.001 do not.
inline bool MatrixNear(const D3DXMATRIX& a, const D3DXMATRIX& b, float tolerance = 1e-4f)
{
    for (int i = 0; i < 16; ++i)
    {
        if (std::fabs(a.m[i / 4][i % 4] - b.m[i / 4][i % 4]) > tolerance)
            return false;
    }
    return true;
}
