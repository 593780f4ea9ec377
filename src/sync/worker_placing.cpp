// Downloads being placed: every way a file is put in place for a server version (a whole or
// patched download, one of a batch, a copy from the session folder or the recycle folder)
// records what it places before the rename (FileEventDB::notePlacing), and the row written
// after it takes the record along. A kill between the two leaves a file without a row whose
// record says it is the server's: where an unrecorded file is judged (a server removal, the
// rescan), one that still holds the recorded content is taken for the server's version, and
// one that does not is the person's, whatever the record says. The folders a download makes are
// recorded before they are made the same way: a kill before any row leaves a folder the server's,
// recorded where it is met, never sent up as the person's new folder.
#include "sync/worker.h"

#include "core/error_codes.h"
#include "core/log_text.h"
#include "core/logger.h"
#include "core/rooted_path.h"
#include "core/temp_file.h"
#include "detect/file_event_db.h"
#include "sync/delta/file_reader.h"
#include "sync/worker_files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

const char* const kTag = "worker_debug";

// The row of an item a download placed (a file) or made (a folder) before a kill lost it, as the
// download would have written it: the version placed, at the time the disk shows now.
DBFileInfo placedRow(const ustring& rel, bool is_dir, uint32_t mtime,
                     const FileEventDB::Placing& placing) {
    DBFileInfo row;
    row.isExist = 1;
    row.path = rel;
    row.fileType = is_dir ? 1 : 0;
    row.syncID = placing.syncID;
    row.maxSyncID = placing.maxSyncID;
    row.fileModTime = mtime;
    return row;
}

} // namespace

int Worker::NotePlacing(uint64_t size, const ustring& checksum, uint64_t sync_id, uint64_t max_id) {
    FileEventDB::Placing placing;
    placing.path = context.current_event.m_path;
    placing.fileSize = size;
    placing.fileCheckSum = checksum;
    placing.syncID = sync_id;
    placing.maxSyncID = max_id;
    FileEventDB* db = GetEventDatabase();
    if (db == nullptr || db->notePlacing(placing) != 0) {
        // Placed without it, a kill before the row would leave the file looking like the
        // person's: it is not placed now, and the event is tried again.
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] worker(%d): '%s' is not placed: its placing cannot be recorded\n",
                EscapeForLog(placing.path).c_str());
        return ERR_SYS;
    }
    return ERR_OK;
}

FileEventDB::Placing Worker::PlacingFor(const PObject& response) const {
    const bool carried = response.hasMember("file") && !response["file"]["refer"].asBool();
    const DBFileInfo& basis = context.database_record;
    FileEventDB::Placing placing;
    placing.path = context.current_event.m_path;
    placing.fileSize = carried ? response["file"]["size"].asUInt64() : basis.fileSize;
    placing.fileCheckSum = carried ? response["file"]["hash"].asString() : basis.fileCheckSum;
    placing.syncID = response["sync_id"].asUInt64();
    placing.maxSyncID = response["max_id"].asUInt64();
    return placing;
}

std::vector<ustring> Worker::FoldersMissingAbove(const ustring& rel) {
    std::vector<ustring> missing;
    std::string p = rel.str();
    for (size_t slash = p.rfind('/'); slash != std::string::npos && slash > 0;
         slash = p.rfind('/')) {
        p.resize(slash);
        struct stat st {};
        if (RootedStat(context.root_entry.local_path, ustring(p), st) != -ENOENT) {
            break; // there (or not to be told: the making fails on its own)
        }
        missing.emplace_back(p);
    }
    std::reverse(missing.begin(), missing.end());
    return missing;
}

std::vector<FileEventDB::Placing> Worker::FolderPlacings(const std::vector<ustring>& folders,
                                                         const PObject& response) {
    std::vector<FileEventDB::Placing> out;
    for (const ustring& folder : folders) {
        FileEventDB::Placing placing;
        placing.path = folder;
        // At the version whose placing makes it: a server removal of it is judged by that.
        placing.syncID = response["sync_id"].asUInt64();
        placing.maxSyncID = response["max_id"].asUInt64();
        out.push_back(placing);
    }
    return out;
}

