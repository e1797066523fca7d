/*
 * Holds the fixed texts for each of the seven languages and hands them out by ID. The table's row
 * order defines the IDs: row 0 is ID 1. A new language therefore needs its row at the matching
 * position and a larger LanguageCount.
 */
#include "languagetexts.h"

namespace {

// Rows follow the field order of LanguageTexts, with the English name second. The strings are
// UTF-8, and callers convert them with QString::fromUtf8.
const LanguageTexts languages[LanguageCount] = {
    {"Polska", "Polish", "Ustawienia językowe", "Języki aplikacji",
     "Wybrany język aplikacji: Polska", "Zamknij", "Ustaw", "Język urządzenia DOVIK",
     "Wybrany język urządzenia DOVIK: Polska"},
    {"UK", "English", "Language settings", "Application languages",
     "Selected application language: UK", "Close", "Set", "DOVIK device language",
     "DOVIK devices selected language: UK"},
    {"Deutschland", "German", "Spracheinstellungen", "Anwendungssprachen",
     "Ausgewählte Anwendung die Sprache aus: Deutschland", "Schließen", "Einstellen",
     "DOVIK Gerätesprache", "DOVIK Geräten gewählte Sprache: Deutschland"},
    {"France", "French", "Paramètres de langue", "Langues applicatives",
     "Langue de l'application sélectionnée: France", "Fermez", "Fixé", "Langue de l'appareil DOVIK",
     "Dispositifs DOVIK sélectionnés langue: France"},
    {"Italia", "Italian", "Impostazioni lingua", "Lingue di applicazione",
     "Lingua dell'applicazione selezionata: Italia", "Chiudere", "Set",
     "Lingua del dispositivo DOVIK", "Dispositivi DOVIK lingua selezionata: Italia"},
    {"España", "Spanish", "Configuración de idioma", "Idiomas de la aplicación",
     "Seleccionado idioma de la aplicación: España", "Cierre", "Set",
     "Idioma del dispositivo DOVIK", "Dispositivos DOVIK de idioma: España"},
    {"日本", "Japanese", "言語設定", "アプリケーションの言語", "選択したアプリケーション言語：日本",
     "を閉じる", "セット", "DOVIKデバイス言語", "DOVIKデバイス選択された言語：日本"},
};

} // namespace

// Refuses any ID outside 1 to LanguageCount, so 0 or 8 gives nullptr instead of a read past the
// table. Otherwise it maps the ID to a row by subtracting one.
const LanguageTexts *languageTexts(int id)
{
    if (id < 1 || id > LanguageCount)
        return nullptr;
    return &languages[id - 1];
}
