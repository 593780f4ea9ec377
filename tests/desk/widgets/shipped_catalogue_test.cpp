// The catalogues the programs ship: the English one, generated from the table, and no other
// until a translator adds one; every locale then chooses English.
#include "desk/widgets/marv_locale.h"

#include <QDir>
#include <QFile>
#include <QTranslator>
#include <gtest/gtest.h>

namespace {

TEST(ShippedCatalogues, EnglishCatalogueIsCompiledInAndLoadsEmpty) {
    ASSERT_TRUE(QFile::exists(":/enu.qm"));
    QTranslator translator;
    ASSERT_TRUE(translator.load(":/enu.qm"));
    // Empty: the start-up never installs it, and the English texts come from the table.
    EXPECT_TRUE(translator.isEmpty());
}

TEST(ShippedCatalogues, NoOtherCatalogueIsShipped) {
    const QStringList catalogues = QDir(":/").entryList({"*.qm"}, QDir::Files);
    EXPECT_EQ(catalogues, QStringList{"enu.qm"});
    for (const QString& code : MarvLocale::getSupportedLanguages()) {
        EXPECT_EQ(MarvLocale::isLanguageInstalled(code), code == "enu") << code.toStdString();
    }
}

TEST(ShippedCatalogues, EveryLocaleChoosesEnglish) {
    for (const char* locale : {"de_DE", "fr_FR", "zh_TW", "ja_JP", "pt_BR", "en_US", "C"}) {
        EXPECT_EQ(MarvLocale::languageForLocaleName(locale), "enu") << locale;
    }
    EXPECT_EQ(MarvLocale::getDefaultLanguage(), "enu");
}

} // namespace
