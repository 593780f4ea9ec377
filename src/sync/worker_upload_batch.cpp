// Uploads committed in batches. A small file's upload is quick; what remains is the event
// database: its record in flight written before the send, then its row after the reply, two
// commits for every file. When several plain uploads of a session come one after another, each
// is parked once the server replied, and the rows of the batch are committed in one
// transaction:
//   1. every parked upload's row (which drops its record in flight) in one commit;
//   2. each finished as a single upload is after its commit: what changed during the send is
//      queued again, and the event is finished as the loop finishes any event.
// A parked event stays held (in a slot of its own) until it is finished, so no newer event of
// its path reads the row from before the upload meanwhile. Until the commit, the record in
// flight of each parked upload is what a kill leaves: the next pull takes the server's version
// of it as ours. A failed commit gives each event back to its queue, to be tried on its own.
#include "sync/worker.h"

#include "core/crash_point.h"
#include "core/error_codes.h"
#include "core/log_text.h"
#include "core/logger.h"
#include "detect/event_manager.h"
#include "detect/file_event_db.h"
#include "detect/filter_db.h"

namespace {

const char* const kTag = "worker_debug";

} // namespace

bool Worker::JoinsUploadBatch(const Event& ev) const {
    if (!m_services.batch_uploads || ev.isServerEvent() || ev.m_type == Event::EV_REMOVE ||
        ev.isExpand() || ev.isRescan() || ev.isSubDirRescan() || !m_parked.empty()) {
        return false;
    }
    if (!m_parked_uploads.empty() &&
        m_parked_uploads.front()->context.current_event.m_sess_id != ev.m_sess_id) {
        return false;
    }
    return m_on_its_own.count({ev.m_sess_id, ev.m_path.str()}) == 0;
}

void Worker::FinishParkedUploads() {
    // An event taken but not run yet (it could not join) waits with everything it has.
    HeldAside held = SetHeldAside();

    ORV_LOG(Logger::L_DEBUG, kTag,
            "[DEBUG] worker(%d): Worker (%d): committing %zu uploads together\n", GetId(),
            m_parked_uploads.size());
    // 1. Every row in one transaction.
    std::vector<DBFileInfo> rows;
    rows.reserve(m_parked_uploads.size());
    for (const auto& item : m_parked_uploads) {
        rows.push_back(item->record);
    }
    FileEventDB* db = m_parked_uploads.front()->context.root_entry.event_db.get();
    const bool committed = db != nullptr && db->setEventInfos(rows) == 0;
    if (!committed) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] worker(%d): Worker (%d): cannot commit the rows of %zu uploads; each "
                "is tried again on its own\n",
                GetId(), m_parked_uploads.size());
    }

    // 2. Each finished.
    bool gave_back = false;
    for (auto& item : m_parked_uploads) {
        context = item->context;
        m_slot = item->slot;
        const Registry::Entry& entry = context.root_entry;
        SetCurrentProcessEventInfo(entry.conn_id, entry.sess_id, context.current_event.m_path,
                                   W_TYPE_UPLOAD);
        pushes_after_done.clear();
        lasting_hint = LastingHint::kNone;
        notify_event_type = NOTIFY_NONE;
        int rc = ERR_SYS;
        if (!committed) {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] worker(%d): UploadLocal: Failed to update local event database.\n");
        } else {
            // The database took the signature file into its own folder.
            item->sign_file.convert_permanent();
            if (ForgetFilteredRows(item->record.path) == 0) {
                CrashPoint("upload-committed");
                AfterUploadCommitted(item->sent, item->written, item->row);
                rc = ERR_OK;
            }
        }
        item->sent = PObject();
        ClearCurrentProcessEventInfo();
        gave_back = FinishBatchItem(rc) || gave_back;
    }
    m_parked_uploads.clear();
    EndBatch(held, gave_back);
}

void Worker::DropParkedUploads() {
    if (m_parked_uploads.empty()) {
        return;
    }
    // The server took them: their rows are committed if they can be (the events then find
    // nothing to send); if not, their records in flight stay for the next pull.
    std::vector<DBFileInfo> rows;
    for (const auto& item : m_parked_uploads) {
        rows.push_back(item->record);
    }
    FileEventDB* db = m_parked_uploads.front()->context.root_entry.event_db.get();
    const bool committed = db != nullptr && db->setEventInfos(rows) == 0;
    for (auto& item : m_parked_uploads) {
        if (committed) {
            item->sign_file.convert_permanent();
        }
        item->sent = PObject();
        context = item->context;
        m_slot = item->slot;
        if (events().RedoEvent(this, context.current_event, m_slot) != 0) {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] worker(%d): Worker (%d): failed to hand back '%s'\n", GetId(),
                    EscapeForLog(context.current_event.m_path).c_str());
        }
    }
    m_parked_uploads.clear();
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_batch_job = Job();
    }
    context.clear();
    m_slot = 0;
}
