// UI_IPC: the notifications the daemon sends to the tray application (errors, files just
// synchronised, locked files), one object over one fresh local connection each, no reply read.
// Class-wide functions only; nothing is kept between calls.
// Thread-safe: any task thread may call at any time; each call reads the settings through their
// mutex and builds its own connection. Notifications from different threads may arrive in any
// order.
#pragma once

#include "core/ustring.h"
#include "daemon/settings.h"
#include "events/event.h"
#include "wire/pobject.h"

#include <cstdint>

class UI_IPC {
public:
    UI_IPC() = delete;

    // Delivers msg to the UI port (127.0.0.1:ui_port), or to ui_socket_path when that is set,
    // with "ipc_token" added when one is configured. 0 when written, -1 otherwise (the reason
    // and the object, secrets hidden, are logged; there is no retry).
    static int SendMessage(const PObject& msg, const Settings& settings = Settings::getInstance());

    // The file reports carry the event's session id, path, folder bit (bit 0 of its mode) and
    // type; error and err are shared error codes (negative).
    static int ReportConnectionErrorToUI(uint64_t conn_id, uint64_t sess_id, int error,
                                         const Settings& settings = Settings::getInstance());
    static int ReportSessionErrorToUI(uint64_t conn_id, uint64_t sess_id, int error,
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
    static int LastBreath(const Settings& settings = Settings::getInstance());

private:
    // {"notify": kind, "session_id", "path", "is_dir", "event_type"}: the shape shared by the
    // file reports.
    static PObject fileEventObject(const char* kind, const Event& e);
};
