/*
 * Translates the daemon's status words and numeric error codes into connection and session enums,
 * and turns those enums into the action to ask of the daemon. An error report can pass through in
 * two steps: the code becomes an enum value, then that value selects an action. Input without a
 * mapping is logged in the first step and becomes an UNKNOWN value. The functions share no mutable
 * state and need no call order.
 */
#include "desk/app/daemon_status_mapping.h"

#include "core/error_codes.h"
#include "core/log_text.h"
#include "core/logger.h"

#include <array>

namespace {

constexpr const char* kTag = "daemon_mgr_debug";

} // namespace

// The match is exact and case-sensitive, so "Connected" takes the unmapped path.
int ConnectionStatusStringToCode(const ustring& text, ConnectionObj::ConnectionStatus& code) {
    if (text == "connected") {
        code = ConnectionObj::CONN_STAT_CONNECTED;
        return 0;
    }
    if (text == "disconnected") {
        code = ConnectionObj::CONN_STAT_CONNECTING;
        return 0;
    }
    // The output is written on failure too, so a caller that goes on after -1 holds UNKNOWN and
    // not a stale state.
    code = ConnectionObj::CONN_STAT_UNKNOWN;
    ORV_LOG(Logger::L_INFO, kTag, "[INFO] daemon_mgr(%d): unmapped connection status '%s'\n",
            EscapeForLog(text).c_str());
    return -1;
}

// "error" counts as a mapped text: it gives SESSION_STAT_STOP and 0, so -1 means only that the
// word was not recognised.
int SessionStatusStringToCode(const ustring& text, SessionObj::SessionStatus& code) {
    if (text == "uptodate") {
        code = SessionObj::SESSION_STAT_UPTODATE;
    } else if (text == "syncing") {
        code = SessionObj::SESSION_STAT_SYNCING;
    } else if (text == "pause") {
        code = SessionObj::SESSION_STAT_PAUSE;
    } else if (text == "error") {
        // The daemon holds the session but cannot sync it (its server is not linked).
        code = SessionObj::SESSION_STAT_STOP;
    } else {
        code = SessionObj::SESSION_STAT_UNKNOWN;
        ORV_LOG(Logger::L_INFO, kTag, "[INFO] daemon_mgr(%d): unmapped session status '%s'\n",
                EscapeForLog(text).c_str());
        return -1;
    }
    return 0;
}

ConnectionObj::ConnectionError daemonErrToConnectionErr(int code) {
    switch (code) {
    case ERR_AUTH:
        return ConnectionObj::CONN_ERR_AUTH;
    case ERR_IO:
        return ConnectionObj::CONN_ERR_IO;
    case ERR_VERSION:
        return ConnectionObj::CONN_ERR_VERSION;
    case ERR_SSL_VERIFY_FAIL:
        return ConnectionObj::CONN_ERR_SSL_VERIFY_FAIL;
    // An unmapped code keeps its number only in this log line, as the returned value no longer
    // tells such codes apart.
    default:
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] daemon_mgr(%d): daemonErrToConnectionErr: umapped daemon error:[%d]\n",
                code);
        return ConnectionObj::CONN_ERR_UNKNOWN;
    }
}

SessionObj::SessionError daemonErrToSessionErr(int code) {
    switch (code) {
    case ERR_PERMISS_READ_ONLY:
        return SessionObj::SESSION_ERR_READ_ONLY;
    case ERR_LOCAL_DISKFULL:
        return SessionObj::SESSION_ERR_LOCAL_DISKFULL;
    case ERR_PERMISS:
        return SessionObj::SESSION_ERR_PERMISSION;
    case ERR_VIEW:
        return SessionObj::SESSION_ERR_VIEW;
    case ERR_SYNCFOLDER_MISS:
        return SessionObj::SESSION_ERR_SYNCFOLDER_MISS;
    case ERR_DISKFULL:
        return SessionObj::SESSION_ERR_DISKFULL;
    case ERR_QUOTA:
        return SessionObj::SESSION_ERR_QUOTA;
    default:
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] daemon_mgr(%d): daemonErrToSessionErr: umapped daemon error:[%d]\n", code);
        return SessionObj::SESSION_ERR_UNKNOWN;
    }
}

const char* connectionErrorAction(ConnectionObj::ConnectionError error) {
    const int index = -static_cast<int>(error);
    // Relies on errors being negative, with CONN_ERR_SSL_VERIFY_FAIL the lowest that pauses. An
    // error of -1 gives index 1 and "pause"; 0 or a positive value stops at the first test.
    if (index <= 0 || index > -static_cast<int>(ConnectionObj::CONN_ERR_SSL_VERIFY_FAIL)) {
        return "";
    }
    return "pause";
}

SessionErrorRow sessionErrorRow(SessionObj::SessionError error) {
    using S = SessionObj;
    // Indexed by the negated error.
    static const std::array<SessionErrorRow, 8> kRows = {{
        {"", S::SESSION_STAT_UPTODATE, true},               // SESSION_ERR_OK
        {"remove_session", S::SESSION_STAT_STOP, true},     // SESSION_ERR_VIEW
        {"pause", S::SESSION_STAT_PAUSE, true},             // SESSION_ERR_PERMISSION
        {"pause", S::SESSION_STAT_PAUSE, true},             // SESSION_ERR_QUOTA
        {"pause", S::SESSION_STAT_PAUSE, true},             // SESSION_ERR_DISKFULL
        {"pause", S::SESSION_STAT_PAUSE, true},             // SESSION_ERR_LOCAL_DISKFULL
        {"remove_session", S::SESSION_STAT_STOP, true},     // SESSION_ERR_SYNCFOLDER_MISS
        {"reload_session", S::SESSION_STAT_UPTODATE, false}, // SESSION_ERR_READ_ONLY
    }};
    const int index = -static_cast<int>(error);
    // Both bounds are needed before indexing: an error of -7 gives index 7, the last row, while -8
    // or 1 falls outside. A new error needs its row at its negated value.
    if (index < 0 || index >= static_cast<int>(kRows.size())) {
        return {"", S::SESSION_STAT_STOP, false};
    }
    // The row is copied out, and its action points to a string literal, so the caller has nothing
    // to free.
    return kRows[static_cast<size_t>(index)];
}
