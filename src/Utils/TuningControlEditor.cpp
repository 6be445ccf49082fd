// The on-screen tuning editor: selection, filter, keys and drawing.
#include "Engine/TuningControl.h"

#include "Engine/TuningBranch.h"
#include "Engine/TuningDrawSettings.h"
#include "Engine/TuningTextSink.h"
#include "Engine/TuningVisibleFilter.h"
#include "TuningDrawing.h"
#include "TuningParsing.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <climits>

namespace
{
// Far below every real row. MoveSelection turns it into row 0, and long long arithmetic keeps sums
// with it from overflowing.
constexpr long long kNoRow = INT_MIN;

// Row of a dotted path inside a branch, following the editor's row numbering.
long long RowOfPath(TuningControl::CBranch& branch, const std::vector<std::string>& names, size_t from, int index)
{
    // No names left: this branch itself is meant, and its own row is 0.
    if (from == names.size())
        return 0;
    long long before = 0;
    for (auto& [name, child] : branch.GetBranches())
    {
        if (name == names[from])
        {
            if (!child.IsVisible())
                return kNoRow;
            const long long inner = RowOfPath(child, names, from + 1, index);
            // The 1 is this branch's own row. With a closed branch A before an open B whose first
            // child is the scalar leaf x, the path B.x gives 1 + 1 + 1 = 3: root 0, A 1, B 2, x 3.
            // A missing row is passed up unshifted so that it stays recognisable.
            return inner <= kNoRow ? kNoRow : before + 1 + inner;
        }
        before += child.GetRowCount();
    }
    // Only the last name can be a leaf, so with more names left a missing branch ends the search.
    if (names.size() - from > 1)
        return kNoRow;
    for (auto& [name, leaf] : branch.GetLeaves())
    {
        if (name == names[from])
        {
            if (!leaf.IsVisible())
                return kNoRow;
            // A vector's own row has index -1 and its elements follow: with 4 rows before it, the
            // vector is on row 5 and element 0 on row 6.
            return before + (leaf.IsVector() ? static_cast<long long>(index) + 2 : 1);
        }
        before += leaf.GetRowCount();
    }
    // An unknown last name falls back to the row of the branch that would have held it.
    return 0;
}
} // namespace

bool TuningControl::IsKeyDown(int virtualKey) const
{
    return m_IsKeyDown && m_IsKeyDown(virtualKey);
}

TuningControl::CLeaf* TuningControl::SelectedLeaf() const
{
    if (!m_pSelectedNode || !m_pSelectedNode->IsLeaf())
        return nullptr;
    return static_cast<CLeaf*>(m_pSelectedNode);
}

// The selected value when the row is a scalar leaf or a vector element; null on a node's own row.
TuningControl::CValue* TuningControl::SelectedValue() const
{
    CLeaf* leaf = SelectedLeaf();
    if (!leaf || m_SelectedValueIndex < 0 || m_SelectedValueIndex >= static_cast<int>(leaf->GetValues().size()))
        return nullptr;
    return &leaf->GetValues()[m_SelectedValueIndex];
}

void TuningControl::NotifySelected()
{
    CLeaf* leaf = SelectedLeaf();
    // Passes on the first value even when another element was edited, in line with RequestFirst,
    // which also gives single-path handlers the first one.
    if (leaf && !leaf->GetValues().empty())
        NotifyValueChanged(m_SelectedPath, leaf->GetValues().front().GetFloat());
}

void TuningControl::ReselectSelectedPath()
{
    // A filter change shifts the row numbers, so the selection is found again by its path. With an
    // empty path the row number is kept and only brought into range.
    std::vector<std::string> names;
    if (!m_SelectedPath.empty())
        names = TuningParsing::SplitPath(m_SelectedPath);
    SelectPath(names, m_SelectedValueIndex);
}

