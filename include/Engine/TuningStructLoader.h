#pragma once
// Working record of the values-file line parser: what the current line has said so far.
#include "Engine/TuningControl.h"
#include "Engine/TuningDescription.h"

#include <string>
#include <vector>

class TuningControl::CStructLoader
{
  public:
    CStructLoader(int mode, CBranch* root) : m_pRoot(root), m_Mode(mode) {}

    // Parses one line and applies it to the tree; false when the line is none of the four kinds.
    bool ParseLine(const std::string& line, int mode);
    const std::vector<std::string>& GetSelection() const { return m_Selection; }

    // Actions of the grammar.
    void AddPathPart(const std::string& name) { m_PathParts.push_back(name); }
    void SetCommented();
    void SetVector() { m_Description.m_bVector = true; }
    void AddValue(double value);
    void SetStep(double value);
    void SetMin(double value);
    void SetMax(double value);
    void SetTypeWord(const std::string& word);
    void SetPrecision(int exponent) { m_Description.m_PrecisionExponent = exponent; }
    void SetNamedValueName(const std::string& name) { m_NamedValueName = name; }
    void AddNamedValue(double value);

  private:
    void Reset();
    void StoreValueLine();
    void ApplyOpenLine();

    CBranch* m_pRoot;
    int m_Mode;
    CDescription m_Description;
    std::vector<float> m_Values;
    std::vector<std::string> m_PathParts;
    std::string m_NamedValueName;
    std::vector<std::string> m_Selection;
};
