#pragma once
// One element of a tuning leaf: the loaded and the live number, and the editor's typed text.
#include "Engine/TuningControl.h"

#include <string>

class TuningControl::CValue
{
  public:
    CValue(float value, const CDescription* description, bool namedAllowed);

    void Set(float x);
    void Clamp();
    bool IsModified() const;
    float GetFloat() const { return m_Current; }
    int GetInt() const;
    bool GetBool() const;
    float GetLoaded() const { return m_Loaded; }
    float* Request();
    bool IsRequested() const { return m_bRequested; }
    bool SetShowNamed(bool on);
    bool IsShowNamed() const { return m_bShowNamed; }
    bool MatchesNamedValue(float v) const;
    int FindNamedValue() const;
    std::string FormatCurrent() const;
    void AppendTypedChar(char c) { m_TypedText += c; }
    const std::string& GetTypedText() const { return m_TypedText; }
    bool ParseCandidate();
    std::string ToString() const;

    const CDescription* GetDescription() const { return m_pDescription; }
    void SetDescription(const CDescription* description) { m_pDescription = description; }
    // The address code holds on to; reading it this way does not count as a request.
    float* GetCurrentPointer() { return &m_Current; }

  private:
    float m_Loaded;
    float m_Current;
    bool m_bRequested = false;
    const CDescription* m_pDescription;
    bool m_bShowNamed = false;
    bool m_bNamedAllowed;
    std::string m_TypedText;
};
