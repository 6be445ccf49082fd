/*
 * Keeps one tuning value, or a vector of them, together with the description they share, and lets
 * it be requested, edited, drawn and saved. The values hold a pointer to the leaf's own
 * description, so that object is changed in place. Requesting a value clears the commented mark,
 * which FormatLine consults when it decides whether the saved line starts with "#". Write and
 * WriteOpenState both depend on FormatLine and the same length limit, so a leaf whose line is left
 * out gets no open mark either. Row numbers used for selection and for drawing follow one scheme:
 * a vector's name row comes first, then its elements.
 */
#include "Engine/TuningLeaf.h"

#include "Engine/Log.h"
#include "Engine/TuningDrawSettings.h"
#include "Engine/TuningTextSink.h"
#include "TuningDrawing.h"
#include "TuningParsing.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace
{
// A named value's name as the values file reads it back: an ASCII letter or "_", then letters, digits and "_".
bool IsIdentifier(const std::string& name)
{
    if (name.empty() || (name[0] >= '0' && name[0] <= '9'))
        return false;
    return TuningParsing::IsName(name);
}
} // namespace

// An open vector of three values takes 4 rows, a closed one 1, and a leaf hidden by the filter 0.
// Draw must place its rows to match this count.
int TuningControl::CLeaf::GetRowCount() const
{
    if (!IsVisible())
        return 0;
    if (m_Description.m_bVector && m_bOpen)
        return 1 + static_cast<int>(m_Values.size());
    return 1;
}

void TuningControl::CLeaf::GetRowItem(int row, const std::string& path, CRowItem& item)
{
    item.pNode = this;
    // Row 0 of a vector is its name row and gets index -1; row 3 is element 2. A single value has
    // index 0. Draw compares m_SelectedElement with the same numbers.
    item.index = m_Description.m_bVector ? row - 1 : 0;
    item.path = path;
}

// The values are given the address of the leaf's own copy, not of the argument, so the caller's
// description may go away afterwards. The old values are destroyed, and addresses handed out for
// them no longer hold.
void TuningControl::CLeaf::SetDescription(const CDescription& description, const std::vector<float>& values)
{
    m_Description = description;
    m_Description.ApplyTypeClamp();
    m_Values.clear();
    for (float v : values)
        m_Values.emplace_back(v, &m_Description, true);
}

// Unlike SetDescription this keeps the values and their places, so addresses already handed out by
// RequestFirstValue stay good. Each value is given the description again after its contents have
// changed.
void TuningControl::CLeaf::ReplaceDescription(const CDescription& description)
{
    m_Description = description;
    m_Description.ApplyTypeClamp();
    for (CValue& value : m_Values)
        value.SetDescription(&m_Description);
}

std::deque<TuningControl::CValue>& TuningControl::CLeaf::UseValues()
{
    m_Description.m_bCommented = false;
    return m_Values;
}

TuningControl::CValue& TuningControl::CLeaf::UseFirstValue()
{
    m_Description.m_bCommented = false;
    // A leaf always holds a value once complete; one built from an empty list gets a 0 rather than a crash.
    if (m_Values.empty())
        m_Values.emplace_back(0.0f, &m_Description, true);
    return m_Values.front();
}

// The caller gets an address inside the first element and may keep it. That is why InsertValue and
// EraseValue add and remove only at the back of the deque, which leaves the first element where it
// is.
float* TuningControl::CLeaf::RequestFirstValue()
{
    return UseFirstValue().Request();
}

std::vector<float> TuningControl::CLeaf::RequestAllValues()
{
    // Called for its side effects: it clears the commented mark and makes sure there is at least
    // one value, so the returned list is never empty. The list holds copies, not addresses.
    UseFirstValue();
    std::vector<float> out;
    out.reserve(m_Values.size());
    for (CValue& value : m_Values)
        out.push_back(*value.Request());
    return out;
}

void TuningControl::CLeaf::ChangeStepExponent(int delta)
{
    // Added in a wider type so that a large delta cannot overflow before the clamp. The type's own
    // rule comes last: an int leaf at exponent 0 stays at 0 when asked for -1.
    long long exponent = static_cast<long long>(m_Description.m_StepExponent) + delta;
    exponent = std::clamp<long long>(exponent, CDescription::kMinStepExponent, CDescription::kMaxStepExponent);
    m_Description.m_StepExponent = static_cast<int>(exponent);
    m_Description.ApplyTypeClamp();
}

