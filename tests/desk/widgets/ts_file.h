// TsFile: the messages of one catalogue source (.ts), read with the toolkit's XML reader, and the
// marks of a text that a translation must carry over from its source (placeholders, blanks at
// either end, line breaks, HTML tags).
// A value; read once by the test that uses it.
#pragma once

#include <QFile>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>

struct TsMessage {
    QString context;
    QString source;
    QString translation;
    bool finished = true; // no type="unfinished", "vanished" or "obsolete"
};

struct TsFile {
    QList<TsMessage> messages;
    QString error; // empty when the file was read whole

    const TsMessage* find(const QString& context, const QString& source) const {
        for (const TsMessage& m : messages) {
            if (m.context == context && m.source == source) {
                return &m;
            }
        }
        return nullptr;
    }

    static TsFile read(const QString& path) {
        TsFile ts;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            ts.error = path + ": " + file.errorString();
            return ts;
        }
        QXmlStreamReader xml(&file);
        QString context;
        TsMessage message;
        bool inMessage = false;
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement()) {
                const auto name = xml.name();
                if (name == QLatin1String("name") && !inMessage) {
                    context = xml.readElementText();
                } else if (name == QLatin1String("message")) {
                    inMessage = true;
                    message = TsMessage{context, {}, {}, true};
                } else if (name == QLatin1String("source") && inMessage) {
                    message.source = xml.readElementText();
                } else if (name == QLatin1String("translation") && inMessage) {
                    const QString type = xml.attributes().value(QLatin1String("type")).toString();
                    message.finished = type.isEmpty();
                    // Plural forms come as numerusform children; the first stands for them all.
                    message.translation =
                        xml.readElementText(QXmlStreamReader::IncludeChildElements);
                }
            } else if (xml.isEndElement() && xml.name() == QLatin1String("message")) {
                inMessage = false;
                ts.messages << message;
            }
        }
        if (xml.hasError()) {
            ts.error = path + ": line " + QString::number(xml.lineNumber()) + ": " +
                       xml.errorString();
        }
        return ts;
    }
};

// What a translation must keep of its source. Two texts agree when all five are equal.
struct TextMarks {
    QStringList placeholders; // %1, %2, %s, %d ..., sorted: a translation may reorder them
    int leadingBlanks = 0;
    int trailingBlanks = 0;
    int lineBreaks = 0;       // real ones and "\n" escapes, which the string table turns into one
    QStringList tags;         // "b", "/b", "font" ..., sorted

    static TextMarks of(const QString& text) {
        static const QRegularExpression placeholder(
            QStringLiteral("%(?:L?[0-9]+|l{0,2}[diuxs]|[sdfgcn])"));
        static const QRegularExpression tag(QStringLiteral("<(/?[A-Za-z][A-Za-z0-9]*)[^<>]*>"));
        TextMarks marks;
        for (auto it = placeholder.globalMatch(text); it.hasNext();) {
            marks.placeholders << it.next().captured(0);
        }
        marks.placeholders.sort();
        while (marks.leadingBlanks < text.size() && text.at(marks.leadingBlanks) == u' ') {
            ++marks.leadingBlanks;
        }
        while (marks.trailingBlanks < text.size() - marks.leadingBlanks &&
               text.at(text.size() - 1 - marks.trailingBlanks) == u' ') {
            ++marks.trailingBlanks;
        }
        marks.lineBreaks = static_cast<int>(text.count(QLatin1Char('\n')) +
                                            text.count(QLatin1String("\\n")));
        for (auto it = tag.globalMatch(text); it.hasNext();) {
            marks.tags << it.next().captured(1).toLower();
        }
        marks.tags.sort();
        return marks;
    }

    // The first mark that differs, named for a person; empty when they agree.
    QString differenceFrom(const TextMarks& source) const {
        if (placeholders != source.placeholders) {
            return QStringLiteral("placeholders [%1], source has [%2]")
                .arg(placeholders.join(' '), source.placeholders.join(' '));
        }
        if (leadingBlanks != source.leadingBlanks) {
            return QStringLiteral("%1 leading blanks, source has %2")
                .arg(leadingBlanks)
                .arg(source.leadingBlanks);
        }
        if (trailingBlanks != source.trailingBlanks) {
            return QStringLiteral("%1 trailing blanks, source has %2")
                .arg(trailingBlanks)
                .arg(source.trailingBlanks);
        }
        if (lineBreaks != source.lineBreaks) {
            return QStringLiteral("%1 line breaks, source has %2")
                .arg(lineBreaks)
                .arg(source.lineBreaks);
        }
        if (tags != source.tags) {
            return QStringLiteral("tags [%1], source has [%2]")
                .arg(tags.join(' '), source.tags.join(' '));
        }
        return {};
    }
};
