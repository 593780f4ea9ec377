// How a rule change is reconciled.
//
// The filter database holds the rules the daemon last took over. Each kind is compared as two
// sorted sets walked side by side:
//   exclusions (prefix, name, extension): removed -> resume condition, then delete the row;
//                                         added   -> store the row
//   allowed extensions:                   dropped -> delete the row;
//                                         added   -> store the row, then resume condition
//   size limit: looser (or removed) -> resume condition for the sizes now allowed; stricter ->
//   only the stored limit changes.
// A condition is recorded before the rule that caused it is deleted, so a failure in between
// records it again next time rather than never.
//
// Lock order: the filter database and the resume cache are called one at a time.
#include "detect/selective_sync_reconciler.h"

#include "core/log_text.h"
#include "core/logger.h"
#include "core/rule_file.h"
#include "detect/extension_lists.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace {

constexpr const char* kTag = "filter_utils_debug";

// The log formats use %llu, which needs exactly unsigned long long, while uint64_t may be unsigned
// long on 64-bit Linux.
unsigned long long ull(uint64_t v) { return static_cast<unsigned long long>(v); }

// The leading decimal number of text; 0 when it does not begin with one.
uint64_t sizeOf(const ustring& text) {
    // The first character is checked because strtoull skips leading spaces and accepts a sign, so
    // "-5" would wrap to a huge limit; here it gives 0. "12MB" gives 12, and a number too large
    // for 64 bits gives the largest value.
    const std::string& s = text.str();
    if (s.empty() || s[0] < '0' || s[0] > '9') {
        return 0;
    }
    return std::strtoull(s.c_str(), nullptr, 10);
}

// Finds the "*" rule through the set's own ordering, with a probe that sets only filter_desc. If
// the ordering of FilterInfo came to depend on sync_id, a "*" kept under another sync id would be
// missed here.
bool hasAll(const std::set<FilterInfo>& set) {
    FilterInfo all;
    all.filter_desc = "*";
    return set.count(all) != 0;
}

// Adds to the set without clearing it, so converting into an info that already holds rules merges
// both. Of entries the set's ordering takes for equal, the first one inserted stays, with its sync
// id.
void addAll(std::set<FilterInfo>& to, uint64_t sync_id, const value_type_string_set& from) {
    for (size_t i = 0; i < from.used; ++i) {
        FilterInfo f;
        f.sync_id = sync_id;
        f.filter_desc = from.set[i];
        to.insert(f);
    }
}

} // namespace

SelectiveSyncReconciler::SelectiveSyncReconciler(FilterDB& db, ResumeSink resume)
    : m_db(db), m_resume(std::move(resume)) {}

// Fills only the exclusion and size members; the allowed extensions come from the white-list
// conversion below, so a complete info takes both calls. The session id is not used.
int SelectiveSyncReconciler::ConvertFilterFileToSelectiveSyncInfo(uint64_t, uint64_t sync_id,
                                                                  const Filter& filter,
                                                                  SelectiveSyncInfo& info) {
    addAll(info.black_prefix, sync_id, filter.Common.black_path_prefix_selective_sync);
    addAll(info.black_name, sync_id, filter.File.black_name_selective_sync);
    addAll(info.black_ext, sync_id, filter.File.black_ext_selective_sync);
    info.black_size.sync_id = sync_id;
    // Unlike the sets above, the size is overwritten. A maximum of 0 becomes the text "0", which
    // CompareSizeFilter reads as no limit.
    info.black_size.filter_desc = std::to_string(filter.File.max_size_selective_sync);
    return 0;
}

int SelectiveSyncReconciler::ConvertWhiteFilterFileToSelectiveSyncInfo(uint64_t, uint64_t sync_id,
                                                                       const WhiteList& list,
                                                                       SelectiveSyncInfo& info) {
    addAll(info.white_ext, sync_id, list.File.white_ext);
    return 0;
}

