#pragma once
// printf-style formatting of a translated text. A translation whose directives differ from its English key
// would read the arguments wrongly, so the key is used in its place.
#include <string>

class ILanguageTexts;

std::string FormatTranslated(const ILanguageTexts& texts, const char* key, ...);
// The directives of a format in order ("%s", "%.2f", ...), "%%" included.
std::string FormatDirectives(const std::string& format);
