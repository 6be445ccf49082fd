#pragma once
// One named tuning parameter: its description and one value, or several for a vector.
#include "Engine/TuningControl.h"
#include "Engine/TuningDescription.h"
#include "Engine/TuningNode.h"
#include "Engine/TuningValue.h"

#include <deque>
#include <vector>

class TuningControl::CLeaf : public TuningControl::CNode
{
  public:
    CLeaf() = default;

    bool IsLeaf() const override { return true; }
    int GetRowCount() const override;
    void GetRowItem(int row, const std::string& path, CRowItem& item) override;
    void Draw(CTextSink& text, const CDrawSettings& settings, int row, int depth, const std::string& name,
              int selectedRow, bool details) override;
    void Write(FILE* file, const std::string& path) const override;
    void WriteOpenState(FILE* file, const std::string& path) const override;
    bool IsCommented() const override { return m_Description.m_bCommented; }
    bool IsVisible() const override { return !m_Description.m_bCommented && m_bFilterMatch; }
    void MarkCommented() override { m_Description.m_bCommented = true; }
    void SetFilterMatch(bool match) override { m_bFilterMatch = match; }
    bool GetFilterMatch() const { return m_bFilterMatch; }

    void SetDescription(const CDescription& description, const std::vector<float>& values);
    void ReplaceDescription(const CDescription& description);
    std::deque<CValue>& UseValues();
    CValue& UseFirstValue();
    float* RequestFirstValue();
    std::vector<float> RequestAllValues();
    bool IsVector() const { return m_Description.m_bVector; }
    const CDescription& GetDescription() const { return m_Description; }
    void SetSelectedElement(int index) { m_SelectedElement = index; }
    int GetSelectedElement() const { return m_SelectedElement; }
    void ChangeStepExponent(int delta);
    void StepValue(int index, int steps);
    void SetShowNamed(int index, bool on);
    bool IsShowNamed(int index) const;
    // Both keep every element in place, so that an address handed out earlier stays valid: it reads the value
    // that now stands first, as a new request for it would.
    void InsertValue(int index);
    void EraseValue(int index);
    bool IsModified() const;

    // Read-only view of the values, for the writer, the editor and tests.
    const std::deque<CValue>& GetValues() const { return m_Values; }
    std::deque<CValue>& GetValues() { return m_Values; }

  private:
    // The value line without its line end; false when a number in it is a NaN.
    bool FormatLine(const std::string& path, std::string& line) const;
    // Whether the value line is written: numbers only and no longer than the reader takes as one line.
    bool IsWritable(const std::string& path) const;
    // Details of the row: short "(..)" or the full step and range.
    int DrawDetails(CTextSink& text, const CDrawSettings& settings, int x, int y, bool selected, bool full);

    bool m_bFilterMatch = true;
    CDescription m_Description;
    // A deque whose elements stay where they are: code holds the first value's address (GetValue, GetFloat), and
    // the editor's insert and erase move contents between the elements instead of moving the elements.
    std::deque<CValue> m_Values;
    int m_SelectedElement = 0;
};
