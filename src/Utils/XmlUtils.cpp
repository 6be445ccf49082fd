#include "Engine/XmlUtils.h"

#include "Engine/Log.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{

// TinyXML may step a multi-byte character up to three bytes past the terminating zero before it looks again;
// zeros behind the text keep every such step inside the buffer.
constexpr size_t kZeroPadding = 4;

std::string PaddedText(const std::string& text)
{
    std::string padded(text.c_str());
    padded.append(kZeroPadding, '\0');
    return padded;
}

// The scan follows TinyXML 2.6's parser step by step: the leaf nodes (text, character data, comments, unknown
// tags, declarations, attributes) are read by TinyXML's own node parsers, which never recurse; only the element
// walk, which does, is done here with an explicit stack. The helpers below are the parser's own small rules.

bool IsXmlWhiteSpace(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) || c == '\n' || c == '\r';
}

bool IsXmlAlpha(unsigned char c)
{
    return c < 127 ? std::isalpha(c) != 0 : true;
}

bool IsXmlAlphaNum(unsigned char c)
{
    return c < 127 ? std::isalnum(c) != 0 : true;
}

int XmlToLower(int v, TiXmlEncoding encoding)
{
    if (encoding == TIXML_ENCODING_UTF8)
        return v < 128 ? std::tolower(v) : v;
    return std::tolower(v);
}

const char* SkipXmlWhiteSpace(const char* p, TiXmlEncoding encoding)
{
    if (!p || !*p)
        return nullptr;
    if (encoding == TIXML_ENCODING_UTF8)
    {
        while (*p)
        {
            const unsigned char* u = reinterpret_cast<const unsigned char*>(p);
            if (u[0] == 0xEF && ((u[1] == 0xBB && u[2] == 0xBF) || (u[1] == 0xBF && (u[2] == 0xBE || u[2] == 0xBF))))
            {
                p += 3;
                continue;
            }
            if (!IsXmlWhiteSpace(*p))
                break;
            ++p;
        }
    }
    else
    {
        while (*p && IsXmlWhiteSpace(*p))
            ++p;
    }
    return p;
}

bool XmlStringEqual(const char* p, const char* tag, bool ignoreCase, TiXmlEncoding encoding)
{
    if (!p || !*p)
        return false;
    if (ignoreCase)
    {
        while (*p && *tag && XmlToLower(*p, encoding) == XmlToLower(*tag, encoding))
        {
            ++p;
            ++tag;
        }
    }
    else
    {
        while (*p && *tag && *p == *tag)
        {
            ++p;
            ++tag;
        }
    }
    return *tag == 0;
}

// The end of an element name, or null when no name starts here.
const char* ReadXmlName(const char* p)
{
    if (!p || !*p || !(IsXmlAlpha(static_cast<unsigned char>(*p)) || *p == '_'))
        return nullptr;
    while (*p && (IsXmlAlphaNum(static_cast<unsigned char>(*p)) || *p == '_' || *p == '-' || *p == '.' || *p == ':'))
        ++p;
    return p;
}

enum class XmlNodeKind
{
    Declaration,
    Comment,
    CharacterData,
    Unknown,
    Element
};

XmlNodeKind IdentifyXmlNode(const char* p, TiXmlEncoding encoding)
{
    if (XmlStringEqual(p, "<?xml", true, encoding))
        return XmlNodeKind::Declaration;
    if (XmlStringEqual(p, "<!--", false, encoding))
        return XmlNodeKind::Comment;
    if (XmlStringEqual(p, "<![CDATA[", false, encoding))
        return XmlNodeKind::CharacterData;
    if (XmlStringEqual(p, "<!", false, encoding))
        return XmlNodeKind::Unknown;
    if (IsXmlAlpha(static_cast<unsigned char>(p[1])) || p[1] == '_')
        return XmlNodeKind::Element;
    return XmlNodeKind::Unknown;
}

// A node that is not an element, read by TinyXML itself; the declaration's encoding is handed back.
const char* ParseXmlLeaf(XmlNodeKind kind, const char* p, TiXmlEncoding encoding, std::string* declaredEncoding)
{
    switch (kind)
    {
    case XmlNodeKind::Declaration: {
        TiXmlDeclaration declaration;
        p = declaration.Parse(p, nullptr, encoding);
        if (declaredEncoding)
            *declaredEncoding = declaration.Encoding();
        return p;
    }
    case XmlNodeKind::Comment: {
        TiXmlComment comment;
        return comment.Parse(p, nullptr, encoding);
    }
    case XmlNodeKind::CharacterData: {
        TiXmlText text("");
        text.SetCDATA(true);
        return text.Parse(p, nullptr, encoding);
    }
    default: {
        TiXmlUnknown unknown;
        return unknown.Parse(p, nullptr, encoding);
    }
    }
}

// An element's start tag from its "<": returns where the parser goes on, with `opened` telling whether the element
// has content to read (a "/>" tag has none); null where the parser would stop with an error.
const char* ReadXmlStartTag(const char* p, TiXmlEncoding encoding, std::string* name, bool* opened)
{
    *opened = false;
    p = SkipXmlWhiteSpace(p + 1, encoding);
    const char* nameEnd = ReadXmlName(p);
    if (!nameEnd || !*nameEnd)
        return nullptr;
    name->assign(p, nameEnd);
    p = nameEnd;
    std::vector<std::string> attributes;
    while (p && *p)
    {
        p = SkipXmlWhiteSpace(p, encoding);
        if (!p || !*p)
            return nullptr;
        if (*p == '/')
            return p[1] == '>' ? p + 2 : nullptr;
        if (*p == '>')
        {
            *opened = true;
            return p + 1;
        }
        TiXmlAttribute attribute;
        p = attribute.Parse(p, nullptr, encoding);
        if (!p || !*p)
            return nullptr;
        // A second attribute of the same name is an error that ends the parse.
        if (std::find(attributes.begin(), attributes.end(), attribute.NameTStr()) != attributes.end())
            return nullptr;
        attributes.push_back(attribute.NameTStr());
    }
    return nullptr;
}