int Worker::RecordPlacedFolder(const ustring& rel, uint32_t mtime,
                               const FileEventDB::Placing& placing) {
    FileEventDB* db = GetEventDatabase();
    const DBFileInfo row = placedRow(rel, true, mtime, placing);
    if (db == nullptr || db->setEventInfo(row) != 0 || ForgetFilteredRows(rel) != 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] worker(%d): folder '%s' was made for the server before a kill; its row "
                "cannot be written\n",
                EscapeForLog(rel).c_str());
        return -1;
    }
    ORV_LOG(Logger::L_INFO, kTag,
            "[INFO] worker(%d): folder '%s' was made for the server's items before a kill lost "
            "its row; it is recorded, not sent\n",
            EscapeForLog(rel).c_str());
    return 1;
}

void Worker::NoteParkedPlacings() {
    if (m_parked.empty()) {
        return;
    }
    TakeUpParked(*m_parked.front());
    FileEventDB* db = GetEventDatabase();
    ClearCurrentProcessEventInfo();
    std::map<std::string, FileEventDB::Placing> earlier;
    if (db == nullptr || db->getPlacings(earlier) != 0) {
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARNING] worker(%d): the placings cannot be read; each file of the batch is "
                "recorded on its own\n");
        return;
    }
    std::vector<FileEventDB::Placing> placings;
    std::vector<ParkedDownload*> noted;
    std::set<std::string> folders; // each folder the batch makes, once
    std::set<std::string> parents; // each parent looked at once: a batch shares a few folders
    for (auto& item : m_parked) {
        const ustring& rel = item->context.current_event.m_path;
        if (item->own_result || !item->synced || earlier.count(rel.str()) != 0) {
            continue;
        }
        TakeUpParked(*item);
        placings.push_back(PlacingFor(item->reply));
        const size_t slash = rel.str().rfind('/');
        if (parents.insert(rel.str().substr(0, slash == std::string::npos ? 0 : slash)).second) {
            for (const FileEventDB::Placing& folder :
                 FolderPlacings(FoldersMissingAbove(rel), item->reply)) {
                if (earlier.count(folder.path.str()) == 0 &&
                    folders.insert(folder.path.str()).second) {
                    placings.push_back(folder);
                }
            }
        }
        ClearCurrentProcessEventInfo();
        noted.push_back(item.get());
    }
    if (db->notePlacings(placings) != 0) {
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARNING] worker(%d): the batch's placings cannot be recorded together; each "
                "file is recorded on its own\n");
        return;
    }
    for (ParkedDownload* item : noted) {
        item->placing_noted = true;
    }
}

void Worker::ForgetPlacing() {
    const ustring& path = context.current_event.m_path;
    FileEventDB* db = GetEventDatabase();
    if (db == nullptr || db->forgetPlacing(path) != 0) {
        // Harmless while it stays: it only speaks for a file that holds the server's content.
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARNING] worker(%d): the record of a placing of '%s' that did not happen "
                "stays\n",
                EscapeForLog(path).c_str());
    }
}

int Worker::PlacingAt(const ustring& rel, FileEventDB::Placing& placing) {
    FileEventDB* db = GetEventDatabase();
    std::map<std::string, FileEventDB::Placing> placings;
    if (db == nullptr || db->getPlacings(placings) != 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] worker(%d): the placings cannot be read\n");
        return -1;
    }
    const auto found = placings.find(rel.str());
    if (found == placings.end()) {
        return 0;
    }
    placing = found->second;
    return 1;
}

