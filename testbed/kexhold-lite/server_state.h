// ServerState: the stand-in's shares, their files and versions, and the log-in sessions.
// One instance, built in main, shared by every connection thread for the process's life.
// Thread-safe: every member takes mutex_ (a leaf lock, never held across calls out; only load
// and remove hold it across file system work, so a removal and the index change as one).
//
// State folder:
//   <root>/shares/<share>/...                 the current content of each share
//   <root>/versions/<share>/<path>/<n>        earlier versions of the file <path>, n = 1, 2, ...
//                                             (oldest first)
// At start every share is indexed: each item gets sync ids from its share's counter, in sorted
// walk order, earlier versions before the current one. Symbolic links are never indexed or
// followed. Request paths are confined: "/"-separated components, none empty, "." or "..",
// no NUL; anything else is refused before the file system is touched.
#pragma once

#include "server_config.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// One version of an item. For files, content is where its bytes are: a path relative to the
// share folder (current) or to the state folder (earlier versions).
struct ItemVersion {
    uint64_t sync_id = 0;
    uint64_t size = 0;
    uint32_t mtime = 0;
    std::string hash; // MD4 hex of the content
    std::string client_id = "kexhold-lite";
    bool in_share = true; // content lies in the share folder (else in the versions folder)
    std::string content;  // relative path of the bytes
};

struct Item {
    bool is_dir = false;
    std::vector<ItemVersion> versions; // oldest first; the last is current
};

class ServerState {
public:
    // Indexes the shares of config under root. false with the reason in why.
    bool load(const ServerConfig& config, std::string& why);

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

    // Deletes the item at a normalised path ("" refused) and everything below it, on disk
    // (never through a link) and in the index; the removal takes the next sync id. sync_id is
    // the version the client deletes: a newer one at or below the item refuses the removal
    // (0 skips that check). 0, or the error code for the reply (0xA001 when there is no item).
    uint32_t remove(uint64_t view_id, const std::string& path, uint64_t sync_id);

    // Confines a request path: "" for the top folder, "a/b" otherwise; nothing when refused.
    static std::optional<std::string> NormalizePath(const std::string& raw);

private:
    struct Share {
        std::string name;
        std::map<std::string, std::string> grants;
        std::map<std::string, Item> items; // normalised path -> item ("" is the top folder)
        uint64_t next_sync_id = 1;         // every change of the share takes the next one
    };

    bool indexShare(Share& share, std::string& why);
    void indexFolder(Share& share, int dir_fd, const std::string& rel);
    void addFileItem(Share& share, int dir_fd, const std::string& name, const std::string& rel);

    std::string root_;
    std::map<std::string, std::string> accounts_;
    std::map<uint64_t, Share> shares_;
    std::map<std::string, std::string> sessions_;      // token -> user
    std::map<std::string, std::string> resume_tokens_; // resume token -> user
    std::vector<std::string> resume_order_;            // issued tokens, oldest first
    mutable std::mutex mutex_;
};

// The content hash clients compare: the MD4 hex digest of a file's bytes (opened without
// following links); empty on failure.
std::string Md4HexOfFile(int dir_fd, const std::string& name);
