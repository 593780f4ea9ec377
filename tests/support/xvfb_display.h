// Xvfb: an X display of a server started for one test, on a number the server picks itself (so
// tests running side by side never share one); TrayHost: trayer on such a display, which owns
// its system-tray selection. Owned by the test; each stops its process on destruction.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>

// Empty display() when Xvfb is not installed or did not start.
class Xvfb {
public:
    Xvfb() {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()) {
            return;
        }
        m_process.start(QStringLiteral("Xvfb"),
                        {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                         QStringLiteral("0"), QStringLiteral("1024x768x24"),
                         QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        QByteArray number;
        for (int i = 0; i < 600 && !number.contains('\n'); ++i) {
            if (!m_process.waitForReadyRead(50)) {
                if (m_process.state() == QProcess::NotRunning) {
                    return;
                }
                continue;
            }
            number += m_process.readAllStandardOutput();
        }
        if (number.contains('\n')) {
            m_display = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
        }
    }
    ~Xvfb() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            m_process.waitForFinished(5000);
        }
    }
    const QString& display() const { return m_display; }

private:
    QProcess m_process;
    QString m_display;
};

// trayer on a display; started() is false when trayer is not installed or did not start.
class TrayHost {
public:
    explicit TrayHost(const QString& display) {
        if (QStandardPaths::findExecutable(QStringLiteral("trayer")).isEmpty()) {
            return;
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        m_process.setProcessEnvironment(env);
        m_process.start(QStringLiteral("trayer"), {});
        m_started = m_process.waitForStarted(10000);
    }
    ~TrayHost() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            m_process.waitForFinished(5000);
        }
    }
    bool started() const { return m_started; }

private:
    QProcess m_process;
    bool m_started = false;
};
