// SessionInfo, PERM_MODE, GeneralOptions, ConnectionEntry, PathInfo: the records the settings
// database stores and hands back (one session, the user's options, one linked server).
// Plain values: every holder owns its own copy.
// Not thread-safe in themselves: a copy belongs to one thread, or to its owner's lock.
#pragma once

#include "core/ustring.h"
#include "wire/connection_info.h"

#include <cstdint>

// How a session treats permissions; stored as its integer in session_table.perm_mode.
enum PERM_MODE : int32_t {
    PERM_ALL = 0,
    PERM_DOMAIN = 1,
    PERM_EXEC_BIT = 2,
};

// One sync session as the tray application handles it.
struct SessionInfo {
    // Bits of `attribute`.
    static constexpr int32_t kHome = 0x1;      // the legacy "home" share
    static constexpr int32_t kUsed = 0x2;      // synced at least once
    static constexpr int32_t kEnabled = 0x4;   // to be synced
    static constexpr int32_t kDeleted = 0x8;   // missing from the server's share list
    static constexpr int32_t kReadOnly = 0x10; // the user may only read the share

    uint64_t session_id = 0; // session_table.id; 0 until the row exists
    ustring share_name;
    int32_t attribute = 0;
    uint64_t view_id = 0;
    int32_t enabled = 0; // the caller's own flag; never stored or read by the database
    int32_t share_version = 0;
    ustring sync_folder; // the local folder, without a trailing "/"
    uint64_t conn_id = 0;
    PERM_MODE perm_mode = PERM_EXEC_BIT;

    void setUsed() { attribute |= kUsed; }
    bool isUsed() const { return (attribute & kUsed) != 0; }
    void setEnabled() { attribute |= kEnabled; }
    void setDisabled() { attribute &= ~kEnabled; }
    bool isEnabled() const { return (attribute & kEnabled) != 0; }
    void setDeleted() { attribute |= kDeleted; }
    void setNotDeleted() { attribute &= ~kDeleted; }
    bool isDeleted() const { return (attribute & kDeleted) != 0; }
    void setReadOnly() { attribute |= kReadOnly; }
    void setReadWrite() { attribute &= ~kReadOnly; }
    bool isReadOnly() const { return (attribute & kReadOnly) != 0; }
};

// The user's general options; the defaults are those of a user who never changed them.
struct GeneralOptions {
    bool enable_desktop_notification = true;
    bool enable_iconoverlay = true;
    bool enable_startup = true;
    bool use_bw_icon = false;
    int32_t sync_mode = 0; // the initial folder scan mode, the options page's value
    ustring open_folder;
};

// One linked server with its transport settings.
struct ConnectionEntry {
    ConnectionInfo connection_info;
    ProxyInfo proxy_info;
    TunnelInfo tunnel_info;
};

// Where a local path lies on a server.
struct PathInfo {
    ConnectionEntry connection_entry;
    uint64_t view_id = 0;
    ustring relative_path; // below the session's folder, beginning with "/"
};
