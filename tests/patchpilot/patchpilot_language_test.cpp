// The upgrade installer speaks the system locale's language: its catalogue is the one the locale
// choice maps the desktop to, and its window title comes from it. CTest runs this under a German
// and a Finnish desktop (see CMakeLists.txt).
#include "desk/widgets/marv_locale.h"
#include "patchpilot.h"
#include "patchpilot_language.h"

#include <QCoreApplication>
#include <QTranslator>
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(PatchpilotLanguage, TheSystemLocaleChoosesTheCatalogue) {
    QTranslator translator;
    const QString code = installPatchpilotLanguage(translator);
    EXPECT_EQ(code, MarvLocale::getDefaultLanguage());
    if (const char* expected = std::getenv("ORVANTA_EXPECT_LANGUAGE")) {
        EXPECT_EQ(code.toStdString(), expected);
    }
    CPatchpilot dialog(QString{});
    const QString english = QStringLiteral("Orvanta client Patchpilot");
    if (code == MarvLocale::getStrLanguageFallSafe()) {
        EXPECT_EQ(dialog.windowTitle(), english);
    } else {
        EXPECT_FALSE(translator.isEmpty());
        EXPECT_NE(dialog.windowTitle(), english) << code.toStdString();
        EXPECT_EQ(dialog.windowTitle(), translator.translate("CPatchpilot", "Orvanta client Patchpilot"));
    }
    QCoreApplication::removeTranslator(&translator);
}

} // namespace
