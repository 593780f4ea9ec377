// The fixed tables of the status poll and the daemon's error reports: status texts to registry
// states, the daemon's error codes to connection and session errors, and what each error asks
// of the daemon.
// Free functions over constant tables.
// Thread-safe.
#pragma once

#include "core/ustring.h"
#include "desk/app/kx_connection.h"
#include "desk/app/kx_session.h"

// "connected" and "disconnected": 0; any other text: CONN_STAT_UNKNOWN and -1 (logged).
[[nodiscard]] int ConnectionStatusStringToCode(const ustring& text,
                                               ConnectionObj::ConnectionStatus& code);
// "uptodate", "syncing", "pause": 0; any other text: SESSION_STAT_UNKNOWN and -1 (logged).
[[nodiscard]] int SessionStatusStringToCode(const ustring& text, SessionObj::SessionStatus& code);

// ERR_AUTH, ERR_IO, ERR_VERSION; any other code: CONN_ERR_UNKNOWN (logged).
ConnectionObj::ConnectionError daemonErrToConnectionErr(int code);
// ERR_PERMISS_READ_ONLY, ERR_LOCAL_DISKFULL, ERR_PERMISS, ERR_VIEW, ERR_SYNCFOLDER_MISS,
// ERR_DISKFULL, ERR_QUOTA; any other code: SESSION_ERR_UNKNOWN (logged).
SessionObj::SessionError daemonErrToSessionErr(int code);

// The action a connection error asks for: "pause", or "" for CONN_ERR_OK and anything outside
// the table.
const char* connectionErrorAction(ConnectionObj::ConnectionError error);

// What a session error asks for; flag: the session's error and status are set from the row.
struct SessionErrorRow {
    const char* action; // "", "remove_session", "pause" or "reload_session"
    SessionObj::SessionStatus status;
    bool flag;
};
// The row of error; SESSION_ERR_UNKNOWN and values outside the table give {"", STOP, false}.
SessionErrorRow sessionErrorRow(SessionObj::SessionError error);
