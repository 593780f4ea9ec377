// The event-database check keeps apart "broken" (its content is lost already, the daemon builds
// a new one) from "cannot look now" (busy, locked, unreadable): removing the latter would throw
// away a sound sync state and force a full merge of the session.
#include "desk/app/session_env.h"

#include "clientdb/system_db.h"
#include "core/atomic_write.h"
#include "core/data_folder.h"
#include "core/file_op.h"
#include "core/filter_db_defaults.h"
#include "core/log_text.h"
#include "core/logger.h"
#include "core/unique_fd.h"
#include "core/working_folder.h"
#include "desk/app/client_conf.h"
#include "desk/app/daemon_payloads.h"
#include "desk/app/shell_api.h"

#include <sqlite3.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

namespace {

// Looks after a sync session's files on disk. PrepareSessionEnv checks the event database,
// examines the sync folder, and then creates the private folders, rule files and white-list row;
// RemoveSessionEnv takes the session's row and folder away again. DBIntegrityCheck sorts SQLite's
// answers into sound, broken and unexamined, and only broken leads to a removal. The two sync
// folder functions judge what stands at the folder's own name without following a link there.
// Nothing is kept between calls, and the database check has to run before the folders are created,
// because it may remove one of them.
constexpr const char* kTag = "daemon_mgr_debug";

// The result codes that say the file is not a sound database.
bool isBrokenCode(int code) {
    // Extended result codes keep the primary code in their low byte: SQLITE_CORRUPT_VTAB is 267,
    // and 267 & 0xff gives 11, which is SQLITE_CORRUPT. Without the mask such a code would match
    // neither constant.
    const int primary = code & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

// Shared by the open, prepare and step failures below. Every code that does not prove damage,
// SQLITE_BUSY for one, becomes kUnexamined, so PrepareSessionEnv keeps the database.
EventDbState stateOfFailure(int code) {
    return isBrokenCode(code) ? EventDbState::kBroken : EventDbState::kUnexamined;
}

} // namespace

EventDbState DBIntegrityCheck(const ustring& db_path, std::chrono::milliseconds busy_timeout) {
    FILE_INFO info;
    // A failed stat says nothing about the content, so a missing file counts as unexamined and not
    // as broken.
    if (FSStat(db_path, info) != 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] daemon_mgr(%d): Failed to FSStat [%s] \n",
                EscapeForLog(db_path).c_str());
        return EventDbState::kUnexamined;
    }
    // This has to be caught before SQLite sees the file: it accepts a zero-length file as a valid
    // empty database, and the integrity check would answer "ok".
    if (info.size == 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] daemon_mgr(%d): DB size = 0.\n");
        return EventDbState::kBroken;
    }
    sqlite3* db = nullptr;
    // Read-only and without the create flag, so a file that vanished since the stat makes the open
    // fail and is not replaced by a new empty one.
    int rc = sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open usually still hands out a handle, which carries the message and must be
        // closed. When there was no memory for one, db is null: the text then comes from the code
        // alone, and sqlite3_close does nothing on null.
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] daemon_mgr(%d): Failed to open system database : %s (%d)\n",
                db ? sqlite3_errmsg(db) : sqlite3_errstr(rc), rc);
        sqlite3_close(db);
        return stateOfFailure(rc);
    }
    // Set before the first statement, since preparing may already need to read the file and meet a
    // lock. The default of 5 seconds arrives here as 5000.
    sqlite3_busy_timeout(db, static_cast<int>(busy_timeout.count()));
    sqlite3_stmt* stmt = nullptr;
    EventDbState state = EventDbState::kUnexamined;
    rc = sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr);
    if (rc != SQLITE_OK) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] daemon_mgr(%d): Orvanta: sqlite3_prepare_v2: %s (%d)\n",
                sqlite3_errmsg(db), rc);
        state = stateOfFailure(rc);
    } else {
        // One step is enough: a sound database gives the single row "ok", while a damaged one
        // gives a description of a problem in its first row.
        rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW) {
            const unsigned char* text = sqlite3_column_text(stmt, 0);
            if (text == nullptr) {
                ORV_LOG(Logger::L_ERR, kTag, "[ERROR] daemon_mgr(%d): stmt get NULL ptr\n");
                state = EventDbState::kBroken;
            } else if (std::string(reinterpret_cast<const char*>(text)) != "ok") {
                ORV_LOG(Logger::L_ERR, kTag,
                        "[ERROR] daemon_mgr(%d): Found prombles on integrity_check in db [%s].\n",
                        EscapeForLog(db_path).c_str());
                state = EventDbState::kBroken;
            } else {
                state = EventDbState::kSound;
            }
        } else if (rc == SQLITE_DONE) {
            state = EventDbState::kBroken;
        } else {
            ORV_LOG(Logger::L_ERR, kTag, "[ERROR] daemon_mgr(%d): sqlite3_step: [%d] %s\n", rc,
                    sqlite3_errmsg(db));
            // A lock that outlasts the busy time-out ends here as SQLITE_BUSY and gives
            // kUnexamined; damage that stops the check itself gives kBroken.
            state = stateOfFailure(rc);
        }
    }
    // The statement goes first: sqlite3_close refuses to close a connection that still has
    // unfinalized statements. After a failed prepare stmt is null, which sqlite3_finalize accepts.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return state;
}

