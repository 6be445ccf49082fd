/*
 * Holds the texture frames of one material map and works out which frame and which texture
 * transform apply at a given time. FindAndLoadTexture fills the frame list from a scene record, by
 * way of a texture cache shared between maps; LoadTexture can also merge the result with a partner
 * map. Two clocks drive the rest: one picks the frame on demand, the other feeds UpdateTransform,
 * which has to be called to refresh the matrix. Changes are gathered in m_bChanged, which
 * HasChanged hands out once and clears. The size modifier, load filter and view sources are shared
 * by all maps.
 */
#include "Engine/Map.h"

#include "Engine/CMainStorage.h"
#include "Engine/EnvironmentMap.h"
#include "Engine/FloatToInt.h"
#include "Engine/Log.h"
#include "Engine/PixelFormats.h"
#include "Engine/TimeUtils.h"

#include "Scene.pb.h"

#include <cmath>
#include <cstdlib>

namespace
{
// Plain pointers that nothing here deletes; whoever sets them must keep the objects alive or
// withdraw them.
Map::CTextureSizeModifier* g_pTextureSizeModifier = nullptr;
DWORD g_LoadFilter = D3DX_FILTER_TRIANGLE;
Map::CViewSource* g_pEnvironmentCamera = nullptr;
Map::CViewSource* g_pProjectionCamera = nullptr;
Map::CViewSource* g_pProjector = nullptr;

// With rand() running from 0 to 32767 this gives 0 to 1000.
float DrawStaticValue()
{
    return static_cast<float>(rand()) / 32767.0f * 1000.0f;
}

// How far a texture coordinate can move and still sample the same: wrapping repeats every unit, mirroring every
// two; other modes repeat nothing (0).
double RepeatPeriod(D3DTEXTUREADDRESS mode)
{
    // Two units are a whole number of repeats for wrapping as well, so both modes can share the
    // period.
    return mode == D3DTADDRESS_WRAP || mode == D3DTADDRESS_MIRROR ? 2.0 : 0.0;
}

// The value brought within half a period of 0 in double (a small value stays as it is); with no period, the value
// itself.
float WrapBy(double value, double period)
{
    // With period 2 the result lies in -1 to 1: 5.3 becomes -0.7, three periods less. Small
    // numbers keep float precision that a scroll grown over hours would lose.
    return static_cast<float>(period > 0.0 ? std::remainder(value, period) : value);
}
} // namespace

// Scales the speeds only; rotation centre and texture scales stay, so a factor of 0 stops the
// motion without changing the size.
TransformAnimation TransformAnimation::operator*(float factor) const
{
    TransformAnimation scaled = *this;
    scaled.rotationSpeed *= factor;
    scaled.scrollSpeedU *= factor;
    scaled.scrollSpeedV *= factor;
    return scaled;
}

// Slots 4 to 9 get random numbers, so two transforms built this way normally differ; the others
// stay 0.
StaticTransform::StaticTransform() : values{}
{
    for (int pair = 0; pair < 3; ++pair)
    {
        values[4 + pair] = DrawStaticValue();
        values[7 + pair] = DrawStaticValue();
    }
}

Map::Map() : m_FrameClock(1.0f, 0.0f, GetGlobalTimer()), m_TransformClock(1.0f, 0.0f, GetGlobalTimer())
{
    // D3DXMATRIX leaves its elements unset on construction, so a map without animation needs this
    // to have a usable matrix.
    D3DXMatrixIdentity(&m_TextureTransform);
}

Map::Map(const Map& other) = default;
Map& Map::operator=(const Map& other) = default;
Map::~Map() = default;

