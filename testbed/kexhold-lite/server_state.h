// ServerState: the stand-in's shares, their files and versions, and the log-in sessions.
// One instance, built in main, shared by every connection thread for the process's life.
// Thread-safe: every member takes mutex_ (a leaf lock, never held across I/O or calls out).
//
// State folder:
//   <root>/shares/<share>/...                 the current content of each share
//   <root>/versions/<share>/<path>/<n>        earlier versions of the file <path>, n = 1, 2, ...
//                                             (oldest first)
// At start every share is indexed: each item gets sync ids from one counter, in sorted walk
// order, earlier versions before the current one. Symbolic links are never indexed or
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
    std::string hash; // MD5 hex of the content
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
    uint64_t maxSyncId() const;

    // Confines a request path: "" for the top folder, "a/b" otherwise; nothing when refused.
    static std::optional<std::string> NormalizePath(const std::string& raw);

private:
    struct Share {
        std::string name;
        std::map<std::string, std::string> grants;
        std::map<std::string, Item> items; // normalised path -> item ("" is the top folder)
    };

    bool indexShare(Share& share, std::string& why);
    void indexFolder(Share& share, int dir_fd, const std::string& rel);
    void addFileItem(Share& share, int dir_fd, const std::string& name, const std::string& rel);

    std::string root_;
    std::map<std::string, std::string> accounts_;
    std::map<uint64_t, Share> shares_;
    std::map<std::string, std::string> sessions_; // token -> user
    uint64_t next_sync_id_ = 1;
    mutable std::mutex mutex_;
};

// The MD5 hex digest of a file's bytes (opened without following links); empty on failure.
std::string Md5HexOfFile(int dir_fd, const std::string& name);
