// ServerState: the stand-in's shares, their files and versions, and the log-in sessions.
// One instance, built in main, shared by every connection thread for the process's life.
// Thread-safe: every member takes mutex_ (a leaf lock, never held across calls out; only load,
// remove, reindex and commitUpload hold it across file system work, so a change on disk and in
// the index happen as one; the slow part of an upload, building and checking its content, runs
// without it and the commit judges the upload again).
//
// State folder:
//   <root>/shares/<share>/...                 the current content of each share
//   <root>/versions/<share>/<path>/<n>        earlier versions of the file <path>, n = 1, 2, ...
//                                             (oldest first)
//   <root>/incoming/                          payloads being received and contents being built
//   <root>/uploads/<token>                    the bytes a resumable upload's token holds so far
//   <root>/downloads/<token>                  the delta a resumable download's token sends
//   <root>/kexhold.state                      the log-in sessions and every share's index, kept
//                                             across a restart (saved_state.h)
// (incoming, uploads and downloads are emptied at start: tokens live only as long as the process).
// At start, as a server that keeps its users logged in, the log-in sessions and each share's
// index come back from kexhold.state, and the share is indexed again to catch up with what
// changed in its folder meanwhile; a share that was not saved, or every share with
// --forget-state 1 or an unreadable file, is indexed afresh: each item gets sync ids from its
// share's counter, in sorted walk order, earlier versions before the current one.
// kexhold.state is written about a second after a change, and at once, marked clean, when
// SIGTERM, SIGINT or SIGHUP stops the process; after a stop that left no clean mark every
// counter skips ahead, so a sync id a client saw is never given to another change. Every change afterwards (a stored upload,
// a folder made, a removal) takes the share's next sync id and is kept as a change record, as
// the indexed versions are. Symbolic links are never indexed or followed. Request paths are
// confined: "/"-separated components, none empty, "." or "..", no NUL; anything else is refused
// before the file system is touched. A file's execute bit is its owner execute bit on disk.
#pragma once

#include "server_config.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

// Reply codes the stand-in gives that the wire enumeration does not name: an item of another
// content or kind is in the way, and an upload's content does not match its hash (or refers to
// content the server does not hold).
inline constexpr uint32_t kErrPathConflict = 0x6002;
inline constexpr uint32_t kErrUploadBadContent = 0x9003;

// One version of an item. For files, content is where its bytes are: a path relative to the
// share folder (current) or to the state folder (earlier versions).
struct ItemVersion {
    uint64_t sync_id = 0;
    uint64_t size = 0;
    uint32_t mtime = 0;
    std::string hash; // MD4 hex of the content
    uint32_t exec_bit = 0;
    std::string client_id = "kexhold-lite";
    bool in_share = true; // content lies in the share folder (else in the versions folder)
    std::string content;  // relative path of the bytes; empty when they are lost (edited in place)
    // The bytes as last seen on disk (inode and change time): an unchanged file is not hashed
    // again when the share is indexed again.
    uint64_t ino = 0;
    int64_t ctime_ns = -1;
};

struct Item {
    bool is_dir = false;
    std::vector<ItemVersion> versions; // oldest first; the last is current
};

// One change of a share, in sync id order: what a client pulling changes learns.
struct ChangeRecord {
    uint64_t sync_id = 0;
    std::string path; // normalised
    bool is_dir = false;
    bool is_removed = false;
    uint64_t size = 0;
    std::string hash;
    uint32_t mtime = 0;
    uint32_t exec_bit = 0;
};

// What an upload asks for, read from its request (sizes already checked against the bounds).
struct UploadIntent {
    std::string path; // normalised, never "" (the share's top folder)
    bool is_dir = false;
    uint64_t sync_id = 0; // the version the client changed; 0 for a new item
    // Files: the content the client means (MD4 hex and size), and whether it says the content
    // is that of the version sync_id (refer without a file id).
    std::string hash;
    uint64_t size = 0;
    bool content_refer = false;
    std::optional<uint32_t> mtime;    // none: unchanged from sync_id's version
    std::optional<uint32_t> exec_bit; // none: unchanged from sync_id's version
};