TiXmlEncoding DeclaredXmlEncoding(const std::string& declared)
{
    if (declared.empty() || XmlStringEqual(declared.c_str(), "UTF-8", true, TIXML_ENCODING_UNKNOWN) ||
        XmlStringEqual(declared.c_str(), "UTF8", true, TIXML_ENCODING_UNKNOWN))
        return TIXML_ENCODING_UTF8;
    return TIXML_ENCODING_LEGACY;
}

// Scans a text that ends in kZeroPadding zero bytes.
int MeasurePaddedXmlNesting(const char* p, TiXmlEncoding encoding, int limit)
{
    if (!p || !*p)
        return 0;
    const unsigned char* u = reinterpret_cast<const unsigned char*>(p);
    if (encoding == TIXML_ENCODING_UNKNOWN && u[0] == 0xEF && u[1] == 0xBB && u[2] == 0xBF)
        encoding = TIXML_ENCODING_UTF8;

    std::vector<std::string> open; // names of the elements whose content is being read
    int deepest = 0;
    std::string name;
    const char* withWhiteSpace = p;
    while (true)
    {
        if (open.empty())
        {
            // The document level: nodes until something that is not a tag.
            p = SkipXmlWhiteSpace(p, encoding);
            if (!p || !*p || *p != '<')
                break;
            const XmlNodeKind kind = IdentifyXmlNode(p, encoding);
            if (kind == XmlNodeKind::Element)
            {
                // The parser makes the element before it reads its tag, and keeps it whatever the tag holds.
                deepest = std::max(deepest, 1);
                bool opened = false;
                p = ReadXmlStartTag(p, encoding, &name, &opened);
                if (!p)
                    break;
                if (opened)
                {
                    open.push_back(name);
                    withWhiteSpace = p;
                }
            }
            else
            {
                std::string declared;
                p = ParseXmlLeaf(kind, p, encoding, &declared);
                if (kind == XmlNodeKind::Declaration && encoding == TIXML_ENCODING_UNKNOWN)
                    encoding = DeclaredXmlEncoding(declared);
                if (!p)
                    break;
            }
        }
        else
        {
            // Inside an element: text and nodes until its end tag.
            if (deepest > limit)
                break;
            p = SkipXmlWhiteSpace(p, encoding);
            if (!p || !*p)
                break;
            if (*p != '<')
            {
                TiXmlText text("");
                p = text.Parse(TiXmlBase::IsWhiteSpaceCondensed() ? p : withWhiteSpace, nullptr, encoding);
            }
            else if (XmlStringEqual(p, "</", false, encoding))
            {
                const std::string endTag = "</" + open.back();
                if (!XmlStringEqual(p, endTag.c_str(), false, encoding))
                    break;
                p = SkipXmlWhiteSpace(p + endTag.size(), encoding);
                if (!p || *p != '>')
                    break;
                ++p;
                open.pop_back();
            }
            else
            {
                const XmlNodeKind kind = IdentifyXmlNode(p, encoding);
                if (kind == XmlNodeKind::Element)
                {
                    deepest = std::max(deepest, int(open.size()) + 1);
                    bool opened = false;
                    p = ReadXmlStartTag(p, encoding, &name, &opened);
                    if (opened)
                        open.push_back(name);
                }
                else
                    p = ParseXmlLeaf(kind, p, encoding, nullptr);
            }
            if (!p)
                break;
            withWhiteSpace = p;
        }
    }
    return deepest;
}

} // namespace

int MeasureXmlNesting(const std::string& text, TiXmlEncoding encoding, int limit)
{
    const std::string padded = PaddedText(text);
    return MeasurePaddedXmlNesting(padded.c_str(), encoding, limit);
}

bool ParseXmlDocument(TiXmlDocument& document, const std::string& text, TiXmlEncoding encoding, const char* what)
{
    const std::string padded = PaddedText(text);
    const int nesting = MeasurePaddedXmlNesting(padded.c_str(), encoding, kMaxXmlNesting);
    if (nesting > kMaxXmlNesting)
    {
        LogPrintf(&g_MainLog, "Error: %s nests XML elements deeper than %i levels; not read\n", what ? what : "text",
                  kMaxXmlNesting);
        document.Clear();
        return false;
    }
    document.Parse(padded.c_str(), nullptr, encoding);
    return !document.Error();
}

bool LoadXmlDocumentFile(TiXmlDocument& document, const char* path, TiXmlEncoding encoding, const char* what)
{
    if (!path)
        return false;
    document.SetValue(path);
    FILE* file = std::fopen(path, "rb");
    if (!file)
        return false;
    std::string bytes;
    char buffer[4096];
    size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof(buffer), file)) > 0)
        bytes.append(buffer, count);
    std::fclose(file);
    if (bytes.empty())
        return false;

    // As the parser's own file load does: the text ends at its first zero byte, CR LF and a lone CR become LF.
    std::string text;
    text.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size() && bytes[i] != '\0'; ++i)
    {
        if (bytes[i] == '\r')
        {
            text += '\n';
            if (i + 1 < bytes.size() && bytes[i + 1] == '\n')
                ++i;
        }
        else
            text += bytes[i];
    }
    return ParseXmlDocument(document, text, encoding, what);
}