int Worker::PlacedVersionAt(const ustring& rel, uint64_t size, const FileEventDB::Placing& placing,
                            const ustring& signature, const ustring* known_md4) {
    if (size != placing.fileSize || placing.fileCheckSum.empty()) {
        return 0;
    }
    if (known_md4 != nullptr) {
        return *known_md4 == placing.fileCheckSum ? 1 : 0;
    }
    const ustring& root = context.root_entry.local_path;
    ScopedFd in(RootedOpen(root, rel, O_RDONLY));
    struct stat before {};
    if (in.get() < 0 || ::fstat(in.get(), &before) != 0 || !S_ISREG(before.st_mode)) {
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARNING] worker(%d): '%s' cannot be read to compare it with its placing\n",
                EscapeForLog(rel).c_str());
        return -1;
    }
    ustring hash;
    SimpleFileReader reader;
    reader.setAbortFlag(abortFlag().channelFlag());
    reader.setFile(root + rel);
    reader.setInput(in.get());
    reader.setHashString(hash);
    if (!signature.empty()) {
        reader.setSignature(signature, kSignatureBlockSize, kSignatureHashSize);
    }
    struct stat after {};
    if (reader.readFile() < 0 || ::fstat(in.get(), &after) != 0 || !SameFileState(before, after)) {
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARNING] worker(%d): '%s' could not be read whole to compare it with its "
                "placing\n",
                EscapeForLog(rel).c_str());
        return -1;
    }
    return hash == placing.fileCheckSum ? 1 : 0;
}

int Worker::RecordPlacedFile(const ustring& rel, const FileList::Attribute& attr,
                             const FileEventDB::Placing& placing) {
    const std::string shown = EscapeForLog(rel);
    FileEventDB* db = GetEventDatabase();
    TempFile signature(GetSignDirectory());
    if (db == nullptr || signature.create() != 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] worker(%d): '%s' was placed before a kill; it cannot be recorded now\n",
                shown.c_str());
        return -1;
    }
    const int held = PlacedVersionAt(rel, attr.size, placing, signature.getPath());
    if (held != 1) {
        if (held == 0) {
            ORV_LOG(Logger::L_INFO, kTag,
                    "[INFO] worker(%d): '%s' no longer holds what was placed there before a "
                    "kill; it is the person's\n",
                    shown.c_str());
        }
        return held;
    }
    // At the time the listing shows: the next comparison finds the file as recorded.
    DBFileInfo row = placedRow(rel, false, attr.mtime, placing);
    row.fileSize = placing.fileSize;
    row.fileCheckSum = placing.fileCheckSum;
    row.execBit = attr.exec_bit ? 1 : 0;
    row.aclHash = attr.acl_hash;
    row.signaturePath = signature.getPath();
    if (db->setEventInfo(row) != 0 || ForgetFilteredRows(rel) != 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] worker(%d): '%s' was placed before a kill; its row cannot be written\n",
                shown.c_str());
        return -1;
    }
    ORV_LOG(Logger::L_INFO, kTag,
            "[INFO] worker(%d): '%s' was placed for the server's version before a kill lost its "
            "row; it is recorded, not sent\n",
            shown.c_str());
    return 1;
}

int Worker::SettlePlacing(const ustring& rel) {
    FileEventDB::Placing placing;
    if (const int found = PlacingAt(rel, placing); found != 1) {
        return found;
    }
    FileEventDB* db = GetEventDatabase();
    struct stat st {};
    const bool folder = placing.isFolder();
    if (RootedStat(context.root_entry.local_path, rel, st) != 0 ||
        !(folder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode))) {
        return 0; // nothing placed stands there
    }
    const uint32_t mtime = GrainedTime(st.st_mtim.tv_sec, context.root_entry.isMSDOS);
    const FileList::Attribute attr{mtime, static_cast<uint64_t>(st.st_size), ustring(),
                                   (st.st_mode & 0111) != 0};
    const int recorded =
        folder ? RecordPlacedFolder(rel, mtime, placing) : RecordPlacedFile(rel, attr, placing);
    if (recorded == 1 && rel == context.current_event.m_path &&
        db->getEventInfo(rel, context.database_record) != 1) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] worker(%d): the row of '%s' cannot be read back\n",
                EscapeForLog(rel).c_str());
        return -1;
    }
    return recorded;
}