// Stores the condition first, because the sink needs the row id the database gives it. When
// storing fails, the sink is not called and the caller stops before it goes on to its next change.
int SelectiveSyncReconciler::recordResume(const ResumeCondition& cond) {
    uint64_t row_id = 0;
    if (m_db.setResumeCondition(cond, row_id) != 0) {
        return -1;
    }
    // The sink may be empty: the condition is then only stored in the database. Calling an empty
    // std::function would throw.
    if (m_resume) {
        m_resume(row_id, cond);
    }
    return 0;
}

// Walks both sets once, always handling the smaller filter_desc first, so both must be sorted by
// filter_desc in the order that < gives. With old {a, b} and new {b, c}, a is resumed and deleted,
// b is skipped and c is stored. The last parameter is not used.
int SelectiveSyncReconciler::CompareFilterList(uint64_t sess, int type,
                                               const std::set<FilterInfo>& old_set,
                                               const std::set<FilterInfo>& new_set,
                                               const ustring&) {
    auto o = old_set.begin();
    auto n = new_set.begin();
    while (o != old_set.end() || n != new_set.end()) {
        // Only the text decides whether a rule is unchanged. A rule that comes back with another
        // sync id is skipped as well, and its row keeps the sync id it was stored with.
        if (o != old_set.end() && n != new_set.end() && o->filter_desc == n->filter_desc) {
            ORV_LOG(Logger::L_INFO, kTag,
                    "[INFO] filter-utils(%d): filter: (%llu)[%s] didn't change, skipping...\n",
                    ull(sess), EscapeForLog(o->filter_desc).c_str());
            ++o;
            ++n;
        } else if (n == new_set.end() || (o != old_set.end() && o->filter_desc < n->filter_desc)) {
            // A rule was removed: what it kept back is allowed again.
            if (recordResume(ResumeCondition{sess, o->sync_id, type, o->filter_desc}) != 0) {
                ORV_LOG(Logger::L_ERR, kTag,
                        "[ERROR] filter-utils(%d): Failed to setResumeCondition (%llu)[%s].\n",
                        ull(sess), EscapeForLog(o->filter_desc).c_str());
                return -1;
            }
            // Reached only once the condition is recorded. While this row exists the rule still
            // counts as old, so a failed delete brings the next comparison back to this branch.
            if (m_db.rmFilter(sess, type, o->filter_desc) != 0) {
                ORV_LOG(Logger::L_ERR, kTag,
                        "[ERROR] filter-utils(%d): Failed to rmFilter (%llu)[%s].\n", ull(sess),
                        EscapeForLog(o->filter_desc).c_str());
                return -1;
            }
            ORV_LOG(Logger::L_INFO, kTag, "[INFO] filter-utils(%d): RESUME filter: (%llu)[%s].\n",
                    ull(sess), EscapeForLog(o->filter_desc).c_str());
            ++o;
        } else {
            // Path prefixes are stored with sync id 0, whatever the conversion put into the rule;
            // names and extensions keep the sync id of their rule.
            const uint64_t sync_id = type == FILTER_PATH_PREFIX_SELECTIVE_SYNC ? 0 : n->sync_id;
            if (m_db.setFilter(sess, sync_id, type, n->filter_desc) != 0) {
                ORV_LOG(Logger::L_ERR, kTag,
                        "[ERROR] filter-utils(%d): Failed to setFilter (%llu)[%s].\n", ull(sess),
                        EscapeForLog(n->filter_desc).c_str());
                return -1;
            }
            ORV_LOG(Logger::L_INFO, kTag, "[INFO] filter-utils(%d): NEW filter: (%llu)[%s].\n",
                    ull(sess), EscapeForLog(n->filter_desc).c_str());
            ++n;
        }
    }
    return 0;
}