// Steps through the named values when the element shows names, and otherwise adds whole steps to
// the number. An index outside the values, such as the -1 of a vector's name row, changes nothing.
void TuningControl::CLeaf::StepValue(int index, int steps)
{
    if (index < 0 || index >= static_cast<int>(m_Values.size()))
        return;
    CValue& value = m_Values[index];
    const std::vector<CNamedValue>& named = m_Description.m_NamedValues;
    if (value.IsShowNamed() && !named.empty())
    {
        const long long n = static_cast<long long>(named.size());
        // Wraps around at both ends. With four names, 2 steps from index 3 give 5 % 4 = 1. One
        // step back from index 0 gives -1, since % keeps the sign, and adding 4 makes it 3.
        long long next = (static_cast<long long>(value.FindNamedValue()) + steps) % n;
        if (next < 0)
            next += n;
        value.Set(named[static_cast<size_t>(next)].m_Value);
        return;
    }
    value.Set(value.GetFloat() + m_Description.GetStep() * static_cast<float>(steps));
}

void TuningControl::CLeaf::SetShowNamed(int index, bool on)
{
    if (index >= 0 && index < static_cast<int>(m_Values.size()))
        m_Values[index].SetShowNamed(on);
}

bool TuningControl::CLeaf::IsShowNamed(int index) const
{
    return index >= 0 && index < static_cast<int>(m_Values.size()) && m_Values[index].IsShowNamed();
}

void TuningControl::CLeaf::InsertValue(int index)
{
    // The new 0 goes after the given element; -1, the name row, puts it at the front.
    const int position = std::clamp(index + 1, 0, static_cast<int>(m_Values.size()));
    // Appending keeps every element where it is; the new value then moves into its place by content.
    m_Values.emplace_back(0.0f, &m_Description, true);
    // For values a, b, c and index 0 the append gives a, b, c, 0 and the rotation from position 1
    // gives a, 0, b, c.
    std::rotate(m_Values.begin() + position, m_Values.end() - 1, m_Values.end());
}

void TuningControl::CLeaf::EraseValue(int index)
{
    // The last remaining value cannot be erased, since the rest of the leaf expects at least one.
    if (m_Values.size() < 2 || index < 0 || index >= static_cast<int>(m_Values.size()))
        return;
    // The erased value's content goes last and the last element goes, so the first element stays in place even
    // when the first value is the one erased.
    std::rotate(m_Values.begin() + index, m_Values.begin() + index + 1, m_Values.end());
    m_Values.pop_back();
}

bool TuningControl::CLeaf::IsModified() const
{
    // Hidden by the editor's filter or not, a changed value must reach the file.
    return std::any_of(m_Values.begin(), m_Values.end(), [](const CValue& v) { return v.IsModified(); });
}

bool TuningControl::CLeaf::FormatLine(const std::string& path, std::string& line) const
{
    bool numbers = true;
    // Every number is printed as the reader takes it back: an infinity code wrote through a value's address goes
    // out as the largest float of its sign, as the clamp makes it; a NaN has no form the reader takes.
    const auto number = [&numbers](const char* format, float value) {
        // Once false this stays false, so one NaN in a value, a limit or a written named value
        // rejects the whole line.
        numbers = numbers && !std::isnan(value);
        return TuningParsing::FormatNumber(format, std::clamp(value, -FLT_MAX, FLT_MAX));
    };
    line.clear();
    // The line goes out commented unless the mark has been cleared and the first value has been
    // requested; requests for later elements alone do not count.
    if (m_Description.m_bCommented || !m_Values.front().IsRequested())
        line += "#";
    line += path;
    if (m_Description.m_bVector)
        line += "[]";
    line += number(" %.10f", m_Values.front().GetFloat());
    for (size_t i = 1; i < m_Values.size(); ++i)
        line += number("; %.10f", m_Values[i].GetFloat());
    // An exponent of 0, a step of 1, is not written.
    if (m_Description.m_StepExponent != 0)
        line += number(" %.10f", m_Description.GetStep());
    // With either limit present, the brackets and the comma are both written, so the side of the
    // comma shows which limit a lone number is.
    if (m_Description.m_bHasMin || m_Description.m_bHasMax)
    {
        line += " <";
        if (m_Description.m_bHasMin)
            line += number("%.10f", m_Description.m_Min);
        line += ", ";
        if (m_Description.m_bHasMax)
            line += number("%.10f", m_Description.m_Max);
        line += ">";
    }
    if (m_Description.m_Type == CDescription::TypeFloat)
    {
        if (m_Description.m_PrecisionExponent != -5)
            line += TuningParsing::FormatInt(" (%i)", m_Description.m_PrecisionExponent);
    }
    else if (m_Description.m_Type == CDescription::TypeInt)
        line += " (int)";
    else if (m_Description.m_Type == CDescription::TypeBool)
        line += " (bool)";
    // A name the reader does not take would stop the reading of every line after this one; Write says so.
    for (const CNamedValue& named : m_Description.m_NamedValues)
    {
        if (IsIdentifier(named.m_Name))
            line += " {" + named.m_Name + " =" + number(" %f", named.m_Value) + "}";
    }
    return numbers;
}

