/*
 * Keeps interrupted transfers in a list ordered by caching, with a map from token to list
 * position; both change together under one lock. A caller fills a job with InitialCachedJob, hands
 * it to Push, and later gets it back with Take or drops it with Erase. Files on disk follow the
 * job: Take passes them on, while refusal, eviction, Erase and Clear go through CachedJob::Clear,
 * which deletes them.
 */
#include "sync/resume_trans_mgr.h"

#include "core/file_op.h"
#include "core/log_text.h"
#include "core/logger.h"
#include "core/rooted_path.h"

#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>

namespace {

constexpr const char* kTag = "resume_mgr";
// The members whose data may name a temporary file. Deletion and the shared-file check both walk
// this list, so a payload key missing here is neither cleaned up nor protected.
constexpr std::initializer_list<const char*> kPayloadKeys = {"file", "mac_attribute"};

// The payload file named by obj[key]["data"], or "" when there is none.
ustring payloadPath(const PObject& obj, const char* key) {
    const PObject& data = obj[key]["data"];
    if (!data.isBinary() || data.asBinary().empty()) {
        return ustring();
    }
    return data.asBinary().path;
}

// Deletes `path` when it lies inside the working folder `working_dir`. The prefix is the folder
// followed by "/", so a sibling such as "<root>/.MarvessaWorkingDirectory-notes.txt" is not
// inside. The removal resolves below the session folder (the working folder's parent), so
// neither a link in place of the working folder nor one below it leads the removal elsewhere.
void removePayload(const ustring& working_dir, const ustring& path) {
    // Trailing slashes go first, so that the last slash left parts parent from folder name. With
    // "/s/.W/" and payload "/s/.W/a/b", dir is "/s/.W", root is "/s" and rel is ".W/a/b".
    std::string dir = working_dir.str();
    while (dir.size() > 1 && dir.back() == '/') {
        dir.pop_back();
    }
    const size_t slash = dir.rfind('/');
    const std::string prefix = dir + "/";
    const std::string& p = path.str();
    // An empty folder would give the prefix "/", which every absolute path matches, hence the size
    // test on dir. A path no longer than the prefix names nothing below the folder.
    if (dir.size() < 2 || slash == std::string::npos || p.size() <= prefix.size() ||
        p.compare(0, prefix.size(), prefix) != 0) {
        // A whole-file upload names the user's own file: never ours to delete.
        ORV_LOG(Logger::L_DEBUG, kTag,
                "[DEBUG] resume_mgr(%d): payload '%s' is not inside the working folder '%s'; "
                "left in place\n",
                EscapeForLog(path).c_str(), EscapeForLog(working_dir).c_str());
        return;
    }
    const std::string root = slash == 0 ? std::string("/") : dir.substr(0, slash);
    const std::string rel = dir.substr(slash + 1) + "/" + p.substr(prefix.size());
    const int rc = RootedRemove(ustring(root), ustring(rel));
    if (rc < 0) {
        ORV_LOG(Logger::L_WARNING, kTag, "[WARNING] resume_mgr(%d): cannot remove '%s': %s\n",
                EscapeForLog(path).c_str(), std::strerror(-rc));
    }
}

// Forgets (without deleting) the files of `job` that `keep` names too, so that cleaning up a
// refused job never takes files that a cached job still needs.
void forgetSharedFiles(ResumeTransMgr::CachedJob& job, const ResumeTransMgr::CachedJob& keep) {
    // A blanked entry reads as no payload, so the Clear that follows passes it by. Request and
    // reply are checked against both of the kept job's objects and under both keys.
    for (PObject* obj : {&job.cached_req, &job.cached_resp}) {
        for (const char* key : kPayloadKeys) {
            // A copy of the path, since a match below replaces the object that held it while the
            // loops go on comparing.
            const ustring path = payloadPath(*obj, key);
            if (path.empty()) {
                continue;
            }
            for (const PObject* kept : {&keep.cached_req, &keep.cached_resp}) {
                for (const char* kept_key : kPayloadKeys) {
                    if (payloadPath(*kept, kept_key) == path) {
                        (*obj)[key]["data"] = PObject();
                    }
                }
            }
        }
    }
    if (!job.upload_sign_file.empty() && job.upload_sign_file == keep.upload_sign_file) {
        job.upload_sign_file = ustring();
    }
}

} // namespace

void ResumeTransMgr::CachedJob::ClearPObject(const ustring& working_dir, PObject& obj) {
    for (const char* key : kPayloadKeys) {
        const ustring path = payloadPath(obj, key);
        if (!path.empty()) {
            removePayload(working_dir, path);
        }
    }
    obj.clear();
}

void ResumeTransMgr::CachedJob::Clear() {
    // Payloads go before working_dir is reset below: with an empty folder removePayload would
    // leave them on disk.
    ClearPObject(working_dir, cached_req);
    ClearPObject(working_dir, cached_resp);
    if (!upload_sign_file.empty()) {
        // Our own file in the session's signature folder, written by the upload.
        if (FSRemove(upload_sign_file) != 0) {
            ORV_LOG(Logger::L_WARNING, kTag,
                    "[WARNING] resume_mgr(%d): cannot remove signature file '%s'\n",
                    EscapeForLog(upload_sign_file).c_str());
        }
        upload_sign_file = ustring();
    }
    create_time = 0;
    token = ustring();
    working_dir = ustring();
}

ResumeTransMgr::ResumeTransMgr(unsigned max_size, Clock clock)
    : max_size(max_size), m_clock(std::move(clock)) {}

ResumeTransMgr::~ResumeTransMgr() {
    Clear();
}

