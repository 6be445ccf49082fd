/*
 * Gives the editor and the writer one interface to both node kinds: rows are counted, looked up
 * and drawn by number, and text is written under a path the caller supplies. The base itself
 * stores only the open and selected flags.
 */
#pragma once
// Base of the two node kinds of the tuning tree: branches (dotted levels) and leaves (named parameters).
#include "Engine/TuningControl.h"

#include <cstdio>
#include <string>

class TuningControl::CNode
{
  public:
    CNode() = default;
    virtual ~CNode() = default;
    // Deleting the copies also leaves derived nodes without moves, so containers must construct
    // them in place.
    CNode(const CNode&) = delete;
    CNode& operator=(const CNode&) = delete;

    virtual bool IsLeaf() const = 0;
    // Leaves use this pair unchanged, while branches override both.
    virtual void SetOpen(bool open) { m_bOpen = open; }
    virtual bool IsOpen() const { return m_bOpen; }
    virtual int GetRowCount() const = 0;
    virtual void GetRowItem(int row, const std::string& path, CRowItem& item) = 0;
    virtual void Draw(CTextSink& text, const CDrawSettings& settings, int row, int depth, const std::string& name,
                      int selectedRow, bool details) = 0;
    virtual void Write(FILE* file, const std::string& path) const = 0;
    virtual void WriteOpenState(FILE* file, const std::string& path) const = 0;
    virtual bool IsCommented() const = 0;
    virtual bool IsVisible() const = 0;
    virtual void MarkCommented() = 0;
    virtual void SetFilterMatch(bool match) = 0;

    void SetSelected(bool selected) { m_bSelected = selected; }
    bool IsSelected() const { return m_bSelected; }

  protected:
    bool m_bOpen = false;
    bool m_bSelected = false;
};
