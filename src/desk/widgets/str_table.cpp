// The string table's look-ups. Translation goes through the application's translators on every
// call, so a catalogue installed after InitStrTable still takes effect.
#include "desk/widgets/str_table.h"

#include "core/logger.h"
#include "desk/widgets/str_table_rows.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QtGlobal>

namespace StrTable {

const char* stab[NUM_STRING_IDS] = {};
const char* ktab[NUM_STRING_IDS] = {};

namespace {

constexpr const char* kLogComponent = "ui_mgr_debug";
constexpr const char* kContext = "global";

bool isValidId(int id) {
    return id >= 0 && id < NUM_STRING_IDS;
}

// Before InitStrTable the arrays are empty: the constant row still gives the right text, and the
// caller's early use is logged so it can be found and fixed.
const char* englishText(int id) {
    if (stab[id] != nullptr) {
        return stab[id];
    }
    ORV_LOG(Logger::L_WARNING, kLogComponent,
            "[WARNING] str-table(%d): id %d read before InitStrTable\n", id);
    return kStrRows[id].text;
}

const char* keyText(int id) {
    return ktab[id] != nullptr ? ktab[id] : kStrRows[id].key;
}

} // namespace

void InitStrTable() {
    for (int id = 0; id < NUM_STRING_IDS; ++id) {
        stab[id] = kStrRows[id].text;
        ktab[id] = kStrRows[id].key;
    }
}

QString LoadStr(int id) {
    if (!isValidId(id)) {
        ORV_LOG(Logger::L_WARNING, kLogComponent,
                "[WARNING] str-table(%d): id %d is outside the string table (0 to %d)\n", id,
                NUM_STRING_IDS - 1);
        return QString();
    }
    const char* english = englishText(id);
    QString text = QCoreApplication::translate(kContext, english);
    if (text.isEmpty()) {
        // A catalogue entry marked done but left blank must not blank the window.
        text = QString::fromUtf8(english);
    }
    // Catalogues may carry these two escapes; the English texts hold no backslash.
    text.replace(QLatin1String("\\n"), QLatin1String("\n"));
    text.replace(QLatin1String("\\t"), QLatin1String("\t"));
    return text;
}

QString Labelled(int id, const QString& subject) {
    QString text = LoadStr(id);
    if (!text.isEmpty() && !text.back().isSpace()) {
        text += QLatin1Char(' ');
    }
    return text + subject;
}

int LookupStrID(const QString& key) {
    const QByteArray local = key.toLocal8Bit();
    for (int id = 0; id < NUM_STRING_IDS; ++id) {
        if (qstricmp(local.constData(), keyText(id)) == 0) {
            return id;
        }
    }
    return -1;
}

} // namespace StrTable
