/*
 * Keeps a process-wide list of CObjectInformation objects, picks one of them under a screen point
 * and prints the picked object's details on the debug overlay. Objects add and remove themselves
 * through Register and Unregister, and the list stores bare pointers that it does not own.
 * HandleInput leads to Pick or ToggleVisibility, and UpdateInfo prints the current selection.
 * Picking, selecting and removal share m_pSelected and m_pSelectedInformation, which must describe
 * the same object. Geometry objects and cameras are reached through the callbacks in m_Access,
 * which are tested before use.
 */
#include "Engine/CObjectInformationList.h"
#include "Engine/ProcessObjectOrder.h"

#include "Engine/CDebugInfo.h"
#include "Engine/CObjectInformation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>

namespace
{
// Plain pointer beside the owner so that objects destroyed during process exit can still ask for it safely.
CObjectInformationList* g_pObjectInformationList = nullptr;

std::unique_ptr<CObjectInformationList> g_ListHolder TARNWICK_PROCESS_OBJECT(18);

std::unique_ptr<CObjectInformationList>& ListHolder()
{
    return g_ListHolder;
}

const char* const kMapLetters[11] = {"D", "D", "D", "B", "E", "A", "L", "Da", "Ea", "P", "S"};
} // namespace

// The list is built on the first call. g_pObjectInformationList is set only once the holder owns
// it, so GetExisting returns null until construction has finished.
CObjectInformationList* CObjectInformationList::GetInstance()
{
    std::unique_ptr<CObjectInformationList>& holder = ListHolder();
    if (!holder)
    {
        std::unique_ptr<CObjectInformationList> created(new CObjectInformationList());
        holder = std::move(created);
        g_pObjectInformationList = holder.get();
    }
    return holder.get();
}

// Unlike GetInstance this never builds a list, so a destructor running after the list has gone
// gets null instead of a new one.
CObjectInformationList* CObjectInformationList::GetExisting()
{
    return g_pObjectInformationList;
}

CObjectInformationList::CObjectInformationList() : m_Access(MakeGeomObjectAccess())
{
    m_Font.LoadFromFile("NewFont.fnt");
    m_Text.SetFont(&m_Font);
}

CObjectInformationList::~CObjectInformationList()
{
    if (g_pObjectInformationList == this)
        g_pObjectInformationList = nullptr;
}

bool CObjectInformationList::LoadFont()
{
    bool loaded = m_Font.LoadFromFile("NewFont.fnt");
    m_Text.SetFont(&m_Font);
    return loaded;
}

void CObjectInformationList::Register(CObjectInformation* object)
{
    m_Objects.push_back(object);
}

// Removing an entry shifts the later ones down, so a remembered index of 5 becomes 4 when entry 2
// goes and -1 when entry 5 itself goes. A pointer that is not listed changes nothing.
void CObjectInformationList::Unregister(CObjectInformation* object)
{
    auto found = std::find(m_Objects.begin(), m_Objects.end(), object);
    if (found == m_Objects.end())
        return;
    // The last pick keeps naming the same entry, or none when that entry is the one going.
    const int index = static_cast<int>(found - m_Objects.begin());
    if (index == m_LastPickIndex)
        m_LastPickIndex = -1;
    else if (index < m_LastPickIndex)
        --m_LastPickIndex;
    m_Objects.erase(found);
    // A selection must never outlive its object: the camera and the description would read freed memory.
    if (object == m_pSelectedInformation)
    {
        m_pSelected = nullptr;
        m_pSelectedInformation = nullptr;
    }
}

void CObjectInformationList::SetMarker(GeomObject* object, bool selected)
{
    if (object && m_Access.setMarker)
        m_Access.setMarker(object, selected);
}

// The old marker goes before the new one is set, so selecting the same object again leaves it
// marked. Null clears the selection.
void CObjectInformationList::SetSelected(GeomObject* object)
{
    SetMarker(m_pSelected, false);
    m_pSelected = object;
    m_pSelectedInformation = (object && m_Access.toInformation) ? m_Access.toInformation(object) : nullptr;
    SetMarker(m_pSelected, true);
}

