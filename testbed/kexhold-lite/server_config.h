// ServerConfig: what the stand-in is told at start (address, state, accounts, shares, faults).
// Built once in main from the command line and the optional configuration file, then only read.
// Thread-safe to read from every connection thread once built (nothing changes it afterwards).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

// Per-user privilege texts on a share.
inline constexpr const char* kPrivReadWrite = "read-write";
inline constexpr const char* kPrivReadOnly = "read-only";
inline constexpr const char* kPrivDenied = "denied";

// How a download reply carries a file the client holds an earlier version of.
enum class DownloadMode { kAuto, kDelta, kWhole };

// Download faults: a delta cut short of its end, a reply whose file.hash is not its content's,
// a reply whose file.size is one more than its content's, a delta that rebuilds more bytes than
// the reply's file.size.
inline constexpr const char* kDownloadFaultDamagedDelta = "damaged_delta";
inline constexpr const char* kDownloadFaultWrongHash = "wrong_hash";
inline constexpr const char* kDownloadFaultWrongSize = "wrong_size";
inline constexpr const char* kDownloadFaultOversizeDelta = "oversize_delta";
// The longest --pull-wait: well inside a client's wait for a reply, so no keep-alive is needed.
inline constexpr int kMaxPullWaitSeconds = 30;
inline constexpr int kMaxWatchSeconds = 3600;

// How "get_link" answers: the host form (address left empty, the listening port, plain http),
// the host form with an outside address and https, the relay form alone, both forms, the host
// form without a link id, and the relay form whose host id holds a blank or a control character.
enum class LinkForm { kHost, kHostHttps, kReachlet, kBoth, kNoLinkId, kBlankHostId, kControlHostId };

struct ShareConfig {
    uint64_t view_id = 0;
    std::string name; // folder <root>/shares/<name>
    // What "query_user_info" reports as the share's name: any text, even one that is no folder
    // name; none: the folder name.
    std::optional<std::string> view_name;
    std::map<std::string, std::string> grants; // user -> privilege text
};

struct ServerConfig {
    // Where and what.
    std::string listen_ip = "127.0.0.1";
    int port = 0;     // 0: any free port (printed)
    std::string root; // the state folder
    std::string cert; // TLS certificate chain; empty: generate a self-signed one
    std::string key;
    // From this TLS handshake on (counted from 1 over all connections) the server shows
    // cert_after_cert with its key instead; 0: never.
    int cert_after = 0;
    std::string cert_after_cert;
    std::string cert_after_key;
    std::string log_levels; // a level file for the logger, or empty
    std::string trace;      // a file that gets one line per request, or empty
    // Start as a server that kept nothing: the saved log-in sessions and share indexes are
    // dropped (only --session sessions are known) and every share is indexed afresh.
    bool forget_state = false;

    // Identity, as the connection test and "query_server_info" report it.
    std::string serial = "KXL-0001";
    std::string server_id = "kexhold-lite";
    int protocol_version = 70;
    int package_major = 3;
    int package_minor = 1;
    int package_build = 4242;
    uint32_t alive = 300; // seconds a "connect"ed channel may live
    // Seconds a pull that finds nothing new waits for a change before it answers (0: at once),
    // as a server that tells its clients of news as it comes; at most kMaxPullWaitSeconds.
    int pull_wait = 0;
    // Seconds between re-indexes of every share, so that a change made directly in a share's
    // folder reaches the clients without a "reindex" request (0: never); at most
    // kMaxWatchSeconds.
    int watch = 0;

    // Bounds, so that tests of many clients stay meaningful and a client cannot exhaust it.
    int max_connections = 64;        // served at once; past it a new one is closed at accept
    int max_request_bytes = 1 << 20; // wire bytes of one object-form request
    // Bytes of one upload's content: its declared size, its payload (a whole file or a delta)
    // and what a token holds; a larger upload is refused, a larger payload ends its connection.
    uint64_t max_upload_bytes = uint64_t{8} << 30;
    std::string rdiff = "/usr/bin/rdiff"; // the program that applies uploaded deltas

    std::map<std::string, std::string> accounts; // user -> password
    // Log-in sessions known from the start (session -> user), for scripts that cannot log in.
    std::map<std::string, std::string> sessions;
    std::map<uint64_t, ShareConfig> shares; // view id -> share
    // Accounts whose "auth" by name and password is refused as disabled (the right password
    // still matters: a wrong one is refused as wrong).
    std::set<std::string> disabled_accounts;

    // Faults, keyed by a command byte in decimal ("27") or by an object-form action
    // ("resume_download"); an action's own fault wins over its command's.
    std::map<std::string, uint32_t> fail;      // answer with this error code
    std::map<std::string, int64_t> cut;        // close the connection after this many reply bytes
    std::map<std::string, int> stall;          // wait this many seconds before answering
    std::map<std::string, uint32_t> keepalive; // send this many keep-alive objects first
    // end the process (as a kill leaves it: no state saved) once the Nth request of CMD has
    // been carried out, before its reply is sent
    std::map<std::string, uint32_t> die;
    // the same, once the state that holds the request's change is saved (--die-saved)
    std::map<std::string, uint32_t> die_saved;
    int keepalive_gap_ms = 0;                  // pause after each keep-alive object
    bool connect_without_server = false;       // "connect" replies lack "server"
    uint64_t status_excess = 0; // "resume_get_status" claims this many bytes more than held

    // Downloads. How "resume_download" sends a file whose basis the server holds: always as a
    // delta, never, or as a delta when that is smaller than the file (automatic).
    DownloadMode download_mode = DownloadMode::kAuto;
    // The first "resume_download" of each token sends this many bytes of its payload, then the
    // connection closes, as a link that broke mid-transfer leaves it (-1: never).
    int64_t cut_download = -1;
    // Faults for a client's patch path, by kind (kDownloadFault*): the next this many replies
    // that can carry the fault get it.
    std::map<std::string, uint64_t> download_faults;

    // Share links.
    LinkForm link_form = LinkForm::kHost;
    // Names a "list" answer for a folder carries besides the folder's own entries, as folders:
    // folder path without its leading and trailing "/" ("" for the top) -> names. Any text is
    // served as it is, so a test can hand a client names such as "..", "." or "a/b".
    std::multimap<std::string, std::string> list_extra;
    // Replies held back a seeded random time each, so that replies on parallel connections
    // come back out of order: the n-th request read (over all connections, from 0) waits
    // JitterDelayMs(jitter_seed, n, jitter_max_ms) before its reply. 0: no delay.
    uint64_t jitter_seed = 0;
    uint32_t jitter_max_ms = 0;
};

// The hold-back of the n-th request of a run with --jitter seed:max_ms, 0 to max_ms: the same
// seed gives the same sequence.
uint32_t JitterDelayMs(uint64_t seed, uint64_t n, uint32_t max_ms);

// Reads argv (every option is listed in kServerUsage) and, when given with --config or present
// as <root>/kexhold.conf, the configuration file. false with the reason in why.
bool ParseServerConfig(int argc, char** argv, ServerConfig& config, std::string& why);

// What "kexhold-lite --help" prints: every option, one line or two each.
extern const char* const kServerUsage;