void TuningControl::MoveSelection(int delta)
{
    m_pRoot->ClearSelectedMarks();
    // Widened first, because m_SelectedRow may be INT_MIN after SelectPath and a negative delta
    // would overflow an int.
    long long row = static_cast<long long>(m_SelectedRow) + delta;
    const int rows = m_pRoot->GetRowCount();
    if (row >= rows - 1)
        row = rows - 1;
    // The lower limit comes last, so it wins whatever the row count. A delta of 0 moves nothing
    // but brings the row back into range and looks the node up again after the tree or filter has
    // changed.
    if (row < 1)
        row = 0;
    m_SelectedRow = static_cast<int>(row);

    CRowItem item;
    m_pRoot->GetRowItem(m_SelectedRow, std::string(), item);
    m_pSelectedNode = item.pNode;
    m_SelectedValueIndex = item.index;
    m_SelectedPath = item.path;
    if (m_pSelectedNode)
    {
        m_pSelectedNode->SetSelected(true);
        if (m_pSelectedNode->IsLeaf())
            static_cast<CLeaf*>(m_pSelectedNode)->SetSelectedElement(item.index);
    }
}

void TuningControl::SelectPath(const std::vector<std::string>& names, int index)
{
    if (!names.empty())
    {
        CBranch* branch = m_pRoot.get();
        // Branches above the target are opened first, because RowOfPath follows the numbering of
        // the rows now showing. The target itself is not opened.
        for (size_t i = 0; i + 1 < names.size(); ++i)
        {
            branch = branch->FindChildBranch(names[i]);
            if (!branch)
                break;
            branch->SetOpen(true);
        }
        const long long row = RowOfPath(*m_pRoot, names, 0, index);
        m_SelectedRow = static_cast<int>(std::clamp<long long>(row, INT_MIN, INT_MAX));
    }
    MoveSelection(0);
}

void TuningControl::SetAllOpen(bool open)
{
    m_pRoot->SetAllOpen(open);
    // Opening or closing everything changes the row numbers, so the selection goes back to the
    // root.
    m_SelectedRow = 0;
    MoveSelection(0);
}

