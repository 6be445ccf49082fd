/*
 * Turns the top side of an object into a grid of height nodes and answers height, node and path
 * queries from it. The net comes either from Generate, which casts rays straight down, or from
 * Load, which takes a file written by Save if its mesh hash matches the object. Both end with the
 * same steps: nodes are added, neighbours are built, nodes are prepared, and only then does
 * m_bReady go up. The queries test that flag first and give a neutral answer without a net.
 * Obstacles are applied while generating, so they have to be added before Generate is called.
 */
#include "Engine/CSurface.h"

#include "Engine/CMainStorage.h"
#include "Engine/CSpline.h"
#include "Engine/GeomObject.h"
#include "Engine/Log.h"
#include "Engine/SurfaceFileHeader.h"
#include "Engine/SurfaceHash.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace
{
// The eight grid values after the header, in file order.
struct SurfaceFileGrid
{
    float width;
    float depth;
    float cellSizeX;
    float cellSizeY;
    float originX;
    float originY;
    // Last valid indices, not counts: a lastColumn of 10 means 10 cells and 11 grid points in a
    // row.
    std::int32_t lastColumn;
    std::int32_t lastRow;
};
static_assert(sizeof(SurfaceFileHeader) + sizeof(SurfaceFileGrid) == CSurface::kFileHeaderSize,
              "the grid values end at offset 52");

struct SurfaceFileRecord
{
    // Save writes all five values, but Load passes only row, column and z on to the net.
    std::int32_t row;
    std::int32_t column;
    float x;
    float y;
    float z;
};
static_assert(sizeof(SurfaceFileRecord) == CSurface::kFileRecordSize, "a node record is 20 bytes");

const D3DXVECTOR3 kDown(0.0f, 0.0f, -1.0f);

const char* const kOtherObjectWarning =
    "Warning trying to load surface, while object (to generate surface from) is different from hashed. \n";

bool IsFinite(float value)
{
    return std::isfinite(value);
}

// Sizes from a file go into the net's allocation and every cell lookup: they must describe a real grid.
bool IsSoundGrid(const SurfaceFileGrid& grid)
{
    if (grid.lastColumn < 1 || grid.lastRow < 1)
        return false;
    // The product is formed in 64 bits because it can leave the 32-bit range: 65536 by 65536
    // points would already be 2^32. The file's cell sizes are not tested here, since Load derives
    // them again from width and depth.
    if ((static_cast<std::int64_t>(grid.lastColumn) + 1) * (static_cast<std::int64_t>(grid.lastRow) + 1) >
        RegularNet::kMaxGridPoints)
        return false;
    return IsFinite(grid.width) && IsFinite(grid.depth) && grid.width > 0.0f && grid.depth > 0.0f &&
           IsFinite(grid.originX) && IsFinite(grid.originY);
}
} // namespace

CSurface::CSurface() : m_pSourceObject(nullptr), m_bReady(false)
{
}

CSurface::~CSurface() = default;

// Arguments count cells, so the loops run one further in each direction: 10 by 5 cells cast 11 * 6
// = 66 rays. Both refusals come before any member is changed, which leaves an earlier net usable.
bool CSurface::Generate(GeomObject* object, int cellsX, int cellsY)
{
    if (!object)
    {
        LogPrintf(&g_MainLog, "Error while generating surface. Object to generate surface does not exist.\n");
        return false;
    }
    if (cellsX < 0 || cellsY < 0 ||
        (static_cast<std::int64_t>(cellsX) + 1) * (static_cast<std::int64_t>(cellsY) + 1) > RegularNet::kMaxGridPoints)
    {
        LogPrintf(&g_MainLog, "Error: a surface of %d x %d cells cannot be generated.\n", cellsX, cellsY);
        return false;
    }
    const D3DXVECTOR3 high = object->GetBoundingBoxMax(false);
    const D3DXVECTOR3 low = object->GetBoundingBoxMin(false);
    m_pSourceObject = object;
    m_Net.Init(low.x, low.y, high.x - low.x, high.y - low.y, cellsX + 1, cellsY + 1);
    // Rays start one unit above the box, so that even the highest geometry lies below their
    // origin.
    const float top = high.z + 1.0f;
    for (int i = 0; i <= cellsY; ++i)
    {
        for (int j = 0; j <= cellsX; ++j)
        {
            const D3DXVECTOR3 origin(low.x + static_cast<float>(j) * m_Net.GetCellSizeX(),
                                     low.y + static_cast<float>(i) * m_Net.GetCellSizeY(), top);
            D3DXVECTOR3 hit;
            // A ray that misses adds no node. The grid point stays empty, and the lookups below
            // have to expect null there.
            if (object->IntersectRay(&hit, origin, kDown))
                m_Net.AddNode(i, j, hit.z);
        }
    }
    // Obstacle nodes must go before the neighbours are built, so that links are made from the
    // remaining nodes only.
    RemoveObstacleNodes();
    m_Net.BuildNeighbours();
    m_Net.PrepareNodes();
    m_bReady = true;
    return true;
}

