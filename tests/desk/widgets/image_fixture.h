// Small image fixtures written as real PNG files, and the folders a DPIinfo reads and writes.
// Free functions and one folder set per test.
// Main thread only.
#pragma once

#include "support/temp_dir.h"

#include <QColor>
#include <QDir>
#include <QImage>
#include <QSet>
#include <QString>
#include <gtest/gtest.h>

// A one-colour PNG.
inline void writeSolidPng(const QString& path, int width, int height, const QColor& colour) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    ASSERT_TRUE(image.save(path, "PNG")) << path.toStdString();
}

// A PNG of squares of `cell` pixels in two colours: any blending shows as a third colour.
inline void writeCheckerPng(const QString& path, int width, int height, int cell, const QColor& a,
                            const QColor& b) {
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image.setPixelColor(x, y, (x / cell + y / cell) % 2 == 0 ? a : b);
        }
    }
    ASSERT_TRUE(image.save(path, "PNG")) << path.toStdString();
}

// The distinct colours of an image.
inline QSet<QRgb> coloursOf(const QImage& image) {
    QSet<QRgb> colours;
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        for (int x = 0; x < argb.width(); ++x) {
            colours.insert(argb.pixel(x, y));
        }
    }
    return colours;
}

// An images folder and a home folder with its data folder, below one temporary folder whose name
// holds blanks, parentheses (one unbalanced) and a pixel value, as a home folder may: a style
// sheet naming a file there must quote the path and must not scale it.
struct DeskFolders {
    DeskFolders() {
        const QString root = QString::fromStdString(dir.path()) + "/my home (1) 12px)";
        images = root + "/images/";
        home = root + "/home";
        scaled = home + "/.Orvanta/Orvanta-data/tmp_images/";
        EXPECT_TRUE(QDir().mkpath(images));
        EXPECT_TRUE(QDir().mkpath(home + "/.Orvanta/Orvanta-data"));
    }

    TempDir dir;
    QString images; // the installation's images folder
    QString home;
    QString scaled; // home's folder of scaled copies, not yet made
};
