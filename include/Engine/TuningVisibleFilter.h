#pragma once
// The editor's filter: dotted name fragments that narrow the rows to matching branches and leaves.
#include "Engine/TuningControl.h"

#include <string>
#include <vector>

class TuningControl::CVisibleFilter
{
  public:
    explicit CVisibleFilter(CBranch* root) : m_pRoot(root) {}

    bool SetText(const std::string& text);
    bool Clear();
    bool AddChar(char c);
    bool RemoveLastChar();
    const std::string& GetText() const { return m_Text; }
    // The key handler edits the text in place and then applies it.
    std::string& EditText() { return m_Text; }
    const std::vector<std::string>& GetWords() const { return m_Words; }
    // Reads the text into words, marks the tree and tidies the text; true when the whole text was read.
    bool Apply();

  private:
    CBranch* m_pRoot;
    std::vector<std::string> m_Words;
    std::string m_Text;
};
