// Error codes: the shared failure vocabulary of the daemon, the wire layer and the tray application.
// Plain constants and one pure lookup; no state.
// Thread-safe: GetErrorString returns pointers to static texts.
#pragma once

// Functions return 0 (or a non-negative value) on success and one of these on failure. The
// comment on each names its cause and the usual culprit.
enum ErrorCode : int {
    ERR_OK = 0,                   // success
    ERR_INT = -1,                 // interrupted: an abort flag was set (caller's choice)
    ERR_IO = -2,                  // read or write failed on a socket or file (peer or disk)
    ERR_SYS = -3,                 // a system call failed for a local reason (this machine)
    ERR_INVAL = -4,               // bad argument or malformed input (caller bug or bad peer data)
    ERR_PROTO = -5,               // the peer broke the protocol (peer)
    ERR_AUTH = -6,                // the server refused the log-in (account)
    ERR_SERVER = -7,              // the server reported an internal failure (server)
    ERR_CONFLICT = -8,            // both sides changed the same item (user data)
    ERR_TIMEOUT = -9,             // the peer did not answer in time (network or peer)
    ERR_VERSION = -10,            // the server speaks an incompatible version (server)
    ERR_NOENT = -11,              // the item does not exist (either side)
    ERR_USER = -12,               // unknown account name (user input)
    ERR_PASSWORD = -13,           // wrong password for the account (user input)
    ERR_KXMDISABLE = -14,         // the account may not use the server's system (server policy)
    ERR_QUOTA = -15,              // the account's quota is used up (server policy)
    ERR_DISKFULL = -16,           // the server's disk is full (server)
    ERR_SYNCFOLDER_MISS = -17,    // the session's local folder has gone (local disk)
    ERR_VIEW = -18,               // the shared folder is missing or invalid (server)
    ERR_PERMISS = -19,            // no permission for the action (server policy)
    ERR_VIEW_PATH = -20,          // a pull by path whose path no longer exists (server)
    ERR_CH_CONNECTION_ABORT = -21, // a transfer abandoned because its worker was interrupted
    ERR_LOCAL_DISKFULL = -22,     // the local disk is full (this machine)
    ERR_LOCKED_FILE = -23,        // a local file is locked or not permitted (this machine)
    ERR_SSL_VERIFY_FAIL = -24,    // the peer's certificate failed verification (peer or CA bundle)
    ERR_PERMISS_READ_ONLY = -25,  // a change refused because the share is read-only (policy)
    ERR_MAX = -26,                // end marker, not a real code
};

// The fixed English text of a code; the sign is ignored, anything out of range (including
// INT_MIN) gives "Unknown error".
const char* GetErrorString(int code);
