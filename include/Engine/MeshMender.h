#pragma once
// Tangents and binormals for tangent-space lighting. Triangles meeting at a position are gathered into smoothing
// groups by their texture directions; each group gets its own copy of the shared vertex, so a mirrored seam
// splits the vertex instead of averaging the directions away.
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

class MeshMender
{
  public:
    struct Vertex
    {
        float pos[3];
        float normal[3];
        float s;
        float t;
        float tangent[3];
        float binormal[4];
    };

    struct Triangle
    {
        std::uint32_t indices[3];
        float normal[3];
        float tangent[3];
        float binormal[3];
        bool handled;
        std::int32_t group;
        std::int32_t number;
    };

    class CanSmoothChecker
    {
      public:
        virtual bool CanSmooth(const Triangle& a, const Triangle& b, float threshold) const = 0;

      protected:
        ~CanSmoothChecker() = default;
    };
    // Two faces smooth together when their normalised vectors are at least the threshold apart in cosine, or when
    // both vectors are exactly zero.
    class CanSmoothNormalsChecker : public CanSmoothChecker
    {
      public:
        bool CanSmooth(const Triangle& a, const Triangle& b, float threshold) const override;
    };
    class CanSmoothTangentsChecker : public CanSmoothChecker
    {
      public:
        bool CanSmooth(const Triangle& a, const Triangle& b, float threshold) const override;
    };
    class CanSmoothBinormalsChecker : public CanSmoothChecker
    {
      public:
        bool CanSmooth(const Triangle& a, const Triangle& b, float threshold) const override;
    };

    // Exact position as a key; -0 and +0 are one position, as they compare equal.
    struct PositionKey
    {
        std::uint32_t bits[3];
        bool operator<(const PositionKey& other) const;
    };
    static PositionKey KeyOf(const float* position);

    using TriangleList = std::vector<std::int32_t>;
    using Groups = std::vector<TriangleList>;

    MeshMender() = default;

    // Vertices may grow (the splits, at the end); the index list keeps its length and points at the final
    // vertices; mapping gets one entry a vertex: the input vertex it descends from.
    bool Mend(std::vector<Vertex>& vertices, std::vector<std::uint32_t>& indices, std::vector<std::uint32_t>& mapping);

    // The steps of Mend, open to callers that want another order or the optional texture-wrap repair.
    void BuildTriangles(const std::vector<Vertex>& vertices, const std::vector<std::uint32_t>& indices,
                        std::vector<std::uint32_t>& mapping);
    // Triangles whose texture coordinates jump across more than half the texture along an edge take a copy of the
    // lower corner moved one texture further, so that the texture runs on instead of back across the face.
    void RepairTextureWrap(std::vector<Vertex>& vertices, std::vector<std::uint32_t>& mapping);
    // One smoothing pass at one position over the triangles listed there; splits vertices between groups.
    void SmoothNormals(const PositionKey& position, const TriangleList& list, std::vector<Vertex>& vertices,
                       std::vector<std::uint32_t>& mapping);
    void SmoothTangents(const PositionKey& position, const TriangleList& list, std::vector<Vertex>& vertices,
                        std::vector<std::uint32_t>& mapping);
    void SmoothBinormals(const PositionKey& position, const TriangleList& list, std::vector<Vertex>& vertices,
                         std::vector<std::uint32_t>& mapping);
    // The first two candidates other than the triangle that share an edge with it (-1 for none).
    std::pair<std::int32_t, std::int32_t> FindTwoNeighbours(std::int32_t triangle, const TriangleList& candidates,
                                                            const std::vector<Vertex>& vertices) const;
    void WriteIndices(std::vector<std::uint32_t>& indices) const;
    static void FinishTangentFrames(std::vector<Vertex>& vertices);

    std::vector<Triangle>& GetTriangles() { return m_Triangles; }
    const std::map<PositionKey, TriangleList>& GetNeighbours() const { return m_Neighbours; }

  private:
    enum class FaceVector
    {
        Normal,
        Tangent,
        Binormal
    };

    // The edges of one position's triangles, sorted, so that a triangle's neighbours are found without passing
    // over the whole list: one entry per edge of each listing, in list order within an edge.
    struct EdgeEntry
    {
        PositionKey from;
        PositionKey to;
        std::uint32_t order;
        std::int32_t triangle;
        bool SameEdge(const EdgeEntry& other) const;
        bool EdgeBefore(const EdgeEntry& other) const;
    };
    using EdgeIndex = std::vector<EdgeEntry>;

    void Smooth(const PositionKey& position, const TriangleList& list, std::vector<Vertex>& vertices,
                std::vector<std::uint32_t>& mapping, FaceVector kind, const CanSmoothChecker& checker, float threshold);
    void GrowSmoothingGroup(std::int32_t triangle, const EdgeIndex& edges, Groups& groups,
                            const CanSmoothChecker& checker, float threshold, const std::vector<Vertex>& vertices);
    bool EdgeOf(const Triangle& triangle, int edge, const std::vector<Vertex>& vertices, EdgeEntry& entry) const;
    void BuildEdgeIndex(const TriangleList& list, const std::vector<Vertex>& vertices, EdgeIndex& edges) const;
    std::pair<std::int32_t, std::int32_t> FindTwoNeighbours(std::int32_t triangle, const EdgeIndex& edges,
                                                            const std::vector<Vertex>& vertices) const;
    bool SharesEdge(const Triangle& a, const Triangle& b, const std::vector<Vertex>& vertices) const;
    void ReplaceIndexInTriangles(std::uint32_t from, std::uint32_t to, const TriangleList& triangles);
    void AddMapping(std::vector<std::uint32_t>& mapping, std::uint32_t index) const;

    float m_MinNormalsCreaseCos = 0.3f;
    float m_MinTangentsCreaseCos = 0.0f;
    float m_MinBinormalsCreaseCos = 0.0f;
    bool m_bRespectExistingSplits = false;
    std::size_t m_OriginalVertexCount = 0;
    std::vector<Triangle> m_Triangles;
    std::map<PositionKey, TriangleList> m_Neighbours;
    EdgeIndex m_Edges;
};

// out = in / |in| when |in| is above 1.1920929e-7; otherwise out is left as it was.
void NormalizeIfLong(float* out, const float* in);
