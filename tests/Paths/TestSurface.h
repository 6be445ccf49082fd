#pragma once
// A ready surface over a hand-made grid: the grid is written as a cache file for a null object (whose hash is
// the seeds) into the test's folder and loaded through the main storage, as a surface is loaded in the program.
#include "Engine/CDiskStorage.h"
#include "Engine/CMainStorage.h"
#include "Engine/CSurface.h"
#include "Engine/SurfaceHash.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct TestGrid
{
    int columns;
    int rows;
    float cellSize;
    // Height of the node at (row, column); NaN leaves the cell without a node.
    std::function<float(int row, int column)> height;
};

inline bool WriteSurfaceFile(const std::string& path, const TestGrid& grid)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const SurfaceHash seeds;
    const std::uint32_t header[5] = {0, 1, seeds.h0, seeds.h1, seeds.h2};
    std::fwrite(header, sizeof(header), 1, file);
    const float sizes[6] = {grid.cellSize * float(grid.columns - 1),
                            grid.cellSize * float(grid.rows - 1),
                            grid.cellSize,
                            grid.cellSize,
                            0.0f,
                            0.0f};
    std::fwrite(sizes, sizeof(sizes), 1, file);
    const std::int32_t last[2] = {grid.columns - 1, grid.rows - 1};
    std::fwrite(last, sizeof(last), 1, file);
    for (int c = 0; c < grid.columns; ++c)
    {
        for (int r = 0; r < grid.rows; ++r)
        {
            const float z = grid.height(r, c);
            if (z != z)
                continue;
            const std::int32_t cell[2] = {r, c};
            const float position[3] = {grid.cellSize * float(c), grid.cellSize * float(r), z};
            std::fwrite(cell, sizeof(cell), 1, file);
            std::fwrite(position, sizeof(position), 1, file);
        }
    }
    return std::fclose(file) == 0;
}

class TestSurface
{
  public:
    TestSurface(const std::string& name, const TestGrid& grid)
    {
        m_Folder.SetRoot(".");
        Storage::GetMainStorage()->AddStorage(&m_Folder, false);
        m_bWritten = WriteSurfaceFile(name, grid);
        m_bLoaded = m_bWritten && m_Surface.Load(name, nullptr, 0, 0);
    }
    ~TestSurface() { Storage::GetMainStorage()->RemoveStorage(&m_Folder); }

    bool IsReady() const { return m_bLoaded && m_Surface.IsReady(); }
    CSurface* Get() { return &m_Surface; }
    NetNode* Node(int row, int column) { return m_Surface.GetNodeAt(row, column); }

  private:
    Storage::CDiskStorage m_Folder;
    CSurface m_Surface;
    bool m_bWritten = false;
    bool m_bLoaded = false;
};
