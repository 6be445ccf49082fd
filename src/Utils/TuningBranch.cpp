/*
 * Implements the inner nodes of the tuning tree, each holding named child branches and leaves in
 * the order they were added. Counting, finding and drawing rows share one numbering: a branch's
 * own row comes first, then its child branches, then its leaves, and a closed or hidden child adds
 * nothing for its contents. Whether a branch is visible, commented or modified is not stored but
 * worked out from what lies below it. The filter marks leaves as matching and opens the branches
 * above them, apart from the open state set by hand.
 */
#include "Engine/TuningBranch.h"

#include "Engine/Log.h"
#include "Engine/TuningDrawSettings.h"
#include "Engine/TuningTextSink.h"
#include "TuningDrawing.h"
#include "TuningParsing.h"

#include <algorithm>
#include <cctype>
#include <tuple>

namespace
{
const char kUnreadableName[] = "a name in its path is empty or holds other characters than letters, digits and '_'";

std::string ChildPath(const std::string& path, const std::string& name)
{
    // The root's path is empty, so its children get bare names: "" and "Fog" give "Fog", then
    // "Fog" and "Density" give "Fog.Density".
    return path.empty() ? name : path + "." + name;
}

std::string UpperCase(const std::string& text)
{
    std::string out(text);
    // toupper is undefined for negative values other than EOF, and a plain char may be negative,
    // hence the cast.
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}
} // namespace

void TuningControl::CBranch::SetOpen(bool open)
{
    // Opening or closing by hand also drops the filter's marks in the whole subtree; otherwise
    // IsOpen would stay true through them and a close would show no effect.
    m_bOpen = open;
    ClearFilterOpened();
}

bool TuningControl::CBranch::IsOpen() const
{
    // The filter marks just the branch directly above a match, so every ancestor has to search its
    // subtree to know that it must be open too.
    return m_bOpen || m_bFilterOpened || AnyFilterOpenedBelow();
}

bool TuningControl::CBranch::AnyFilterOpenedBelow() const
{
    for (const auto& [name, branch] : m_Branches)
    {
        if (branch.m_bFilterOpened || branch.AnyFilterOpenedBelow())
            return true;
    }
    return false;
}

int TuningControl::CBranch::GetRowCount() const
{
    if (!IsVisible())
        return 0;
    if (!IsOpen())
        return 1;
    // An open branch with one closed child branch and two leaves of one row each takes 1 + 1 + 2 =
    // 4 rows.
    int rows = 1;
    for (const auto& [name, branch] : m_Branches)
        rows += branch.GetRowCount();
    for (const auto& [name, leaf] : m_Leaves)
        rows += leaf.GetRowCount();
    return rows;
}

void TuningControl::CBranch::GetRowItem(int row, const std::string& path, CRowItem& item)
{
    if (row == 0)
    {
        item.pNode = this;
        // Index -1 stands for a node's own row, as opposed to the row of a value.
        item.index = -1;
        item.path = path;
        return;
    }
    int first = 1;
    for (auto& [name, branch] : m_Branches)
    {
        const int rows = branch.GetRowCount();
        // The row number is relative to this branch. If the first child takes 3 rows it covers
        // rows 1 to 3, so row 3 becomes row 2 inside it, while row 4 goes on with first = 4. A
        // hidden child has 0 rows and can never claim one.
        if (row < first + rows)
        {
            branch.GetRowItem(row - first, ChildPath(path, name), item);
            return;
        }
        first += rows;
    }
    for (auto& [name, leaf] : m_Leaves)
    {
        const int rows = leaf.GetRowCount();
        if (row < first + rows)
        {
            leaf.GetRowItem(row - first, ChildPath(path, name), item);
            return;
        }
        first += rows;
    }
    // A row past the end gives a null node, which MoveSelection tests before using it.
    item.pNode = nullptr;
    item.index = 0;
    item.path.clear();
}

