// The selective-sync reconciliation of one session: its exclusion-rule and white-list files
// against the rules kept in the filter database, as add_session and reload_session run it.
// A free function without state; the filter database and the resume cache are the process's.
// Runs on the message thread; the stores take their own locks one at a time.
#pragma once

#include "core/ustring.h"

#include <cstdint>

// Reads both files, converts them and the stored rules, and brings the stored rules up to date
// (path prefixes, names, extensions, size), recording what becomes allowed as resume
// conditions in the filter database, and, with to_resume_cache, in the resume cache too (a
// caller that loads every stored condition of the session next passes false, so no condition
// is queued twice). 0, or -1 at the first failure (logged; changes made before it stay).
[[nodiscard]] int ReconcileSessionFilters(uint64_t sess_id, uint64_t sync_id,
                                          const ustring& black_list_path,
                                          const ustring& white_list_path, const ustring& local_path,
                                          bool to_resume_cache);
