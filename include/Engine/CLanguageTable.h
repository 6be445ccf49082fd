#pragma once
// The language texts: one XML document of languages and text blocks, each text keyed by its English source.
// Keys come in the system's ANSI code page; translations go out in the current language's code page.
#include <windows.h>

#include <list>
#include <memory>
#include <string>
#include <vector>

class TiXmlDocument;
class TiXmlElement;

class CLanguageTable
{
  public:
    // The document resource (RT_RCDATA) of the player, and of the settings program.
    static constexpr int kResourceId = 111;
    static constexpr int kSettingsResourceId = 11;

    // An empty path, or one naming no file, reads the document from the module's resource (whichever of the two
    // programs' it carries). Without logging the table writes nothing while it loads: the process-wide one loads
    // before the log exists.
    explicit CLanguageTable(const std::string& path, HMODULE module = nullptr, bool logging = true);
    ~CLanguageTable();
    CLanguageTable(const CLanguageTable&) = delete;
    CLanguageTable& operator=(const CLanguageTable&) = delete;

    void Load(const std::string& path);
    bool SelectLanguage(const std::string& tag);
    bool SelectTextBlock(const std::string& tag);
    std::string GetLanguageTag() const;
    std::string GetLanguageName() const;
    unsigned int GetCodepage() const;
    bool TryTranslate(const std::string& key, std::string& output) const;
    std::string Translate(const std::string& key) const;
    std::wstring TranslateWide(const std::string& key) const;
    std::string TranslateToCodepage(const std::string& key) const;
    void TranslateWindow(HWND window) const;

    size_t GetLanguageCount() const { return m_Languages.size(); }
    size_t GetTextBlockCount() const { return m_TextBlocks.size(); }

  private:
    bool LoadFromResource(TiXmlDocument& document);
    const TiXmlElement* CurrentLanguage() const;
    const TiXmlElement* CurrentTextBlock() const;

    HMODULE m_hModule;
    bool m_bLogging;
    std::list<std::unique_ptr<TiXmlDocument>> m_Documents;
    std::vector<const TiXmlElement*> m_Languages;
    std::vector<const TiXmlElement*> m_TextBlocks;
    // Positions in the lists; -1 for none.
    int m_CurrentLanguage = -1;
    int m_CurrentTextBlock = -1;
};

// The process-wide table of either program: read from the program's own resource before its entry point, with
// English selected, and kept until the process ends.
extern CLanguageTable g_LanguageTable;
CLanguageTable& GetLanguageTable();
