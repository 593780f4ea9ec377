// SelectiveSyncReconciler: compares a session's selective-sync rules as its rule files now say
// them with the copy kept in the filter database, brings the copy up to date, and records each
// change that newly allows items as a resume condition (a database row plus a resume-cache
// entry, so the progress syncer asks the server for those items).
// Built by its caller for one reconciliation or kept by the daemon; the filter database and the
// resume sink it is given must outlive it. It keeps no state between calls.
// Thread-safe as far as its stores are: it holds no lock of its own and takes the filter
// database's and the resume cache's locks one at a time, never together.
#pragma once

#include "core/ustring.h"
#include "detect/filter_db.h"

#include <cstdint>
#include <functional>
#include <set>

struct Filter;
struct WhiteList;

class SelectiveSyncReconciler {
public:
    // Hands a recorded condition and its filter-database row id to the resume cache
    // (ProgressCache::addProgressEntry in the daemon).
    using ResumeSink = std::function<void(uint64_t row_id, const ResumeCondition& condition)>;

    SelectiveSyncReconciler(FilterDB& db, ResumeSink resume);

    // The rules of the exclusion-rule file / the white-list file into info, each value with
    // sync_id. 0.
    static int ConvertFilterFileToSelectiveSyncInfo(uint64_t sess_id, uint64_t sync_id,
                                                    const Filter& filter, SelectiveSyncInfo& info);
    static int ConvertWhiteFilterFileToSelectiveSyncInfo(uint64_t sess_id, uint64_t sync_id,
                                                         const WhiteList& list,
                                                         SelectiveSyncInfo& info);

    // Each returns 0, or -1 at the first failure, leaving the changes made so far (the next
    // reconciliation completes them).
    // One kind of exclusion rule (-13 path prefixes, -14 names, -12 extensions): removed rules
    // are resumed and deleted, added ones stored.
    [[nodiscard]] int CompareFilterList(uint64_t sess_id, int type,
                                        const std::set<FilterInfo>& old_set,
                                        const std::set<FilterInfo>& new_set,
                                        const ustring& sync_folder);
    // The allowed extensions: dropped ones deleted, added ones stored and resumed.
    [[nodiscard]] int CompareWhiteFilterList(uint64_t sess_id, int type,
                                             const std::set<FilterInfo>& old_set,
                                             const std::set<FilterInfo>& new_set);
    // Both extension lists together, with the "*" (every extension) rule.
    [[nodiscard]] int CompareExtensionFilterList(uint64_t sess_id, const SelectiveSyncInfo& old_info,
                                                 const SelectiveSyncInfo& new_info,
                                                 const ustring& sync_folder);
    // The maximum file size (decimal text; empty or "0": no limit).
    [[nodiscard]] int CompareSizeFilter(uint64_t sess_id, const FilterInfo& old_size,
                                        const FilterInfo& new_size);

    // "from=%llu,to=%llu" with the smaller value first. 0.
    static int EncodeResumeSizeFilterDesc(uint64_t a, uint64_t b, ustring& out);
    // 0 and both bounds, or -1 (outputs untouched) for a text of another form.
    static int DecodeResumeSizeFilterDesc(const ustring& desc, uint64_t& lower, uint64_t& upper);

    // The upper bound of the condition recorded when a size limit is removed: no upper bound.
    static constexpr uint64_t kNoSizeLimit = UINT64_MAX;

private:
    int recordResume(const ResumeCondition& cond);

    FilterDB& m_db;
    ResumeSink m_resume;
};