void CObjectInformationList::SetCamera(Camera* camera)
{
    if (camera)
        m_pCamera = camera;
}

// Compares first, so that dropping one camera leaves a different current camera in place;
// SetCamera ignores null, which makes this the way to clear it.
void CObjectInformationList::ForgetCamera(const Camera* camera)
{
    if (camera && camera == m_pCamera)
        m_pCamera = nullptr;
}

void CObjectInformationList::HandleInput(int command, int x, int y)
{
    if (command == 0)
        Pick(x, y);
    else if (command == 1)
        ToggleVisibility();
}

// Repeated picks at one point step through the objects behind each other. With hits at distances
// 3, 5 and 9 the first pick takes 3, the next 5, then 9, and then 3 again. Picking the object that
// is already selected clears the selection.
void CObjectInformationList::Pick(int x, int y)
{
    if (x != m_LastPickX || y != m_LastPickY)
        m_LastPickIndex = -1;
    // Keyed by distance, so iteration runs from near to far; equal distances keep the order of
    // m_Objects.
    std::multimap<float, int> hits;
    for (size_t i = 0; i < m_Objects.size(); ++i)
    {
        CObjectInformation* object = m_Objects[i];
        if (!object->IsPickable())
            continue;
        float distance = 0.0f;
        // Hits at or below distance zero are dropped, and so is a NaN distance, which would break
        // the map's ordering.
        if (object->PickAtScreenPoint(unsigned(x), unsigned(y), distance) && distance > 0.0f)
            hits.emplace(distance, int(i));
    }
    if (hits.empty())
        return;
    auto chosen = hits.begin();
    for (auto hit = hits.begin(); hit != hits.end(); ++hit)
    {
        if (hit->second == m_LastPickIndex)
        {
            auto next = std::next(hit);
            chosen = next == hits.end() ? hits.begin() : next;
            break;
        }
    }
    m_LastPickIndex = chosen->second;
    CObjectInformation* entry = m_Objects[size_t(chosen->second)];
    if (m_pSelected && entry == m_pSelectedInformation)
    {
        SetMarker(m_pSelected, false);
        m_pSelected = nullptr;
        m_pSelectedInformation = nullptr;
        return;
    }
    // An entry without a geometry object clears the selection, yet its index stays in
    // m_LastPickIndex, so the next pick at this point moves on past it.
    GeomObject* object = m_Access.toGeomObject ? m_Access.toGeomObject(entry) : nullptr;
    SetMarker(m_pSelected, false);
    m_pSelected = object;
    m_pSelectedInformation = object ? entry : nullptr;
    SetMarker(m_pSelected, true);
    m_LastPickX = x;
    m_LastPickY = y;
}

void CObjectInformationList::ToggleVisibility()
{
    if (!m_pSelected || !m_Access.setVisible || !m_Access.isVisible)
        return;
    m_Access.setVisible(m_pSelected, !m_Access.isVisible(m_pSelected), true);
}

std::string FormatColor(const float* color)
{
    char buffer[128];
    std::snprintf(buffer, sizeof(buffer), "%.2f %.2f %.2f %.2f", color[0], color[1], color[2], color[3]);
    return buffer;
}

