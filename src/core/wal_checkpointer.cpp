// WalCheckpointer: the log hook wakes a thread that checkpoints through its own connection.
#include "core/wal_checkpointer.h"

#include "core/logger.h"

#include <sqlite3.h>

#include <cstring>

namespace {

// The thread's connection waits this long for a lock it needs; a passive checkpoint takes none
// that a writer holds for long.
constexpr int kBusyTimeoutMs = 5000;

// Whether conn, reading the file, finds it in WAL mode.
bool inWalMode(sqlite3* conn) {
    sqlite3_stmt* st = nullptr;
    bool wal = false;
    if (sqlite3_prepare_v2(conn, "PRAGMA journal_mode;", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW) {
        const unsigned char* mode = sqlite3_column_text(st, 0);
        wal = mode != nullptr && std::strcmp(reinterpret_cast<const char*>(mode), "wal") == 0;
    }
    sqlite3_finalize(st);
    return wal;
}

} // namespace

WalCheckpointer::~WalCheckpointer() {
    stop();
}

int WalCheckpointer::attach(sqlite3* db, const std::string& path, const char* tag) {
    if (db == nullptr || m_db != nullptr || m_thread.joinable()) {
        return -1;
    }
    m_tag = tag;
    m_path = path;
    char* error = nullptr;
    if (sqlite3_exec(db, "PRAGMA wal_autocheckpoint = 0;", nullptr, nullptr, &error) != SQLITE_OK) {
        ORV_LOG(Logger::L_WARNING, m_tag,
                "[WARNING] checkpointer(%d): '%s' keeps checkpointing in its commits: %s\n",
                path.c_str(), error != nullptr ? error : "?");
        sqlite3_free(error);
        return -1;
    }
    m_db = db;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stop = false;
        m_due = false;
        m_failed = false;
    }
    m_thread = std::thread([this] { run(); });
    sqlite3_wal_hook(db, &WalCheckpointer::onCommit, this);
    return 0;
}

void WalCheckpointer::stop() {
    if (m_db == nullptr) {
        return;
    }
    // The automatic checkpoints come back before the thread goes: no commit is left without one.
    sqlite3_wal_autocheckpoint(m_db, m_background_frames);
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) {
        m_thread.join();
    }
    m_db = nullptr;
}

void WalCheckpointer::drain() {
    std::unique_lock<std::mutex> guard(m_lock);
    m_idle.wait(guard, [this] { return (!m_due && !m_running) || m_failed || m_stop; });
}

uint64_t WalCheckpointer::backgroundRuns() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_background_runs;
}

uint64_t WalCheckpointer::inlineRuns() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_inline_runs;
}

// Called by SQLite in the committing thread, after the commit, with the log's length in frames.
int WalCheckpointer::onCommit(void* self, sqlite3* db, const char* name, int frames) {
    auto* me = static_cast<WalCheckpointer*>(self);
    if (frames >= me->m_inline_frames) {
        {
            std::lock_guard<std::mutex> guard(me->m_lock);
            ++me->m_inline_runs;
        }
        // What SQLite's own hook does: a passive checkpoint by this connection (a failure only
        // leaves the log as long as it was; the commit stands).
        (void)sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        return SQLITE_OK;
    }
    if (frames >= me->m_background_frames) {
        {
            std::lock_guard<std::mutex> guard(me->m_lock);
            me->m_due = true;
        }
        me->m_wake.notify_one();
    }
    return SQLITE_OK;
}

void WalCheckpointer::run() {
    sqlite3* conn = nullptr;
    if (sqlite3_open_v2(m_path.c_str(), &conn, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        ORV_LOG(Logger::L_ERR, m_tag,
                "[ERROR] checkpointer(%d): cannot open '%s': %s; its commits checkpoint past %d "
                "frames\n",
                m_path.c_str(), conn != nullptr ? sqlite3_errmsg(conn) : "out of memory",
                m_inline_frames);
        sqlite3_close(conn);
        std::lock_guard<std::mutex> guard(m_lock);
        m_failed = true;
        m_idle.notify_all();
        return;
    }
    sqlite3_busy_timeout(conn, kBusyTimeoutMs);
    // A connection learns the file is in WAL mode when it first reads it; until then a
    // checkpoint does nothing and reports success.
    if (!inWalMode(conn)) {
        ORV_LOG(Logger::L_ERR, m_tag,
                "[ERROR] checkpointer(%d): '%s' is not in WAL mode here: %s; its commits "
                "checkpoint past %d frames\n",
                m_path.c_str(), sqlite3_errmsg(conn), m_inline_frames);
        sqlite3_close(conn);
        std::lock_guard<std::mutex> guard(m_lock);
        m_failed = true;
        m_idle.notify_all();
        return;
    }
    std::unique_lock<std::mutex> guard(m_lock);
    for (;;) {
        m_wake.wait(guard, [this] { return m_due || m_stop; });
        if (m_stop) {
            break;
        }
        m_due = false;
        m_running = true;
        guard.unlock();
        int log = 0;
        int copied = 0;
        const int rc =
            sqlite3_wal_checkpoint_v2(conn, nullptr, SQLITE_CHECKPOINT_PASSIVE, &log, &copied);
        if (rc != SQLITE_OK && rc != SQLITE_BUSY) {
            ORV_LOG(Logger::L_WARNING, m_tag,
                    "[WARNING] checkpointer(%d): checkpoint of '%s' failed: [%d] %s\n",
                    m_path.c_str(), rc, sqlite3_errmsg(conn));
        }
        guard.lock();
        ++m_background_runs;
        m_running = false;
        if (!m_due) {
            m_idle.notify_all();
        }
    }
    m_running = false;
    m_due = false;
    m_idle.notify_all();
    guard.unlock();
    // Closing the last connection would checkpoint and remove the log; the attached one is
    // still open, so this only lets go of the file.
    if (sqlite3_close(conn) != SQLITE_OK) {
        ORV_LOG(Logger::L_WARNING, m_tag, "[WARNING] checkpointer(%d): cannot close '%s': %s\n",
                m_path.c_str(), sqlite3_errmsg(conn));
    }
}