namespace {

// The largest rule template taken (the shipped ones are a few hundred bytes).
constexpr off_t kMaxRuleTemplateBytes = 1 << 20;

// Copies the installation's rule template from to the session's target as a private file
// (0600, whatever the umask), written beside it and renamed into place. 0 or -1 (logged).
int copyRuleTemplate(const ustring& from, const ustring& target) {
    // O_NONBLOCK keeps the open from hanging when a FIFO without a writer stands at the path; the
    // S_ISREG test then turns it away.
    UniqueFd in(::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st {};
    // The test looks at the open descriptor and not at the path, so the file examined is the one
    // read below. A size of exactly 1048576 bytes still passes.
    if (in.get() < 0 || ::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_size > kMaxRuleTemplateBytes) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] daemon_mgr(%d): the rule template '%s' is no regular file of at most "
                "%lld bytes\n",
                EscapeForLog(from).c_str(), static_cast<long long>(kMaxRuleTemplateBytes));
        return -1;
    }
    std::string text(static_cast<size_t>(st.st_size), '\0');
    size_t got = 0;
    // A read may deliver less than was asked for, so got moves on by what arrived; a call
    // interrupted by a signal is simply repeated.
    while (got < text.size()) {
        const ssize_t n = ::read(in.get(), text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    text.resize(got);
    return WriteFileAtomically(target, text, ustring(kTag)); // mkostemp: 0600
}

} // namespace

SyncFolderShape LookAtSyncFolder(const ustring& sync_folder) {
    // A name ending in '/' would make lstat follow a link standing at it.
    std::string name = sync_folder.str();
    // Stopping at one character keeps the root folder's name: "/a/b//" becomes "/a/b", while "/"
    // stays as it is.
    while (name.size() > 1 && name.back() == '/') {
        name.pop_back();
    }
    struct stat st {};
    if (name.empty() || ::lstat(name.c_str(), &st) != 0) {
        return SyncFolderShape::kMissing;
    }
    return S_ISDIR(st.st_mode) ? SyncFolderShape::kFolder : SyncFolderShape::kReplaced;
}

// The times and the listing are both taken through one descriptor, so they describe the same
// folder even if another is put at the name meanwhile.
std::optional<SyncFolderLook> LookIntoSyncFolder(const ustring& sync_folder) {
    std::string name = sync_folder.str();
    while (name.size() > 1 && name.back() == '/') {
        name.pop_back();
    }
    // O_DIRECTORY and O_NOFOLLOW make the open itself fail on a file or a link, which leaves no
    // gap between a check and the use. Trailing slashes had to go first, as they would make a link
    // be followed.
    const int fd = name.empty() ? -1
                                : ::open(name.c_str(),
                                         O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    DIR* dir = ::fdopendir(fd); // owns fd from here
    if (dir == nullptr) {
        ::close(fd);
        return std::nullopt;
    }
    SyncFolderLook look;
    look.device = st.st_dev;
    look.inode = st.st_ino;
    // The seconds are widened before multiplying, so the product is formed in 64 bits: 1700000000
    // s and 5 ns give 1700000000000000005.
    look.modified_ns = int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
    look.changed_ns = int64_t{st.st_ctim.tv_sec} * 1000000000 + st.st_ctim.tv_nsec;
    look.empty = true;
    // readdir returns null both at the end and on an error, and only errno tells them apart, so it
    // must be zero before the loop.
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view entry_name(entry->d_name);
        if (entry_name != "." && entry_name != ".." && entry_name != kWorkingFolderName) {
            look.empty = false;
            break;
        }
    }
    // Worked out before closedir, which may change errno. Once a foreign entry is found the folder
    // is known not to be empty; a listing that broke off without one proves nothing and gives no
    // look.
    const bool listed = errno == 0 || !look.empty;
    ::closedir(dir);
    return listed ? std::optional<SyncFolderLook>(look) : std::nullopt;
}

