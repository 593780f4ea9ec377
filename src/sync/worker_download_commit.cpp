// Download commit: the path's new synced state, built attribute by attribute from the reply;
// an attribute the reply leaves out or marks unchanged ("refer") keeps the basis value.
#include "sync/worker.h"

#include "core/log_text.h"
#include "core/logger.h"
#include "detect/file_event_db.h"
#include "detect/filter_db.h"

namespace {

const char* const kTag = "worker_debug";

// The reply carries a new value for this attribute.
bool carries(const PObject& response, const char* key) {
    // Membership is tested first, so an attribute the reply leaves out gives false without being
    // looked up.
    return response.hasMember(key) && !response[key]["refer"].asBool();
}

} // namespace

// Builds the whole row in memory, stores it, and only then drops the path's filter records. A
// return of -1 does not always mean that nothing was recorded: when ForgetFilteredRows fails, the
// new row has already been stored.
int Worker::CommitDatabaseDownload(const PObject& response, const DBFileInfo& dbinfo,
                                   const ustring& sign_file) {
    DBFileInfo row;
    // A rejected reply ends here, before either database is touched.
    if (BuildDownloadRow(response, dbinfo, sign_file, row) != 0) {
        return -1;
    }
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] worker(%d): commit upload response '%s'\n",
            response.toString().c_str());
    if (UpdateDatabaseInfo(row) != 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] worker(%d): CommitDatabase: Failed to update local event database. Error "
                "code = %d\n",
                -1);
        return -1;
    }
    return ForgetFilteredRows(row.path);
}

int Worker::ForgetFilteredRows(const ustring& path) {
    const uint64_t sess_id = context.root_entry.sess_id;
    // Only a negative result is a failure; zero passes as success.
    if (filterDb().rmLocalFilteredEventByPath(sess_id, path) < 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] worker(%d): CommitDatabase: Failed to remvoe filter db record for session "
                "'%llu', path '%s' .\n",
                static_cast<unsigned long long>(sess_id), EscapeForLog(path).c_str());
        return -1;
    }
    return 0;
}

// Fills row from the reply, with dbinfo as the basis. The path comes from the current event, not
// from dbinfo. On -1 the row is only partly filled and must not be stored.
int Worker::BuildDownloadRow(const PObject& response, const DBFileInfo& dbinfo,
                             const ustring& sign_file, DBFileInfo& row) {
    const ustring& path = context.current_event.m_path;
    const bool is_dir = response["is_dir"].asBool();

    row.isExist = 1;
    row.syncID = response["sync_id"].asUInt64();
    row.maxSyncID = response["max_id"].asUInt64();
    row.fileType = is_dir ? 1 : 0;
    row.path = path;

    // A folder takes no content from the basis: if a 500-byte file becomes a folder, size 0 and an
    // empty checksum are recorded, not the old file's values.
    if (is_dir) {
        row.fileSize = 0;
        row.fileCheckSum = ustring();
    } else if (carries(response, "file")) {
        row.fileSize = response["file"]["size"].asUInt64();
        row.fileCheckSum = response["file"]["hash"].asString();
    } else if (dbinfo.syncID == 0 || dbinfo.fileType != 0) {
        // "Unchanged" content with no recorded file to be unchanged from: recording it would
        // describe a file that does not exist.
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] worker(%d): CommitDatabase: the reply for '%s' refers to content that "
                "has no basis; malformed reply, nothing recorded\n",
                EscapeForLog(path).c_str());
        return -1;
    } else {
        // Reached only when the basis has a nonzero syncID and is a file, so size and checksum
        // describe the same recorded content.
        row.fileSize = dbinfo.fileSize;
        row.fileCheckSum = dbinfo.fileCheckSum;
    }

    // The time has three cases, so carries() does not fit: a referred time keeps the basis value,
    // a sent one is taken from the reply, and a missing one is read from the local item. The basis
    // value is the fallback when that read fails or the item is gone.
    if (response.hasMember("mtime")) {
        row.fileModTime = response["mtime"]["refer"].asBool()
                              ? dbinfo.fileModTime
                              : response["mtime"]["mtime"].asUInt32();
    } else {
        FILE_INFO local;
        if (GetFilesystemInfo(local) == 0 && local.isExist) {
            row.fileModTime = local.mtime; // already to the FAT grain where that applies
            ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] worker(%d): commit local modify time %u\n",
                    row.fileModTime);
        } else {
            ORV_LOG(Logger::L_WARNING, kTag,
                    "[WARNING] worker(%d): stat(%s) failure, missing modify time\n",
                    EscapeForLog(GetFullPath()).c_str());
            row.fileModTime = dbinfo.fileModTime;
        }
    }

    row.macHash = carries(response, "mac_attribute") ? response["mac_attribute"]["hash"].asString()
                                                     : dbinfo.macHash;
    row.execBit = carries(response, "exec_bit") ? response["exec_bit"]["exec_bit"].asUInt32()
                                                : dbinfo.execBit;
    // Owner, group, mode and hash switch together, so the stored hash is never paired with values
    // from another source. The ACL and share privilege blocks below follow the same rule.
    if (carries(response, "unix_perm")) {
        const PObject& perm = response["unix_perm"];
        row.unixUid = perm["uid"].asUInt32();
        row.unixGid = perm["gid"].asUInt32();
        row.unixMode = perm["mode"].asUInt32();
        row.unixHash = perm["local_hash"].asString();
    } else {
        row.unixUid = dbinfo.unixUid;
        row.unixGid = dbinfo.unixGid;
        row.unixMode = dbinfo.unixMode;
        row.unixHash = dbinfo.unixHash;
    }
    if (carries(response, "marvessa_acl")) {
        row.aclAttribute = response["marvessa_acl"]["acl"].asString();
        row.aclHash = response["marvessa_acl"]["local_hash"].asString();
    } else {
        row.aclAttribute = dbinfo.aclAttribute;
        row.aclHash = dbinfo.aclHash;
    }
    if (carries(response, "share_priv")) {
        const PObject& priv = response["share_priv"];
        // Stored as exactly 1 or 0.
        row.sharePrivDisabled = priv["disabled"].asBool() ? 1 : 0;
        row.sharePrivDenyList = priv["deny_list"].asString();
        row.sharePrivRoList = priv["ro_list"].asString();
        row.sharePrivRwList = priv["rw_list"].asString();
        row.sharePrivHash = priv["local_hash"].asString();
    } else {
        row.sharePrivDisabled = dbinfo.sharePrivDisabled;
        row.sharePrivDenyList = dbinfo.sharePrivDenyList;
        row.sharePrivRoList = dbinfo.sharePrivRoList;
        row.sharePrivRwList = dbinfo.sharePrivRwList;
        row.sharePrivHash = dbinfo.sharePrivHash;
    }
    // An empty sign_file means no new signature was made, as when the content is only referred to,
    // so the recorded signature path stays. For a folder the field is left as the caller passed
    // it.
    if (!is_dir) {
        row.signaturePath = sign_file.empty() ? dbinfo.signaturePath : sign_file;
    }
    return 0;
}
