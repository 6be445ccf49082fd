#pragma once
// TinyXML documents read from outside input. TinyXML's parser (and its destructor) recurse once per nested
// element, so a document is measured before it is parsed and refused when it nests deeper than any of ours does.
#include <tinyxml.h>

#include <string>

// Our effect descriptions and language texts nest a handful of levels; a parser frame per level stays small.
constexpr int kMaxXmlNesting = 256;

// How deep TinyXML's parse of the text would nest its elements, following the parser's own reading of the text
// (comments, character data, attribute values and entities included) up to where it would stop. Stops counting
// once `limit` is passed.
int MeasureXmlNesting(const std::string& text, TiXmlEncoding encoding, int limit = kMaxXmlNesting);

// Parses the text (up to its first zero byte) into the document unless it nests deeper than kMaxXmlNesting;
// then it logs one line naming `what` and leaves the document empty. True when the document parsed without error.
bool ParseXmlDocument(TiXmlDocument& document, const std::string& text, TiXmlEncoding encoding, const char* what);

// The same for a file, read as TiXmlDocument::LoadFile reads it (line ends made line feeds). False when the file
// cannot be read, is refused or does not parse.
bool LoadXmlDocumentFile(TiXmlDocument& document, const char* path, TiXmlEncoding encoding, const char* what);
