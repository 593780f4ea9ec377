// Locale choice: the locale name is mapped by a few whole names first, then by its language
// prefix; a code whose catalogue is not compiled in falls back to English.
#include "desk/widgets/marv_locale.h"

#include "core/logger.h"

#include <QCoreApplication>
#include <QFile>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <array>

namespace {

// The supported codes in their fixed order, followed by an empty end marker.
constexpr std::array<const char*, 21> grgszLanguages = {
    "enu", "cht", "chs", "jpn", "deu", "krn", "fra", "ita", "esn", "ptb", "rus",
    "dan", "nor", "sve", "nld", "plk", "hun", "ptg", "trk", "csy", ""};
// One less than the array's size, 21 - 1 = 20, so that loops and index checks stop before the
// empty end marker.
constexpr int kLanguageCount = static_cast<int>(grgszLanguages.size()) - 1;

const QString qstrLanguageFallSafe = QStringLiteral("enu");

struct PrefixCode {
    const char* prefix;
    const char* code;
};

// Keys are lower case and matched exactly. Two codes cannot be reached from here: "cht" and "ptg"
// depend on the region, so languageForLocaleName picks them by whole name before it looks at this
// table. All three Norwegian prefixes lead to "nor".
constexpr PrefixCode kPrefixCodes[] = {
    {"en", "enu"}, {"zh", "chs"}, {"ja", "jpn"}, {"de", "deu"}, {"ko", "krn"},
    {"fr", "fra"}, {"it", "ita"}, {"es", "esn"}, {"pt", "ptb"}, {"ru", "rus"},
    {"da", "dan"}, {"no", "nor"}, {"nb", "nor"}, {"nn", "nor"}, {"sv", "sve"},
    {"nl", "nld"}, {"pl", "plk"}, {"hu", "hun"}, {"tr", "trk"}, {"cs", "csy"},
};

// The toolkit's locale of each code, for its own catalogues (qtbase_<locale>.qm).
struct CodeLocale {
    const char* code;
    const char* locale;
};

constexpr CodeLocale kToolkitLocales[] = {
    {"enu", "en"},    {"cht", "zh_TW"}, {"chs", "zh_CN"}, {"jpn", "ja"}, {"deu", "de"},
    {"krn", "ko"},    {"fra", "fr"},    {"ita", "it"},    {"esn", "es"}, {"ptb", "pt_BR"},
    {"rus", "ru"},    {"dan", "da"},    {"nor", "nb"},    {"sve", "sv"}, {"nld", "nl"},
    {"plk", "pl"},    {"hun", "hu"},    {"ptg", "pt_PT"}, {"trk", "tr"}, {"csy", "cs"},
};

QString codeForPrefix(const QString& prefix) {
    for (const PrefixCode& row : kPrefixCodes) {
        if (prefix == QLatin1String(row.prefix)) {
            return QLatin1String(row.code);
        }
    }
    return QStringLiteral("enu");
}

} // namespace

QString MarvLocale::getDefaultLanguage() {
    return languageForLocaleName(QLocale::system().name());
}

// For example, "zh_TW" matches a whole name and gives "cht", "pt_BR" matches none and gives "ptb"
// through its prefix, and "C" has no row and gives "enu". Each of these still has to pass the
// catalogue check below.
QString MarvLocale::languageForLocaleName(const QString& localeName) {
    // The names and prefixes compared below are lower case, so "zh_TW" would match nothing without
    // this.
    const QString name = localeName.toLower();
    ORV_LOG(Logger::L_DEBUG, "ui_mgr_debug", "[DEBUG] marv-locale(%d): system locale \"%s\"\n",
            name.toUtf8().constData());
    // A name without an underscore, such as "ja", comes back whole.
    const QString prefix = name.section(QLatin1Char('_'), 0, 0);

    QString result;
    if (name == QLatin1String("zh_tw") || name == QLatin1String("zh_hk") ||
        name == QLatin1String("zh_mo")) {
        result = QStringLiteral("cht");
    }
    if (name == QLatin1String("pt") || name == QLatin1String("pt_pt")) {
        result = QStringLiteral("ptg");
    }
    // Runs only when no whole name matched; otherwise the prefix "zh" would turn "cht" into "chs".
    if (result.isEmpty()) {
        result = codeForPrefix(prefix);
    }
    // The fallback is not checked in its turn, so a code is returned even when no catalogue exists
    // at all.
    if (!isLanguageInstalled(result)) {
        result = qstrLanguageFallSafe;
    }
    ORV_LOG(Logger::L_DEBUG, "ui_mgr_debug", "[DEBUG] marv-locale(%d): language \"%s\"\n",
            result.toUtf8().constData());
    return result;
}

