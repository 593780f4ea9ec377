/*
 * Turns a session's two rule files and its stored rules into two SelectiveSyncInfo values of the
 * same shape, then has a reconciler compare them one kind of rule at a time. Data flows from the
 * files through the rule records into one value, and from the filter database into the other. Both
 * must be complete before the first comparison, since each comparison takes its stored side and
 * its file side together. The steps run strictly in sequence, and a failed check ends the run with
 * -1.
 */
#include "syncd/app_session_filters.h"

#include "core/log_text.h"
#include "core/logger.h"
#include "core/rule_file.h"
#include "detect/extension_lists.h"
#include "detect/filter_db.h"
#include "detect/selective_sync_reconciler.h"
#include "sync/progress_cache.h"

namespace {

constexpr const char* kTag = "client_debug";

// The two rule records, initialised on construction and freed on every way out.
struct RuleFiles {
    Filter black{};
    WhiteList white{};
    bool black_ready = false;
    bool white_ready = false;
    RuleFiles() {
        // A constructor has no return value, so each result is kept in a flag. The caller checks
        // the flags before using the records, and the destructor destroys only what was set up.
        black_ready = filter_init(&black) == 0;
        white_ready = white_list_init(&white) == 0;
    }
    ~RuleFiles() {
        if (black_ready) {
            filter_destroy(&black);
        }
        if (white_ready) {
            white_list_destroy(&white);
        }
    }
    // A copy would carry the ready flags too, so both destructors would destroy the same records.
    RuleFiles(const RuleFiles&) = delete;
    RuleFiles& operator=(const RuleFiles&) = delete;
};

} // namespace

int ReconcileSessionFilters(uint64_t sess_id, uint64_t sync_id, const ustring& black_list_path,
                            const ustring& white_list_path, const ustring& local_path,
                            bool to_resume_cache) {
    RuleFiles files;
    // If only one record was set up, the destructor still frees that one on this return.
    if (!files.black_ready || !files.white_ready) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] app_session(%d): out of memory for rule records\n");
        return -1;
    }
    // Both files are read before any comparison: a record left unfilled by a failed read would
    // otherwise be compared as if it were the session's current rules.
    if (filter_read(&files.black, black_list_path.c_str()) != 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] app_session(%d): Failed to read black list filter [%s]\n",
                EscapeForLog(black_list_path).c_str());
        return -1;
    }
    if (white_list_read(&files.white, white_list_path.c_str()) != 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] app_session(%d): Failed to read white list filter [%s]\n",
                EscapeForLog(white_list_path).c_str());
        return -1;
    }
    SelectiveSyncInfo now;
    (void)SelectiveSyncReconciler::ConvertFilterFileToSelectiveSyncInfo(sess_id, sync_id,
                                                                        files.black, now);
    (void)SelectiveSyncReconciler::ConvertWhiteFilterFileToSelectiveSyncInfo(sess_id, sync_id,
                                                                             files.white, now);
    FilterDB& db = FilterDB::getInstance();
    SelectiveSyncInfo stored;
    if (db.ConvertFilterDBToSelectiveSyncInfo(sess_id, stored) != 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] app_session(%d): Failed to convert black list from filter DB.\n");
        return -1;
    }
    // Adds to the same value as the call above, so the extension comparison gets both sides whole.
    if (db.ConvertWhiteFilterDBToSelectiveSyncInfo(sess_id, stored) != 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] app_session(%d): Failed to convert white list from filter DB.\n");
        return -1;
    }
    // The flag is captured by value. When it is false the callback does nothing, and the
    // reconciler needs no knowledge of the choice.
    SelectiveSyncReconciler reconciler(
        db, [to_resume_cache](uint64_t row_id, const ResumeCondition& c) {
            if (to_resume_cache) {
                ProgressCache::getInstance().addProgressEntry(row_id, c);
            }
        });
    // The stored rules go first and the file's second, here and in the calls below; swapping them
    // would reverse what counts as added and removed.
    if (reconciler.CompareFilterList(sess_id, FILTER_PATH_PREFIX_SELECTIVE_SYNC,
                                     stored.black_prefix, now.black_prefix, local_path) != 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] app_session(%d): Failed to CompareFilterList for PATH_PREFIX.\n");
        return -1;
    }
    if (reconciler.CompareFilterList(sess_id, FILTER_NAME_SELECTIVE_SYNC, stored.black_name,
                                     now.black_name, local_path) != 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] app_session(%d): Failed to CompareFilterList for BLACK_NAME.\n");
        return -1;
    }
    if (reconciler.CompareExtensionFilterList(sess_id, stored, now, local_path) != 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] app_session(%d): Failed to CompareExtensionFilterList for "
                "FILTER_EXT_SELECTIVE_SYNC.\n");
        return -1;
    }
    // Runs last, so a failure here returns -1 with the prefix, name and extension comparisons
    // already done.
    if (reconciler.CompareSizeFilter(sess_id, stored.black_size, now.black_size) != 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] app_session(%d): Failed to CompareSizeFilter.\n");
        return -1;
    }
    return 0;
}
