// MigrationIo: every file and database operation by which the start-up migration changes the disk.
// Owned by the caller, who keeps it alive for the whole migration; tests wrap it to fail or stop.
// Called from the one thread that runs the migration; it holds no shared state and takes no lock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct sqlite3;

enum class PathKind { Missing, File, Folder, Other };

// Every operation returns 0 on success or a negative errno value (or -1) on failure; none logs:
// the step that calls it knows what the path means and says so.
class MigrationIo {
public:
    virtual ~MigrationIo() = default;

    // What path is, without following a final symbolic link; size of a regular file.
    virtual int stat(const std::string& path, PathKind& kind, uint64_t& size) = 0;
    // The names of the sub-folders of dir ("." and ".." left out), in ascending byte order. An
    // entry whose type the listing does not give is examined with lstat.
    virtual int listFolders(const std::string& dir, std::vector<std::string>& names) = 0;
    // Creates the folder and its missing parents, private (0700); an existing folder is success.
    virtual int makeFolder(const std::string& path) = 0;
    // Removes a file, a link or a whole folder tree; a missing path is success.
    virtual int remove(const std::string& path) = 0;
    // Removes a database file with its -wal, -shm and -journal files; missing ones are success.
    virtual int removeDatabase(const std::string& path) = 0;
    // Copies the bytes of a regular file into dst, which must not exist, as a private (0600) file
    // that is synced before this returns.
    virtual int copyFile(const std::string& src, const std::string& dst) = 0;
    // Writes a consistent copy of the database at src (what its -wal holds included: the source
    // is opened through SQLite, never read as bytes) to dst, which must not exist, as a private
    // file. Not synced: a copy reaches its place only through replace(), which syncs it. The
    // source is opened without being created.
    virtual int copyDatabase(const std::string& src, const std::string& dst) = 0;
    // Puts from in the place of to (same folder): syncs from, refuses when to's -wal still
    // holds data, removes to's stale -wal and -shm, renames, then syncs the folder.
    virtual int replace(const std::string& from, const std::string& to) = 0;
    // Opens an existing database read-write; a missing file is an error, never created.
    virtual int openDatabase(const std::string& path, sqlite3** db) = 0;
    // Creates a new private (0600) database file at path, which must not exist, and opens it.
    virtual int createDatabase(const std::string& path, sqlite3** db) = 0;
    // Runs a script; when it fails inside a transaction the transaction is rolled back.
    // error receives SQLite's message.
    virtual int exec(sqlite3* db, const std::string& sql, std::string& error) = 0;
    // Folds a -wal back into the file and closes the connection (which is gone either way).
    virtual int closeDatabase(sqlite3* db) = 0;
};

// The real operations. Their read, fsync, unlink and rename calls go through core's system-call
// table (core/file_op_syscalls.h), so a test can watch the order of syncs and renames.
class SystemMigrationIo : public MigrationIo {
public:
    // durable false skips every fsync and opens databases with synchronous OFF: only for tests
    // that stop the process (whose writes the page cache keeps), never for a real migration.
    explicit SystemMigrationIo(bool durable = true) : m_durable(durable) {}

    int stat(const std::string& path, PathKind& kind, uint64_t& size) override;
    int listFolders(const std::string& dir, std::vector<std::string>& names) override;
    int makeFolder(const std::string& path) override;
    int remove(const std::string& path) override;
    int removeDatabase(const std::string& path) override;
    int copyFile(const std::string& src, const std::string& dst) override;
    int copyDatabase(const std::string& src, const std::string& dst) override;
    int replace(const std::string& from, const std::string& to) override;
    int openDatabase(const std::string& path, sqlite3** db) override;
    int createDatabase(const std::string& path, sqlite3** db) override;
    int exec(sqlite3* db, const std::string& sql, std::string& error) override;
    int closeDatabase(sqlite3* db) override;

private:
    int sync(const std::string& path, int flags) const;
    bool m_durable;
};