// Turns the FVF bits into readable text. For 0x10112 the position code is 0x2, bit 0x10 is set,
// the count in bits 8 to 11 is 1 and the size code of that set is 1, giving "S: POSITION NORMAL
// TEXCOORD0(3) ".
std::string FormatVertexFormat(const ObjectInformationMesh& mesh)
{
    DWORD f = mesh.fvf;
    std::string text = "S: ";
    // These bits form one code and not separate flags: 0x6 means POSITION_B1, not POSITION
    // together with POSITION_RHW.
    switch (f & 0x400E)
    {
    case 0x2:
        text += "POSITION ";
        break;
    case 0x4:
        text += "POSITION_RHW ";
        break;
    case 0x4002:
        text += "POSITION_W ";
        break;
    case 0x6:
        text += "POSITION_B1 ";
        break;
    case 0x8:
        text += "POSITION_B2 ";
        break;
    case 0xA:
        text += "POSITION_B3 ";
        break;
    case 0xC:
        text += "POSITION_B4 ";
        break;
    case 0xE:
        text += "POSITION_B5 ";
        break;
    default:
        break;
    }
    if (f & 0x10)
        text += "NORMAL ";
    if (f & 0x40)
        text += "COLOR0 ";
    if (f & 0x80)
        text += "COLOR1 ";
    int sets = int((f >> 8) & 0xF);
    for (int k = 0; k < sets; ++k)
    {
        // Indexed by the two-bit code, whose order is not the order of size: 0 stands for two
        // components and 3 for one.
        static const char* const kSizes[4] = {"TEXCOORD%i(2) ", "TEXCOORD%i(3) ", "TEXCOORD%i(4) ", "TEXCOORD%i(1) "};
        // The code words hold sets 0-7; a ninth set and on would shift the word by 32 bits or more, which leaves
        // nothing: code 0.
        const int shift = 16 + 2 * k;
        const DWORD code = shift < 32 ? (f >> shift) & 3 : 0;
        char buffer[32];
        std::snprintf(buffer, sizeof(buffer), kSizes[code], k);
        text += buffer;
    }
    if (mesh.hasMaterial && mesh.needsTangents)
        text += " S: TANGENT BINORMAL ";
    if (mesh.skinned)
        text += " S: TEXCOORD0(3) BLENDINDICES ";
    return text;
}

// Needs both halves of the selection. Without a describe callback the details keep their default
// values and no mesh lines follow.
void CObjectInformationList::UpdateInfo()
{
    if (!m_pSelected || !m_pSelectedInformation)
        return;
    m_Text.Clear();
    CObjectInformation* information = m_pSelectedInformation;
    std::string name = information->GetName();
    ObjectInformationDetails details;
    if (m_Access.describe)
        m_Access.describe(m_pSelected, details);
    CDebugInfo* overlay = CDebugInfo::GetInstance();
    const float* position = information->GetPosition();
    overlay->Printf("Object: %s", name.c_str());
    overlay->Printf("Position: %f, %f, %f", position[0], position[1], position[2]);
    overlay->Printf("Animation time: %f", details.animationTime);
    if (m_pCamera && m_Access.cameraPosition)
    {
        if (const float* camera = m_Access.cameraPosition(m_pCamera))
        {
            float dx = position[0] - camera[0];
            float dy = position[1] - camera[1];
            float dz = position[2] - camera[2];
            overlay->Printf("Distance from camera: %f", std::sqrt(dx * dx + dy * dy + dz * dz));
        }
    }
    if (details.hasParent)
        overlay->Printf("Parent: %s", details.parentName.c_str());
    overlay->Printf("Visible: %s", details.visible ? "true" : "false");

    char buffer[256];
    for (size_t i = 0; i < details.meshes.size(); ++i)
    {
        const ObjectInformationMesh& mesh = details.meshes[i];
        std::snprintf(buffer, sizeof(buffer), "Mesh %u: [faces: %u   vertices: %u", unsigned(i), mesh.faceCount,
                      mesh.vertexCount);
        // Names are joined in a string, so the 256-byte buffer bounds only the numbers.
        std::string line = buffer;
        // Names go in as literal text: a percent sign in them must stay a percent sign.
        if (mesh.hasMaterial)
        {
            line += "   material: " + mesh.materialName;
            line += "   maps: ";
            for (int kind = 0; kind < 11; ++kind)
            {
                if (mesh.maps[kind])
                    line += kMapLetters[kind];
            }
            overlay->Printf("%s", line.c_str());
            line = "   effect: " + mesh.effectName;
        }
        overlay->Printf("%s", line.c_str());
        overlay->Printf("%s", ("   format: " + FormatVertexFormat(mesh) + "\n").c_str());
        if (mesh.hasMaterial)
        {
            overlay->Printf("%s", ("   material props: (D " + FormatColor(mesh.ambient) + ", A " +
                                   FormatColor(mesh.diffuse) + ", S " + FormatColor(mesh.specular) + ")")
                                      .c_str());
            line.clear();
            if (mesh.hasMetadata)
                line = "   metadata: " + mesh.metadata;
        }
        line += "]";
        overlay->Printf("%s", line.c_str());
    }
}
