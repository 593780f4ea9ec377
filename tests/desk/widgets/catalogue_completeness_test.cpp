// Every language keeps its catalogue whole: each of the 19 translated catalogues is compiled in
// and loads, and gives every English text of the string table and every text the windows
// translate themselves a translation that keeps the source's placeholders, blanks at either end,
// line breaks and HTML tags, and that is not the English text unchanged unless the short list
// below allows it. A failure lists the entries per language.
#include "desk/widgets/marv_locale.h"
#include "ts_file.h"

#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QTranslator>
#include <gtest/gtest.h>

#include <memory>

namespace {

// The texts that may stay English: names of the product, the server and its parts, and words
// every one of these languages writes as English does.
const QStringList kSameEverywhere = {
    QStringLiteral("Marvessa Orvanta"), QStringLiteral("Orvanta"), QStringLiteral("Kexhold"),
    QStringLiteral("OK"),               QStringLiteral("ID"),      QStringLiteral("SSL"),
};

// Words that are the same in some languages only, with those languages.
const QMap<QString, QStringList> kSameIn = {
    {QStringLiteral("Status"), {"deu", "nld", "dan", "nor", "sve", "ptb"}},
    {QStringLiteral("Version"), {"deu"}},
    {QStringLiteral("Name"), {"deu"}},
    {QStringLiteral("Information"), {"dan", "sve"}},
    {QStringLiteral("Pause"), {"dan", "nor"}},
    {QStringLiteral("Standby"), {"dan", "nor"}},
    {QStringLiteral("Port:"), {"deu", "dan", "nor", "sve", "plk", "csy"}},
};

bool mayStayEnglish(const QString& source, const QString& code) {
    static const QRegularExpression letter(QStringLiteral("[A-Za-z]{2}"));
    if (!source.contains(letter) || kSameEverywhere.contains(source)) {
        return true;
    }
    const auto it = kSameIn.find(source);
    return it != kSameIn.end() && it->contains(code);
}

QStringList translatedCodes() {
    QStringList codes = MarvLocale::getSupportedLanguages();
    codes.removeAll(MarvLocale::getStrLanguageFallSafe());
    return codes;
}

QString catalogueSource(const QString& code) {
    return QStringLiteral(ORVANTA_TRANSLATIONS_DIR "/") + code + QStringLiteral(".ts");
}

// Every text a catalogue must answer: the table's (context "global") and the windows' own.
const QList<TsMessage>& sources() {
    static const QList<TsMessage> all = [] {
        QList<TsMessage> list;
        for (const char* path : {ORVANTA_ENU_TS, ORVANTA_WINDOWS_TS}) {
            const TsFile ts = TsFile::read(QString::fromUtf8(path));
            EXPECT_TRUE(ts.error.isEmpty()) << ts.error.toStdString();
            EXPECT_FALSE(ts.messages.isEmpty()) << path;
            list << ts.messages;
        }
        return list;
    }();
    return all;
}

std::string entry(const TsMessage& m, const QString& note = {}) {
    QString line = QStringLiteral("  [") + m.context + QStringLiteral("] \"") + m.source +
                   QStringLiteral("\"");
    if (!note.isEmpty()) {
        line += QStringLiteral(": ") + note;
    }
    return line.toStdString() + "\n";
}

TEST(CatalogueSources, ListTheTableAndTheWindowsOwnTexts) {
    // The windows' list comes from the sources themselves: a tr() added to a window reaches it.
    bool trayNone = false;
    bool infoTitle = false;
    int global = 0;
    for (const TsMessage& m : sources()) {
        trayNone |= m.context == "SysTray" && m.source == "(none)";
        infoTitle |= m.context == "CInfoDialog" && m.source == "Information";
        global += m.context == "global" ? 1 : 0;
    }
    EXPECT_TRUE(trayNone);
    EXPECT_TRUE(infoTitle);
    EXPECT_GT(global, 200);
}

TEST(CatalogueMarks, ATranslationMustKeepWhatItsSourceCarries) {
    const struct {
        const char* source;
        const char* translation;
        bool agree;
    } cases[] = {
        {"Sharing %1", "%1 wird freigegeben", true},
        {"Copy %1 to %2", "%2: %1 kopieren", true}, // reordered
        {"Sharing %1", "Freigabe", false},          // placeholder lost
        {"Sharing %1", "Freigabe %2", false},       // wrong placeholder
        {"%s of %d", "%d von %s", true},
        {"%s of %d", "%s von", false},
        {"File added: ", "Datei hinzugef\xC3\xBCgt: ", true},
        {"File added: ", "Datei hinzugef\xC3\xBCgt:", false}, // trailing blank lost
        {"File deleted:", "Datei gel\xC3\xB6scht: ", false}, // trailing blank added
        {" Status", "Status", false},                         // leading blank lost
        {"Line one\nline two", "Zeile eins\\nZeile zwei", true}, // escape for a real break
        {"Line one\nline two", "Zeile eins Zeile zwei", false},
        {"<b>Bold</b> text", "<b>Fett</b>er Text", true},
        {"<b>Bold</b> text", "Fetter Text", false},
        {"<font size = 4 >Big</font>", "<FONT size=4>Gro\xC3\x9F</FONT>", true},
        {"100% done", "100 % fertig", true}, // a lone percent sign is no placeholder
    };
    for (const auto& c : cases) {
        const QString source = QString::fromUtf8(c.source);
        const QString translation = QString::fromUtf8(c.translation);
        const QString difference =
            TextMarks::of(translation).differenceFrom(TextMarks::of(source));
        EXPECT_EQ(difference.isEmpty(), c.agree)
            << c.source << " -> " << c.translation << ": " << difference.toStdString();
    }
}

TEST(CatalogueMarks, OnlyNamesAndSharedWordsMayStayEnglish) {
    EXPECT_TRUE(mayStayEnglish("OK", "jpn"));
    EXPECT_TRUE(mayStayEnglish("Marvessa Orvanta", "rus"));
    EXPECT_TRUE(mayStayEnglish("%1", "chs"));
    EXPECT_TRUE(mayStayEnglish("Status", "deu"));
    EXPECT_FALSE(mayStayEnglish("Status", "jpn"));
    EXPECT_FALSE(mayStayEnglish("Cancel", "deu"));
}

// One catalogue of the resources and its source, for the checks below.
struct Catalogue {
    QString code;
    std::unique_ptr<QTranslator> compiled; // null when :/<code>.qm does not load
    TsFile source;
};

const QList<std::shared_ptr<Catalogue>>& catalogues() {
    static const QList<std::shared_ptr<Catalogue>> all = [] {
        QList<std::shared_ptr<Catalogue>> list;
        for (const QString& code : translatedCodes()) {
            auto c = std::make_shared<Catalogue>();
            c->code = code;
            auto translator = std::make_unique<QTranslator>();
            if (translator->load(QStringLiteral(":/") + code + QStringLiteral(".qm")) &&
                !translator->isEmpty()) {
                c->compiled = std::move(translator);
            }
            c->source = TsFile::read(catalogueSource(code));
            list << c;
        }
        return list;
    }();
    return all;
}

TEST(ShippedCatalogues, EveryLanguageIsCompiledInAndLoads) {
    std::string missing;
    for (const auto& c : catalogues()) {
        if (!QFile::exists(QStringLiteral(":/") + c->code + QStringLiteral(".qm"))) {
            missing += "  " + c->code.toStdString() + ": no :/" + c->code.toStdString() + ".qm\n";
        } else if (c->compiled == nullptr) {
            missing += "  " + c->code.toStdString() + ": :/" + c->code.toStdString() +
                       ".qm does not load or is empty\n";
        }
        if (!c->source.error.isEmpty()) {
            missing += "  " + c->code.toStdString() + ": " + c->source.error.toStdString() + "\n";
        }
    }
    EXPECT_TRUE(missing.empty()) << "catalogues that do not load:\n" << missing;
}

TEST(ShippedCatalogues, EveryTextHasATranslationInEveryLanguage) {
    for (const auto& c : catalogues()) {
        std::string missing;
        int count = 0;
        for (const TsMessage& s : sources()) {
            const TsMessage* t = c->source.find(s.context, s.source);
            QString why;
            if (t == nullptr) {
                why = QStringLiteral("no message");
            } else if (t->translation.trimmed().isEmpty()) {
                why = QStringLiteral("empty translation");
            } else if (!t->finished) {
                why = QStringLiteral("marked unfinished");
            } else if (c->compiled != nullptr &&
                       c->compiled->translate(s.context.toUtf8().constData(),
                                              s.source.toUtf8().constData())
                           .isEmpty()) {
                why = QStringLiteral("not in the compiled catalogue");
            }
            if (!why.isEmpty()) {
                missing += entry(s, why);
                ++count;
            }
        }
        EXPECT_EQ(count, 0) << c->code.toStdString() << ": " << count
                            << " texts without a translation:\n"
                            << missing;
    }
}

TEST(ShippedCatalogues, TranslationsKeepPlaceholdersBlanksBreaksAndTags) {
    for (const auto& c : catalogues()) {
        std::string wrong;
        for (const TsMessage& s : sources()) {
            const TsMessage* t = c->source.find(s.context, s.source);
            if (t == nullptr || t->translation.isEmpty()) {
                continue; // reported as missing
            }
            const QString difference =
                TextMarks::of(t->translation).differenceFrom(TextMarks::of(s.source));
            if (!difference.isEmpty()) {
                wrong += entry(s, "\"" + t->translation + "\": " + difference);
            }
        }
        EXPECT_TRUE(wrong.empty()) << c->code.toStdString() << ":\n" << wrong;
    }
}

TEST(ShippedCatalogues, NoTranslationIsTheEnglishTextUnlessAllowed) {
    for (const auto& c : catalogues()) {
        std::string same;
        for (const TsMessage& s : sources()) {
            const TsMessage* t = c->source.find(s.context, s.source);
            if (t != nullptr && t->translation == s.source && !mayStayEnglish(s.source, c->code)) {
                same += entry(s);
            }
        }
        EXPECT_TRUE(same.empty()) << c->code.toStdString() << ": left in English:\n" << same;
    }
}

} // namespace
