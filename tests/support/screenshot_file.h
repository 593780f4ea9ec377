// Pictures for scripts/screenshots: one image written to a folder, which must show more than one
// colour, and the languages the pictures in other languages are rendered in
// (ORVANTA_SCREENSHOT_LANGUAGES, codes separated by blanks or commas; German and Japanese when
// unset).
// GUI thread only.
#pragma once

#include <QDir>
#include <QImage>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

inline void savePicture(const QString& folder, const QImage& image, const QString& name) {
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + "/" + name;
    ASSERT_TRUE(image.save(path)) << path.toStdString();
    QSet<QRgb> colours;
    for (int y = 0; y < image.height() && colours.size() < 3; y += 2) {
        for (int x = 0; x < image.width(); x += 2) {
            colours.insert(image.pixel(x, y));
        }
    }
    EXPECT_GT(colours.size(), 1) << path.toStdString() << " shows nothing";
}

inline QStringList screenshotLanguages() {
    const QString chosen = qEnvironmentVariable("ORVANTA_SCREENSHOT_LANGUAGES");
    if (chosen.trimmed().isEmpty()) {
        return {QStringLiteral("deu"), QStringLiteral("jpn")};
    }
    return chosen.split(QRegularExpression(QStringLiteral("[\\s,]+")), Qt::SkipEmptyParts);
}
