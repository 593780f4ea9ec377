// The look is made only after a failure, on the session folder: a write probe would itself need
// space and leave a trace, so the kernel's own answer to "may I write here" (which knows
// permissions, the immutable flag and read-only mounts) and the file system's free blocks are
// asked instead.
#include "sync/session_fault.h"

#include "core/error_codes.h"
#include "core/rooted_path.h"
#include "core/unique_fd.h"
#include "daemon/session_health.h"
#include "sync/lasting_failure.h"

#include <fcntl.h>
#include <cerrno>
#include <sys/statvfs.h>

namespace {

bool folderFaultCode(int code) {
    switch (code) {
    case ERR_SYS:
    case ERR_LOCKED_FILE:
    case ERR_LOCAL_DISKFULL:
        return true;
    default:
        return false;
    }
}

} // namespace

bool SessionFolderWritable(const ustring& root) {
    // A folder in place of the session's is not the session's: it is never judged writable.
    // Any other failed look is judged as FolderTakesWrites judges one (a missing folder is the
    // root check's to report).
    const UniqueFd dir(RootedOpenRoot(root, O_PATH));
    if (dir.get() < 0) {
        return dir.get() != -ESTALE && dir.get() != -EACCES && dir.get() != -EPERM;
    }
    return FolderTakesWrites(dir.get(), ".");
}

int SessionFolderFault(const ustring& root, int code, ustring& reason) {
    if (root.empty() || !folderFaultCode(code)) {
        return 0;
    }
    if (code == ERR_LOCAL_DISKFULL) {
        reason = ustring(kLastingDiskFull);
        return ERR_LOCAL_DISKFULL;
    }
    const UniqueFd dir(RootedOpenRoot(root, O_PATH));
    if (dir.get() < 0) {
        return 0; // a session folder missing or replaced is the root check's to report
    }
    struct statvfs vfs {};
    if (::fstatvfs(dir.get(), &vfs) == 0 && vfs.f_blocks != 0 && vfs.f_bavail == 0) {
        reason = ustring(kLastingDiskFull);
        return ERR_LOCAL_DISKFULL;
    }
    if (!SessionFolderWritable(root)) {
        reason = ustring(kFolderNotWritable);
        return ERR_PERMISS_READ_ONLY;
    }
    return 0;
}

bool SessionHeldForPulls(uint64_t sess_id) {
    bool due = false;
    const int code = SessionHealth::getInstance().HoldOf(sess_id, due);
    return code == ERR_PERMISS_READ_ONLY || (code != 0 && !due);
}
