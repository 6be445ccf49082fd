/*
 * Rebuilds the tangent and binormal of each vertex in an indexed triangle mesh from positions and
 * texture coordinates. Mend first derives one pair of face vectors per triangle and lists the
 * triangles by corner position. At each position it then walks across shared edges to form
 * smoothing groups, averages each group's face vectors into its vertices, and copies a vertex that
 * two groups would otherwise share. Triangles refer to each other by their number in m_Triangles,
 * and their handled and group fields are scratch values reset for each pass. The changed corners
 * reach the caller's index list only through WriteIndices, and the vectors are fitted to the
 * vertex normals last.
 */
#include "Engine/MeshMender.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

namespace
{
float Dot(const float* a, const float* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// The three components are computed before out is written, so out may be the same array as a or b.
void Cross(float* out, const float* a, const float* b)
{
    const float x = a[1] * b[2] - a[2] * b[1];
    const float y = a[2] * b[0] - a[0] * b[2];
    const float z = a[0] * b[1] - a[1] * b[0];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

bool IsZero(const float* v)
{
    return v[0] == 0.0f && v[1] == 0.0f && v[2] == 0.0f;
}

// Exact comparison without a tolerance: 0.0 equals -0.0, and a coordinate that is not a number
// makes the result false even against itself.
bool SamePosition(const float* a, const float* b)
{
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

// Smoothing by one face vector: normalised directions at least the threshold apart, or both exactly zero.
bool FaceVectorsAgree(const float* va, const float* vb, float threshold)
{
    // Two zero vectors need this early answer because their dot product is 0, which would fail a
    // positive threshold. If just one is zero the dot product is also 0, so at a threshold of 0 a
    // triangle without a texture direction still joins its neighbour.
    if (IsZero(va) && IsZero(vb))
        return true;
    // Works on copies, because Smooth later adds up the face vectors at their full length.
    float na[3] = {va[0], va[1], va[2]};
    float nb[3] = {vb[0], vb[1], vb[2]};
    NormalizeIfLong(na, na);
    NormalizeIfLong(nb, nb);
    // With a threshold of 0, (2,0,0) and (0,3,0) give 0 and agree, while (2,0,0) and (-1,0,0) give
    // -1 and do not.
    return Dot(na, nb) >= threshold;
}
} // namespace

bool MeshMender::CanSmoothNormalsChecker::CanSmooth(const Triangle& a, const Triangle& b, float threshold) const
{
    return FaceVectorsAgree(a.normal, b.normal, threshold);
}

bool MeshMender::CanSmoothTangentsChecker::CanSmooth(const Triangle& a, const Triangle& b, float threshold) const
{
    return FaceVectorsAgree(a.tangent, b.tangent, threshold);
}

bool MeshMender::CanSmoothBinormalsChecker::CanSmooth(const Triangle& a, const Triangle& b, float threshold) const
{
    return FaceVectorsAgree(a.binormal, b.binormal, threshold);
}

// A vector too short to have a reliable direction leaves out untouched, neither zeroed nor copied
// from in. Called in place, that keeps the short vector; called with separate arrays, out keeps
// what it held before.
void NormalizeIfLong(float* out, const float* in)
{
    const float length = std::sqrt(Dot(in, in));
    if (length > 1.1920929e-7f)
    {
        out[0] = in[0] / length;
        out[1] = in[1] / length;
        out[2] = in[2] / length;
    }
}

MeshMender::PositionKey MeshMender::KeyOf(const float* position)
{
    PositionKey key;
    for (int i = 0; i < 3; ++i)
    {
        // Negative zero equals zero as a float but has a different bit pattern. Storing plain zero
        // for both keeps corners at (0,1,2) and (-0,1,2) under one key, in line with SamePosition.
        const float value = position[i] == 0.0f ? 0.0f : position[i];
        std::memcpy(&key.bits[i], &value, 4);
    }
    return key;
}

// Orders by bit pattern, which need not follow the coordinate values. It stays a strict order even
// for values that are not numbers, where comparing floats would break the map and the sort that
// rely on it.
bool MeshMender::PositionKey::operator<(const PositionKey& other) const
{
    for (int i = 0; i < 3; ++i)
    {
        if (bits[i] != other.bits[i])
            return bits[i] < other.bits[i];
    }
    return false;
}

// The vertex list can grow but its existing entries keep their places, and the index list keeps
// its length. On return, mapping holds one entry per vertex, naming the input vertex it came from.
bool MeshMender::Mend(std::vector<Vertex>& vertices, std::vector<std::uint32_t>& indices,
                      std::vector<std::uint32_t>& mapping)
{
    // A cosine limit of 0 lets faces up to 90 degrees apart smooth together. With the split flag
    // off, edges are matched by position, so triangles that use different vertices at the same
    // place still count as neighbours.
    m_MinNormalsCreaseCos = 0.0f;
    m_MinTangentsCreaseCos = 0.0f;
    m_MinBinormalsCreaseCos = 0.0f;
    m_bRespectExistingSplits = false;
    BuildTriangles(vertices, indices, mapping);
    // Smoothing appends vertices and changes triangle corners, but a copy keeps its position, so
    // the map's keys and lists stay true during the loop. The binormal pass starts from the
    // corners the tangent pass left, and may split them further.
    for (const auto& [position, list] : m_Neighbours)
    {
        SmoothTangents(position, list, vertices, mapping);
        SmoothBinormals(position, list, vertices, mapping);
    }
    // Has to wait until all positions are done, since each split changes corners in m_Triangles
    // alone.
    WriteIndices(indices);
    FinishTangentFrames(vertices);
    return true;
}

void MeshMender::BuildTriangles(const std::vector<Vertex>& vertices, const std::vector<std::uint32_t>& indices,
                                std::vector<std::uint32_t>& mapping)
{
    // Taken before any split, so AddMapping can tell input vertices from copies.
    m_OriginalVertexCount = vertices.size();
    mapping.resize(vertices.size());
    for (std::size_t i = 0; i < mapping.size(); ++i)
        mapping[i] = static_cast<std::uint32_t>(i);
    m_Triangles.clear();
    m_Neighbours.clear();
    // One or two indices left over at the end form no triangle: with 8 indices, i takes 0 and 3,
    // and the last two are ignored. Adding to i, where subtracting from the size could wrap
    // around, also keeps an empty list out of the loop.
    for (std::size_t i = 0; i + 2 < indices.size(); i += 3)
    {
        Triangle triangle = {};
        bool valid = true;
        for (int k = 0; k < 3; ++k)
        {
            triangle.indices[k] = indices[i + k];
            valid = valid && indices[i + k] < vertices.size();
        }
        // The caller's indices are checked; a triangle pointing past the vertices stays as it is, unsmoothed.
        triangle.number = static_cast<std::int32_t>(m_Triangles.size());
        triangle.group = 0;
        if (valid)
        {
            const Vertex& a = vertices[triangle.indices[0]];
            const Vertex& b = vertices[triangle.indices[1]];
            const Vertex& c = vertices[triangle.indices[2]];
            const float e1[3] = {b.pos[0] - a.pos[0], b.pos[1] - a.pos[1], b.pos[2] - a.pos[2]};
            const float e2[3] = {c.pos[0] - a.pos[0], c.pos[1] - a.pos[1], c.pos[2] - a.pos[2]};
            const float du1 = b.s - a.s;
            const float dv1 = b.t - a.t;
            const float du2 = c.s - a.s;
            const float dv2 = c.t - a.t;
            // Inverse determinant for solving e1 = du1*T + dv1*B and e2 = du2*T + dv2*B. A zero
            // determinant makes the results infinite or not a number, which the finite check below
            // catches.
            const float r = 1.0f / (du1 * dv2 - du2 * dv1);
            for (int k = 0; k < 3; ++k)
            {
                // For edges (2,0,0) and (0,2,0) with texture steps (1,0) and (0,1), r is 1, the
                // tangent is (2,0,0) and the binormal (0,2,0). Mirroring the first step to (-1,0)
                // makes r -1 and the tangent (-2,0,0), so the tangents of a mirrored pair fail the
                // threshold and split.
                triangle.tangent[k] = (e1[k] * dv2 - e2[k] * dv1) * r;
                triangle.binormal[k] = (e2[k] * du1 - e1[k] * du2) * r;
            }
            // Collinear or repeated texture coordinates give no direction: such a triangle takes none, and its
            // vertices fall back to a frame built from their normals unless a neighbour gives one.
            bool finite = true;
            for (int k = 0; k < 3; ++k)
                finite = finite && std::isfinite(triangle.tangent[k]) && std::isfinite(triangle.binormal[k]);
            if (!finite)
            {
                std::memset(triangle.tangent, 0, sizeof(triangle.tangent));
                std::memset(triangle.binormal, 0, sizeof(triangle.binormal));
            }
        }
        // Stored even when invalid, so that triangle i always corresponds to indices 3i to 3i+2 in
        // WriteIndices. Being left out of m_Neighbours is what keeps an invalid triangle's corners
        // from being looked up during smoothing.
        m_Triangles.push_back(triangle);
        if (!valid)
            continue;
        // The triangle goes under each corner's position. Two corners at one place list it twice
        // in a row there, which the neighbour search has to allow for.
        for (int k = 0; k < 3; ++k)
            m_Neighbours[KeyOf(vertices[triangle.indices[k]].pos)].push_back(triangle.number);
    }
}

bool MeshMender::SharesEdge(const Triangle& a, const Triangle& b, const std::vector<Vertex>& vertices) const
{
    static const int edges[3][2] = {{1, 0}, {0, 2}, {2, 1}};
    for (const auto& ea : edges)
    {
        const std::uint32_t a0 = a.indices[ea[0]];
        const std::uint32_t a1 = a.indices[ea[1]];
        for (const auto& eb : edges)
        {
            const std::uint32_t b0 = b.indices[eb[0]];
            const std::uint32_t b1 = b.indices[eb[1]];
            if (m_bRespectExistingSplits)
            {
                if ((a0 == b0 && a1 == b1) || (a0 == b1 && a1 == b0))
                    return true;
                continue;
            }
            const float* pa0 = vertices[a0].pos;
            const float* pa1 = vertices[a1].pos;
            const float* pb0 = vertices[b0].pos;
            const float* pb1 = vertices[b1].pos;
            if ((SamePosition(pa0, pb0) && SamePosition(pa1, pb1)) ||
                (SamePosition(pa0, pb1) && SamePosition(pa1, pb0)))
                return true;
        }
    }
    return false;
}

std::pair<std::int32_t, std::int32_t> MeshMender::FindTwoNeighbours(std::int32_t triangle,
                                                                    const TriangleList& candidates,
                                                                    const std::vector<Vertex>& vertices) const
{
    std::int32_t a = -1;
    std::int32_t b = -1;
    const Triangle& t = m_Triangles[static_cast<std::size_t>(triangle)];
    for (std::int32_t other : candidates)
    {
        if (other == triangle || !SharesEdge(t, m_Triangles[static_cast<std::size_t>(other)], vertices))
            continue;
        // A degenerate triangle is listed twice at one position; it is still one neighbour.
        if (a < 0)
            a = other;
        else if (other != a)
        {
            b = other;
            break;
        }
    }
    return {a, b};
}

// Builds the sort key of one edge, from vertex numbers or from positions depending on the split
// flag. Returns false if the edge cannot be matched, and the caller must then ignore the entry.
bool MeshMender::EdgeOf(const Triangle& triangle, int edge, const std::vector<Vertex>& vertices, EdgeEntry& entry) const
{
    static const int edges[3][2] = {{1, 0}, {0, 2}, {2, 1}};
    const std::uint32_t first = triangle.indices[edges[edge][0]];
    const std::uint32_t second = triangle.indices[edges[edge][1]];
    if (m_bRespectExistingSplits)
    {
        // A vertex number fills the first slot and the rest are zero, so the same key comparisons
        // serve both modes.
        entry.from = {{first, 0, 0}};
        entry.to = {{second, 0, 0}};
    }
    else
    {
        const float* a = vertices[first].pos;
        const float* b = vertices[second].pos;
        // A coordinate that is not a number equals nothing, so such an edge is nobody's neighbour.
        for (int k = 0; k < 3; ++k)
        {
            if (std::isnan(a[k]) || std::isnan(b[k]))
                return false;
        }
        entry.from = KeyOf(a);
        entry.to = KeyOf(b);
    }
    // Either direction is the same edge.
    if (entry.to < entry.from)
        std::swap(entry.from, entry.to);
    return true;
}

bool MeshMender::EdgeEntry::SameEdge(const EdgeEntry& other) const
{
    return !(from < other.from) && !(other.from < from) && !(to < other.to) && !(other.to < to);
}

bool MeshMender::EdgeEntry::EdgeBefore(const EdgeEntry& other) const
{
    if (from < other.from || other.from < from)
        return from < other.from;
    return to < other.to;
}

// Sorts all edges of the triangles around one position, so a neighbour lookup becomes a binary
// search in place of a comparison with each other triangle in the list. The order field records
// the place in the list, which decides who counts as first neighbour.
void MeshMender::BuildEdgeIndex(const TriangleList& list, const std::vector<Vertex>& vertices, EdgeIndex& edges) const
{
    edges.clear();
    edges.reserve(list.size() * 3);
    for (std::size_t order = 0; order < list.size(); ++order)
    {
        const Triangle& t = m_Triangles[static_cast<std::size_t>(list[order])];
        for (int edge = 0; edge < 3; ++edge)
        {
            EdgeEntry entry;
            if (!EdgeOf(t, edge, vertices, entry))
                continue;
            entry.order = static_cast<std::uint32_t>(order);
            entry.triangle = list[order];
            edges.push_back(entry);
        }
    }
    // Equal edges end up side by side, and in list order within each run. The lookup depends on
    // both.
    std::sort(edges.begin(), edges.end(), [](const EdgeEntry& a, const EdgeEntry& b) {
        if (!a.SameEdge(b))
            return a.EdgeBefore(b);
        return a.order < b.order;
    });
}

std::pair<std::int32_t, std::int32_t> MeshMender::FindTwoNeighbours(std::int32_t triangle, const EdgeIndex& edges,
                                                                    const std::vector<Vertex>& vertices) const
{
    // The two earliest listings of other triangles on any of the three edges; a triangle listed more than once
    // counts at its first listing, as a walk down the list would meet it.
    std::uint32_t orderA = 0xffffffffu;
    std::uint32_t orderB = 0xffffffffu;
    std::int32_t a = -1;
    std::int32_t b = -1;
    // Keeps a and b as the two different triangles with the lowest orders, a before b. Offering
    // triangle 5 at order 4, 8 at order 2 and 9 at order 3 gives first (5, none), then (8, 5),
    // then (8, 9). A repeat of a or b may only lower its order, so one triangle cannot fill both
    // places.
    const auto offer = [&](std::int32_t other, std::uint32_t order) {
        if (other == a)
        {
            orderA = std::min(orderA, order);
            return;
        }
        if (other == b)
        {
            orderB = std::min(orderB, order);
        }
        else if (order < orderB)
        {
            b = other;
            orderB = order;
        }
        if (orderB < orderA)
        {
            std::swap(a, b);
            std::swap(orderA, orderB);
        }
    };
    const Triangle& t = m_Triangles[static_cast<std::size_t>(triangle)];
    for (int edge = 0; edge < 3; ++edge)
    {
        EdgeEntry key;
        if (!EdgeOf(t, edge, vertices, key))
            continue;
        // The key's order and triangle are not set, so the search compares edges only and lands on
        // the first entry of the run.
        auto it = std::lower_bound(edges.begin(), edges.end(), key,
                                   [](const EdgeEntry& a, const EdgeEntry& b) { return a.EdgeBefore(b); });
        // Within an edge the listings come in list order: two other triangles are all this edge can give.
        int taken = 0;
        std::int32_t last = -1;
        for (; it != edges.end() && it->SameEdge(key) && taken < 2; ++it)
        {
            // Remembering just the last triangle is enough to skip repeats, because one triangle's
            // listings sit next to each other in the list and so in the run as well.
            if (it->triangle == triangle || it->triangle == last)
                continue;
            offer(it->triangle, it->order);
            last = it->triangle;
            ++taken;
        }
    }
    return {a, b};
}

void MeshMender::GrowSmoothingGroup(std::int32_t start, const EdgeIndex& edges, Groups& groups,
                                    const CanSmoothChecker& checker, float threshold,
                                    const std::vector<Vertex>& vertices)
{
    // Each triangle grows the group into its first neighbour before its second: the second waits on a stack of
    // our own, which around a position shared by thousands of triangles gets as deep as a call chain would.
    std::vector<std::int32_t> waiting = {start};
    while (!waiting.empty())
    {
        std::int32_t current = waiting.back();
        waiting.pop_back();
        // A triangle can be reached by another path while it waits on the stack, so the handled
        // flag is tested again on arrival.
        while (current >= 0 && !m_Triangles[static_cast<std::size_t>(current)].handled)
        {
            const auto [a, b] = FindTwoNeighbours(current, edges, vertices);
            Triangle& t = m_Triangles[static_cast<std::size_t>(current)];
            for (std::int32_t neighbour : {a, b})
            {
                if (neighbour < 0)
                    continue;
                const Triangle& n = m_Triangles[static_cast<std::size_t>(neighbour)];
                // Only neighbours that already have a group can be joined; the others decide when
                // the walk reaches them. Groups set at other positions cannot leak in, because the
                // edge index holds only triangles of the current list, all reset by Smooth.
                if (n.group >= 0 && checker.CanSmooth(t, n, threshold))
                {
                    // If both neighbours have groups and agree, the triangle is listed once for
                    // each, and its face vector is added once per listing. Its own group number is
                    // then the second neighbour's.
                    groups[static_cast<std::size_t>(n.group)].push_back(current);
                    t.group = n.group;
                }
            }
            if (t.group < 0)
            {
                // The size before the push is the index the new group will have.
                t.group = static_cast<std::int32_t>(groups.size());
                groups.push_back(TriangleList{current});
            }
            t.handled = true;
            // The walk goes on into both neighbours whether or not they agreed with this triangle.
            // One that does not fit opens its own group when its turn comes.
            if (b >= 0)
                waiting.push_back(b);
            current = a;
        }
    }
}

// Touches only the triangles passed in, so other groups that use the old vertex keep it.
void MeshMender::ReplaceIndexInTriangles(std::uint32_t from, std::uint32_t to, const TriangleList& triangles)
{
    for (std::int32_t number : triangles)
    {
        Triangle& t = m_Triangles[static_cast<std::size_t>(number)];
        for (std::uint32_t& index : t.indices)
        {
            if (index == from)
                index = to;
        }
    }
}

// Must be called once for each vertex appended, straight after it, so that mapping and vertices
// stay the same length.
void MeshMender::AddMapping(std::vector<std::uint32_t>& mapping, std::uint32_t index) const
{
    // Copies of copies lead back to the input vertex. With 10 input vertices, a copy of 4 becomes
    // vertex 10 and maps to 4; a copy of 10 becomes vertex 11 and takes mapping[10], again 4.
    mapping.push_back(index < m_OriginalVertexCount ? index : mapping[index]);
}

void MeshMender::SmoothNormals(const PositionKey& position, const TriangleList& list, std::vector<Vertex>& vertices,
                               std::vector<std::uint32_t>& mapping)
{
    Smooth(position, list, vertices, mapping, FaceVector::Normal, CanSmoothNormalsChecker(), m_MinNormalsCreaseCos);
}

void MeshMender::SmoothTangents(const PositionKey& position, const TriangleList& list, std::vector<Vertex>& vertices,
                                std::vector<std::uint32_t>& mapping)
{
    Smooth(position, list, vertices, mapping, FaceVector::Tangent, CanSmoothTangentsChecker(), m_MinTangentsCreaseCos);
}

void MeshMender::SmoothBinormals(const PositionKey& position, const TriangleList& list, std::vector<Vertex>& vertices,
                                 std::vector<std::uint32_t>& mapping)
{
    Smooth(position, list, vertices, mapping, FaceVector::Binormal, CanSmoothBinormalsChecker(),
           m_MinBinormalsCreaseCos);
}

// Handles one kind of face vector at one position: groups the listed triangles, then gives each
// group's averaged vector to the vertices its triangles use there, splitting those an earlier
// group has taken.
void MeshMender::Smooth(const PositionKey& position, const TriangleList& list, std::vector<Vertex>& vertices,
                        std::vector<std::uint32_t>& mapping, FaceVector kind, const CanSmoothChecker& checker,
                        float threshold)
{
    // A triangle appears in the lists of several positions and goes through a pass for each kind
    // of vector, so marks left by an earlier pass must be cleared.
    for (std::int32_t number : list)
    {
        m_Triangles[static_cast<std::size_t>(number)].handled = false;
        m_Triangles[static_cast<std::size_t>(number)].group = -1;
    }
    Groups groups;
    // The index stays valid while the groups grow, since no corner changes until the loop over the
    // finished groups.
    BuildEdgeIndex(list, vertices, m_Edges);
    for (std::int32_t number : list)
    {
        if (!m_Triangles[static_cast<std::size_t>(number)].handled)
            GrowSmoothingGroup(number, m_Edges, groups, checker, threshold, vertices);
    }
    // Vertices owned by the groups finished so far, in this pass and at this position only.
    std::set<std::uint32_t> claimed;
    for (const TriangleList& group : groups)
    {
        // Face vectors are added at full length, so a triangle with a longer one pulls the average
        // further its way. Opposite vectors can cancel, and the sum then stays near zero for
        // FinishTangentFrames to deal with.
        float vector[3] = {0.0f, 0.0f, 0.0f};
        for (std::int32_t number : group)
        {
            const Triangle& t = m_Triangles[static_cast<std::size_t>(number)];
            const float* face = kind == FaceVector::Normal    ? t.normal
                                : kind == FaceVector::Tangent ? t.tangent
                                                              : t.binormal;
            for (int k = 0; k < 3; ++k)
                vector[k] += face[k];
        }
        NormalizeIfLong(vector, vector);
        // Kept apart from claimed until the group is done. Triangles of one group often share a
        // vertex, and claiming it at once would make the group split from itself.
        std::set<std::uint32_t> taken;
        for (std::int32_t number : group)
        {
            for (int k = 0; k < 3; ++k)
            {
                // Read afresh for each corner, because a split may have changed it. Say an earlier
                // group owns vertex 5 of 20 and two triangles here use it: the first makes copy 20
                // and redirects both, so the second finds 20, unclaimed, and makes no further
                // copy.
                std::uint32_t index = m_Triangles[static_cast<std::size_t>(number)].indices[k];
                PositionKey key = KeyOf(vertices[index].pos);
                // The triangle's other corners lie elsewhere and are handled with the lists of
                // their own positions.
                if (key < position || position < key)
                    continue;
                if (claimed.count(index))
                {
                    // Split: an earlier group owns this vertex; this group gets a copy of its own.
                    Vertex copy = vertices[index];
                    const std::uint32_t added = static_cast<std::uint32_t>(vertices.size());
                    vertices.push_back(copy);
                    AddMapping(mapping, index);
                    ReplaceIndexInTriangles(index, added, group);
                    index = added;
                }
                // Taken only after the possible push_back, which may move the vertex storage.
                Vertex& vertex = vertices[index];
                if (kind == FaceVector::Binormal)
                {
                    std::memcpy(vertex.binormal, vector, sizeof(vector));
                    vertex.binormal[3] = 1.0f;
                }
                else
                {
                    std::memcpy(kind == FaceVector::Normal ? vertex.normal : vertex.tangent, vector, sizeof(vector));
                }
                taken.insert(index);
            }
        }
        claimed.insert(taken.begin(), taken.end());
    }
}

// Where an edge jumps across the texture border, gives the lower corner a copy with the coordinate
// raised by 1. Corners at s 0.9, 0.1 and 0.2 become 0.9, 1.1 and 1.2. The source vertex is left as
// it is, since other triangles may use it.
void MeshMender::RepairTextureWrap(std::vector<Vertex>& vertices, std::vector<std::uint32_t>& mapping)
{
    for (Triangle& t : m_Triangles)
    {
        bool valid = true;
        for (std::uint32_t index : t.indices)
            valid = valid && index < vertices.size();
        if (!valid)
            continue;
        // The copy each corner has taken in this triangle, if any.
        std::int64_t copies[3] = {-1, -1, -1};
        for (int k = 0; k < 3; ++k)
        {
            const int next = (k + 1) % 3;
            for (float Vertex::*coordinate : {&Vertex::s, &Vertex::t})
            {
                const float a = vertices[t.indices[k]].*coordinate;
                const float b = vertices[t.indices[next]].*coordinate;
                // Only coordinates from 0 to 1 that differ by more than half are treated as a
                // wrap. A corner already raised to 1.1 falls outside the range, so a later edge
                // does not compare it again.
                if (a < 0.0f || a > 1.0f || b < 0.0f || b > 1.0f || std::fabs(a - b) <= 0.5f)
                    continue;
                const int corner = a < b ? k : next;
                // A corner may wrap in both s and t. The second shift goes to the copy already
                // made, so a triangle adds at most one copy per corner.
                if (copies[corner] < 0)
                {
                    const std::uint32_t source = t.indices[corner];
                    Vertex copy = vertices[source];
                    copy.*coordinate += 1.0f;
                    copies[corner] = static_cast<std::int64_t>(vertices.size());
                    vertices.push_back(copy);
                    AddMapping(mapping, source);
                    t.indices[corner] = static_cast<std::uint32_t>(copies[corner]);
                }
                else
                {
                    vertices[static_cast<std::size_t>(copies[corner])].*coordinate += 1.0f;
                }
            }
        }
    }
}

void MeshMender::WriteIndices(std::vector<std::uint32_t>& indices) const
{
    // Triangles are written back in their original order, and leftover indices past the last whole
    // triangle keep their values.
    for (std::size_t i = 0; i < m_Triangles.size() && i * 3 + 2 < indices.size(); ++i)
    {
        for (int k = 0; k < 3; ++k)
            indices[i * 3 + k] = m_Triangles[i].indices[k];
    }
}

// Runs over all vertices, including those no triangle uses, and reads the normals without changing
// them.
void MeshMender::FinishTangentFrames(std::vector<Vertex>& vertices)
{
    for (Vertex& v : vertices)
    {
        const float* n = v.normal;
        float t[3];
        // Subtracting the part along the normal leaves a vector in the surface plane, provided the
        // normal has unit length. With normal (0,0,1) and tangent (0.6,0,0.8), tn is 0.8 and t is
        // (0.6,0,0), which is then normalised to (1,0,0).
        const float tn = Dot(v.tangent, n);
        for (int k = 0; k < 3; ++k)
            t[k] = v.tangent[k] - tn * n[k];
        float b[3];
        const float bn = Dot(v.binormal, n);
        const float bt = Dot(v.binormal, t);
        for (int k = 0; k < 3; ++k)
            b[k] = v.binormal[k] - bn * n[k] - bt * t[k];
        NormalizeIfLong(v.tangent, t);
        NormalizeIfLong(v.binormal, b);
        const float lt = std::sqrt(Dot(v.tangent, v.tangent));
        const float lb = std::sqrt(Dot(v.binormal, v.binormal));
        // Both directions exist, so the texture's own handedness is kept. The binormal is replaced
        // only if it points almost the same way as the tangent.
        if (lt > 0.001f && lb > 0.001f)
        {
            if (Dot(v.tangent, v.binormal) > 0.999f)
                Cross(v.binormal, n, v.tangent);
        }
        else if (lt > 0.5f)
        {
            // One direction is missing and comes from the other two. The operand orders here and
            // in the next branch match: normal (0,0,1) and tangent (1,0,0) give binormal (0,1,0),
            // and that binormal gives back the same tangent.
            Cross(v.binormal, n, v.tangent);
        }
        else if (lb > 0.5f)
        {
            Cross(v.tangent, v.binormal, n);
        }
        else
        {
            // Neither direction survived, so the frame comes from the normal and a coordinate axis
            // chosen by its x and y. For normal (0,0,1) the axis is (0,1,0), the tangent (-1,0,0)
            // and the binormal (0,-1,0).
            const float axis[3] = {n[1] > n[0] ? 1.0f : 0.0f, n[1] > n[0] ? 0.0f : 1.0f, 0.0f};
            Cross(v.tangent, n, axis);
            Cross(v.binormal, n, v.tangent);
        }
    }
}