// The answer to an upload: refuse it (code), answer the current version as it is (the content
// already matches: a repeated upload is not a conflict), or store a new version.
struct UploadPlan {
    enum Verdict { kRefuse, kCurrent, kStore };
    Verdict verdict = kRefuse;
    uint32_t code = 0;
    // kCurrent, and kStore after the commit: the item's ids for the reply.
    uint64_t sync_id = 0;
    uint64_t max_id = 0;
    // The current version of the file when the request names it (a delta applies to it and a
    // referred content is its content).
    std::optional<ItemVersion> base;
};
// What a "resume_download" under a token served, so that a later request of the same transfer
// (file.offset above 0) continues the same bytes.
struct DownloadTransfer {
    // The request it answered.
    uint64_t view_id = 0;
    std::string path; // normalised
    uint64_t basis_sync_id = 0;
    uint64_t target_sync_id = 0;
    bool force_current = false;
    // The answer: the version sent (hash as sent: a fault may have altered it) and its payload,
    // a delta kept as <root>/downloads/<token>, or else the version's own bytes.
    ItemVersion served;
    // The share's newest sync id when the current version went (nothing at the path was newer
    // then), the served version's own id for an earlier version.
    uint64_t max_id = 0;
    bool is_delta = false;
    uint64_t payload_size = 0;
};

struct SavedState;

class ServerState {
public:
    // Indexes the shares of config under root, from the saved state unless config says to
    // forget it. false with the reason in why.
    bool load(const ServerConfig& config, std::string& why);
    // Starts the thread that writes kexhold.state after changes. false when it cannot start.
    bool startSaving();
    // Writes kexhold.state marked clean and keeps every change out from then on: the caller
    // ends the process next. false (said on standard error) when the file could not be written.
    bool saveForStop();
    // Writes kexhold.state now, as the saver thread does (not marked clean): what a kill
    // leaves once the saver has written. false (said on standard error) when it could not.
    bool saveNow();

    // Log-in by password: a fresh random session token, or the error code for the reply.
    uint32_t login(const std::string& user, const std::string& password, std::string& session);
    // The user of a session, or nothing.
    std::optional<std::string> sessionUser(const std::string& session) const;
    // A fresh resume token for the user, remembered (the oldest forgotten past a bound), or
    // empty when no random bytes came.
    std::string issueResumeToken(const std::string& user);
    // The token was issued to this user and is still remembered.
    bool resumeTokenOf(const std::string& token, const std::string& user) const;
    // Checks an account's password (constant-time compare).
    bool passwordMatches(const std::string& user, const std::string& password) const;

    // The user's privilege on a share ("" when the share is unknown or grants nothing).
    std::string privilege(uint64_t view_id, const std::string& user) const;
    // The shares the user has a grant on, by view id: (view id, name, privilege).
    struct ViewEntry {
        uint64_t view_id;
        std::string name;
        std::string privilege;
    };
    std::vector<ViewEntry> viewsOf(const std::string& user) const;
    bool shareExists(uint64_t view_id) const;
    // The view id of every share, in order.
    std::vector<uint64_t> shareIds() const;

    // The item at a normalised path ("" is the share's top folder), copied out.
    std::optional<Item> item(uint64_t view_id, const std::string& path) const;
    // The direct children of a folder: (name, item), in name order.
    std::vector<std::pair<std::string, Item>> children(uint64_t view_id,
                                                       const std::string& path) const;
    // The absolute folder that ItemVersion::content is relative to.
    std::string contentBase(uint64_t view_id, bool in_share) const;
    // The newest sync id of a share.
    uint64_t maxSyncId(uint64_t view_id) const;
    // The newest sync id at or below a normalised path (0 when there is no item).
    uint64_t maxIdAt(uint64_t view_id, const std::string& path) const;

    // Deletes the item at a normalised path ("" refused), everything below it and their earlier
    // versions, on disk (never through a link) and in the index; the removal takes the next sync
    // id and is recorded. max_id is
    // the newest version the client knows at or below the item (sync_id when max_id is 0): a
    // newer one refuses the removal (both 0 skip that check). 0, or the error code for the reply
    // (0xA001 when there is no item).
    uint32_t remove(uint64_t view_id, const std::string& path, uint64_t sync_id, uint64_t max_id);

