/*
 * Holds the program's translated texts, read from an XML document, and looks them up for the
 * selected language and text block. Load prefers a file and falls back to an embedded resource,
 * then keeps pointers to the Language and TextBlock elements inside the parsed document. The
 * Select methods move two indices into those lists, and each lookup starts from the elements they
 * pick. The narrow lookup falls back to the key itself, the wide one to a fixed placeholder.
 */
#include "Engine/CLanguageTable.h"

#include "Engine/Log.h"
#include "Engine/ProcessObjectOrder.h"
#include "Engine/XmlUtils.h"
#include "Engine/TextConversion.h"

#include <tinyxml.h>

#include <cstdio>
#include <map>

namespace
{
// Accepts a null element, so callers can pass the current language unchecked; a missing element
// and a missing attribute both read as an empty string.
const char* AttributeOrEmpty(const TiXmlElement* element, const char* name)
{
    const char* value = element ? element->Attribute(name) : nullptr;
    return value ? value : "";
}
} // namespace

CLanguageTable::CLanguageTable(const std::string& path, HMODULE module, bool logging)
    : m_hModule(module), m_bLogging(logging)
{
    Load(path);
    // Must follow Load, which fills the list searched here. If no language is tagged "en", the
    // first one in the document stays selected.
    SelectLanguage("en");
}

CLanguageTable::~CLanguageTable() = default;

bool CLanguageTable::LoadFromResource(TiXmlDocument& document)
{
    HMODULE module = m_hModule ? m_hModule : GetModuleHandleA(nullptr);
    // The player carries the texts as resource 111, the settings program as 11; neither has the other's.
    HRSRC info = FindResourceA(module, MAKEINTRESOURCEA(kResourceId), MAKEINTRESOURCEA(10)); // RT_RCDATA
    if (!info)
        info = FindResourceA(module, MAKEINTRESOURCEA(kSettingsResourceId), MAKEINTRESOURCEA(10));
    if (!info)
        return false;
    HGLOBAL handle = LoadResource(module, info);
    const DWORD size = SizeofResource(module, info);
    const char* bytes = handle ? static_cast<const char*>(LockResource(handle)) : nullptr;
    // An empty resource counts as not found, like one that cannot be loaded.
    if (!bytes || size == 0)
        return false;
    // Bounded by the resource's size: the parser wants a terminated text.
    const std::string text(bytes, size);
    return ParseXmlDocument(document, text, TIXML_DEFAULT_ENCODING, "language texts");
}

void CLanguageTable::Load(const std::string& path)
{
    auto document = std::make_unique<TiXmlDocument>("Languages.xml");
    // Index -1 means nothing is selected. Returning early on a failed load leaves it so, and the
    // lookups then find no language and no block.
    m_CurrentLanguage = -1;
    m_CurrentTextBlock = -1;

    bool loaded = false;
    // A file that exists but fails to load is not the end: the resource is tried next, as it is
    // for an empty path.
    if (!path.empty() && GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES)
        loaded = LoadXmlDocumentFile(*document, path.c_str(), TIXML_DEFAULT_ENCODING, "language texts");
    if (!loaded && !LoadFromResource(*document))
    {
        if (document->Error() && m_bLogging)
            LogPrintf(&g_MainLog, "Error: language texts: %s (row %i)\n", document->ErrorDesc(), document->ErrorRow());
        return;
    }

    const TiXmlElement* root = document->FirstChildElement("Root");
    const TiXmlElement* languages = root ? root->FirstChildElement("Languages") : nullptr;
    const TiXmlElement* first = languages ? languages->FirstChildElement("Language") : nullptr;
    if (!first)
    {
        if (m_bLogging)
            LogPrintf(&g_MainLog, "Error: language texts without languages\n");
        return;
    }
    for (const TiXmlElement* language = first; language; language = language->NextSiblingElement("Language"))
        m_Languages.push_back(language);
    m_CurrentLanguage = 0;
    for (const TiXmlElement* block = root->FirstChildElement("TextBlock"); block;
         block = block->NextSiblingElement("TextBlock"))
        m_TextBlocks.push_back(block);
    // A document without text blocks still counts as loaded: its languages can be selected and
    // named, but no text can be translated.
    m_CurrentTextBlock = m_TextBlocks.empty() ? -1 : 0;
    // The element pointers collected above point into this document, so it has to live as long as
    // they do. Moving the unique_ptr does not move the document itself, and the pointers stay
    // valid.
    m_Documents.push_back(std::move(document));
}

bool CLanguageTable::SelectLanguage(const std::string& tag)
{
    // The first matching tag wins, and the comparison is case-sensitive. An unknown tag returns
    // false and leaves the current selection as it was.
    for (size_t i = 0; i < m_Languages.size(); ++i)
    {
        if (tag == AttributeOrEmpty(m_Languages[i], "Tag"))
        {
            m_CurrentLanguage = static_cast<int>(i);
            return true;
        }
    }
    return false;
}

bool CLanguageTable::SelectTextBlock(const std::string& tag)
{
    for (size_t i = 0; i < m_TextBlocks.size(); ++i)
    {
        if (tag == AttributeOrEmpty(m_TextBlocks[i], "Tag"))
        {
            m_CurrentTextBlock = static_cast<int>(i);
            return true;
        }
    }
    return false;
}