void TuningControl::CBranch::Draw(CTextSink& text, const CDrawSettings& settings, int row, int depth,
                                  const std::string& name, int selectedRow, bool details)
{
    if (!IsVisible())
        return;
    const bool open = IsOpen();
    if (TuningDrawing::IsRowShown(row, selectedRow, settings))
    {
        const int x = TuningDrawing::RowX(depth, settings);
        const int y = TuningDrawing::RowY(row, selectedRow, text, settings);
        const int end = TuningDrawing::AddPiece(text, settings, (open ? "- " : "+ ") + name, x, y, settings.m_Branches,
                                                m_bSelected);
        // The background needs the end position that AddPiece returns, so it comes after the text.
        TuningDrawing::DrawBackground(text, settings, x, y, end);
    }
    if (!open)
        return;
    // The numbers must advance by GetRowCount even for rows that are not shown, or drawn rows
    // would drift away from those GetRowItem finds for the selection.
    int next = row + 1;
    for (auto& [childName, branch] : m_Branches)
    {
        if (!branch.IsVisible())
            continue;
        branch.Draw(text, settings, next, depth + 1, childName, selectedRow, details);
        next += branch.GetRowCount();
    }
    for (auto& [childName, leaf] : m_Leaves)
    {
        if (!leaf.IsVisible())
            continue;
        leaf.Draw(text, settings, next, depth + 1, childName, selectedRow, details);
        next += leaf.GetRowCount();
    }
}

void TuningControl::CBranch::Write(FILE* file, const std::string& path) const
{
    // Code may make any name through a path; a line with one the reader does not take would stop the reading of
    // every line after it, so such a node is left out, a branch with everything below it.
    for (const auto& [name, branch] : m_Branches)
    {
        if (TuningParsing::IsName(name))
            branch.Write(file, ChildPath(path, name));
        else
            LogPrintf(&g_MainLog, "FAILED to save the tuning values under %s: %s\n",
                      TuningParsing::QuotedPath(ChildPath(path, name)).c_str(), kUnreadableName);
    }
    for (const auto& [name, leaf] : m_Leaves)
    {
        if (TuningParsing::IsName(name))
            leaf.Write(file, ChildPath(path, name));
        else
            LogPrintf(&g_MainLog, "FAILED to save the tuning value %s: %s\n",
                      TuningParsing::QuotedPath(ChildPath(path, name)).c_str(), kUnreadableName);
    }
}

// Tests m_bOpen and not IsOpen, so branches opened by the filter are not saved as open. The root
// has an empty path and gets no line. The 2 counts the '%' and the space around the path; a path
// too long for the line is skipped, but its children are still visited.
void TuningControl::CBranch::WriteOpenState(FILE* file, const std::string& path) const
{
    // What Write left out gets no open line either; Write has said so.
    if (m_bOpen && !path.empty() && path.size() + 2 <= TuningParsing::kMaxWrittenLine)
        fprintf(file, "%%%s \n", path.c_str());
    for (const auto& [name, branch] : m_Branches)
    {
        if (TuningParsing::IsName(name))
            branch.WriteOpenState(file, ChildPath(path, name));
    }
    for (const auto& [name, leaf] : m_Leaves)
    {
        if (TuningParsing::IsName(name))
            leaf.WriteOpenState(file, ChildPath(path, name));
    }
}

// A branch is commented when everything below it is, which includes a branch with no children. The
// root never is.
bool TuningControl::CBranch::IsCommented() const
{
    if (m_bRoot)
        return false;
    for (const auto& [name, branch] : m_Branches)
    {
        if (!branch.IsCommented())
            return false;
    }
    for (const auto& [name, leaf] : m_Leaves)
    {
        if (!leaf.IsCommented())
            return false;
    }
    return true;
}

bool TuningControl::CBranch::IsVisible() const
{
    // The root keeps its row even when the filter hides everything else, so row 0 exists for the
    // selection to fall back on.
    if (m_bRoot)
        return true;
    for (const auto& [name, branch] : m_Branches)
    {
        if (branch.IsVisible())
            return true;
    }
    for (const auto& [name, leaf] : m_Leaves)
    {
        if (leaf.IsVisible())
            return true;
    }
    return false;
}

void TuningControl::CBranch::MarkCommented()
{
    for (auto& [name, branch] : m_Branches)
        branch.MarkCommented();
    for (auto& [name, leaf] : m_Leaves)
        leaf.MarkCommented();
}

void TuningControl::CBranch::SetFilterMatch(bool match)
{
    for (auto& [name, branch] : m_Branches)
        branch.SetFilterMatch(match);
    for (auto& [name, leaf] : m_Leaves)
        leaf.SetFilterMatch(match);
}

TuningControl::CBranch* TuningControl::CBranch::FindChildBranch(const std::string& name)
{
    // Names are compared exactly, case included, and the first hit wins.
    for (auto& [childName, branch] : m_Branches)
    {
        if (childName == name)
            return &branch;
    }
    return nullptr;
}

