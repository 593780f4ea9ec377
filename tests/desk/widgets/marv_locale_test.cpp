// The locale choice over resource sets holding a fixture catalogue for every code (or every code
// but Czech), the language a stored choice loads, and the process locale as the toolkit reads it
// at start.
#include "desk/widgets/marv_locale.h"
#include "desk/widgets/str_table.h"

#include <QLocale>
#include <QResource>
#include <QTranslator>
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// A binary resource set made by the build, registered for the life of the object.
class RegisteredSet {
public:
    explicit RegisteredSet(const char* name)
        : m_path(QStringLiteral(ORVANTA_TEST_CATALOGUES "/") + name + ".rcc"),
          m_registered(QResource::registerResource(m_path)) {
        EXPECT_TRUE(m_registered) << "cannot register " << m_path.toStdString();
    }
    ~RegisteredSet() {
        if (m_registered) {
            QResource::unregisterResource(m_path);
        }
    }
    RegisteredSet(const RegisteredSet&) = delete;
    RegisteredSet& operator=(const RegisteredSet&) = delete;

private:
    QString m_path;
    bool m_registered;
};

TEST(LocaleChoice, LocaleNamesMapToTheirCodes) {
    RegisteredSet all("locale_all");
    ASSERT_TRUE(MarvLocale::isLanguageInstalled("csy")) << "the fixture set is not in place";
    const struct {
        const char* locale;
        const char* code;
    } rows[] = {
        // Chinese: traditional for Taiwan, Hong Kong and Macau, simplified elsewhere.
        {"zh_TW", "cht"},
        {"zh_HK", "cht"},
        {"zh_MO", "cht"},
        {"zh_CN", "chs"},
        {"zh_SG", "chs"},
        // Portuguese: Portugal by whole name, Brazil through the prefix.
        {"pt_PT", "ptg"},
        {"pt", "ptg"},
        {"pt_BR", "ptb"},
        // Norwegian in its three spellings.
        {"nb_NO", "nor"},
        {"nn_NO", "nor"},
        {"no_NO", "nor"},
        // Prefixes of the table, in any case.
        {"cs_CZ", "csy"},
        {"de_AT", "deu"},
        {"ja_JP", "jpn"},
        {"ko_KR", "krn"},
        {"tr_TR", "trk"},
        {"SV_SE", "sve"},
        // Languages without a catalogue, and locales without a language.
        {"en_US", "enu"},
        {"fi_FI", "enu"},
        {"C", "enu"},
        {"POSIX", "enu"},
        {"", "enu"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(MarvLocale::languageForLocaleName(row.locale), row.code) << row.locale;
    }
}

TEST(LocaleChoice, CodeWithoutItsCatalogueFallsBackToEnglish) {
    RegisteredSet noCzech("locale_no_csy");
    ASSERT_TRUE(MarvLocale::isLanguageInstalled("deu")) << "the fixture set is not in place";
    EXPECT_FALSE(MarvLocale::isLanguageInstalled("csy"));
    EXPECT_EQ(MarvLocale::languageForLocaleName("cs_CZ"), "enu");
    EXPECT_EQ(MarvLocale::languageForLocaleName("de_DE"), "deu");
}

TEST(LocaleChoice, NoCatalogueAtAllGivesEnglish) {
    EXPECT_FALSE(MarvLocale::isLanguageInstalled("enu"));
    EXPECT_EQ(MarvLocale::languageForLocaleName("zh_TW"), "enu");
    EXPECT_EQ(MarvLocale::getStrLanguageFallSafe(), "enu");
}

TEST(LocaleChoice, SupportedCodesInTheirFixedOrder) {
    const QStringList codes = MarvLocale::getSupportedLanguages();
    ASSERT_EQ(codes.size(), 20);
    EXPECT_EQ(codes.first(), "enu");
    EXPECT_EQ(codes.last(), "csy");
    EXPECT_EQ(codes.at(9), "ptb");
    EXPECT_EQ(codes.at(17), "ptg");
    const struct {
        int index;
        const char* code;
    } rows[] = {{0, "enu"}, {1, "cht"}, {19, "csy"}, {20, ""}, {-1, ""}, {1000, ""}};
    for (const auto& row : rows) {
        EXPECT_EQ(MarvLocale::getLanguageAbbrByID(row.index), row.code) << row.index;
    }
}

TEST(LocaleChoice, StoredChoiceNamesTheLanguageToLoad) {
    RegisteredSet all("locale_all");
    const struct {
        const char* stored;
        QString code;
    } rows[] = {
        {"fra", "fra"}, {"csy", "csy"}, {"enu", "enu"},
        {"def", MarvLocale::getDefaultLanguage()}, // the desktop decides
        {"", "enu"},    {"xx", "enu"},  {"FRA", "enu"}, {"../../etc/passwd", "enu"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(MarvLocale::languageForChoice(row.stored), row.code) << row.stored;
    }
}

TEST(LocaleChoice, OnlyACatalogueWithTranslationsIsInstalled) {
    StrTable::InitStrTable();
    {
        RegisteredSet noCzech("locale_no_csy");
        QTranslator czech;
        EXPECT_FALSE(MarvLocale::installCatalogue(czech, "csy"));
        EXPECT_EQ(StrTable::LoadStr(StrTable::btn_cancel), "Cancel");
        QTranslator german;
        ASSERT_TRUE(MarvLocale::installCatalogue(german, "deu"));
        EXPECT_EQ(StrTable::LoadStr(StrTable::btn_cancel), QString::fromUtf8("\u27e6Cancel\u27e7"));
    } // the translator leaves the application with its object
    EXPECT_EQ(StrTable::LoadStr(StrTable::btn_cancel), "Cancel");
}

// Run by CTest under several LC_ALL values with the code expected in ORVANTA_EXPECT_LANGUAGE;
// without it, the system choice must agree with the mapping of the reported name.
TEST(ProcessLocale, DefaultLanguageFollowsTheProcessLocale) {
    RegisteredSet all("locale_all");
    const QString reported = QLocale::system().name();
    SCOPED_TRACE("the toolkit reports " + reported.toStdString());
    EXPECT_EQ(MarvLocale::getDefaultLanguage(), MarvLocale::languageForLocaleName(reported));
    if (const char* expected = std::getenv("ORVANTA_EXPECT_LANGUAGE")) {
        EXPECT_EQ(MarvLocale::getDefaultLanguage(), expected);
        EXPECT_EQ(MarvLocale::languageForChoice("def"), expected);
    }
}

} // namespace