bool MarvLocale::isLanguageInstalled(const QString& code) {
    const QString path = QLatin1String(":/") + code + QLatin1String(".qm");
    if (!QFile::exists(path)) {
        return false;
    }
    ORV_LOG(Logger::L_DEBUG, "ui_mgr_debug", "[DEBUG] marv-locale(%d): catalogue \"%s\"\n",
            path.toUtf8().constData());
    return true;
}

QString MarvLocale::getLanguageAbbrByID(int index) {
    // Index 20 is refused as well, since it holds the end marker. Ruling out negative values first
    // also makes the cast to size_t below sound.
    if (index < 0 || index >= kLanguageCount) {
        return QString();
    }
    return QLatin1String(grgszLanguages[static_cast<size_t>(index)]);
}

QStringList MarvLocale::getSupportedLanguages() {
    QStringList codes;
    for (int i = 0; i < kLanguageCount; ++i) {
        codes << QLatin1String(grgszLanguages[static_cast<size_t>(i)]);
    }
    return codes;
}

QString MarvLocale::getStrLanguageFallSafe() {
    return qstrLanguageFallSafe;
}

// Only the "def" path checks that a catalogue exists. A stored "deu" is returned as it is, and a
// missing catalogue then shows up as false from installCatalogue. The comparison is
// case-sensitive, so "DEU" counts as unknown.
QString MarvLocale::languageForChoice(const QString& stored) {
    if (stored == QLatin1String("def")) {
        return getDefaultLanguage();
    }
    if (getSupportedLanguages().contains(stored)) {
        return stored;
    }
    ORV_LOG(Logger::L_INFO, "ui_mgr_debug",
            "[INFO] marv-locale(%d): stored language \"%s\" is not one of ours: English\n",
            stored.toUtf8().constData());
    return qstrLanguageFallSafe;
}

bool MarvLocale::installCatalogue(QTranslator& translator, const QString& code) {
    const QString path = QLatin1String(":/") + code + QLatin1String(".qm");
    // A catalogue can load and still hold no translations, so both conditions are needed to keep
    // an empty one from being installed.
    if (!translator.load(path) || translator.isEmpty()) {
        ORV_LOG(Logger::L_INFO, "ui_mgr_debug", "[INFO] marv-locale(%d): no translations in %s\n",
                path.toUtf8().constData());
        return false;
    }
    // The application keeps a pointer and does not take ownership, so the caller must keep the
    // translator alive for as long as its texts are wanted.
    return QCoreApplication::installTranslator(&translator);
}

// Needs a translator of its own: loading into the one given to installCatalogue would discard the
// texts it holds.
bool MarvLocale::installToolkitCatalogue(QTranslator& translator, const QString& code) {
    for (const CodeLocale& row : kToolkitLocales) {
        if (code != QLatin1String(row.code)) {
            continue;
        }
        const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
        // The name is put together from the parts, so "cht" looks for qtbase_zh_TW.qm, and the
        // toolkit tries less specific names when that is missing.
        if (!translator.load(QLocale(QLatin1String(row.locale)), QStringLiteral("qtbase"),
                             QStringLiteral("_"), folder) ||
            translator.isEmpty()) {
            qDebug() << "MarvLocale: no toolkit catalogue for" << row.locale << "in" << folder;
            return false;
        }
        return QCoreApplication::installTranslator(&translator);
    }
    // Reached only for a code without a row in the table; the translator has not been touched.
    return false;
}
