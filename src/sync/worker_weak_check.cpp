// The weak check: whether a file still holds the content its row records, judged by size, time
// and type where they can tell, and by the content where they cannot. Every place that trusts a
// row without reading the file asks here.
#include "sync/worker.h"

#include "core/file_op.h"
#include "core/log_text.h"
#include "core/logger.h"
#include "detect/file_event_db.h"
#include "sync/worker_files.h"

#include <sys/stat.h>

namespace {

const char* const kTag = "worker_debug";

} // namespace

// Size and time in whole seconds cannot show a rewrite made in the same second as the read the
// record stands for (same size, same second): such a record is judged by its content. The
// record's signature was written by that read, so its time bounds the read's: the row keeps it
// (recordedAt) since it was written; a row without it (an earlier release's) looks at the
// signature itself. Without either, only an empty file is judged by size and time.
bool RacyRecord(uint32_t mtime, uint64_t size, uint32_t recorded_at, bool msdos) {
    return size != 0 && mtime >= GrainedTime(recorded_at, msdos);
}

namespace {

bool racyRecord(const FILE_INFO& now, const DBFileInfo& row, bool msdos) {
    if (row.fileSize == 0) {
        return false;
    }
    if (row.recordedAt != 0) {
        return RacyRecord(now.mtime, row.fileSize, row.recordedAt, msdos);
    }
    struct stat sig {};
    if (row.signaturePath.empty() || ::stat(row.signaturePath.c_str(), &sig) != 0) {
        return true;
    }
    return now.mtime >= GrainedTime(sig.st_mtim.tv_sec, msdos);
}

// The file at rel of the session folder root as a listing showed it.
FILE_INFO listedFile(const ustring& root, const ustring& rel, uint32_t mtime, uint64_t size) {
    FILE_INFO now;
    now.path = ustring(TrimmedRoot(root)) + rel;
    now.type = FT_FILE;
    now.mtime = mtime;
    now.size = size;
    now.isExist = true;
    return now;
}

} // namespace

Worker::WeakCheck Worker::WeakCheckOf(const FILE_INFO& now, const DBFileInfo& row,
                                     const ustring& rel) {
    if (row.syncID == 0 || LocallyModified(now, row, ustring(), rel))
        return WeakCheck::kChanged;
    // Only a file has content that a same-second rewrite could change unseen.
    if (now.type != FT_FILE)
        return WeakCheck::kSame;
    return racyRecord(now, row, context.root_entry.isMSDOS) ? WeakCheck::kRacy : WeakCheck::kSame;
}

Worker::WeakCheck Worker::WeakCheckOfFile(const ustring& rel, uint32_t mtime, uint64_t size) {
    FileEventDB* db = GetEventDatabase();
    DBFileInfo row;
    if (db == nullptr || db->getEventInfo(rel, row) != 1)
        return WeakCheck::kChanged; // no row to trust: the upload finds out
    return WeakCheckOf(listedFile(context.root_entry.local_path, rel, mtime, size), row, rel);
}

bool Worker::HoldsRecordedContent(const ustring& rel, uint32_t mtime, uint64_t size,
                                  const DBFileInfo& row) {
    return HoldsRecordedContent(listedFile(context.root_entry.local_path, rel, mtime, size), row,
                                rel);
}

bool Worker::HoldsRecordedContent(const FILE_INFO& now, const DBFileInfo& row,
                                  const ustring& rel) {
    const WeakCheck weak = WeakCheckOf(now, row, rel);
    if (weak != WeakCheck::kRacy)
        return weak == WeakCheck::kSame;
    const ustring full = ustring(TrimmedRoot(context.root_entry.local_path)) + rel;
    ORV_LOG(Logger::L_INFO, kTag,
            "[INFO] worker(%d): '%s' was recorded in the second of its last change; its content "
            "decides\n",
            EscapeForLog(full).c_str());
    ustring hash;
    return CalculateMD4(full, hash) == 0 && hash == row.fileCheckSum;
}
