#pragma once

#include <QString>

// The seven languages of the language window, by ID 1 to 7: the texts of the window in the
// application language, and the texts of the controller panel in the controller's language.
struct LanguageTexts
{
    const char *buttonText;
    // The English name stored in the settings file.
    const char *storedName;
    const char *windowTitle;
    const char *panelCaption;
    const char *panelFooter;
    const char *closeButton;
    const char *setButton;
    const char *devicePanelCaption;
    const char *devicePanelFooter;
};

inline constexpr int LanguageCount = 7;

// Nothing for an ID outside 1 to 7.
const LanguageTexts *languageTexts(int id);
