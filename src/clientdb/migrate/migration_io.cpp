// The real file and database operations of the migration. Copies are written as new private
// files and synced; replacement is rename() in the same folder followed by a sync of the folder,
// so a crash leaves either the old file or the new one, never a mix.
#include "clientdb/migrate/migration_io.h"

#include "core/atomic_write.h"
#include "core/data_folder.h"
#include "core/file_op.h"
#include "core/file_op_syscalls.h"
#include "core/filter_db_schema.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Gives the negative errno of the call that just failed, for example -2 for ENOENT on Linux, or
// the fallback when errno is 0. Call it directly after the failure, before another call can change
// errno.
int errnoOr(int fallback) {
    return errno != 0 ? -errno : fallback;
}

// Closes its descriptor when it leaves scope, which lets the functions below return early. A
// negative value means there is nothing to close.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

// Syncs a file or a folder by path. Read-only access is enough for fsync, and it is the only way
// to open a folder. With O_DIRECTORY in flags, anything but a folder is refused.
int syncPath(const std::string& path, int flags) {
    Fd f;
    f.fd = ::open(path.c_str(), flags | O_RDONLY | O_CLOEXEC);
    if (f.fd < 0) {
        return errnoOr(-EIO);
    }
    if (g_fileOpSyscalls.fsync(f.fd) != 0) {
        return errnoOr(-EIO);
    }
    return 0;
}

// Creates dst exclusively as an empty private file.
int createPrivate(const std::string& dst) {
    // O_EXCL makes an existing file or link an error instead of reusing it, and the mode limits
    // access to the owner from the first moment.
    const int fd = ::open(dst.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          S_IRUSR | S_IWUSR);
    if (fd < 0) {
        return errnoOr(-EIO);
    }
    ::close(fd);
    return 0;
}

} // namespace

// Reports success without syncing when the object is not durable, so callers need no separate
// path.
int SystemMigrationIo::sync(const std::string& path, int flags) const {
    return m_durable ? syncPath(path, flags) : 0;
}

// A missing path is a success with kind Missing; a negative result means the state could not be
// determined. lstat does not follow links, so a symbolic link is Other even when it points to a
// file.
int SystemMigrationIo::stat(const std::string& path, PathKind& kind, uint64_t& size) {
    kind = PathKind::Missing;
    size = 0;
    if (path.empty()) {
        return -EINVAL;
    }
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) {
            return 0;
        }
        return errnoOr(-EIO);
    }
    if (S_ISREG(st.st_mode)) {
        kind = PathKind::File;
        size = static_cast<uint64_t>(st.st_size);
    } else if (S_ISDIR(st.st_mode)) {
        kind = PathKind::Folder;
    } else {
        kind = PathKind::Other;
    }
    return 0;
}

// Appends the subfolders of dir to names, but only after the whole listing was read, so a failure
// leaves names as it was. Links to folders are not listed.
int SystemMigrationIo::listFolders(const std::string& dir, std::vector<std::string>& names) {
    if (dir.empty()) {
        return -EINVAL;
    }
    std::unique_ptr<DIR, int (*)(DIR*)> dp(::opendir(dir.c_str()), ::closedir);
    if (!dp) {
        return errnoOr(-EIO);
    }
    std::vector<std::string> found;
    for (;;) {
        // readdir returns null both at the end and on an error; only an errno cleared beforehand
        // tells the two apart.
        errno = 0;
        const struct dirent* ent = ::readdir(dp.get());
        if (ent == nullptr) {
            if (errno != 0) {
                return -errno;
            }
            break;
        }
        const std::string name = ent->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        bool is_dir = ent->d_type == DT_DIR;
        if (ent->d_type == DT_UNKNOWN) {
            // Some file systems give no type in the listing.
            struct stat st;
            if (::lstat((dir + "/" + name).c_str(), &st) != 0) {
                return errnoOr(-EIO);
            }
            is_dir = S_ISDIR(st.st_mode);
        }
        if (is_dir) {
            found.push_back(name);
        }
    }
    // This is text order, so "10" comes before "9", and names already in the caller's list are not
    // sorted again.
    std::sort(found.begin(), found.end());
    names.insert(names.end(), found.begin(), found.end());
    return 0;
}

int SystemMigrationIo::makeFolder(const std::string& path) {
    return ensurePrivateFolder(path) == 0 ? 0 : -EIO;
}

int SystemMigrationIo::remove(const std::string& path) {
    return FSRemove(path) == 0 ? 0 : -EIO;
}

// The main file goes last, so an interruption cannot leave a side file alone, where SQLite could
// take it for part of a later database of that name. Files that do not exist are skipped.
int SystemMigrationIo::removeDatabase(const std::string& path) {
    for (const char* suffix : {"-wal", "-shm", "-journal", ""}) {
        const std::string p = path + suffix;
        if (::unlink(p.c_str()) != 0 && errno != ENOENT) {
            return errnoOr(-EIO);
        }
    }
    return 0;
}

