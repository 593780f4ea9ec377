// MarvLocale: the 20 interface languages by three-letter code, and the code for the system
// locale. Static functions over constants; no instances.
// Thread-safe: keeps no state; reads the system locale and the compiled-in resources.
#pragma once

#include <QString>
#include <QStringList>

class QTranslator;

class MarvLocale {
public:
    MarvLocale() = delete;

    // The language for the system locale: always one of the 20 codes, "enu" when the mapped
    // code has no catalogue in the resources.
    static QString getDefaultLanguage();
    // The same choice for a locale name as the toolkit reports it ("zh_TW", "C", "pt_BR").
    static QString languageForLocaleName(const QString& localeName);
    // Whether the resource ":/" + code + ".qm" exists.
    static bool isLanguageInstalled(const QString& code);
    // The code at index 0 to 19 of the supported list; "" for any other index.
    static QString getLanguageAbbrByID(int index);
    // The 20 codes, "enu" first.
    static QStringList getSupportedLanguages();
    // "enu": the answer whenever no better code can be used.
    static QString getStrLanguageFallSafe();

    // The language a stored choice stands for: "def" follows the system locale, one of the 20
    // codes is itself, anything else (an empty or unknown code) is "enu".
    static QString languageForChoice(const QString& stored);
    // Loads ":/" + code + ".qm" into translator and installs it into the application when it
    // holds translations; whether it was installed (never for English, whose catalogue is
    // empty). Main thread only.
    static bool installCatalogue(QTranslator& translator, const QString& code);
    // Installs the toolkit's own catalogue (its file chooser, its standard buttons) for the
    // language of code from the toolkit's translations folder, when the system has one; whether
    // it was installed. Main thread only.
    static bool installToolkitCatalogue(QTranslator& translator, const QString& code);
};
