// CLanguageSettings: the process-wide code of the user-interface language ("def": the system
// locale decides), read at start straight from the settings database file.
// Static members only; lives for the whole process.
// Thread-safe: m_lock guards the code (it is written at start and by the options page).
#pragma once

#include <QMutex>
#include <QString>

class CLanguageSettings {
public:
    // Reads the stored code from <home>/.Orvanta/Orvanta-data/db/sys.sqlite.
    static void initialize();
    // Reads it from the database file at db_path: "def" when the file is missing or cannot be
    // read, the row's value otherwise (SQL NULL gives an empty code).
    static void initialize(const QString& db_path);
    static QString getLanguage();
    // Caches the code and stores it (a failed write is logged; the cache keeps the code).
    static void setLanguage(const QString& code);

private:
    static QMutex m_lock;
    static QString m_language; // guarded by m_lock
};
