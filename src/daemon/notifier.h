// UI_IPC: the notifications the daemon sends to the tray application (errors, files just
// synchronised, locked files), one object each, no reply read; they go over the process's
// report link (ui_report_link.h), which keeps one connection to the tray's UI port.
// Class-wide functions only; nothing is kept here between calls.
// Thread-safe: any task thread may call at any time; each call reads the settings through their
// mutex and queues its object on the link without waiting for the tray. Notifications arrive in
// the order they were queued.
#pragma once

#include "core/ustring.h"
#include "daemon/settings.h"
#include "events/event.h"
#include "wire/pobject.h"

#include <cstdint>

class UI_IPC {
public:
    UI_IPC() = delete;

    // Queues msg for the UI port (127.0.0.1:ui_port), or for ui_socket_path when that is set,
    // with "ipc_token" added when one is configured. 0 when queued, -1 when it was dropped at
    // once. Whatever is not delivered (no tray, a tray that stopped reading) is logged with the
    // reason and the object, secrets hidden; there is no retry.
    static int SendMessage(const PObject& msg, const Settings& settings = Settings::getInstance());

    // The file reports carry the event's session id, path, folder bit (bit 0 of its mode) and
    // type; error and err are shared error codes (negative).
    static int ReportConnectionErrorToUI(uint64_t conn_id, uint64_t sess_id, int error,
                                         const Settings& settings = Settings::getInstance());
    static int ReportSessionErrorToUI(uint64_t conn_id, uint64_t sess_id, int error,
                                      const Settings& settings = Settings::getInstance());
    // The session's folder was lost: ERR_SYNCFOLDER_MISS with "folder_state" (core/folder_state.h)
    // and "reason", so that the tray names what the daemon found.
    static int ReportFolderLostToUI(uint64_t conn_id, uint64_t sess_id, const char* folder_state,
                                    const ustring& reason,
                                    const Settings& settings = Settings::getInstance());
    // A session error about one path that waits set aside (a failure no retry can change):
    // the session error's keys plus "path" and "reason".
    static int ReportSetAsideToUI(uint64_t conn_id, uint64_t sess_id, int error, const ustring& path,
                                  const ustring& reason,
                                  const Settings& settings = Settings::getInstance());
    static int ReportFileLockedEventToUI(const Event& e, int err,
                                         const Settings& settings = Settings::getInstance());
    static int ReportFileEventToUI(const Event& e,
                                   const Settings& settings = Settings::getInstance());
    static int ReportFileROToUI(const Event& e, const Settings& settings = Settings::getInstance());
    static int ReportFileSyncingEventToUI(const Event& e,
                                          const Settings& settings = Settings::getInstance());
    // The daemon's last word, {"action": "connection_terminate"}: queued, then waited for until
    // it (and everything before it) was written or dropped, IPCSender::kTimeoutSeconds at most.
    // 0 when that happened in time.
    static int LastBreath(const Settings& settings = Settings::getInstance());

private:
    // {"notify": kind, "session_id", "path", "is_dir", "event_type"}: the shape shared by the
    // file reports.
    static PObject fileEventObject(const char* kind, const Event& e);
};