// The same walk as CompareFilterList with the meaning turned round: dropping an allowed extension
// only restricts, so it records no condition, while adding one allows more and does. With old
// {jpg, png} and new {gif, png}, gif is stored and resumed, jpg is deleted and png is skipped.
int SelectiveSyncReconciler::CompareWhiteFilterList(uint64_t sess, int type,
                                                    const std::set<FilterInfo>& old_set,
                                                    const std::set<FilterInfo>& new_set) {
    auto o = old_set.begin();
    auto n = new_set.begin();
    while (o != old_set.end() || n != new_set.end()) {
        if (o != old_set.end() && n != new_set.end() && o->filter_desc == n->filter_desc) {
            ORV_LOG(Logger::L_INFO, kTag,
                    "[INFO] filter-utils(%d): white filter: (%llu)[%s] didn't change, skipping...\n",
                    ull(sess), EscapeForLog(o->filter_desc).c_str());
            ++o;
            ++n;
        } else if (n == new_set.end() || (o != old_set.end() && o->filter_desc < n->filter_desc)) {
            if (m_db.rmWhiteListFilter(sess, type, o->filter_desc) != 0) {
                ORV_LOG(Logger::L_ERR, kTag,
                        "[ERROR] filter-utils(%d): Failed to rmWhiteListFilter (%llu)[%s].\n",
                        ull(sess), EscapeForLog(o->filter_desc).c_str());
                return -1;
            }
            ORV_LOG(Logger::L_INFO, kTag,
                    "[INFO] filter-utils(%d): remove white list filter: (%llu)[%s].\n", ull(sess),
                    EscapeForLog(o->filter_desc).c_str());
            ++o;
        } else {
            if (m_db.setWhiteListFilter(sess, n->sync_id, type, n->filter_desc) != 0) {
                ORV_LOG(Logger::L_ERR, kTag,
                        "[ERROR] filter-utils(%d): Failed to setWhiteListFilter (%llu)[%s].\n",
                        ull(sess), EscapeForLog(n->filter_desc).c_str());
                return -1;
            }
            // The condition carries sync id 0, although the row just stored keeps the rule's own
            // sync id.
            if (recordResume(ResumeCondition{sess, 0, type, n->filter_desc}) != 0) {
                ORV_LOG(Logger::L_ERR, kTag,
                        "[ERROR] filter-utils(%d): Failed to setResumeCondition (%llu)[%s].\n",
                        ull(sess), EscapeForLog(n->filter_desc).c_str());
                return -1;
            }
            ++n;
        }
    }
    return 0;
}