// Recomputes the matrix from the clock's time, not from the previous result, so irregular or
// missed calls do not add up to an error. Does nothing until SetTransformAnimation has been called
// and there is a texture.
void Map::UpdateTransform()
{
    if (m_Textures.empty() || !m_bTransformAnimated)
        return;
    // The clock runs for the whole run: angle and scroll are taken in double and brought into a period that draws
    // the same (a turn; two texture units where the texture repeats or mirrors) before they become floats.
    const double t = m_TransformClock.GetTime();
    // From here the speed fields of m_Current hold positions: the present angle in radians and the
    // present scroll. At 1 radian per second, t = 10 gives 10 - 4 pi, about -2.57.
    m_Current = m_Animation;
    m_Current.rotationSpeed = WrapBy(t * m_Animation.rotationSpeed, 2.0 * D3DX_PI);
    m_Current.scrollSpeedU = WrapBy(t * m_Animation.scrollSpeedU, RepeatPeriod(m_AddressU));
    m_Current.scrollSpeedV = WrapBy(t * m_Animation.scrollSpeedV, RepeatPeriod(m_AddressV));

    // Scaling z by 0 clears the third row of the matrix, which leaves it free to take the
    // translation below.
    const D3DXVECTOR3 scaling(m_ScaleFactorU * m_Animation.scaleU, m_ScaleFactorV * m_Animation.scaleV, 0.0f);
    const D3DXVECTOR3 centre(m_Animation.rotationCentreU, m_Animation.rotationCentreV, 0.0f);
    // A quaternion for a turn about z carries the sine and cosine of half the angle.
    const double half = m_Current.rotationSpeed / 2.0;
    const D3DXQUATERNION rotation(0.0f, 0.0f, static_cast<float>(std::sin(half)), static_cast<float>(std::cos(half)));
    const D3DXVECTOR3 translation(m_OffsetU + m_Current.scrollSpeedU, m_OffsetV + m_Current.scrollSpeedV, 0.0f);
    // Scales about the origin, then rotates about the centre, then translates; the two null
    // arguments are the scaling centre and scaling rotation.
    D3DXMatrixTransformation(&m_TextureTransform, nullptr, nullptr, &scaling, &centre, &rotation, &translation);
    // Two-component coordinates are transformed as (u, v, 1), so the translation belongs in the third row.
    m_TextureTransform._31 = m_TextureTransform._41;
    m_TextureTransform._32 = m_TextureTransform._42;
    m_bChanged = true;
}

// A forced index is returned as it is, even past the last frame; GetTexture does the range check.
// A rate of 0 or less means a still image, frame 0.
std::int32_t Map::GetFrameIndex()
{
    if (m_FrameOverride >= 0)
        return m_FrameOverride;
    if (m_FrameRate <= 0.0f || m_Textures.empty())
        return 0;
    const double t = m_FrameClock.GetTime();
    const std::int32_t k = FloatToInt(static_cast<double>(m_FrameRate) * t + m_FramePhase);
    // The unsigned cast keeps the result within the list even for a negative k, which a time
    // offset can cause: with 4 textures 25 gives 1 and -1 gives 3.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(k) % m_Textures.size());
}

// Restarts the animation at its beginning; ChangeFrameRate is the one that keeps the current
// position.
void Map::SetFrameRate(float framesPerSecond)
{
    m_FramePhase = 0.0;
    m_FrameClock.SetTime(0.0);
    m_FrameRate = framesPerSecond;
}

// The clock starts below zero, so an offset of 2 makes the animation run 2 seconds late.
void Map::SetTimeOffset(float seconds)
{
    m_FrameClock.SetTime(-seconds);
}

// Starts the transform over. The matrix stays identity until the next UpdateTransform, but
// GetTextureTransformFlags reports the transform as on from now if there is a texture.
void Map::SetTransformAnimation(const TransformAnimation& animation, float startTime)
{
    m_bTransformAnimated = true;
    m_TransformClock.SetTime(startTime);
    m_Animation = animation;
    m_Current = TransformAnimation();
    m_Current.scaleU = m_Current.scaleV = 1.0f;
    D3DXMatrixIdentity(&m_TextureTransform);
    m_bChanged = true;
}

TransformAnimation Map::GetTransformAnimation()
{
    return m_Animation;
}

