#pragma once
// Tangents and binormals for tangent-space lighting. Triangles meeting at a position are gathered into smoothing
// groups by their texture directions; each group gets its own copy of the shared vertex, so a mirrored seam
// splits the vertex instead of averaging the directions away.
#include <cstdint>
#include <map>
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

    MeshMender() = default;

    // Vertices may grow (the splits, at the end); the index list keeps its length and points at the final
    // vertices; mapping gets one entry a vertex: the input vertex it descends from.
    bool Mend(std::vector<Vertex>& vertices, std::vector<std::uint32_t>& indices, std::vector<std::uint32_t>& mapping);

    // Exact position as a key; -0 and +0 are one position, as they compare equal.
    struct PositionKey
    {
        std::uint32_t bits[3];
        bool operator<(const PositionKey& other) const;
    };
    static PositionKey KeyOf(const float* position);

  private:
    using TriangleList = std::vector<std::int32_t>;
    using Groups = std::vector<TriangleList>;

    void BuildTriangles(const std::vector<Vertex>& vertices, const std::vector<std::uint32_t>& indices,
                        std::vector<std::uint32_t>& mapping);
    void Smooth(const PositionKey& position, const TriangleList& list, std::vector<Vertex>& vertices,
                std::vector<std::uint32_t>& mapping, bool binormals);
    void GrowSmoothingGroup(std::int32_t triangle, const TriangleList& list, Groups& groups,
                            const CanSmoothChecker& checker, float threshold, const std::vector<Vertex>& vertices);
    bool SharesEdge(const Triangle& a, const Triangle& b, const std::vector<Vertex>& vertices) const;
    void ReplaceIndexInTriangles(std::uint32_t from, std::uint32_t to, const TriangleList& triangles);
    void AddMapping(std::vector<std::uint32_t>& mapping, std::uint32_t index) const;
    void WriteIndices(std::vector<std::uint32_t>& indices) const;
    static void FinishTangentFrames(std::vector<Vertex>& vertices);

    float m_MinNormalsCreaseCos = 0.3f;
    float m_MinTangentsCreaseCos = 0.0f;
    float m_MinBinormalsCreaseCos = 0.0f;
    bool m_bRespectExistingSplits = false;
    std::size_t m_OriginalVertexCount = 0;
    std::vector<Triangle> m_Triangles;
    std::map<PositionKey, TriangleList> m_Neighbours;
};

// out = in / |in| when |in| is above 1.1920929e-7; otherwise out is left as it was.
void NormalizeIfLong(float* out, const float* in);
