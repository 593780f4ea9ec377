// The catalogues the programs ship: the English one, generated from the table and empty, and one
// per translated language, which the locale choice then picks for its desktops. Whether each is
// whole is held by catalogue_completeness_test.cpp.
#include "desk/widgets/marv_locale.h"
#include "desk/widgets/str_table.h"
#include "support/temp_dir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTranslator>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <gtest/gtest.h>

namespace {

TEST(ShippedCatalogues, EnglishCatalogueIsCompiledInAndLoadsEmpty) {
    ASSERT_TRUE(QFile::exists(":/enu.qm"));
    QTranslator translator;
    ASSERT_TRUE(translator.load(":/enu.qm"));
    // Empty: the start-up never installs it, and the English texts come from the table.
    EXPECT_TRUE(translator.isEmpty());
}

TEST(ShippedCatalogues, OnlyTheTwentyCodesAreShipped) {
    const QStringList codes = MarvLocale::getSupportedLanguages();
    for (const QString& file : QDir(":/").entryList({"*.qm"}, QDir::Files)) {
        EXPECT_TRUE(codes.contains(file.chopped(3))) << file.toStdString();
    }
}

TEST(ShippedCatalogues, EachDesktopLanguageChoosesItsCatalogue) {
    const struct {
        const char* locale;
        const char* code;
    } cases[] = {
        {"de_DE", "deu"}, {"fr_FR", "fra"}, {"ja_JP", "jpn"}, {"zh_CN", "chs"}, {"zh_TW", "cht"},
        {"ko_KR", "krn"}, {"it_IT", "ita"}, {"es_ES", "esn"}, {"pt_BR", "ptb"}, {"pt_PT", "ptg"},
        {"ru_RU", "rus"}, {"da_DK", "dan"}, {"nb_NO", "nor"}, {"sv_SE", "sve"}, {"nl_NL", "nld"},
        {"pl_PL", "plk"}, {"hu_HU", "hun"}, {"tr_TR", "trk"}, {"cs_CZ", "csy"},
        {"en_US", "enu"}, {"fi_FI", "enu"}, {"C", "enu"}, // no catalogue of their own
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MarvLocale::languageForLocaleName(c.locale).toStdString(), c.code) << c.locale;
    }
}

} // namespace

namespace {

// The sources of a catalogue source file, in order.
QStringList sourcesOf(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read " << path.toStdString();
        return {};
    }
    QStringList sources;
    QXmlStreamReader xml(&file);
    while (xml.readNextStartElement() || !xml.atEnd()) {
        if (xml.isStartElement() && xml.name() == QLatin1String("source")) {
            sources << xml.readElementText();
        }
        if (xml.hasError()) {
            ADD_FAILURE() << path.toStdString() << ": " << xml.errorString().toStdString();
            break;
        }
        xml.readNext();
    }
    return sources;
}

QString marked(const QString& english) {
    return "⟦" + english + "⟧";
}

// What a translator starts from reaches every row: the generated source holds each distinct
// English text once, blanks included, and a catalogue made from it by filling in translations
// and compiling it with lrelease answers for all 269 ids.
TEST(GeneratedCatalogueSource, EveryRowIsReachableThroughACompiledTranslation) {
    StrTable::InitStrTable();
    const QStringList sources = sourcesOf(ORVANTA_ENU_TS);
    QSet<QString> english;
    for (const char* text : StrTable::stab) {
        english.insert(QString::fromUtf8(text));
    }
    ASSERT_EQ(sources.size(), english.size()) << "each distinct text once";
    EXPECT_EQ(QSet<QString>(sources.begin(), sources.end()), english);

    TempDir dir;
    const QString ts = QString::fromStdString(dir.file("all.ts"));
    const QString qm = QString::fromStdString(dir.file("all.qm"));
    {
        QFile file(ts);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        QXmlStreamWriter xml(&file);
        xml.writeStartDocument();
        xml.writeDTD("<!DOCTYPE TS>");
        xml.writeStartElement("TS");
        xml.writeAttribute("version", "2.1");
        xml.writeAttribute("language", "de_DE");
        xml.writeStartElement("context");
        xml.writeTextElement("name", "global");
        for (const QString& source : sources) {
            xml.writeStartElement("message");
            xml.writeTextElement("source", source);
            xml.writeTextElement("translation", marked(source));
            xml.writeEndElement();
        }
        xml.writeEndDocument();
    }
    QProcess lrelease;
    lrelease.start(ORVANTA_LRELEASE, {"-silent", ts, "-qm", qm});
    ASSERT_TRUE(lrelease.waitForFinished(120000)) << lrelease.errorString().toStdString();
    ASSERT_EQ(lrelease.exitCode(), 0) << lrelease.readAllStandardError().toStdString();

    QTranslator translator;
    ASSERT_TRUE(translator.load(qm));
    ASSERT_TRUE(QCoreApplication::installTranslator(&translator));
    for (int id = 0; id < StrTable::NUM_STRING_IDS; ++id) {
        EXPECT_EQ(StrTable::LoadStr(id), marked(QString::fromUtf8(StrTable::stab[id]))) << id;
    }
    QCoreApplication::removeTranslator(&translator);
}

} // namespace