bool TuningControl::CLeaf::IsWritable(const std::string& path) const
{
    std::string line;
    // The emptiness test must come first, because FormatLine reads the first value.
    return !m_Values.empty() && FormatLine(path, line) && line.size() <= TuningParsing::kMaxWrittenLine;
}

void TuningControl::CLeaf::Write(FILE* file, const std::string& path) const
{
    if (m_Values.empty())
        return;
    // A line the reader cannot take would stop the reading of every line after it: leave this one out instead.
    std::string line;
    if (!FormatLine(path, line))
    {
        LogPrintf(&g_MainLog, "FAILED to save the tuning value %s: it holds a NaN, which the values file cannot hold\n",
                  TuningParsing::QuotedPath(path).c_str());
        return;
    }
    if (line.size() > TuningParsing::kMaxWrittenLine)
    {
        LogPrintf(&g_MainLog,
                  "FAILED to save the tuning value %s: its line of %u characters is longer than the %u the values "
                  "file reads as one line\n",
                  TuningParsing::QuotedPath(path).c_str(), static_cast<unsigned>(line.size()),
                  static_cast<unsigned>(TuningParsing::kMaxWrittenLine));
        return;
    }
    const std::vector<CNamedValue>& named = m_Description.m_NamedValues;
    for (size_t i = 0; i < named.size(); ++i)
    {
        // The same test as in FormatLine, so exactly the names left out of the line are reported,
        // counted from 1.
        if (!IsIdentifier(named[i].m_Name))
            LogPrintf(&g_MainLog,
                      "FAILED to save named value %u of the tuning value %s: its name is empty, begins with a digit "
                      "or holds other characters than letters, digits and '_'; the value is saved without it\n",
                      static_cast<unsigned>(i + 1), TuningParsing::QuotedPath(path).c_str());
    }
    // Added after the length check, so the limit counts the text without its line end.
    line += "\n";
    fputs(line.c_str(), file);
}

// An open vector a.b is marked by the line "%a.b[] "; the doubled percent sign prints as one.
// Closed vectors and single values write nothing.
void TuningControl::CLeaf::WriteOpenState(FILE* file, const std::string& path) const
{
    // No open mark for a leaf whose line was left out; its own write said so.
    if (m_Description.m_bVector && m_bOpen && IsWritable(path))
        fprintf(file, "%%%s[] \n", path.c_str());
}

// Returns the x after the last piece, which Draw needs for the background's right edge. A bool
// draws nothing and returns x unchanged. The short form is "(..)"; the full one shows the step
// and, if a limit exists, " [min - max]" with ".." for the missing side.
int TuningControl::CLeaf::DrawDetails(CTextSink& text, const CDrawSettings& settings, int x, int y, bool selected,
                                      bool full)
{
    using TuningDrawing::AddPiece;
    if (m_Description.m_Type == CDescription::TypeBool)
        return x;
    const D3DCOLORVALUE& colour = settings.m_Details;
    x = AddPiece(text, settings, "(", x, y, colour, selected);
    if (!full)
    {
        x = AddPiece(text, settings, "..", x, y, colour, selected);
        return AddPiece(text, settings, ")", x, y, colour, selected);
    }
    // The step and the limits are wrapped in temporary values so they go through the same ToString
    // as the leaf's own numbers.
    x = AddPiece(text, settings, CValue(m_Description.GetStep(), &m_Description, false).ToString(), x, y, colour,
                 selected);
    if (m_Description.m_bHasMin || m_Description.m_bHasMax)
    {
        x = AddPiece(text, settings, " [", x, y, colour, selected);
        x = AddPiece(text, settings,
                     m_Description.m_bHasMin ? CValue(m_Description.m_Min, &m_Description, false).ToString() : "..", x,
                     y, colour, selected);
        x = AddPiece(text, settings, " - ", x, y, colour, selected);
        x = AddPiece(text, settings,
                     m_Description.m_bHasMax ? CValue(m_Description.m_Max, &m_Description, false).ToString() : "..", x,
                     y, colour, selected);
        x = AddPiece(text, settings, "]", x, y, colour, selected);
    }
    return AddPiece(text, settings, ")", x, y, colour, selected);
}

