#pragma once
// The language texts read from the program's resource (RT_RCDATA 11): languages, text blocks and their
// translations, English selected at the start.
#include "ILanguageTexts.h"

#include <map>
#include <string>
#include <vector>

class CSettingsLanguageTable : public ILanguageTexts
{
  public:
    static constexpr int kResourceId = 11;

    // Reads the document from the module's RT_RCDATA resource; an unreadable one leaves the table empty.
    explicit CSettingsLanguageTable(HMODULE module);
    // Reads the document from memory (UTF-8 XML).
    explicit CSettingsLanguageTable(const std::string& document);

    bool SelectLanguage(const std::string& tag) override;
    bool SelectTextBlock(const std::string& tag) override;
    std::string GetLanguageTag() const override;
    std::string Translate(const std::string& text) const override;
    void TranslateWindow(HWND window) const override;

    size_t GetLanguageCount() const { return m_Languages.size(); }

  private:
    typedef std::map<std::string, std::string> Translations; // language tag -> text
    struct TextBlock
    {
        std::string tag;
        std::map<std::string, Translations> vars;
    };

    void Parse(const std::string& document);
    bool TryTranslate(const std::string& text, std::string& out) const;

    std::vector<std::string> m_Languages;
    std::vector<TextBlock> m_Blocks;
    int m_Language = -1;
    int m_Block = -1;
};