const TiXmlElement* CLanguageTable::CurrentLanguage() const
{
    return m_CurrentLanguage >= 0 ? m_Languages[static_cast<size_t>(m_CurrentLanguage)] : nullptr;
}

const TiXmlElement* CLanguageTable::CurrentTextBlock() const
{
    return m_CurrentTextBlock >= 0 ? m_TextBlocks[static_cast<size_t>(m_CurrentTextBlock)] : nullptr;
}

std::string CLanguageTable::GetLanguageTag() const
{
    return AttributeOrEmpty(CurrentLanguage(), "Tag");
}

std::string CLanguageTable::GetLanguageName() const
{
    return AttributeOrEmpty(CurrentLanguage(), "Name");
}

unsigned int CLanguageTable::GetCodepage() const
{
    unsigned int codepage = 0;
    // A missing, empty or non-numeric attribute gives 0, while "1252" gives 1252. That number is
    // the target of the narrow conversions.
    if (std::sscanf(AttributeOrEmpty(CurrentLanguage(), "Codepage"), "%u", &codepage) != 1)
        return 0;
    return codepage;
}

bool CLanguageTable::TryTranslate(const std::string& key, std::string& output) const
{
    // Set before any check, so every failing path hands back the key as the text to show.
    output = key;
    const TiXmlElement* language = CurrentLanguage();
    const TiXmlElement* block = CurrentTextBlock();
    if (!language || !block)
        return false;
    // The key arrives in the ANSI code page but is compared with tags held as UTF-8; without the
    // conversion, keys with non-ASCII characters would not match.
    const std::string utf8Key = AnsiToUtf8(key);
    const std::string languageTag = AttributeOrEmpty(language, "Tag");
    for (const TiXmlElement* var = block->FirstChildElement("Var"); var; var = var->NextSiblingElement("Var"))
    {
        const char* tag = var->Attribute("Tag");
        if (!tag || utf8Key != tag)
            continue;
        // A later string of the same language replaces an earlier one.
        std::map<std::string, const TiXmlElement*> strings;
        for (const TiXmlElement* text = var->FirstChildElement("String"); text;
             text = text->NextSiblingElement("String"))
            strings[AttributeOrEmpty(text, "Lang")] = text;
        auto found = strings.find(languageTag);
        // A matching text without this language stays English.
        if (found == strings.end() || !found->second->Attribute("Text"))
            break;
        output = Utf8ToCodepage(found->second->Attribute("Text"), GetCodepage());
        return true;
    }
    // Reached when no tag matches and also through the break above, since the first matching Var
    // decides and later ones with the same tag are not tried. Having no language or block selected
    // returns earlier, without this log line.
    LogPrintf(&g_MainLog, "Can't translate string \"%s\"\n", key.c_str());
    return false;
}

std::string CLanguageTable::Translate(const std::string& key) const
{
    std::string output;
    TryTranslate(key, output);
    return output;
}

// Differs from TryTranslate in several ways: the key is compared as it is, without conversion to
// UTF-8, the first String of the language wins rather than the last, and failures are not logged.
// A String without a Text attribute yields an empty result.
std::wstring CLanguageTable::TranslateWide(const std::string& key) const
{
    const TiXmlElement* block = CurrentTextBlock();
    const std::string languageTag = GetLanguageTag();
    if (block && CurrentLanguage())
    {
        for (const TiXmlElement* var = block->FirstChildElement("Var"); var; var = var->NextSiblingElement("Var"))
        {
            const char* tag = var->Attribute("Tag");
            if (!tag || key != tag)
                continue;
            for (const TiXmlElement* text = var->FirstChildElement("String"); text;
                 text = text->NextSiblingElement("String"))
            {
                if (languageTag == AttributeOrEmpty(text, "Lang"))
                    return Utf8ToWide(AttributeOrEmpty(text, "Text"));
            }
        }
    }
    return L"translate me!";
}

std::string CLanguageTable::TranslateToCodepage(const std::string& key) const
{
    // Goes through the wide lookup, so an unknown key gives the placeholder here, not the key as
    // Translate does.
    return WideToCodepage(TranslateWide(key), GetCodepage());
}

void CLanguageTable::TranslateWindow(HWND window) const
{
    auto translateOne = [this](HWND target) {
        char text[1024] = {};
        // Copies at most 1023 characters plus the terminator; a longer caption is cut and looked
        // up in its cut form.
        GetWindowTextA(target, text, static_cast<int>(sizeof(text)));
        std::string translated;
        // The window's own text is the key, so a caption without a translation stays untouched.
        // After a successful pass the caption holds the translated text, which a second pass would
        // then look up as the key.
        if (TryTranslate(text, translated))
            SetWindowTextA(target, translated.c_str());
    };
    translateOne(window);
    // Walks the direct children in Z order, without descending into their own children.
    for (HWND child = GetTopWindow(window); child; child = GetWindow(child, GW_HWNDNEXT))
        translateOne(child);
}

// Built at its place among the process-wide objects, ahead of the logs: it loads silently.
CLanguageTable g_LanguageTable TARNWICK_PROCESS_OBJECT(4)(std::string(), nullptr, false);

// The shared table is constructed with an empty path and no module, so its initial texts come from
// the running executable's resource.
CLanguageTable& GetLanguageTable()
{
    return g_LanguageTable;
}
