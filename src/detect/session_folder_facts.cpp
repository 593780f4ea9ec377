/*
 * Pairs the medium recorded for a session folder with what the mount table shows now, and reduces
 * the verdict on that pair to the reason a folder was lost.
 */
#include "detect/session_folder_facts.h"

#include "core/logger.h"
#include "detect/file_event_db.h"
#include "detect/mount_table.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr const char* kTag = "detector_debug";

} // namespace

SessionFolderFacts ReadSessionFolderFacts(FileEventDB* db, const std::string& root) {
    SessionFolderFacts facts;
    // A null db short-circuits before the query; either way recorded is reset, whatever a failed
    // call left in it.
    if (db == nullptr || db->getFolderMedium(ustring(root), facts.recorded) != 0) {
        facts.recorded = FolderMedium::kUnknown;
    }
    const int fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARNING] session_folder_facts(%d): the mount table cannot be read: %s\n",
                std::strerror(errno));
        // The recorded medium is kept; only own_now stays at its default.
        return facts;
    }
    facts.own_now = OwnMedium(ReadMountTable(fd), root);
    ::close(fd);
    return facts;
}

FolderLoss LostSessionFolder(FileEventDB* db, const std::string& root) {
    return JudgeSessionFolder(ReadSessionFolderFacts(db, root)) ==
                   SessionFolderVerdict::kMediumMissing
               ? FolderLoss::kMediumMissing
               : FolderLoss::kGone;
}