// Copies a regular file to a name that must not exist yet. O_NONBLOCK keeps the open from hanging
// on a named pipe, which the type check then rejects.
int SystemMigrationIo::copyFile(const std::string& src, const std::string& dst) {
    Fd in;
    in.fd = ::open(src.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (in.fd < 0) {
        return errnoOr(-EIO);
    }
    struct stat st;
    if (::fstat(in.fd, &st) != 0) {
        return errnoOr(-EIO);
    }
    if (!S_ISREG(st.st_mode)) {
        return -EINVAL;
    }
    Fd out;
    out.fd = ::open(dst.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    S_IRUSR | S_IWUSR);
    if (out.fd < 0) {
        return errnoOr(-EIO);
    }
    char buf[65536];
    int rc = 0;
    for (;;) {
        const ssize_t n = g_fileOpSyscalls.read(in.fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            rc = errnoOr(-EIO);
            break;
        }
        if (n == 0) {
            break;
        }
        if (!WriteAllFd(out.fd, buf, static_cast<size_t>(n))) {
            rc = errnoOr(-EIO);
            break;
        }
    }
    // Synced before success is reported; a copy that fails at any point after creation is deleted,
    // so no partial file remains.
    if (rc == 0 && m_durable && g_fileOpSyscalls.fsync(out.fd) != 0) {
        rc = errnoOr(-EIO);
    }
    if (rc != 0) {
        ::unlink(dst.c_str());
    }
    return rc;
}

// VACUUM INTO writes a consistent, compacted copy that includes content from the -wal file. It
// accepts an existing target only if that is empty, so the file is created first to give it
// private access rights.
int SystemMigrationIo::copyDatabase(const std::string& src, const std::string& dst) {
    sqlite3* db = nullptr;
    int rc = openDatabase(src, &db);
    if (rc != 0) {
        return rc;
    }
    rc = createPrivate(dst);
    if (rc == 0) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "VACUUM INTO ?1;", -1, &st, nullptr) != SQLITE_OK ||
            sqlite3_bind_text(st, 1, dst.c_str(), -1, SQLITE_TRANSIENT) != SQLITE_OK ||
            sqlite3_step(st) != SQLITE_DONE) {
            rc = -EIO;
        }
        sqlite3_finalize(st);
    }
    const int close_rc = closeDatabase(db);
    // Keeps the first error; a failed close counts only when the copy itself succeeded.
    if (rc == 0) {
        rc = close_rc;
    }
    if (rc != 0) {
        ::unlink(dst.c_str());
    }
    return rc;
}

// Syncs the new content before the rename, so the final name cannot point to unwritten data after
// a crash. It also serves for folders, as when session/1 is placed.
int SystemMigrationIo::replace(const std::string& from, const std::string& to) {
    int rc = sync(from, 0);
    if (rc != 0) {
        return rc;
    }
    // A -wal left beside the old file would be replayed onto the new one.
    struct stat st;
    // A -wal file with content may hold committed changes that the main file lacks, so the
    // replacement is refused rather than dropping them. An empty one is removed below.
    if (::lstat((to + "-wal").c_str(), &st) == 0 && st.st_size > 0) {
        return -EBUSY;
    }
    for (const char* suffix : {"-wal", "-shm"}) {
        if (g_fileOpSyscalls.unlink((to + suffix).c_str()) != 0 && errno != ENOENT) {
            return errnoOr(-EIO);
        }
    }
    if (g_fileOpSyscalls.rename(from.c_str(), to.c_str()) != 0) {
        return errnoOr(-EIO);
    }
    // The rename is an entry in the parent folder, so it survives a power loss only once that
    // folder is synced.
    return sync(ParentFolderOf(to), O_DIRECTORY);
}

// Opens an existing database for writing; without SQLITE_OPEN_CREATE a missing file is an error,
// not a new empty database. The negative cache size counts KiB, so -32768 is 32 MiB.
int SystemMigrationIo::openDatabase(const std::string& path, sqlite3** db) {
    *db = nullptr;
    if (path.empty()) {
        return -EINVAL;
    }
    sqlite3* h = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &h, SQLITE_OPEN_READWRITE, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails, and it must be closed; a
        // null handle is accepted.
        sqlite3_close(h);
        return -EIO;
    }
    // Steps rewrite whole tables; a larger page cache keeps their indexes from spilling. Both
    // settings only change speed, so a connection that refuses them is used as it is.
    (void)sqlite3_exec(h, "PRAGMA cache_size = -32768;", nullptr, nullptr, nullptr);
    if (!m_durable) {
        (void)sqlite3_exec(h, "PRAGMA synchronous = OFF;", nullptr, nullptr, nullptr);
    }
    *db = h;
    return 0;
}

// Creates the file itself to control its access rights. SQLite treats an empty file as an empty
// database, so openDatabase can then open it without a create flag.
int SystemMigrationIo::createDatabase(const std::string& path, sqlite3** db) {
    *db = nullptr;
    const int rc = createPrivate(path);
    if (rc != 0) {
        return rc;
    }
    if (openDatabase(path, db) != 0) {
        ::unlink(path.c_str());
        return -EIO;
    }
    return 0;
}

int SystemMigrationIo::exec(sqlite3* db, const std::string& sql, std::string& error) {
    char* msg = nullptr;
    const int rc = RunFilterDBScript(db, sql.c_str(), &msg);
    // error is filled on success too, so callers should go by the result, not by whether the text
    // is empty.
    error = msg != nullptr ? msg : sqlite3_errstr(rc);
    sqlite3_free(msg);
    return rc == SQLITE_OK ? 0 : -EIO;
}

// Folds the -wal content into the main file before closing, because callers go on to rename that
// file alone. -EBUSY means this may be incomplete. A null handle counts as closed.
int SystemMigrationIo::closeDatabase(sqlite3* db) {
    if (db == nullptr) {
        return 0;
    }
    int rc = 0;
    int log_frames = 0;
    int done_frames = 0;
    // Only a file in WAL mode has anything to fold back; elsewhere this is a no-op.
    if (sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, &log_frames,
                                  &done_frames) != SQLITE_OK) {
        rc = -EBUSY;
    }
    // sqlite3_close refuses while statements are still open. sqlite3_close_v2 then releases the
    // connection once the last of them is finalized, but the close is still reported as failed.
    if (sqlite3_close(db) != SQLITE_OK) {
        sqlite3_close_v2(db);
        rc = -EBUSY;
    }
    return rc;
}