int PrepareSessionEnv(SessionInfo& info, const SessionEnvPlaces& places,
                      bool create_sync_folder) {
    const ustring session_root = orvantaDataFolderOf(places.home) + "/session";
    const ustring folder = sessionFolderPath(places.home, info.session_id);
    const ustring db_folder = folder + "/db";
    const ustring conf_folder = folder + "/conf";
    const ustring event_db = db_folder + "/event-db.sqlite";
    const ustring filter_db = orvantaDataFolderOf(places.home) + "/db/filter.sqlite";

    // Runs ahead of the folder loop below, which creates P/db again after a removal. Without the
    // folder there is nothing to examine.
    if (IsFileExist(db_folder)) {
        switch (DBIntegrityCheck(event_db)) {
        case EventDbState::kSound:
            break;
        case EventDbState::kBroken:
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] daemon_mgr(%d): prepareSessionEnv: DBIntegrityCheck found event-db "
                    "broken, remove event-db\n");
            if (FSRemove(db_folder) != 0) {
                ORV_LOG(Logger::L_ERR, kTag,
                        "[ERROR] daemon_mgr(%d): could not remove the broken event database "
                        "folder '%s'\n",
                        EscapeForLog(db_folder).c_str());
            }
            break;
        case EventDbState::kUnexamined:
            ORV_LOG(Logger::L_WARNING, kTag,
                    "[WARN] daemon_mgr(%d): the event database of session %llu could not be "
                    "examined; it is kept\n",
                    static_cast<unsigned long long>(info.session_id));
            break;
        }
    }

    // Only the state of the sync folder changes this result; the other failures are logged and the
    // preparation goes on.
    int result = 0;
    // A failure here does not decide the outcome: the look that follows does, by what really
    // stands at the name.
    if (create_sync_folder && FSMKDir(info.sync_folder, false) != 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] daemon_mgr(%d): cannot create the sync folder '%s'\n",
                EscapeForLog(info.sync_folder).c_str());
    }
    const SyncFolderShape shape = LookAtSyncFolder(info.sync_folder);
    if (shape != SyncFolderShape::kFolder) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] daemon_mgr(%d): the sync folder '%s' of session %llu is %s\n",
                EscapeForLog(info.sync_folder).c_str(),
                static_cast<unsigned long long>(info.session_id),
                shape == SyncFolderShape::kMissing ? "missing"
                                                   : "replaced by a link or a file; it is not followed");
        result = -1;
    } else {
        // A folder stands at the name: only links above it are resolved.
        (void)SHAPIGetRealPath(info.sync_folder);
    }

    // The filter database's folder too: its white-list row is written next.
    for (const ustring& path : {session_root, folder, conf_folder, db_folder,
                                orvantaDataFolderOf(places.home) + "/db"}) {
        // The list puts parents before their children: the session root, then P, then the folders
        // in P.
        if (ensurePrivateFolder(path) != 0) {
            ORV_LOG(Logger::L_ERR, kTag, "[ERROR] daemon_mgr(%d): cannot create the folder '%s'\n",
                    EscapeForLog(path).c_str());
        }
    }
    for (const char* name :
         {"/blacklist.filter", "/whitelist.filter", "/force-hash-check-list.filter"}) {
        const ustring target = conf_folder + name;
        if (IsFileExist(target)) {
            continue; // the user's or the wizard's own rules
        }
        // With an app_dir of "/opt/app/bin" the first template is
        // "/opt/app/bin/../conf/blacklist.filter".
        const ustring from = places.app_dir + "/../conf" + name;
        if (copyRuleTemplate(from, target) != 0) {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] daemon_mgr(%d): cannot copy the rule template '%s' to '%s'\n",
                    EscapeForLog(from).c_str(), EscapeForLog(target).c_str());
        }
    }
    if (InsertWhiteListDBDefaultValue(filter_db, info.session_id) != 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] daemon_mgr(%d): Failed to InsertWhiteListDBDefaultValue for session "
                "'%llu'\n",
                static_cast<unsigned long long>(info.session_id));
    }
    return result;
}

int RemoveSessionEnv(uint64_t session_id, const ustring& home) {
    // A row that cannot be deleted is logged, and the removal of the folder is still tried.
    if (SystemDB::deleteSession(session_id) != 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] daemon_mgr(%d): cannot delete the row of session %llu\n",
                static_cast<unsigned long long>(session_id));
    }
    const ustring folder = sessionFolderPath(home, session_id);
    ORV_LOG(Logger::L_INFO, kTag, "[INFO] daemon_mgr(%d): session path to remove:[%s]\n",
            EscapeForLog(folder).c_str());
    if (FSRemove(folder) != 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] daemon_mgr(%d): Failed to delete share repositry of session:[%llu]\n",
                static_cast<unsigned long long>(session_id));
        return -1;
    }
    return 0;
}