    // Brings the share's index up to what its folder now holds, as after another client's edits
    // made straight on disk: a new item, and a file whose size, time, execute bit or content
    // changed, takes the next sync id (the bytes of the version it replaces are lost); a folder
    // whose content changed needs none; an item that vanished, or changed kind, gets a removal
    // record (one for the topmost of a vanished tree) and loses its earlier versions. Links and
    // special files are not indexed, as at start. before is the newest sync id before it.
    // 0, or the error code for the reply.
    uint32_t reindex(uint64_t view_id, uint64_t& before);

    // The transfer a resume token served last, or nothing.
    std::optional<DownloadTransfer> downloadOf(const std::string& token) const;
    // Remembers the transfer a token serves now (the delta of an earlier one is forgotten; a
    // delta payload must lie at downloadPayload(token) already).
    void rememberDownload(const std::string& token, const DownloadTransfer& transfer);
    std::string downloadPayload(const std::string& token) const {
        return root_ + "/downloads/" + token;
    }
    // Takes one of the configured download faults of kind (kDownloadFault*): true while some
    // are left.
    bool takeDownloadFault(const std::string& kind);
    // Holds every pull back for the next seconds (0 lets the held ones go at once), so a test can
    // make a client's other requests come first; bounded by kMaxPullHoldSeconds. The seconds
    // held.
    int holdPulls(uint64_t seconds);
    // Returns once no hold is in force.
    void waitWhilePullsHeld();
    // Waits until the share has a change after sync id `after`, or `seconds` have passed, or
    // the share is gone; returns at once when one is there already.
    void waitForChangeAfter(uint64_t view_id, uint64_t after, int seconds);
    // Whether a session (a log-in session and view, as one text) was told once that a pull
    // found nothing new, and the note that it was. Bounded: past kMaxWaiters notes all are
    // forgotten (their next empty answer comes at once again).
    bool toldNothingNew(const std::string& waiter) const;
    void tellNothingNew(const std::string& waiter);

    // Judges an upload against the index without changing anything.
    UploadPlan planUpload(uint64_t view_id, const UploadIntent& intent) const;
    // Judges the upload again and, when it still stores, makes missing parent folders, keeps
    // the current version's bytes as an earlier version and moves staged (a file in the
    // incoming folder holding the checked new content; empty for a folder) into the share.
    // Links are never followed. The plan with the item's new ids, or the refusal.
    // With a delta (a file in the incoming folder that turned version delta_base into the new
    // content), a stored upload also moves it to keptDeltaPath(view_id, delta_base, new id), in
    // the same step: a client that learns of the new version finds its delta already kept.
    // delta_kept tells whether it was moved (a failure is logged; the upload stores anyway).
    UploadPlan commitUpload(uint64_t view_id, const UploadIntent& intent, const std::string& staged,
                            const std::string& delta = std::string(), uint64_t delta_base = 0,
                            bool* delta_kept = nullptr);
    // Where the delta an upload sent is kept: it turns version `from` of the share into version
    // `to`. Sync ids are never reused within a share.
    std::string keptDeltaPath(uint64_t view_id, uint64_t from, uint64_t to) const {
        return root_ + "/deltas/" + std::to_string(view_id) + "-" + std::to_string(from) + "-" +
               std::to_string(to);
    }
    // A version of the share whose content has this MD4 hex: its sync id, which is also the
    // content's file id; 0 when there is none.
    uint64_t fileIdOf(uint64_t view_id, const std::string& hash) const;
    // The file version of the share with this sync id, or nothing.
    std::optional<ItemVersion> fileVersion(uint64_t view_id, uint64_t sync_id) const;
    // The share's change records with a sync id above after, oldest first; at most `most` of
    // them (a reader pages through a long list without copying all of it each time).
    std::vector<ChangeRecord> changesAfter(uint64_t view_id, uint64_t after,
                                           size_t most = SIZE_MAX) const;
    // The state folder, its incoming folder and its folder of held upload bytes.
    const std::string& root() const { return root_; }
    std::string incomingDir() const { return root_ + "/incoming"; }
    std::string uploadsDir() const { return root_ + "/uploads"; }