// Stores the bare pointer, so the object must still exist when the next Generate walks the list. A
// net that is already built does not change.
void CSurface::AddObstacle(Object* object)
{
    if (object)
        m_Obstacles.push_back(object);
}

void CSurface::RemoveObstacleNodes()
{
    for (Object* obstacle : m_Obstacles)
    {
        // Only geometry can be hit by a ray.
        if (obstacle->GetType() != ObjectTypeGeomObject)
            continue;
        GeomObject* geometry = static_cast<GeomObject*>(obstacle);
        // The ray starts above the obstacle's own box, not above the node. Any hit below that
        // removes the node, whatever the height between the two, so an obstacle hanging high over
        // the ground blocks it too.
        const float top = geometry->GetBoundingBoxMax(false).z + 1.0f;
        for (int r = 0; r < m_Net.GetLastRow(); ++r)
        {
            for (int c = 0; c < m_Net.GetLastColumn(); ++c)
            {
                NetNode* node = m_Net.GetNodeAt(r, c);
                if (node && geometry->IntersectRay(nullptr, D3DXVECTOR3(node->x, node->y, top), kDown))
                    m_Net.RemoveNode(r, c);
            }
        }
    }
}

// Every failure before SetGridValues leaves the current net and m_bReady as they were. From there
// on the old net is lost, and a mismatch in cell counts ends with a surface that is not ready.
// Obstacles are not applied, because the file holds the nodes as they stood when saved.
bool CSurface::Load(const std::string& fileName, GeomObject* object, int cellsX, int cellsY)
{
    const SurfaceHash hash = ComputeMeshListHash(object);
    Storage::CMainStorage* storage = Storage::GetMainStorage();
    Storage::IStorageFile* file = storage->OpenFile(fileName);
    if (!file)
        return false;
    // The deleter hands the file back to the storage on every early return; the reset after the
    // last read does it as soon as the file is no longer needed.
    auto close = [storage](Storage::IStorageFile* open) { storage->CloseFile(open); };
    std::unique_ptr<Storage::IStorageFile, decltype(close)> closer(file, close);
    // The header and grid first: the records are read only once the file's size fits the grid it describes.
    const std::int32_t size = file->GetSize();
    // A negative size counts as 0 and is then refused as shorter than the header.
    const std::size_t fileSize = size > 0 ? static_cast<std::size_t>(size) : 0;
    std::vector<std::uint8_t> bytes(std::min<std::size_t>(fileSize, kFileHeaderSize));
    file->Seek(0);
    // For an empty file both sides of the next test are 0, so it passes here and is caught by the
    // header length check.
    std::int32_t read = bytes.empty() ? 0 : file->Read(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    if (read != static_cast<std::int32_t>(bytes.size()))
    {
        LogPrintf(&g_MainLog, "FAILED to read surface file %s\n", fileName.c_str());
        return false;
    }
    if (bytes.size() < kFileHeaderSize)
    {
        LogPrintf(&g_MainLog, "Error: surface file %s is shorter than its header (%u bytes).\n", fileName.c_str(),
                  static_cast<unsigned>(bytes.size()));
        return false;
    }
    SurfaceFileHeader header;
    std::memcpy(&header, bytes.data(), sizeof(header));
    if (header.m_Format != SurfaceFileHeader::kFormat)
    {
        LogPrintf(&g_MainLog, "Error while loading surface, bad surface format. \n");
        return false;
    }
    if (header.m_Version != SurfaceFileHeader::kVersion)
    {
        LogPrintf(&g_MainLog, "Error while loading surface, bad surface file header version. \n");
        return false;
    }
    SurfaceFileGrid grid;
    std::memcpy(&grid, bytes.data() + sizeof(header), sizeof(grid));
    if (header.m_Hash != hash)
    {
        LogPrintf(&g_MainLog, "%s", kOtherObjectWarning);
        return false;
    }
    if (!IsSoundGrid(grid))
    {
        LogPrintf(&g_MainLog, "Error: surface file %s has a bad grid (%d x %d cells, %g x %g).\n", fileName.c_str(),
                  grid.lastColumn, grid.lastRow, grid.width, grid.depth);
        return false;
    }
    // Each grid point holds one node at most: more records than points is no net we made.
    const std::int64_t points = (static_cast<std::int64_t>(grid.lastColumn) + 1) * (grid.lastRow + 1);
    // The division drops an incomplete record at the end. A file of 97 bytes has 45 after the
    // header, which gives 2 records and 5 bytes that the reading loop also leaves alone.
    const std::size_t records = (fileSize - kFileHeaderSize) / kFileRecordSize;
    if (static_cast<std::int64_t>(records) > points)
    {
        LogPrintf(&g_MainLog, "Error: surface file %s holds %u nodes, more than its %d x %d grid points.\n",
                  fileName.c_str(), static_cast<unsigned>(records), grid.lastColumn + 1, grid.lastRow + 1);
        return false;
    }
    // Growing the buffer keeps the header bytes in front, so an offset in the buffer equals the
    // offset in the file.
    bytes.resize(fileSize);
    const std::int32_t rest = static_cast<std::int32_t>(fileSize - kFileHeaderSize);
    read = rest > 0 ? file->Read(bytes.data() + kFileHeaderSize, rest) : 0;
    closer.reset();
    if (read != rest)
    {
        LogPrintf(&g_MainLog, "FAILED to read surface file %s\n", fileName.c_str());
        return false;
    }
    // The file is of this object: its grid stands in the net even when the cell counts asked for are others, until
    // a generation replaces it. The net it held before is gone, so the surface is not ready from here on.
    m_Net.SetGridValues(grid.width, grid.depth, grid.cellSizeX, grid.cellSizeY, grid.originX, grid.originY,
                        grid.lastColumn, grid.lastRow);
    m_bReady = false;
    // A requested count of 0 accepts whatever the file holds in that direction.
    if ((cellsX != 0 && cellsX != grid.lastColumn) || (cellsY != 0 && cellsY != grid.lastRow))
    {
        LogPrintf(&g_MainLog, "%s", kOtherObjectWarning);
        return false;
    }
    // The cell sizes follow from width and depth; the file's own are not used.
    m_Net.Init(grid.originX, grid.originY, grid.width, grid.depth, grid.lastColumn + 1, grid.lastRow + 1);
    for (std::size_t offset = kFileHeaderSize; offset + kFileRecordSize <= bytes.size(); offset += kFileRecordSize)
    {
        SurfaceFileRecord record;
        std::memcpy(&record, bytes.data() + offset, sizeof(record));
        m_Net.AddNode(record.row, record.column, record.z);
    }
    m_Net.BuildNeighbours();
    m_Net.PrepareNodes();
    m_bReady = true;
    // Set only on success. Save computes its hash from this object, so the object has to outlive
    // the surface's last Save.
    m_pSourceObject = object;
    return true;
}

bool CSurface::Save(const std::string& fileName)
{
    if (!m_bReady)
    {
        LogPrintf(&g_MainLog, "Error while saving surface. Trying to save uninitialized surface.\n");
        return false;
    }
    SurfaceFileHeader header;
    header.m_Format = SurfaceFileHeader::kFormat;
    header.m_Version = SurfaceFileHeader::kVersion;
    // The hash is computed at the time of saving, not kept from the generation.
    header.m_Hash = ComputeMeshListHash(m_pSourceObject);
    const SurfaceFileGrid grid = {m_Net.GetWidth(),   m_Net.GetDepth(),   m_Net.GetCellSizeX(),  m_Net.GetCellSizeY(),
                                  m_Net.GetOriginX(), m_Net.GetOriginY(), m_Net.GetLastColumn(), m_Net.GetLastRow()};
    // The whole file is put together in memory and written in one go. A net without nodes gives a
    // file of just the 52 header bytes, which Load accepts.
    std::vector<std::uint8_t> bytes(kFileHeaderSize);
    std::memcpy(bytes.data(), &header, sizeof(header));
    std::memcpy(bytes.data() + sizeof(header), &grid, sizeof(grid));
    // Column by column, rows ascending within each.
    for (int c = 0; c <= m_Net.GetLastColumn(); ++c)
    {
        for (int r = 0; r <= m_Net.GetLastRow(); ++r)
        {
            const NetNode* node = m_Net.GetNodeAt(r, c);
            if (!node)
                continue;
            const SurfaceFileRecord record = {r, c, node->x, node->y, node->z};
            const std::size_t at = bytes.size();
            bytes.resize(at + sizeof(record));
            std::memcpy(bytes.data() + at, &record, sizeof(record));
        }
    }
    FILE* file = std::fopen(fileName.c_str(), "wb");
    if (!file)
    {
        LogPrintf(&g_MainLog, "FAILED to create surface file %s\n", fileName.c_str());
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Closed in a statement of its own, so it happens after a short write too. Its result counts
    // because buffered data may reach the disk only at this point.
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed)
    {
        LogPrintf(&g_MainLog, "FAILED to write surface file %s\n", fileName.c_str());
        return false;
    }
    return true;
}

// Finds the height by placing the point on the plane of the triangle it falls in. All four corners
// of the cell must have nodes, otherwise the result is false and position is untouched;
// IsOnSurface relies on that. position may be null when only the answer matters.
bool CSurface::GetHeight(float x, float y, D3DXVECTOR3* position)
{
    // A surface without its net constrains nothing: the position stands as it is, as IsOnSurface answers too.
    if (!m_bReady)
        return true;
    int r = 0;
    int c = 0;
    m_Net.GetCell(x, y, &r, &c);
    const NetNode* a = m_Net.GetNodeAt(r, c);
    const NetNode* b = m_Net.GetNodeAt(r, c + 1);
    const NetNode* cc = m_Net.GetNodeAt(r + 1, c + 1);
    const NetNode* d = m_Net.GetNodeAt(r + 1, c);
    if (!a || !b || !cc || !d)
        return false;
    const float t = std::fabs(a->x - x);
    const float u = std::fabs(a->y - y);
    // The cell is split along its diagonal from (r, c) to (r + 1, c + 1).
    const NetNode* second = b;
    const NetNode* third = cc;
    // Scales the y offset to the cell's proportions before comparing it with x. In a cell of 2 by
    // 4, offsets t = 1 and u = 1 give 0.5, not above 1, so the triangle is a, b, cc; t = 0.5 and u
    // = 3 give 1.5, above 0.5, so it is a, cc, d.
    if (u * (m_Net.GetCellSizeX() / m_Net.GetCellSizeY()) > t)
    {
        second = cc;
        third = d;
    }
    const D3DXVECTOR3 p = a->GetPosition();
    const D3DXVECTOR3 e1 = second->GetPosition() - p;
    const D3DXVECTOR3 e2 = third->GetPosition() - p;
    D3DXVECTOR3 normal;
    D3DXVec3Cross(&normal, &e1, &e2);
    D3DXVec3Normalize(&normal, &normal);
    // The plane equation solved for z. With a at (0, 0, 0), b at (2, 0, 1) and cc at (2, 4, 1) the
    // cross product is (-4, 0, 8), and the point (1, 1) gets 0 + 4 / 8 = 0.5. Normalizing does not
    // change that ratio.
    const float z = p.z - ((x - p.x) * normal.x + (y - p.y) * normal.y) / normal.z;
    if (position)
        *position = D3DXVECTOR3(x, y, z);
    return true;
}

bool CSurface::IsOnSurface(float x, float y, D3DXVECTOR3& position)
{
    if (!m_bReady)
        return true;
    if (GetHeight(x, y, &position))
        return true;
    // GetHeight failed and left position alone, so the search starts from the caller's value, not
    // from x and y. The distance includes height: with cells of 2 by 3 a node within 5 units still
    // counts as on the surface, and position is not moved to it.
    const NetNode* nearest = m_Net.GetNearestNode(position);
    if (!nearest)
        return false;
    const D3DXVECTOR3 d = nearest->GetPosition() - position;
    return D3DXVec3Length(&d) <= m_Net.GetCellSizeX() + m_Net.GetCellSizeY();
}

NetNode* CSurface::GetNodeAt(int row, int column)
{
    return m_bReady ? m_Net.GetNodeAt(row, column) : nullptr;
}

NetNode* CSurface::FindNodeAt(float x, float y)
{
    if (!m_bReady)
        return nullptr;
    int r = 0;
    int c = 0;
    m_Net.GetCell(x, y, &r, &c);
    // Steps in row and column: the cell's own point first, then the eight around it. At the border
    // a step can leave the grid, so this depends on GetNodeAt giving null there.
    static const int kOrder[9][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};
    for (const auto& step : kOrder)
    {
        if (NetNode* node = m_Net.GetNodeAt(r + step[0], c + step[1]))
            return node;
    }
    return nullptr;
}

NetNode* CSurface::GetRandomNode()
{
    return m_bReady ? m_Net.GetRandomNode() : nullptr;
}

NetNode* CSurface::GetRandomNodeInRange(float minDistance, float maxDistance, const D3DXVECTOR3& point)
{
    return m_bReady ? m_Net.GetRandomNodeInRange(minDistance, maxDistance, point) : nullptr;
}

// The 0 given without a net is also a possible height, so callers cannot tell the two apart from
// the result.
float CSurface::GetMinHeight() const
{
    return m_bReady ? m_Net.GetMinHeight() : 0.0f;
}

float CSurface::GetMaxHeight() const
{
    return m_bReady ? m_Net.GetMaxHeight() : 0.0f;
}

void CSurface::DrawDebug(CDebugInfo* debugInfo)
{
    if (m_bReady)
        m_Net.DrawDebug(debugInfo);
}

// A start equal to the goal is reported as no path. The refusals come before the clear, so path
// then still holds the caller's old nodes.
bool CSurface::FindPath(NetNode* start, NetNode* goal, std::vector<NetNode*>& path, bool thin)
{
    if (!m_bReady || !start || !goal || start == goal)
        return false;
    path.clear();
    return m_Net.FindPath(start, goal, path, thin);
}

bool CSurface::FindPathFromPoint(const D3DXVECTOR3& point, NetNode* goal, std::vector<NetNode*>& path, bool thin)
{
    if (!m_bReady)
        return false;
    path.clear();
    return m_Net.FindPathFromPoint(point, goal, path, thin);
}

bool CSurface::FindSplinePath(NetNode* start, NetNode* goal, CSpline& spline, bool thin)
{
    if (!m_bReady || !start || !goal || start == goal)
        return false;
    // The search runs into a local list, and the spline is cleared only after it succeeds: a
    // failed search keeps the old curve.
    std::vector<NetNode*> path;
    if (!m_Net.FindPath(start, goal, path, thin))
        return false;
    spline.Clear();
    for (const NetNode* node : path)
        spline.AddPathPoint(PathPoint{0.0f, node->GetPosition()});
    spline.MarkChanged();
    return true;
}