// Treats a switch to or from "*" apart, because the plain walk would take each listed extension as
// newly allowed or dropped although "*" covers them all. Whichever way the allowed list changed,
// the excluded extensions are compared too, after the white-list rows have been brought up to
// date.
int SelectiveSyncReconciler::CompareExtensionFilterList(uint64_t sess,
                                                        const SelectiveSyncInfo& old_info,
                                                        const SelectiveSyncInfo& new_info,
                                                        const ustring& sync_folder) {
    // Allowed and excluded extensions share this type number. The database call tells them apart
    // (setWhiteListFilter or setFilter), but a resume condition from either list carries the same
    // type.
    const int type = FILTER_EXT_SELECTIVE_SYNC;
    const bool old_all = hasAll(old_info.white_ext);
    const bool new_all = hasAll(new_info.white_ext);
    auto compareBlack = [&]() {
        if (CompareFilterList(sess, type, old_info.black_ext, new_info.black_ext, sync_folder) !=
            0) {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] filter-utils(%d): Failed to CompareFilterList for "
                    "FILTER_EXT_SELECTIVE_SYNC.\n");
            return -1;
        }
        return 0;
    };

    // Going from {*} to {jpg, png} deletes the "*" row and stores two rows. CompareWhiteFilterList
    // would store the same rows but also record a resume condition for jpg and for png, which were
    // allowed all along.
    if (old_all && !new_all) {
        // From every extension to a list: nothing newly allowed.
        if (m_db.rmWhiteListFilter(sess, type, "*") != 0) {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] filter-utils(%d): Failed to rmWhiteListFilter '*' (%llu).\n",
                    ull(sess));
            return -1;
        }
        for (const FilterInfo& f : new_info.white_ext) {
            if (m_db.setWhiteListFilter(sess, f.sync_id, type, f.filter_desc) != 0) {
                ORV_LOG(Logger::L_ERR, kTag,
                        "[ERROR] filter-utils(%d): Failed to setWhiteListFilter (%llu)[%s].\n",
                        ull(sess), EscapeForLog(f.filter_desc).c_str());
                return -1;
            }
            ORV_LOG(Logger::L_INFO, kTag, "[INFO] filter-utils(%d): NEW filter: (%llu)[%s].\n",
                    ull(sess), EscapeForLog(f.filter_desc).c_str());
        }
        return compareBlack();
    }
    if (new_all && !old_all) {
        // From a list to every extension: one condition for "*" covers everything.
        for (const FilterInfo& f : old_info.white_ext) {
            if (m_db.rmWhiteListFilter(sess, type, f.filter_desc) != 0) {
                ORV_LOG(Logger::L_ERR, kTag,
                        "[ERROR] filter-utils(%d): Failed to rmWhiteListFilter (%llu)[%s].\n",
                        ull(sess), EscapeForLog(f.filter_desc).c_str());
                return -1;
            }
            ORV_LOG(Logger::L_INFO, kTag,
                    "[INFO] filter-utils(%d): remove white list filter: (%llu)[%s].\n", ull(sess),
                    EscapeForLog(f.filter_desc).c_str());
        }
        // The whole new list is stored ("*" with sync id 0), so that reloading the same file
        // finds it unchanged instead of resuming its other extensions again.
        for (const FilterInfo& f : new_info.white_ext) {
            const bool all = f.filter_desc.str() == "*";
            if (m_db.setWhiteListFilter(sess, all ? 0 : f.sync_id, type, f.filter_desc) != 0) {
                if (all) {
                    ORV_LOG(Logger::L_ERR, kTag,
                            "[ERROR] filter-utils(%d): Failed to setWhiteListFilter '*' (%llu).\n",
                            ull(sess));
                } else {
                    ORV_LOG(Logger::L_ERR, kTag,
                            "[ERROR] filter-utils(%d): Failed to setWhiteListFilter (%llu)[%s].\n",
                            ull(sess), EscapeForLog(f.filter_desc).c_str());
                }
                return -1;
            }
        }
        // The exclusions are compared in this case too: an extension no longer excluded gets its
        // own condition here, ahead of the one for "*" below.
        if (compareBlack() != 0) {
            return -1;
        }
        if (recordResume(ResumeCondition{sess, 0, type, "*"}) != 0) {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] filter-utils(%d): Failed to setResumeCondition '*' (%llu).\n",
                    ull(sess));
            return -1;
        }
        return 0;
    }
    // Here either both lists hold "*" or neither does. When both do, "*" itself is skipped as
    // unchanged and the other entries are walked like any list.
    if (CompareWhiteFilterList(sess, type, old_info.white_ext, new_info.white_ext) != 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] filter-utils(%d): Failed to CompareWhiteFilterList for "
                "FILTER_EXT_SELECTIVE_SYNC.\n");
        return -1;
    }
    return compareBlack();
}