void Map::SetStaticTransform(const StaticTransform& transform)
{
    m_bStaticTransformSet = true;
    m_StaticTransform = transform;
}

// The order of the calls is the order of the frames.
void Map::AddTexture(IDirect3DBaseTexture9* texture)
{
    m_Textures.push_back(texture);
    m_bChanged = true;
}

std::uint32_t Map::GetTexCoordIndex()
{
    return m_TexCoordIndex;
}

// Must agree with UpdateTransform: under the same condition that leaves the matrix alone, the
// stage is told to ignore it. COUNT2 passes two coordinates on.
DWORD Map::GetTextureTransformFlags()
{
    return (m_Textures.empty() || !m_bTransformAnimated) ? D3DTTFF_DISABLE : D3DTTFF_COUNT2;
}

// Null when the list is empty or a forced index is out of range.
IDirect3DBaseTexture9* Map::GetTexture()
{
    const std::int32_t index = GetFrameIndex();
    if (index < 0 || static_cast<size_t>(index) >= m_Textures.size())
        return nullptr;
    return m_Textures[index];
}

// Each texture of the record becomes one frame, taken from the cache, the package's images or the
// main storage, in that order. Frames are appended, so existing ones stay in front. The prefix
// changes the map's name and the cache key, while files and images are looked up by the plain
// name.
void Map::FindAndLoadTexture(const ScenePack::TextureMap& record, const TextureImageTable& images, TextureCache& cache,
                             IDirect3DDevice9* device, const std::string& namePrefix)
{
    m_bChanged = true;
    m_Name = record.texture_size() > 0 ? namePrefix + record.texture(0) : std::string("Unloaded");
    const std::int32_t type = GetType();
    m_AddressModes = static_cast<std::uint16_t>(record.addressmodes() & 0xFFFF);
    // Bits 2-3 hold the mode for u and bits 4-5 the one for v, counted from 0 where Direct3D
    // counts from 1. 0x24 gives 2 for u (mirror) and 3 for v (clamp).
    m_AddressU = static_cast<D3DTEXTUREADDRESS>(((m_AddressModes >> 2) & 3) + 1);
    m_AddressV = static_cast<D3DTEXTUREADDRESS>(((m_AddressModes >> 4) & 3) + 1);
    m_TexCoordIndex = static_cast<std::uint16_t>(record.texcoordchannel() & 0xFFFF);

    const int count = record.texture_size();
    for (int i = 0; i < count; ++i)
    {
        const std::string& name = record.texture(i);
        const std::string fullName = namePrefix + name;
        std::int32_t width = record.width() > 0 ? record.width() : 0;
        std::int32_t height = record.height() > 0 ? record.height() : 0;
        // The modifier may change the size in place, so negative results are brought back to 0
        // afterwards, as missing sizes were before.
        if (g_pTextureSizeModifier)
            g_pTextureSizeModifier->ModifyTextureSize(name, width, height);
        if (width < 0)
            width = 0;
        if (height < 0)
            height = 0;

        IDirect3DBaseTexture9* frame = nullptr;
        // The type is part of the key because map types can load the same image differently, as
        // light maps do with their format.
        auto cached = cache.find({fullName, type});
        if (cached != cache.end())
        {
            frame = cached->second;
            // LoadTexture reads this to tell whether the texture still has to be merged with its
            // partner.
            m_bLoadedFresh = false;
        }
        else
        {
            TextureLoadParams params;
            params.width = static_cast<std::uint32_t>(width);
            params.height = static_cast<std::uint32_t>(height);
            params.name = name;
            params.count = count;
            params.index = i;
            // Compares the record's width with the one left by the modifier, so a texture reduced
            // in size can skip its larger levels.
            params.skipLevels =
                GetSkippedMipLevels(static_cast<std::uint32_t>(record.width() > 0 ? record.width() : 0), params.width);

            TextureFileData fileData;
            Storage::IStorageFile* file = nullptr;
            Storage::CMainStorage* storage = nullptr;
            auto image = images.find(name);
            if (image != images.end() && image->second)
            {
                // Points into the package's image without copying it; the table must stay as it is
                // until Load returns.
                fileData.data = image->second->data().data();
                fileData.length = static_cast<std::uint32_t>(image->second->data().size());
            }
            else
            {
                storage = Storage::GetMainStorage();
                file = storage->OpenFile(name);
                if (file)
                {
                    const std::int32_t size = file->GetSize();
                    fileData.data = file->GetData(size);
                    // A file without data or with a size of 0 or less counts as length 0, which
                    // skips the load below.
                    fileData.length = fileData.data && size > 0 ? static_cast<std::uint32_t>(size) : 0;
                }
                else
                {
                    LogPrintf(&g_MainLog, "FAILED to find and load texture: %s\n", name.c_str());
                }
            }
            if (fileData.length != 0)
            {
                frame = Load(device, fileData, params);
                // Failures are not cached, so the next map that asks for this texture tries again.
                if (frame)
                    cache[{fullName, type}] = frame;
            }
            m_bLoadedFresh = true;
            // Only now, since fileData.data was obtained from this file and Load has just read it.
            if (file)
            {
                file->ReleaseData();
                storage->CloseFile(file);
            }
        }
        // A frame that could not be loaded is left out, so the list can be shorter than the record
        // and later frames move up.
        if (frame)
            m_Textures.push_back(frame);
        // Types 4 and 10 are the environment and specular maps. If a cube texture is registered
        // under the first name, an EnvironmentMap takes it and the remaining names are not loaded.
        if (i == 0 && (type == 4 || type == 10))
        {
            if (IDirect3DCubeTexture9* cube = EnvironmentMap::FindRegisteredCubeTexture(fullName))
            {
                if (auto* environment = dynamic_cast<EnvironmentMap*>(this))
                    environment->SetCubeTexture(cube);
                break;
            }
        }
    }
}

