/*
 * Models an inner level of the tree as a node that owns its children by value, so destroying a
 * branch destroys its whole subtree. A child's name is stored beside it in the list, not inside
 * the node, so drawing and writing receive the name or path from the caller. Through the node
 * interface, the editor and the writer can treat branches and leaves alike.
 */
#pragma once
// One dotted level of the tuning tree: child branches and leaves, each list in creation order.
#include "Engine/TuningControl.h"
#include "Engine/TuningLeaf.h"
#include "Engine/TuningNode.h"

#include <list>
#include <string>
#include <utility>
#include <vector>

class TuningControl::CBranch : public TuningControl::CNode
{
  public:
    using BranchList = std::list<std::pair<std::string, CBranch>>;
    using LeafList = std::list<std::pair<std::string, CLeaf>>;

    CBranch() = default;

    bool IsLeaf() const override { return false; }
    void SetOpen(bool open) override;
    bool IsOpen() const override;
    int GetRowCount() const override;
    void GetRowItem(int row, const std::string& path, CRowItem& item) override;
    void Draw(CTextSink& text, const CDrawSettings& settings, int row, int depth, const std::string& name,
              int selectedRow, bool details) override;
    void Write(FILE* file, const std::string& path) const override;
    void WriteOpenState(FILE* file, const std::string& path) const override;
    bool IsCommented() const override;
    bool IsVisible() const override;
    void MarkCommented() override;
    void SetFilterMatch(bool match) override;

    CBranch* FindChildBranch(const std::string& name);
    CLeaf* FindChildLeaf(const std::string& name);
    CBranch* FindBranchByPath(const std::vector<std::string>& parts);
    CLeaf* FindLeafByPath(const std::vector<std::string>& parts);
    CBranch& AddChildBranch(const std::string& name);
    CLeaf& AddChildLeaf(const std::string& name);
    bool IsModified() const;
    void MarkFilterMatches(const std::vector<std::string>& words);
    void SetRoot() { m_bRoot = true; }
    bool IsRoot() const { return m_bRoot; }
    bool IsFilterOpened() const { return m_bFilterOpened; }

    // Walks of the whole subtree used by the editor.
    void ClearSelectedMarks();
    void ClearFilterOpened();
    void SetAllOpen(bool open);
    bool AnyFilterOpenedBelow() const;

    // Erasing through this reference destroys the child and all below it, so raw node pointers to
    // them, such as the editor's selection, must be dropped first.
    BranchList& GetBranches() { return m_Branches; }
    LeafList& GetLeaves() { return m_Leaves; }
    const BranchList& GetBranches() const { return m_Branches; }
    const LeafList& GetLeaves() const { return m_Leaves; }

  private:
    // Lists, because nodes can't be copied or moved and their addresses must survive later
    // additions.
    BranchList m_Branches;
    LeafList m_Leaves;
    bool m_bRoot = false;
    // Separate from the inherited m_bOpen, so either flag can change without the other.
    bool m_bFilterOpened = false;
};
