// ResumeTransMgr: interrupted transfers (request, reply, temporary files) kept for a resume.
// One process-wide instance lives until exit, then deletes its jobs' files; tests own theirs.
// Thread-safe: workers call it; every operation holds m_lock, file deletions included.
#pragma once

#include "core/ustring.h"
#include "wire/pobject.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <list>
#include <map>
#include <mutex>

class ResumeTransMgr {
public:
    // Seconds since the epoch; tests pass their own.
    using Clock = std::function<time_t()>;

    static constexpr unsigned kCapacity = 1024;
    // A full cache evicts its oldest job only once that job is older than this many seconds.
    static constexpr int32_t kMinEvictAge = 120;

    // One kept transfer. A plain value: copying copies the strings and objects, never the files
    // they name, and destroying a job deletes nothing. Clear() is what deletes its files.
    struct CachedJob {
        ustring token;
        ustring working_dir;      // the session's working folder when the job was made
        ustring upload_sign_file; // block-signature file of a resumable upload, or empty
        int32_t create_time = 0;
        PObject cached_req;
        PObject cached_resp;

        // Deletes the payloads ("file"."data", "mac_attribute"."data") of `obj` that lie inside
        // `working_dir` (a payload anywhere else is left alone), then makes `obj` null.
        static void ClearPObject(const ustring& working_dir, PObject& obj);
        // Deletes the job's files (payloads in the working folder, the signature file) and
        // empties the job.
        void Clear();
    };

    explicit ResumeTransMgr(unsigned max_size = kCapacity, Clock clock = {});
    ~ResumeTransMgr(); // runs Clear()
    ResumeTransMgr(const ResumeTransMgr&) = delete;
    ResumeTransMgr& operator=(const ResumeTransMgr&) = delete;

    static ResumeTransMgr& GetInstance();

    // "<sess_id>|<kind>|<full_path>", kind "Upload" or "Download".
    static ustring GenToken(uint64_t sess_id, const ustring& full_path, const ustring& kind);

    // Fills `job` with copies of the arguments, created now (by this cache's clock).
    void InitialCachedJob(const ustring& token, const ustring& upload_sign_file,
                          const ustring& working_dir, const PObject& cached_req,
                          const PObject& cached_resp, CachedJob& job) const;

    // Caches a copy of the job. 0 when cached (a full cache first evicts its oldest job, with
    // its files, once that one is older than kMinEvictAge). -1 when refused: an empty token or
    // request, a token already cached, or a full cache whose oldest job is still young; a
    // refused job's files in its working folder are deleted, since nothing would resume it.
    int Push(const CachedJob& job);
    // Moves the job with the token out of the cache into `job` (its files now belong to the
    // caller). 0, or -1 when no job has the token.
    int Take(const ustring& token, CachedJob& job);
    // Removes the job with the token and deletes its files. 0, or -1 when there is none.
    int Erase(const ustring& token);
    // Deletes the files of every job and empties the cache.
    void Clear();
    size_t Size() const;
    bool IsEmpty() const;
    // Logs every job at ERROR (diagnostics).
    void Print() const;

private:
    using Queue = std::list<CachedJob>;

    time_t now() const;

    const unsigned max_size;
    const Clock m_clock; // set once; called under m_lock

    // Guarded by m_lock. Invariant: cache_map holds exactly the tokens of queue, each mapped to
    // its job; queue is in the order cached, oldest first.
    std::map<ustring, Queue::iterator> cache_map;
    Queue queue;
    mutable std::mutex m_lock;
};