// With a partner, its name becomes the prefix: partner a.dds and texture b.dds are cached as
// a.ddsb.dds. Merging under the plain name would alter a texture that other maps use unmerged.
void Map::LoadTexture(const ScenePack::TextureMap& record, const TextureImageTable& images, TextureCache& cache,
                      IDirect3DDevice9* device, Map* partner)
{
    if (!partner)
    {
        FindAndLoadTexture(record, images, cache, device, std::string());
        return;
    }
    // Merged textures are cached under names of their own; one from the cache is merged already.
    FindAndLoadTexture(record, images, cache, device, partner->GetName());
    if (m_bLoadedFresh)
        CombineDiffuseAlpha(partner);
}

// Pairs the frames by index, so it needs equal counts in both maps. A pair that cannot be combined
// is logged and left, and the others are still processed.
void Map::CombineDiffuseAlpha(Map* partner)
{
    if (!partner || partner->m_Textures.size() != m_Textures.size() || m_Textures.empty())
        return;
    for (size_t i = 0; i < m_Textures.size(); ++i)
    {
        IDirect3DTexture9* mine = static_cast<IDirect3DTexture9*>(m_Textures[i]);
        IDirect3DTexture9* theirs = static_cast<IDirect3DTexture9*>(partner->m_Textures[i]);
        // The level functions used below exist only on plain 2D textures; the type query works on
        // any resource, so it comes first.
        if (mine->GetType() != D3DRTYPE_TEXTURE || theirs->GetType() != D3DRTYPE_TEXTURE)
            continue;
        if (CopyTextureLevels(mine, theirs))
            continue;
        LogPrintf(&g_MainLog, "Can't combine two textures: '%s' and '%s'. ", m_Name.c_str(), partner->m_Name.c_str());
        if (mine->GetLevelCount() != theirs->GetLevelCount())
            LogPrintf(&g_MainLog, "There are have different mipmap levels: %u and %u. ",
                      static_cast<unsigned>(mine->GetLevelCount()), static_cast<unsigned>(theirs->GetLevelCount()));
        D3DSURFACE_DESC a = {}, b = {};
        mine->GetLevelDesc(0, &a);
        theirs->GetLevelDesc(0, &b);
        if (a.Width != b.Width || a.Height != b.Height)
            LogPrintf(&g_MainLog, "There are have different sizes: (%u, %u) and (%u, %u).", a.Width, a.Height, b.Width,
                      b.Height);
        LogPrintf(&g_MainLog, "\n");
    }
}