// Compares the limits as numbers, not as text, with 0 standing for no limit. From 0 to 100 stores
// a row; from 100 to 200 resumes that range and updates the row; from 100 to 0 resumes everything
// from 100 up and deletes the row; from 200 to 100 only updates it.
int SelectiveSyncReconciler::CompareSizeFilter(uint64_t sess, const FilterInfo& old_info,
                                               const FilterInfo& new_info) {
    const uint64_t old_size = sizeOf(old_info.filter_desc);
    const uint64_t new_size = sizeOf(new_info.filter_desc);
    if (old_size == 0) {
        // No stored limit (a stored "0" row, if one was left by an older release, is taken
        // for none as well).
        if (new_size != 0) {
            // Going from no limit to some limit can only restrict, so the row is stored without a
            // resume condition.
            if (m_db.setSizeFilter(sess, new_info.sync_id, new_size) != 0) {
                ORV_LOG(Logger::L_ERR, kTag,
                        "[ERROR] filter-utils(%d): Failed to setSizeFilter (%llu)[%llu]\n",
                        ull(sess), ull(new_size));
                return -1;
            }
            ORV_LOG(Logger::L_INFO, kTag, "[INFO] filter-utils(%d): NEW filter (%llu)[%s]\n",
                    ull(sess), EscapeForLog(new_info.filter_desc).c_str());
        }
        return 0;
    }
    if (new_size == old_size) {
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] filter-utils(%d): size filter (%llu)[%s] didn't change, skipping...\n",
                ull(sess), EscapeForLog(new_info.filter_desc).c_str());
        return 0;
    }
    // Zero has to be tested by itself: as a plain number it is smaller than each stored limit, and
    // removing the limit would pass for a stricter one.
    if (new_size == 0 || new_size > old_size) {
        // A raise from 100 to 200 gives "from=100,to=200". With the limit removed, the upper bound
        // is the largest 64-bit value, so "to" reads 18446744073709551615.
        const uint64_t upper = new_size == 0 ? kNoSizeLimit : new_size;
        ustring desc;
        (void)EncodeResumeSizeFilterDesc(old_size, upper, desc);
        // The condition carries the sync id of the old rule, not of the new one, and is recorded
        // before the stored limit changes: once the row holds the new size, a later comparison
        // finds nothing to resume.
        if (recordResume(ResumeCondition{sess, old_info.sync_id, FILTER_FILE_SIZE_SELECTIVE_SYNC,
                                         desc}) != 0) {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] filter-utils(%d): Failed to setResumeCondition (%llu)[%s]\n",
                    ull(sess), desc.c_str());
            return -1;
        }
        // A removed limit is stored as none (no row), not as a large number.
        const int rc = new_size == 0 ? m_db.rmSizeFilter(sess, old_size)
                                     : m_db.updateSizeFilter(sess, old_size, new_size);
        if (rc != 0) {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] filter-utils(%d): Failed to updateSizeFilter (%llu)from [%llu] to "
                    "[%llu].\n",
                    ull(sess), ull(old_size), ull(new_size));
            return -1;
        }
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] filter-utils(%d): size filter is more loosely, update DB and resume "
                "(%llu)[%s].\n",
                ull(sess), desc.c_str());
        return 0;
    }
    // What remains is a new limit above 0 and below the old one, which allows nothing new, so no
    // condition is recorded.
    if (m_db.updateSizeFilter(sess, old_size, new_size) != 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] filter-utils(%d): Failed to updateSizeFilter (%llu)[%s]\n", ull(sess),
                EscapeForLog(new_info.filter_desc).c_str());
        return -1;
    }
    ORV_LOG(Logger::L_INFO, kTag,
            "[INFO] filter-utils(%d): size filter is more stringent, just update DB (%llu)from "
            "%llu to %llu. \n",
            ull(sess), ull(old_size), ull(new_size));
    return 0;
}

int SelectiveSyncReconciler::EncodeResumeSizeFilterDesc(uint64_t a, uint64_t b, ustring& out) {
    // Two 20-digit numbers, the fixed text and the terminating zero take 50 bytes, so the result
    // fits whatever the values are.
    char buf[64];
    // The bounds are put in order here, so (200, 100) and (100, 200) both give "from=100,to=200".
    std::snprintf(buf, sizeof(buf), "from=%llu,to=%llu", ull(a < b ? a : b), ull(a < b ? b : a));
    out = buf;
    return 0;
}

int SelectiveSyncReconciler::DecodeResumeSizeFilterDesc(const ustring& desc, uint64_t& lower,
                                                        uint64_t& upper) {
    // Parsed into locals first, so that a text which matches only in part leaves the caller's
    // values alone.
    unsigned long long lo = 0;
    unsigned long long hi = 0;
    int end = 0;
    // The %n stores how many characters were read and is not counted in sscanf's result, hence the
    // 2. Comparing it with the full size rejects trailing text: "from=100,to=200x" reads 15 of 16
    // characters and fails.
    if (desc.empty() ||
        std::sscanf(desc.c_str(), "from=%llu,to=%llu%n", &lo, &hi, &end) != 2 ||
        static_cast<size_t>(end) != desc.size()) {
        return -1;
    }
    lower = lo;
    upper = hi;
    return 0;
}
