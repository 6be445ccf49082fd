#pragma once
// The process-wide registry of inspectable objects: picks the object under a screen point (cycling through the
// ones that overlap there), holds the one selection and writes its description into the debug overlay.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Engine/CachedText.h"
#include "Engine/Font.h"

class CObjectInformation;
class GeomObject;
class Camera;

// What the panel reads of one mesh of the selected object.
struct ObjectInformationMesh
{
    unsigned faceCount = 0;
    unsigned vertexCount = 0;
    bool hasMaterial = false;
    std::string materialName;
    // Whether the material holds a texture map in each slot 0-10.
    bool maps[11] = {};
    std::string effectName;
    float ambient[4] = {};
    float diffuse[4] = {};
    float specular[4] = {};
    // The material's metadata as a compact JSON dump; empty when the material has none.
    bool hasMetadata = false;
    std::string metadata;
    DWORD fvf = 0;
    bool needsTangents = false;
    bool skinned = false;
};

struct ObjectInformationDetails
{
    float animationTime = 0.0f;
    bool hasParent = false;
    std::string parentName;
    bool visible = false;
    std::vector<ObjectInformationMesh> meshes;
};

// How the panel reaches into geometry objects and cameras. The list starts with the scene graph's own
// (MakeGeomObjectAccess); the rest of the panel knows only the CObjectInformation side.
struct GeomObjectAccess
{
    // Run-time conversion; null for objects that are not geometry objects.
    std::function<GeomObject*(CObjectInformation*)> toGeomObject;
    std::function<CObjectInformation*(GeomObject*)> toInformation;
    // Sets (selected) or clears the six low bits of the object's debug-draw flags.
    std::function<void(GeomObject*, bool)> setMarker;
    std::function<bool(GeomObject*)> isVisible;
    std::function<void(GeomObject*, bool visible, bool recursive)> setVisible;
    std::function<void(GeomObject*, ObjectInformationDetails&)> describe;
    std::function<const float*(Camera*)> cameraPosition;
};

class CObjectInformationList
{
  public:
    static CObjectInformationList* GetInstance();
    // The instance when it exists, without creating it.
    static CObjectInformationList* GetExisting();

    CObjectInformationList();
    ~CObjectInformationList();
    CObjectInformationList(const CObjectInformationList&) = delete;
    CObjectInformationList& operator=(const CObjectInformationList&) = delete;

    bool LoadFont();
    void Register(CObjectInformation* object);
    void Unregister(CObjectInformation* object);
    GeomObject* GetSelected() const { return m_pSelected; }
    void SetSelected(GeomObject* object);
    // Null is ignored; a camera is given up only as it ends (ForgetCamera).
    void SetCamera(Camera* camera);
    // Called by every camera as it ends, so that the panel never reads a destroyed one.
    void ForgetCamera(const Camera* camera);
    void HandleInput(int command, int x, int y);
    void UpdateInfo();

    // The access to the scene graph's GeomObject and Camera that every list starts with.
    static GeomObjectAccess MakeGeomObjectAccess();
    void SetGeomObjectAccess(GeomObjectAccess access) { m_Access = std::move(access); }
    const std::vector<CObjectInformation*>& GetObjects() const { return m_Objects; }
    int GetLastPickIndex() const { return m_LastPickIndex; }

  private:
    void Pick(int x, int y);
    void ToggleVisibility();
    void SetMarker(GeomObject* object, bool selected);

    Font m_Font;
    CachedText m_Text;
    Camera* m_pCamera = nullptr;
    std::vector<CObjectInformation*> m_Objects;
    int m_LastPickIndex = -1;
    int m_LastPickX = 0;
    int m_LastPickY = 0;
    GeomObject* m_pSelected = nullptr;
    // The selection's own entry, kept so that its unregistering can clear the selection without touching the
    // object that is being destroyed.
    CObjectInformation* m_pSelectedInformation = nullptr;
    GeomObjectAccess m_Access;
};

std::string FormatColor(const float* color);
std::string FormatVertexFormat(const ObjectInformationMesh& mesh);