// Asking consumes the answer: of two users of the same map only the first sees a pending change. A
// map with a running or forced frame reports true without clearing the flag, which then stays for
// later.
bool Map::HasChanged()
{
    if ((m_FrameRate > 0.0f || m_FrameOverride >= 0) && !m_Textures.empty())
        return true;
    const bool changed = m_bChanged;
    m_bChanged = false;
    return changed;
}

// Stores the position reached so far before the clock restarts: after 3 seconds at 10 frames per
// second the phase is 30, and counting goes on from there at the new rate without a jump.
void Map::ChangeFrameRate(float framesPerSecond)
{
    m_FramePhase += static_cast<double>(m_FrameRate) * m_FrameClock.GetTime();
    m_FrameClock.SetTime(0.0);
    m_FrameRate = framesPerSecond;
}

// Any index of 0 or more holds that frame; a negative one hands control back to the clock.
void Map::SetFrameIndex(std::int32_t index)
{
    m_FrameOverride = index;
}

// The modes also set the period in which UpdateTransform wraps the scroll.
void Map::SetAddressModes(D3DTEXTUREADDRESS u, D3DTEXTUREADDRESS v)
{
    m_AddressU = u;
    m_AddressV = v;
    m_bChanged = true;
}

void Map::SetTexCoordIndex(std::uint32_t index)
{
    m_TexCoordIndex = static_cast<std::uint16_t>(index & 0xFFFF);
    m_bChanged = true;
}

// Offset and scale enter the matrix at the next UpdateTransform, and so have no effect on a map
// without transform animation.
void Map::SetTransformOffset(float u, float v)
{
    m_OffsetU = u;
    m_OffsetV = v;
}

void Map::SetTransformScale(float u, float v)
{
    m_ScaleFactorU = u;
    m_ScaleFactorV = v;
}

void Map::ClearTextures()
{
    m_Textures.clear();
    m_bChanged = true;
}

void Map::SetTextureSizeModifier(CTextureSizeModifier* modifier)
{
    g_pTextureSizeModifier = modifier;
}

// Returns the old filter so that the caller can put it back.
DWORD Map::SetLoadFilter(DWORD filter)
{
    const DWORD previous = g_LoadFilter;
    g_LoadFilter = filter;
    return previous;
}

DWORD Map::GetLoadFilter()
{
    return g_LoadFilter;
}

void Map::SetEnvironmentCamera(CViewSource* camera)
{
    g_pEnvironmentCamera = camera;
}

void Map::SetProjectionCamera(CViewSource* camera)
{
    g_pProjectionCamera = camera;
}

void Map::SetProjector(CViewSource* projector)
{
    g_pProjector = projector;
}

// To be called before a view source is destroyed. One object may hold several of the roles, so all
// three are checked.
void Map::ForgetViewSource(const CViewSource* source)
{
    if (!source)
        return;
    if (g_pEnvironmentCamera == source)
        g_pEnvironmentCamera = nullptr;
    if (g_pProjectionCamera == source)
        g_pProjectionCamera = nullptr;
    if (g_pProjector == source)
        g_pProjector = nullptr;
}

Map::CViewSource* Map::GetEnvironmentCamera()
{
    return g_pEnvironmentCamera;
}

Map::CViewSource* Map::GetProjectionCamera()
{
    return g_pProjectionCamera;
}

Map::CViewSource* Map::GetProjector()
{
    return g_pProjector;
}
