// The language choice takes effect at the start after it was made: the start-up reads the stored
// code from the settings database and installs that language's compiled-in catalogue before the
// first window; "def" follows the desktop's locale (CTest runs this under a Japanese and a Finnish
// desktop, see CMakeLists.txt), and an unknown code shows English. The toolkit's own boxes (the
// file chooser) follow in the same language.
#include "startup_fixture.h"

#include "desk/widgets/marv_locale.h"
#include "desk/widgets/str_table.h"

#include <QCoreApplication>
#include <QFile>
#include <QLibraryInfo>
#include <QTranslator>

namespace {

// What the shipped catalogue of code says for "Cancel"; English for "enu".
QString cancelIn(const QString& code) {
    QTranslator translator;
    if (code == "enu" || !translator.load(":/" + code + ".qm")) {
        return QStringLiteral("Cancel");
    }
    return translator.translate("global", "Cancel");
}

struct StoredCase {
    const char* stored;
    const char* loaded; // nullptr: the desktop's language (ORVANTA_EXPECT_LANGUAGE when set)
    // The toolkit's file chooser's "Look in:" in that language, when the system has the
    // toolkit's catalogue qtbase_<toolkitLocale>.qm (Debian: qt6-translations-l10n).
    const char* toolkitLocale = nullptr;
    const char* lookIn = nullptr;
};

class StartupLanguage : public StartupFixture, public ::testing::WithParamInterface<StoredCase> {};

TEST_P(StartupLanguage, TheStoredChoiceChoosesTheCatalogue) {
    makeDataFolder();
    ASSERT_EQ(SystemDB::initialize(ustring(data() + "/db/sys.sqlite")), 0);
    ASSERT_EQ(SystemDB::setLanguageOptions(ustring(GetParam().stored)), 0);
    SystemDB::destroy();

    QString expected = GetParam().loaded != nullptr ? QString::fromLatin1(GetParam().loaded)
                                                    : MarvLocale::getDefaultLanguage();
    if (GetParam().loaded == nullptr) {
        if (const char* desktop = std::getenv("ORVANTA_EXPECT_LANGUAGE")) {
            expected = QString::fromLatin1(desktop);
        }
    }
    ASSERT_EQ(start(), DeskStartup::kRunLoop);
    EXPECT_EQ(StrTable::LoadStr(StrTable::btn_cancel), cancelIn(expected))
        << "stored " << GetParam().stored << ", expected " << expected.toStdString();
    if (expected != "enu") {
        EXPECT_NE(cancelIn(expected), "Cancel") << expected.toStdString() << " is not shipped";
    }
    if (GetParam().toolkitLocale != nullptr) {
        const QString catalogue = QLibraryInfo::path(QLibraryInfo::TranslationsPath) +
                                  "/qtbase_" + GetParam().toolkitLocale + ".qm";
        if (QFile::exists(catalogue)) {
            EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"),
                      QString::fromUtf8(GetParam().lookIn));
        } else {
            ADD_FAILURE() << catalogue.toStdString()
                          << " is missing: scripts/install-deps installs qt6-translations-l10n";
        }
    }
    EXPECT_EQ(finish(0), 0);
}

INSTANTIATE_TEST_SUITE_P(Choices, StartupLanguage,
                         ::testing::Values(StoredCase{"deu", "deu", "de", "Suchen in:"},
                                           StoredCase{"fra", "fra", "fr", "Voir dans :"},
                                           StoredCase{"jpn", "jpn"}, StoredCase{"enu", "enu"},
                                           StoredCase{"def", nullptr},
                                           StoredCase{"xx", "enu"}),
                         [](const ::testing::TestParamInfo<StoredCase>& info) {
                             return std::string(info.param.stored);
                         });

} // namespace