void TuningControl::OnKey(unsigned int code)
{
    float* enableDraw = GetValue("Tuning.EnableDraw");
    // While drawing is off every key but X is ignored, and X is what turns it on again.
    if (*enableDraw == 0.0f && code != 'X')
        return;

    if (IsKeyDown(VK_CONTROL))
    {
        char c = 0;
        // Letter keys arrive as upper-case codes, which suits the filter, since it compares in
        // upper case. The limit of 128 keeps the argument within what isalnum accepts.
        if (code < 128 && std::isalnum(static_cast<int>(code)))
            c = static_cast<char>(code);
        else if (code == VK_OEM_PERIOD)
            c = '.';
        else if (code == VK_OEM_MINUS)
            c = '_';
        else
            return;
        m_pFilter->EditText() += c;
        m_pFilter->Apply();
        MoveSelection(0);
        return;
    }

    if (IsKeyDown(VK_SHIFT))
    {
        if (code != VK_DELETE)
            return;
        CLeaf* leaf = SelectedLeaf();
        // Shift and Delete erase the selected element of a vector; on any other row they mark the
        // node, with all below it, as commented.
        if (leaf && leaf->IsVector() && m_SelectedValueIndex >= 0)
        {
            const size_t count = leaf->GetValues().size();
            leaf->EraseValue(m_SelectedValueIndex);
            // Compares the counts, so an erase that left the vector as it was is not taken for an
            // edit.
            m_bEdited = m_bEdited || leaf->GetValues().size() != count;
            NotifySelected();
        }
        else if (m_pSelectedNode)
        {
            m_pSelectedNode->MarkCommented();
            m_bEdited = true;
        }
        MoveSelection(0);
        return;
    }

    CLeaf* leaf = SelectedLeaf();
    CValue* value = SelectedValue();
    switch (code)
    {
    case VK_BACK:
        if (!m_pFilter->GetText().empty())
        {
            m_pFilter->EditText().pop_back();
            m_pFilter->Apply();
        }
        ReselectSelectedPath();
        break;
    case VK_TAB:
        // Only rows with something to unfold react: a branch, or a vector's own row.
        if (m_pSelectedNode && (!leaf || (leaf->IsVector() && m_SelectedValueIndex == -1)))
        {
            m_pSelectedNode->SetOpen(!m_pSelectedNode->IsOpen());
            MoveSelection(0);
        }
        break;
    case VK_RETURN:
        if (value)
        {
            leaf->UseValues();
            // Looks at the typed text before it is parsed, so Enter with nothing typed does not
            // count as an edit.
            m_bEdited = m_bEdited || !value->GetTypedText().empty();
            value->ParseCandidate();
            NotifySelected();
        }
        break;
    case VK_DELETE:
        m_pFilter->EditText().clear();
        m_pFilter->Apply();
        ReselectSelectedPath();
        break;
    case VK_SUBTRACT:
    case VK_OEM_MINUS:
    case VK_OEM_PERIOD:
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
        if (value)
        {
            leaf->UseValues();
            // Digit keys have their characters as codes; both minus keys end up as '-'.
            value->AppendTypedChar(code == VK_OEM_PERIOD ? '.' : (code >= '0' && code <= '9') ? char(code) : '-');
        }
        break;
    case 'A':
        MoveSelection(1);
        break;
    case 'Q':
        MoveSelection(-1);
        break;
    case 'W':
    case 'S':
        if (value)
        {
            leaf->StepValue(m_SelectedValueIndex, code == 'W' ? 1 : -1);
            NotifySelected();
        }
        break;
    case 'E':
    case 'D':
        if (leaf)
        {
            leaf->ChangeStepExponent(code == 'E' ? 1 : -1);
            m_bEdited = true;
        }
        break;
    case 'N':
        if (value)
        {
            leaf->SetShowNamed(m_SelectedValueIndex, !value->IsShowNamed());
            NotifySelected();
        }
        break;
    case 'I':
        m_bDetails = !m_bDetails;
        break;
    case VK_ADD:
        // The vector must be open so that its elements have rows for the selection to move on to.
        if (leaf && leaf->IsVector() && leaf->IsOpen())
        {
            leaf->InsertValue(m_SelectedValueIndex);
            m_bEdited = true;
            NotifySelected();
            MoveSelection(1);
        }
        break;
    case VK_F5:
        SetAllOpen(true);
        break;
    case VK_F6:
        SetAllOpen(false);
        break;
    // The value is written through the pointer, which calls nobody, so the handlers are notified
    // explicitly.
    case 'X':
        *enableDraw = (*enableDraw == 0.0f) ? 1.0f : 0.0f;
        NotifyValueChanged("Tuning.EnableDraw", *enableDraw);
        break;
    case 'Z': {
        float* background = GetValue("Tuning.EnableBackground");
        *background = (*background == 0.0f) ? 1.0f : 0.0f;
        break;
    }
    default:
        break;
    }
}

void TuningControl::DrawHeader(CTextSink& text, const CDrawSettings& settings)
{
    const int x = TuningDrawing::Pixel(settings.m_PosX);
    // Places the header RowsShown + 2 line steps before m_PosY: with 10 rows and a step of 12 that
    // is 144 less. The 2LL makes the sum long long, so a huge row setting cannot overflow.
    const int y = TuningDrawing::Pixel(settings.m_PosY - static_cast<float>(settings.m_RowsShown + 2LL) *
                                                             TuningDrawing::LineStep(text, settings));
    int end = TuningDrawing::AddPiece(text, settings, m_SelectedPath, x, y, settings.m_Path, false);
    // The filter text starts where the path ended, and the one background below spans both.
    if (!m_pFilter->GetText().empty())
        end = TuningDrawing::AddPiece(text, settings, " (" + m_pFilter->GetText() + ")", end, y, settings.m_Filter,
                                      false);
    TuningDrawing::DrawBackground(text, settings, x, y, end);
}

void TuningControl::Draw(CTextSink& text, const CDrawSettings& settings)
{
    DrawHeader(text, settings);
    // The root has no name of its own, so it is drawn with a fixed label, as row 0 at depth 0.
    m_pRoot->Draw(text, settings, 0, 0, " --------", m_SelectedRow, m_bDetails);
}
