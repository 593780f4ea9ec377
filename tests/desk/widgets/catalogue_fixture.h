// InstalledCatalogue: one test catalogue compiled by the build, installed into the application
// for the life of the object.
// Owned by one test; destroy it before another test installs its own.
// Main thread only (the toolkit's translator list).
#pragma once

#include <QCoreApplication>
#include <QString>
#include <QTranslator>
#include <gtest/gtest.h>

class InstalledCatalogue {
public:
    // name: a fixture of tests/desk/widgets/fixtures without its ending ("marked").
    explicit InstalledCatalogue(const QString& name) {
        const QString path = QStringLiteral(ORVANTA_TEST_CATALOGUES "/") + name + ".qm";
        m_loaded = m_translator.load(path) && !m_translator.isEmpty();
        EXPECT_TRUE(m_loaded) << "cannot load " << path.toStdString();
        m_installed = m_loaded && QCoreApplication::installTranslator(&m_translator);
        EXPECT_TRUE(!m_loaded || m_installed) << "cannot install " << path.toStdString();
    }
    ~InstalledCatalogue() {
        if (m_installed) {
            QCoreApplication::removeTranslator(&m_translator);
        }
    }
    InstalledCatalogue(const InstalledCatalogue&) = delete;
    InstalledCatalogue& operator=(const InstalledCatalogue&) = delete;

    bool installed() const { return m_installed; }

private:
    QTranslator m_translator;
    bool m_loaded = false;
    bool m_installed = false;
};