ResumeTransMgr& ResumeTransMgr::GetInstance() {
    static ResumeTransMgr instance(kCapacity);
    return instance;
}

// The path comes last, so a bar inside it cannot be mistaken for a separator: session 7, "Upload"
// and "/a|b" give "7|Upload|/a|b". The kind keeps an upload and a download of one path apart.
ustring ResumeTransMgr::GenToken(uint64_t sess_id, const ustring& full_path, const ustring& kind) {
    std::string token = std::to_string(sess_id);
    token += "|";
    token += kind.str();
    token += "|";
    token += full_path.str();
    return ustring(token);
}

time_t ResumeTransMgr::now() const {
    return m_clock ? m_clock() : time(nullptr);
}

void ResumeTransMgr::InitialCachedJob(const ustring& token, const ustring& upload_sign_file,
                                      const ustring& working_dir, const PObject& cached_req,
                                      const PObject& cached_resp, CachedJob& job) const {
    job.token = token;
    job.upload_sign_file = upload_sign_file;
    job.working_dir = working_dir;
    job.cached_req = cached_req;
    job.cached_resp = cached_resp;
    job.create_time = static_cast<int32_t>(now());
}

int ResumeTransMgr::Push(const CachedJob& job) {
    std::lock_guard<std::mutex> guard(m_lock);
    CachedJob copy = job; // cleaned up on every path that does not cache it
    if (job.token.empty() || job.cached_req.isEmpty()) {
        // Nothing could ever take it, and a second one would collide.
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] resume_mgr(%d): job without token or request is not cached\n");
        copy.Clear();
        return -1;
    }
    const auto found = cache_map.find(job.token);
    if (found != cache_map.end()) {
        ORV_LOG(Logger::L_CRIT, kTag, "[CRIT] resume_mgr(%d): collision of token %s\n",
                EscapeForLog(job.token).c_str());
        forgetSharedFiles(copy, *found->second);
        copy.Clear();
        return -1;
    }
    if (queue.size() >= max_size) {
        // Full while empty means max_size is 0; without this check front() would be called on an
        // empty list, which is undefined.
        if (queue.empty()) {
            ORV_LOG(Logger::L_ERR, kTag, "[ERROR] resume_mgr(%d): cache without capacity\n");
            copy.Clear();
            return -1;
        }
        CachedJob& oldest = queue.front();
        // Only the front, the job cached first, is considered for eviction. Created at 1000, it is
        // kept at 1120 (age 120) and evicted at 1121. A clock set back gives a negative age, which
        // also counts as young.
        const time_t age = now() - static_cast<time_t>(oldest.create_time);
        if (age <= kMinEvictAge) {
            ORV_LOG(Logger::L_INFO, kTag,
                    "[INFO] resume_mgr(%d): cache full, job %s is not cached\n",
                    EscapeForLog(job.token).c_str());
            copy.Clear();
            return -1;
        }
        // The map entry goes first, because Clear empties the token it is looked up by.
        cache_map.erase(oldest.token);
        oldest.Clear();
        queue.pop_front();
    }
    queue.push_back(std::move(copy));
    // The token comes from job, as copy has been moved from. A list iterator stays valid while
    // other jobs are added or removed, so the map can hold it until this job leaves.
    cache_map[job.token] = std::prev(queue.end());
    return 0;
}

int ResumeTransMgr::Take(const ustring& token, CachedJob& job) {
    std::lock_guard<std::mutex> guard(m_lock);
    const auto found = cache_map.find(token);
    if (found == cache_map.end()) {
        return -1;
    }
    // What job held before is overwritten without deleting its files. The moved-from node is then
    // erased without Clear, so the taken files stay on disk.
    job = std::move(*found->second);
    queue.erase(found->second);
    cache_map.erase(found);
    return 0;
}

int ResumeTransMgr::Erase(const ustring& token) {
    std::lock_guard<std::mutex> guard(m_lock);
    const auto found = cache_map.find(token);
    if (found == cache_map.end()) {
        return -1;
    }
    // Clear precedes the list erase, since destroying a job would leave its files behind; found
    // supplies the list position, so its map entry goes last.
    found->second->Clear();
    queue.erase(found->second);
    cache_map.erase(found);
    return 0;
}

void ResumeTransMgr::Clear() {
    std::lock_guard<std::mutex> guard(m_lock);
    for (CachedJob& job : queue) {
        job.Clear();
    }
    cache_map.clear();
    queue.clear();
}

size_t ResumeTransMgr::Size() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return queue.size();
}

bool ResumeTransMgr::IsEmpty() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return queue.empty();
}

void ResumeTransMgr::Print() const {
    std::lock_guard<std::mutex> guard(m_lock);
    ORV_LOG(Logger::L_ERR, kTag,
            "[ERROR] resume_mgr(%d): ===== ResumeTransMgr print start =====\n");
    for (const CachedJob& job : queue) {
        char when[64] = "";
        const time_t created = job.create_time;
        std::tm tm{};
        // Either call can fail and leave the buffer unspecified; an empty string is then logged in
        // place of the time.
        if (localtime_r(&created, &tm) == nullptr ||
            strftime(when, sizeof when, "%F %R.", &tm) == 0) {
            when[0] = '\0';
        }
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] resume_mgr(%d): Cached Job:\n");
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] resume_mgr(%d):    - cached_req: %s\n",
                job.cached_req.toString().c_str());
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] resume_mgr(%d):    - cached_resp: %s\n",
                job.cached_resp.toString().c_str());
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] resume_mgr(%d):    - create time: %s\n", when);
    }
}
