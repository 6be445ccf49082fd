// How the panel reaches the scene graph's geometry objects and cameras.
#include "Engine/CObjectInformationList.h"

#include "Engine/Camera.h"
#include "Engine/GeomObject.h"
#include "Engine/Material.h"
#include "Engine/Mesh.h"

namespace
{
// Writes red, green, blue and alpha in that order, the order in which FormatColor prints them.
void CopyColor(const D3DCOLORVALUE& from, float* to)
{
    to[0] = from.r;
    to[1] = from.g;
    to[2] = from.b;
    to[3] = from.a;
}

// The counts, vertex format and skinning flag are filled for any mesh. Without a material the
// remaining fields keep their defaults, and UpdateInfo reads them only when hasMaterial is set.
void DescribeMesh(Mesh& mesh, ObjectInformationMesh& out)
{
    out.faceCount = static_cast<unsigned>(mesh.GetTriangleCount());
    out.vertexCount = mesh.GetVertexCount();
    out.fvf = mesh.GetVertexFormat();
    out.skinned = mesh.IsSkinningOn();
    Material* material = mesh.GetMaterial();
    out.hasMaterial = material != nullptr;
    if (!material)
        return;
    out.materialName = material->GetName();
    // The kind numbers also index kMapLetters, so the map array, the letters and this loop must
    // keep the same 11 entries.
    for (int kind = 0; kind < 11; ++kind)
        out.maps[kind] = material->IsMapPresent(kind);
    out.effectName = material->GetEffect().GetName();
    const D3DMATERIAL9& colors = material->GetColors();
    CopyColor(colors.Ambient, out.ambient);
    CopyColor(colors.Diffuse, out.diffuse);
    CopyColor(colors.Specular, out.specular);
    out.hasMetadata = !material->GetMetadata().is_null();
    if (out.hasMetadata)
        out.metadata = material->GetMetadata().dump();
    out.needsTangents = material->NeedsTangents();
}
} // namespace

// The callbacks that take a geometry object or a camera use it without a null test;
// CObjectInformationList tests its pointers before each call.
GeomObjectAccess CObjectInformationList::MakeGeomObjectAccess()
{
    GeomObjectAccess access;
    access.toGeomObject = [](CObjectInformation* information) { return GeomObject::FromInformation(information); };
    access.toInformation = [](GeomObject* object) { return object->GetInformation(); };
    access.setMarker = [](GeomObject* object, bool selected) {
        if (selected)
            object->EnableAllDebugDraw();
        else
            object->DisableAllDebugDraw();
    };
    access.isVisible = [](GeomObject* object) { return object->IsVisible(); };
    access.setVisible = [](GeomObject* object, bool visible, bool recursive) {
        object->SetVisible(visible, recursive);
    };
    access.describe = [](GeomObject* object, ObjectInformationDetails& details) {
        details.animationTime = object->GetAnimationTime();
        Object* parent = object->GetParent();
        details.hasParent = parent != nullptr;
        if (parent)
            details.parentName = parent->GetName();
        details.visible = object->IsVisible();
        details.meshes.resize(object->GetMeshCount());
        for (size_t i = 0; i < details.meshes.size(); ++i)
            DescribeMesh(*object->GetMesh(i), details.meshes[i]);
    };
    // The caller reads three floats from this address, so y and z must follow x directly in
    // memory, and the camera must stay alive while the pointer is used.
    access.cameraPosition = [](Camera* camera) -> const float* { return &camera->GetPosition().x; };
    return access;
}
