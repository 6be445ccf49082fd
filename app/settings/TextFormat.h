#pragma once
// printf-style formatting of a translated text. The table hands out no translation whose directives differ from
// its English key, so the arguments are always read as the key says.
#include <string>

class CLanguageTable;

std::string FormatTranslated(const CLanguageTable& texts, const char* key, ...);
