/*
 * Turns an XML document of language texts into in-memory tables and answers translations from
 * them. Both constructors end in Parse, which fills the language and block lists and sets the two
 * current indexes. The Select methods move those indexes, and each lookup goes through both of
 * them. A load that fails leaves the lists empty and the indexes at -1, so Translate hands back
 * its input.
 */
#include "CSettingsLanguageTable.h"

#include "CWindow.h"

#include "Engine/Log.h"
#include "Engine/XmlUtils.h"

#include <tinyxml.h>

#include <cstring>

CSettingsLanguageTable::CSettingsLanguageTable(HMODULE module)
{
    HRSRC info = FindResourceA(module, MAKEINTRESOURCEA(kResourceId), MAKEINTRESOURCEA(10)); // RT_RCDATA
    if (!info)
    {
        LogPrintf(&g_MainLog, "FAILED to find the language texts resource\n");
        return;
    }
    HGLOBAL data = LoadResource(module, info);
    DWORD size = SizeofResource(module, info);
    // The locked bytes belong to the module and are not freed here; Parse gets its own copy.
    const char* bytes = data ? static_cast<const char*>(LockResource(data)) : nullptr;
    if (!bytes || size == 0)
    {
        LogPrintf(&g_MainLog, "FAILED to load the language texts resource\n");
        return;
    }
    // Resource data carries no terminating null, so the length has to come from SizeofResource.
    Parse(std::string(bytes, size));
}

CSettingsLanguageTable::CSettingsLanguageTable(const std::string& document)
{
    Parse(document);
}

void CSettingsLanguageTable::Parse(const std::string& document)
{
    TiXmlDocument xml("Languages.xml");
    if (!ParseXmlDocument(xml, document, TIXML_ENCODING_UTF8, "language texts"))
    {
        if (xml.Error())
            LogPrintf(&g_MainLog, "Error: language texts: %s (row %i)\n", xml.ErrorDesc(), xml.ErrorRow());
        return;
    }
    const TiXmlElement* root = xml.FirstChildElement("Root");
    const TiXmlElement* languages = root ? root->FirstChildElement("Languages") : nullptr;
    if (!languages)
    {
        LogPrintf(&g_MainLog, "Error: language texts without languages\n");
        return;
    }
    for (const TiXmlElement* language = languages->FirstChildElement("Language"); language;
         language = language->NextSiblingElement("Language"))
    {
        const char* tag = language->Attribute("Tag");
        // A language without a tag is stored as an empty string, so later entries keep their
        // document positions.
        m_Languages.push_back(tag ? tag : "");
    }
    for (const TiXmlElement* block = root->FirstChildElement("TextBlock"); block;
         block = block->NextSiblingElement("TextBlock"))
    {
        TextBlock parsed;
        const char* tag = block->Attribute("Tag");
        parsed.tag = tag ? tag : "";
        for (const TiXmlElement* var = block->FirstChildElement("Var"); var; var = var->NextSiblingElement("Var"))
        {
            const char* key = var->Attribute("Tag");
            if (!key || parsed.vars.count(key))
                continue; // the first entry of a key wins, as a search in document order finds it
            // This creates the entry even if no usable String follows; a lookup then finds the key
            // but no translation and fails as for an unknown key.
            Translations& translations = parsed.vars[key];
            for (const TiXmlElement* text = var->FirstChildElement("String"); text;
                 text = text->NextSiblingElement("String"))
            {
                const char* lang = text->Attribute("Lang");
                const char* value = text->Attribute("Text");
                if (lang && value)
                    translations[lang] = value;
            }
        }
        m_Blocks.push_back(std::move(parsed));
    }
    // Index 0 is set before English is tried, so a document without "en" falls back to its first
    // language.
    if (!m_Languages.empty())
        m_Language = 0;
    if (!m_Blocks.empty())
        m_Block = 0;
    SelectLanguage("en");
}

// The match is exact and case-sensitive, and the first of equal tags wins. An unknown tag returns
// false and keeps the current language.
bool CSettingsLanguageTable::SelectLanguage(const std::string& tag)
{
    for (size_t i = 0; i < m_Languages.size(); ++i)
    {
        if (m_Languages[i] == tag)
        {
            m_Language = static_cast<int>(i);
            return true;
        }
    }
    return false;
}

// Only the selected block is searched for keys, so the same text can translate differently from
// block to block. An unknown tag keeps the current block.
bool CSettingsLanguageTable::SelectTextBlock(const std::string& tag)
{
    for (size_t i = 0; i < m_Blocks.size(); ++i)
    {
        if (m_Blocks[i].tag == tag)
        {
            m_Block = static_cast<int>(i);
            return true;
        }
    }
    return false;
}

std::string CSettingsLanguageTable::GetLanguageTag() const
{
    return m_Language >= 0 ? m_Languages[static_cast<size_t>(m_Language)] : std::string();
}

// Looks up the text in the current block, then the current language in that entry. On false, out
// is left untouched. The indexes need no upper check because the lists do not shrink after Parse.
bool CSettingsLanguageTable::TryTranslate(const std::string& text, std::string& out) const
{
    if (m_Language < 0 || m_Block < 0)
        return false;
    const TextBlock& block = m_Blocks[static_cast<size_t>(m_Block)];
    auto var = block.vars.find(text);
    if (var == block.vars.end())
        return false;
    auto translation = var->second.find(m_Languages[static_cast<size_t>(m_Language)]);
    if (translation == var->second.end())
        return false;
    out = translation->second;
    return true;
}

std::string CSettingsLanguageTable::Translate(const std::string& text) const
{
    std::string out;
    return TryTranslate(text, out) ? out : text;
}

// The lookup key is the text the window shows at this moment, so call this while the controls
// still carry the key texts.
void CSettingsLanguageTable::TranslateWindow(HWND window) const
{
    if (!window)
        return;
    std::string translated;
    std::string text = CWindow::GetText(window);
    // The limit counts UTF-8 bytes, not letters: 600 Cyrillic letters take 1200 bytes and are left
    // alone.
    if (text.size() <= 1023 && TryTranslate(text, translated))
        CWindow::SetText(window, translated);
    for (HWND child = GetTopWindow(window); child; child = GetWindow(child, GW_HWNDNEXT))
    {
        text = CWindow::GetText(child);
        if (text.size() <= 1023 && TryTranslate(text, translated))
            CWindow::SetText(child, translated);
    }
}

ILanguageTexts& GetLanguageTexts()
{
    // Built once, on the first call; a null module name means the running executable. Every caller
    // shares the selected language and block.
    static CSettingsLanguageTable table(GetModuleHandleA(nullptr));
    return table;
}
