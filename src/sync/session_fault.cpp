// The look is made only after a failure, on the session folder: a write probe would itself need
// space and leave a trace, so the kernel's own answer to "may I write here" (which knows
// permissions, the immutable flag and read-only mounts) and the file system's free blocks are
// asked instead.
#include "sync/session_fault.h"

#include "core/error_codes.h"
#include "daemon/session_health.h"
#include "sync/lasting_failure.h"

#include <fcntl.h>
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
    return FolderTakesWrites(AT_FDCWD, root.c_str());
}

int SessionFolderFault(const ustring& root, int code, ustring& reason) {
    if (root.empty() || !folderFaultCode(code)) {
        return 0;
    }
    struct statvfs vfs {};
    if (code == ERR_LOCAL_DISKFULL ||
        (::statvfs(root.c_str(), &vfs) == 0 && vfs.f_blocks != 0 && vfs.f_bavail == 0)) {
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