TuningControl::CLeaf* TuningControl::CBranch::FindChildLeaf(const std::string& name)
{
    for (auto& [childName, leaf] : m_Leaves)
    {
        if (childName == name)
            return &leaf;
    }
    return nullptr;
}

TuningControl::CBranch* TuningControl::CBranch::FindBranchByPath(const std::vector<std::string>& parts)
{
    // An empty list of parts gives this branch itself.
    CBranch* branch = this;
    for (const std::string& part : parts)
    {
        branch = branch->FindChildBranch(part);
        if (!branch)
            return nullptr;
    }
    return branch;
}

TuningControl::CLeaf* TuningControl::CBranch::FindLeafByPath(const std::vector<std::string>& parts)
{
    if (parts.empty())
        return nullptr;
    CBranch* branch = this;
    // The last part names the leaf, so the walk stops one short: {"Fog", "Density"} enters branch
    // "Fog" and then looks for leaf "Density".
    for (size_t i = 0; i + 1 < parts.size(); ++i)
    {
        branch = branch->FindChildBranch(parts[i]);
        if (!branch)
            return nullptr;
    }
    return branch->FindChildLeaf(parts.back());
}

TuningControl::CBranch& TuningControl::CBranch::AddChildBranch(const std::string& name)
{
    // Does not look for an existing child of that name; the caller must, since lookups would never
    // reach a second one. The node is built in place with its default constructor.
    m_Branches.emplace_back(std::piecewise_construct, std::forward_as_tuple(name), std::forward_as_tuple());
    return m_Branches.back().second;
}

TuningControl::CLeaf& TuningControl::CBranch::AddChildLeaf(const std::string& name)
{
    m_Leaves.emplace_back(std::piecewise_construct, std::forward_as_tuple(name), std::forward_as_tuple());
    return m_Leaves.back().second;
}

bool TuningControl::CBranch::IsModified() const
{
    for (const auto& [name, branch] : m_Branches)
    {
        if (branch.IsModified())
            return true;
    }
    for (const auto& [name, leaf] : m_Leaves)
    {
        if (leaf.IsModified())
            return true;
    }
    return false;
}

// Matches the words in order down the path; they must already be upper case, because only the
// names are converted. With {"FOG", "DEN"}, branch "FogNear" uses up "FOG", its leaf "Density"
// then matches "DEN", and "FogNear" is opened. Opened marks are only added here, so old ones last
// until ClearFilterOpened.
void TuningControl::CBranch::MarkFilterMatches(const std::vector<std::string>& words)
{
    if (words.empty())
    {
        SetFilterMatch(true);
        return;
    }
    const std::vector<std::string> rest(words.begin() + 1, words.end());
    for (auto& [name, branch] : m_Branches)
    {
        if (UpperCase(name).find(words.front()) != std::string::npos)
        {
            // A branch that fits uses up the first word; one that does not passes the whole list
            // down.
            branch.MarkFilterMatches(rest);
            // The last word fell on a branch: this one opens to show it, while the matching branch
            // keeps its own state.
            if (rest.empty())
                m_bFilterOpened = true;
        }
        else
            branch.MarkFilterMatches(words);
    }
    for (auto& [name, leaf] : m_Leaves)
    {
        // A leaf is the end of a path, so it can only match when a single word is left.
        const bool match = words.size() == 1 && UpperCase(name).find(words.front()) != std::string::npos;
        leaf.SetFilterMatch(match);
        if (match)
            m_bFilterOpened = true;
    }
}

void TuningControl::CBranch::ClearSelectedMarks()
{
    m_bSelected = false;
    for (auto& [name, branch] : m_Branches)
        branch.ClearSelectedMarks();
    for (auto& [name, leaf] : m_Leaves)
        leaf.SetSelected(false);
}

void TuningControl::CBranch::ClearFilterOpened()
{
    m_bFilterOpened = false;
    for (auto& [name, branch] : m_Branches)
        branch.ClearFilterOpened();
}

void TuningControl::CBranch::SetAllOpen(bool open)
{
    for (auto& [name, branch] : m_Branches)
    {
        // Sets the flag directly, without SetOpen, so closing everything leaves the filter's
        // openings in place. The branch the call starts on keeps its own state.
        branch.m_bOpen = open;
        branch.SetAllOpen(open);
    }
    for (auto& [name, leaf] : m_Leaves)
        leaf.SetOpen(open);
}
