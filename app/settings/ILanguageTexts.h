#pragma once
// The language texts as the settings program uses them: a language, a text block, and the translation of an
// English text. Texts are UTF-8.
#include <windows.h>

#include <string>

class ILanguageTexts
{
  public:
    virtual ~ILanguageTexts() = default;
    virtual bool SelectLanguage(const std::string& tag) = 0;
    virtual bool SelectTextBlock(const std::string& tag) = 0;
    virtual std::string GetLanguageTag() const = 0;
    // The translation, or the text itself when there is none.
    virtual std::string Translate(const std::string& text) const = 0;
    // Replaces the window's text and that of each direct child by its translation, where there is one.
    virtual void TranslateWindow(HWND window) const = 0;
};

// The process-wide texts, built from the program's own language texts resource on first use.
ILanguageTexts& GetLanguageTexts();
