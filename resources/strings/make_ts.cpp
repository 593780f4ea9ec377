// orvanta_make_ts: writes the English catalogue source of the string table.
//   orvanta_make_ts OUTPUT.ts
// One message per distinct English text in the context "global", untranslated: texts are passed
// to the table by id, so no source scanner can find them. Rows that share a text share a message,
// as the catalogue is looked up by text.
#include "desk/widgets/str_table.h"

#include <QSaveFile>
#include <QSet>
#include <QString>
#include <QXmlStreamWriter>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: orvanta_make_ts OUTPUT.ts\n");
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "orvanta_make_ts: cannot write %s: %s\n", argv[1],
                     qPrintable(file.errorString()));
        return 1;
    }
    QXmlStreamWriter xml(&file);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeDTD(QStringLiteral("<!DOCTYPE TS>"));
    xml.writeStartElement(QStringLiteral("TS"));
    xml.writeAttribute(QStringLiteral("version"), QStringLiteral("2.1"));
    xml.writeAttribute(QStringLiteral("language"), QStringLiteral("en_US"));
    xml.writeStartElement(QStringLiteral("context"));
    xml.writeTextElement(QStringLiteral("name"), QStringLiteral("global"));
    StrTable::InitStrTable();
    QSet<QString> written;
    for (const char* text : StrTable::stab) {
        const QString source = QString::fromUtf8(text);
        if (written.contains(source)) {
            continue;
        }
        written.insert(source);
        xml.writeStartElement(QStringLiteral("message"));
        xml.writeTextElement(QStringLiteral("source"), source);
        xml.writeStartElement(QStringLiteral("translation"));
        xml.writeAttribute(QStringLiteral("type"), QStringLiteral("unfinished"));
        xml.writeEndElement();
        xml.writeEndElement();
    }
    xml.writeEndElement(); // context
    xml.writeEndElement(); // TS
    xml.writeEndDocument();
    if (xml.hasError() || !file.commit()) {
        std::fprintf(stderr, "orvanta_make_ts: cannot write %s: %s\n", argv[1],
                     qPrintable(file.errorString()));
        return 1;
    }
    return 0;
}