// Row positions are relative to the selected row, which sits at the configured position while the
// others move around it. The background is drawn after the pieces of its row because its width is
// known only then.
void TuningControl::CLeaf::Draw(CTextSink& text, const CDrawSettings& settings, int row, int depth,
                                const std::string& name, int selectedRow, bool details)
{
    using TuningDrawing::AddPiece;
    if (!IsVisible() || m_Values.empty())
        return;
    const int x = TuningDrawing::RowX(depth, settings);
    const int y = TuningDrawing::RowY(row, selectedRow, text, settings);
    const bool shown = TuningDrawing::IsRowShown(row, selectedRow, settings);

    if (!m_Description.m_bVector)
    {
        if (!shown)
            return;
        const bool selected = m_bSelected && m_SelectedElement == 0;
        int cx = AddPiece(text, settings, name, x, y, settings.m_Leaves, selected);
        cx = AddPiece(text, settings, " = ", cx, y, settings.m_Leaves, selected);
        cx = AddPiece(text, settings, m_Values.front().ToString(), cx, y, settings.m_Values, selected);
        cx = AddPiece(text, settings, " ", cx, y, settings.m_Leaves, false);
        cx = DrawDetails(text, settings, cx, y, selected, selected && details);
        TuningDrawing::DrawBackground(text, settings, x, y, cx);
        return;
    }

    if (shown)
    {
        const bool selected = m_bSelected && m_SelectedElement == -1;
        int cx = AddPiece(text, settings, (m_bOpen ? "- " : "+ ") + name, x, y, settings.m_Leaves, selected);
        cx = AddPiece(text, settings, " ", cx, y, settings.m_Leaves, false);
        cx = DrawDetails(text, settings, cx, y, selected, selected && details);
        TuningDrawing::DrawBackground(text, settings, x, y, cx);
    }
    // Checked apart from whether the name row is shown: in a long vector the name row can be out
    // of range while elements near the selection still have to be drawn.
    if (!m_bOpen)
        return;
    // Cut to whole pixels before it is multiplied, so the elements are evenly spaced: a line step
    // of 12.5 becomes 12, and with y at 100 the elements start at 112, 124 and so on.
    const int lineStep = TuningDrawing::Pixel(TuningDrawing::LineStep(text, settings));
    const int ex = TuningDrawing::Pixel(static_cast<double>(x) + settings.m_TabShift);
    for (size_t i = 0; i < m_Values.size(); ++i)
    {
        const int ey = TuningDrawing::Pixel(y + static_cast<double>(lineStep) * static_cast<double>(i + 1));
        // Element 0 is the row right below the name row, as GetRowItem counts it. Elements too far
        // from the selected row are skipped one by one.
        const int elementRow = row + 1 + static_cast<int>(i);
        if (!TuningDrawing::IsRowShown(elementRow, selectedRow, settings))
            continue;
        const bool selected = m_bSelected && m_SelectedElement == static_cast<int>(i);
        int cx = AddPiece(text, settings, "[", ex, ey, settings.m_Leaves, selected);
        cx = AddPiece(text, settings, TuningParsing::FormatInt("%i", static_cast<int>(i)), cx, ey, settings.m_Leaves,
                      selected);
        cx = AddPiece(text, settings, "] = ", cx, ey, settings.m_Leaves, selected);
        cx = AddPiece(text, settings, m_Values[i].ToString(), cx, ey, settings.m_Values, selected);
        TuningDrawing::DrawBackground(text, settings, ex, ey, cx);
    }
}