    // Confines a request path: "" for the top folder, "a/b" otherwise; nothing when refused.
    static std::optional<std::string> NormalizePath(const std::string& raw);

private:
    struct Share {
        std::string name;
        std::string view_name; // reported as the share's name
        std::map<std::string, std::string> grants;
        std::map<std::string, Item> items; // normalised path -> item ("" is the top folder)
        uint64_t next_sync_id = 1;         // every change of the share takes the next one
        std::vector<ChangeRecord> changes; // sync id order
    };

    bool indexShare(Share& share, std::string& why);
    // Makes the share's folder when it is missing. false with the reason in why.
    bool makeShareFolder(const Share& share, std::string& why);
    // reindex on a share already found, under mutex_.
    uint32_t reindexLocked(Share& share, uint64_t& before);
    // What kexhold.state is to hold now, into out; under mutex_.
    void snapshotLocked(bool clean, SavedState& out) const;
    // A change that kexhold.state must get; under mutex_.
    void markChangedLocked();
    // The saver thread's loop.
    void saveAfterChanges();
    std::string savedStatePath() const;
    // Gives a new version of the item at path the share's next sync id and records the change.
    void recordVersion(Share& share, const std::string& path, bool is_dir, ItemVersion& version);
    UploadPlan judgeLocked(const Share& share, const UploadIntent& intent) const;
    uint64_t maxIdLocked(const Share& share, const std::string& path) const;
    // Makes the missing parent folders of path (on disk and in the index); a descriptor of the
    // parent folder, or -1.
    int makeParentsLocked(Share& share, int share_fd, const std::string& path);
    void indexFolder(Share& share, int dir_fd, const std::string& rel);
    // Moves the file delta to kept (never over another file), making the deltas folder when
    // needed. false with the reason logged.
    bool keepDeltaLocked(const std::string& delta, const std::string& kept);
    // Deletes the earlier versions of path on disk.
    void dropVersionsLocked(const Share& share, const std::string& path);
    void addFileItem(Share& share, int dir_fd, const std::string& name, const std::string& rel);

    std::string root_;
    std::map<std::string, std::string> accounts_;
    std::map<uint64_t, Share> shares_;
    std::map<std::string, std::string> sessions_;       // token -> user
    std::map<std::string, std::string> resume_tokens_;  // resume token -> user
    std::vector<std::string> resume_order_;             // issued tokens, oldest first
    std::map<std::string, DownloadTransfer> downloads_; // resume token -> its last download
    std::map<std::string, uint64_t> download_faults_;   // kind -> replies still to get it
    mutable std::mutex mutex_;
    // Told under mutex_ whenever a share gets a new sync id (waitForChangeAfter).
    std::condition_variable changed_;
    std::set<std::string> told_nothing_new_; // under mutex_
    // Under mutex_: a change kexhold.state does not hold yet, told to the saver.
    bool unsaved_ = false;
    std::condition_variable unsaved_changed_;
    // Serialises the writers of kexhold.state; taken before mutex_, never under it.
    std::mutex save_mutex_;
    static constexpr size_t kMaxWaiters = 4096;
    // Apart from mutex_: a held pull waits on it.
    std::mutex hold_mutex_;
    std::condition_variable hold_changed_;
    std::chrono::steady_clock::time_point pulls_held_until_{};
};

inline constexpr int kMaxPullHoldSeconds = 300;
// How long the saver waits after a change before it writes kexhold.state.
inline constexpr std::chrono::milliseconds kSaveGap{1000};
// How far every share's counter skips ahead when kexhold.state was not written at a stop: far
// more changes than the stand-in can make within kSaveGap.
inline constexpr uint64_t kUncleanSyncIdSkip = uint64_t{1} << 20;

// Lowercase hexadecimal digits of n bytes.
std::string HexOf(const unsigned char* bytes, size_t n);

// The content hash clients compare: the MD4 hex digest of a file's bytes (opened without
// following links); empty on failure.
std::string Md4HexOfFile(int dir_fd, const std::string& name);
