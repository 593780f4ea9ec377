// The language code: read before SystemDB is opened, through a private read-only connection
// that never creates the file.
#include "desk/app/language_settings.h"

#include "clientdb/system_db.h"
#include "core/logger.h"

#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>

#include <sqlite3.h>

namespace {

constexpr const char* kTag = "ui_mgr_debug";
constexpr const char* kDefault = "def";

// A table without a language row also gives "def", as a missing file does; a row holding an empty
// text gives an empty code, not "def".
QString readStoredLanguage(const QString& db_path) {
    if (!QFileInfo::exists(db_path)) {
        return kDefault;
    }
    sqlite3* db = nullptr;
    const QByteArray path = db_path.toUtf8();
    if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] language-setting(%d): cannot open %s: %s\n",
                path.constData(), db ? sqlite3_errmsg(db) : "no memory");
        // SQLite may hand back a handle even when the open fails, and it must be closed; closing a
        // null one does nothing.
        sqlite3_close(db);
        return kDefault;
    }
    // Stays "def" unless a row is read: a failed prepare, a failed step and SQLITE_DONE (no such
    // row) all leave it alone.
    QString code = kDefault;
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, "SELECT value from system_table WHERE key = 'language';", -1,
                                &stmt, nullptr);
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW) {
            const unsigned char* text = sqlite3_column_text(stmt, 0);
            // The text belongs to the statement and ends with it, so it is copied into the QString
            // before the finalize below.
            code = text ? QString::fromUtf8(reinterpret_cast<const char*>(text)) : QString();
        } else if (rc != SQLITE_DONE) {
            ORV_LOG(Logger::L_ERR, kTag, "[ERROR] language-setting(%d): read failed: %s\n",
                    sqlite3_errmsg(db));
        }
    } else {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] language-setting(%d): read failed: %s\n",
                sqlite3_errmsg(db));
    }
    // The statement goes first: sqlite3_close refuses with SQLITE_BUSY while one is open. After a
    // failed prepare it is null, which finalize accepts.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return code;
}

} // namespace

QMutex CLanguageSettings::m_lock;
QString CLanguageSettings::m_language = kDefault;

void CLanguageSettings::initialize() {
    initialize(QDir::homePath() + "/.Orvanta/Orvanta-data/db/sys.sqlite");
}

void CLanguageSettings::initialize(const QString& db_path) {
    const QString code = readStoredLanguage(db_path);
    // Taken only after the file has been read, so getLanguage never waits for the disk.
    QMutexLocker guard(&m_lock);
    m_language = code;
}

QString CLanguageSettings::getLanguage() {
    QMutexLocker guard(&m_lock);
    return m_language;
}

void CLanguageSettings::setLanguage(const QString& code) {
    {
        // The inner block releases the lock before the database write, so readers see the new code
        // at once and do not wait for the write.
        QMutexLocker guard(&m_lock);
        m_language = code;
    }
    if (SystemDB::setLanguageOptions(ustring(code.toUtf8().constData())) != 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] language-setting(%d): language not stored\n");
    }
}
