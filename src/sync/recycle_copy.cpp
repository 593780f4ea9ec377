#include "sync/recycle_copy.h"

#include "core/crash_point.h"
#include "core/file_op_syscalls.h"
#include "core/log_text.h"
#include "core/logger.h"
#include "core/rooted_copy.h"
#include "core/rooted_path.h"
#include "sync/item_stamp.h"
#include "sync/worker_files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace {

const char* const kTag = "worker_debug";

// The folder holding rel synced, so that a name made or removed in it lasts. 0 or -errno.
int syncFolderOf(const ustring& root, const std::string& rel) {
    ScopedFd dir(OpenFolderOf(root, rel));
    if (dir.get() < 0) {
        return dir.get();
    }
    return g_fileOpSyscalls.fsync(dir.get()) == 0 ? 0 : -errno;
}

// Whether root/rel is still the file whose status was `seen`, unwritten since.
bool unchanged(const ustring& root, const std::string& rel, const ItemStamp& seen) {
    struct stat now {};
    return RootedStat(root, ustring(rel), now) == 0 && ItemStamp::of(now) == seen;
}

} // namespace

int RecycleByCopy(const ustring& root, const std::string& from, const std::string& to,
                  CopyRecords* records) {
    ScopedFd source(RootedOpen(root, ustring(from), O_RDONLY | O_NONBLOCK));
    if (source.get() < 0) {
        return source.get() == -EISDIR ? -EXDEV : source.get();
    }
    struct stat st {};
    if (::fstat(source.get(), &st) != 0) {
        return -errno;
    }
    const ItemStamp seen = ItemStamp::of(st);
    int rc = RootedPlaceCopy(root, source.get(), ustring(to), false, records, [&]() {
        return unchanged(root, from, seen) ? 0 : -EAGAIN;
    });
    if (rc != 0) {
        return rc;
    }
    if (rc = syncFolderOf(root, to); rc != 0) {
        // The copy's name may not last a crash: the file stays where it is.
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] worker(%d): RecycleByCopy: cannot sync the folder of '%s': %s\n",
                EscapeForLog(to).c_str(), std::strerror(-rc));
        (void)RootedRemove(root, ustring(to)); // nothing of ours is lost either way
        return rc;
    }
    CrashPoint("recycle-copy-synced");
    if (!unchanged(root, from, seen)) {
        // Written after its copy was made: the person's newer bytes stay in place.
        if (const int gone = RootedRemove(root, ustring(to)); gone != 0) {
            ORV_LOG(Logger::L_WARNING, kTag,
                    "[WARNING] worker(%d): RecycleByCopy: cannot remove the outdated copy '%s': "
                    "%s\n",
                    EscapeForLog(to).c_str(), std::strerror(-gone));
        }
        return -EAGAIN;
    }
    if (rc = RootedRemove(root, ustring(from)); rc != 0) {
        (void)RootedRemove(root, ustring(to)); // the file stays: no second copy of it is kept
        return rc;
    }
    if (const int synced = syncFolderOf(root, from); synced != 0) {
        // Removed already; only a crash before the folder reaches the disk could bring it back.
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARNING] worker(%d): RecycleByCopy: '%s' removed, but its folder cannot be "
                "synced: %s\n",
                EscapeForLog(from).c_str(), std::strerror(-synced));
    }
    return 0;
}
