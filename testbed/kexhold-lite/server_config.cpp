// Options and the configuration file. The file uses the project's key = value syntax (keys of
// [A-Za-z0-9_-]), so list entries carry their item in the key:
//   serial = KXL-0001              server_id = ...        protocol_version = 70
//   package_major = 3              package_minor = 1      package_build = 4242
//   alive = 300                    max_upload_bytes = <bytes>   rdiff = <program path>
//   pull_wait = <seconds>
//   account_<user> = <password>
//   share_<view id> = <folder name under shares/>
//   grant_<view id>_<user> = read-write | read-only | denied (or any other word: no access)
//   fail_<cmd> = <error code>      cut_<cmd> = <bytes>    stall_<cmd> = <seconds>
//   keepalive_<cmd> = <count>      keepalive_gap_ms = <ms>  connect_without_server = 0 | 1
//   status_excess = <bytes>
//   download_mode = auto | delta | whole   cut_download = <bytes>
//   download_fault_<kind> = <count>  (kind: damaged_delta, wrong_hash, wrong_size,
//                                    oversize_delta)
//   (<cmd> is a command byte or an object-form action: fail_resume_download = 45057)
// Command-line options are applied after the file, so they win.
#include "server_config.h"

#include "handlers.h"

#include "core/config.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// Takes the whole text as one number or refuses it, leaving out untouched on failure. The sign is
// checked by hand because strtoull accepts one and would turn "-1" into the largest value.
bool parseUnsigned(const std::string& text, uint64_t& out) {
    if (text.empty() || text[0] == '-' || text[0] == '+') {
        return false;
    }
    // strtoull sets errno on overflow but does not clear it on success, so an old value would look
    // like a failure here. The result alone cannot tell, since the largest value is also a legal
    // number.
    errno = 0;
    char* end = nullptr;
    // Base 0 lets error codes be written in hex: "0x10" is 16. A leading zero means octal, so
    // "010" is 8, and "08" is refused because the scan stops at the 8. Text after the number, as
    // in "12k", is refused the same way.
    const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    if (errno != 0 || end == text.c_str() || *end != '\0') {
        return false;
    }
    out = v;
    return true;
}

// The bound is the largest 32-bit int, so the cast cannot wrap. A result is never negative, which
// is why callers that want a 0 or 1 flag test only the upper bound.
bool parseInt(const std::string& text, int& out) {
    uint64_t v = 0;
    if (!parseUnsigned(text, v) || v > 0x7FFFFFFF) {
        return false;
    }
    out = static_cast<int>(v);
    return true;
}

// Any word is taken, so a test can show a client an unknown privilege; only read-write and
// read-only give access.
bool validPrivilege(const std::string& p) {
    return !p.empty() && p.find_first_of(" \t,") == std::string::npos;
}

// A share name is one folder name under shares/.
bool validShareName(const std::string& name) {
    // The name is used as a single path component, so a slash, "." or ".." would make it point at
    // some other folder than one directly under shares/.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// Splits "a:b" at the first colon.
bool splitPair(const std::string& text, std::string& a, std::string& b) {
    // Only the first colon parts the text, so the second half may hold more of them: "alice:p:w"
    // gives "alice" and "p:w". Either half may come out empty; callers that mind check for it.
    // Without a colon a and b stay as they were.
    const size_t colon = text.find(':');
    if (colon == std::string::npos) {
        return false;
    }
    a = text.substr(0, colon);
    b = text.substr(colon + 1);
    return true;
}

// Names the share with this view id, making its entry if there is none. Id 0 and an empty name are
// refused, so an entry whose name is still empty can only have come from addGrant;
// ParseServerConfig relies on that in its last checks.
bool addShare(ServerConfig& c, const std::string& id_text, const std::string& name,
              std::string& why) {
    uint64_t id = 0;
    if (!parseUnsigned(id_text, id) || id == 0 || !validShareName(name)) {
        why = "bad share " + id_text + ":" + name;
        return false;
    }
    // The entry is updated in place, not replaced: grants already recorded for this id survive,
    // and a later name for the same id wins, so an option can rename a share from the file.
    c.shares[id].view_id = id;
    c.shares[id].name = name;
    return true;
}

// Records one user's privilege on a share, which need not be known yet. That lets grants and
// shares come in either order, at the price of a check at the end of ParseServerConfig for shares
// that were never given a folder.
bool addGrant(ServerConfig& c, const std::string& id_text, const std::string& user,
              const std::string& priv, std::string& why) {
    uint64_t id = 0;
    if (!parseUnsigned(id_text, id) || user.empty() || !validPrivilege(priv)) {
        why = "bad grant " + id_text + ":" + user + ":" + priv;
        return false;
    }
    // operator[] makes a nameless entry when the share has not been seen. An id of 0 gets this far
    // too, but addShare never names it, so the start still fails in the final check.
    c.shares[id].view_id = id;
    c.shares[id].grants[user] = priv;
    return true;
}

// Matches the exact lower-case word and leaves mode alone on anything else, so the caller's false
// return is the only sign of a misspelling.
bool parseDownloadMode(const std::string& text, DownloadMode& mode) {
    if (text == "auto") {
        mode = DownloadMode::kAuto;
    } else if (text == "delta") {
        mode = DownloadMode::kDelta;
    } else if (text == "whole") {
        mode = DownloadMode::kWhole;
    } else {
        return false;
    }
    return true;
}

// Looks the word up in a fixed table and leaves form unchanged when it is not there. A new form
// needs a row here and a mention in kServerUsage, as nothing ties the two together.
bool parseLinkForm(const std::string& text, LinkForm& form) {
    static const std::pair<const char*, LinkForm> kForms[] = {
        {"host", LinkForm::kHost},
        {"host_https", LinkForm::kHostHttps},
        {"reachlet", LinkForm::kReachlet},
        {"both", LinkForm::kBoth},
        {"no_link_id", LinkForm::kNoLinkId},
        {"blank_host_id", LinkForm::kBlankHostId},
        {"control_host_id", LinkForm::kControlHostId},
    };
    for (const auto& [name, value] : kForms) {
        if (text == name) {
            form = value;
            return true;
        }
    }
    return false;
}

// A misspelt kind fails the start instead of never firing; a count of 0 would never fire either.
bool addDownloadFault(ServerConfig& c, const std::string& kind, const std::string& count_text) {
    uint64_t count = 0;
    // The kind is compared before the count is parsed, and nothing is stored unless both hold. The
    // names come from the shared constants, so the words accepted here are the ones used as keys
    // in download_faults.
    if ((kind != kDownloadFaultDamagedDelta && kind != kDownloadFaultWrongHash &&
         kind != kDownloadFaultWrongSize && kind != kDownloadFaultOversizeDelta) ||
        !parseUnsigned(count_text, count) || count == 0) {
        return false;
    }
    // Giving a kind again replaces its count rather than adding to it: 2 and then 3 leaves 3.
    c.download_faults[kind] = count;
    return true;
}

// Reads a byte count into a signed field. The bound at INT64_MAX keeps the cast from producing a
// negative number.
bool parseCut(const std::string& text, int64_t& out) {
    uint64_t v = 0;
    if (!parseUnsigned(text, v) || v > static_cast<uint64_t>(INT64_MAX)) {
        return false;
    }
    out = static_cast<int64_t>(v);
    return true;
}

// "SEED:MAX_MS", the longest hold-back from 1 ms to a minute.
bool parseJitter(const std::string& text, ServerConfig& c) {
    std::string seed_text;
    std::string max_text;
    uint64_t seed = 0;
    uint64_t max_ms = 0;
    // Both numbers are parsed into locals first, so the config changes only when the whole text is
    // good. "7:250" gives seed 7 and delays of 0 to 250 ms; "7:0" and "7:60001" are refused. The
    // seed itself may be any unsigned value, 0 included.
    if (!splitPair(text, seed_text, max_text) || !parseUnsigned(seed_text, seed) ||
        !parseUnsigned(max_text, max_ms) || max_ms == 0 || max_ms > 60000) {
        return false;
    }
    c.jitter_seed = seed;
    c.jitter_max_ms = static_cast<uint32_t>(max_ms);
    return true;
}

bool addFault(ServerConfig& c, const std::string& kind, const std::string& cmd_text,
              const std::string& value_text, std::string& why) {
    // A command byte is kept in decimal; a name must be an action the stand-in serves, so a
    // misspelt fault fails the start instead of never firing.
    int cmd = 0;
    // Stays empty when the command is neither a byte in range nor a known action, which the check
    // below turns into a refusal.
    std::string key;
    // Writing the number back in decimal gives one key per command however it was spelt: "15" and
    // "0x0F" both become "15". A number outside 1 to 255 falls through to the action names.
    if (parseInt(cmd_text, cmd) && cmd >= 1 && cmd <= 255) {
        key = std::to_string(cmd);
    } else if (IsKnownAction(cmd_text)) {
        key = cmd_text;
    }
    uint64_t value = 0;
    if (key.empty() || !parseUnsigned(value_text, value)) {
        why = "bad " + kind + " " + cmd_text + ":" + value_text;
        return false;
    }
    // The kind is the option name without its dashes, or the part of a file key before the first
    // underscore. The last branch takes whatever is left, which from the present callers is only
    // "stall"; a new kind needs its own branch or it would be stored as a stall.
    if (kind == "fail") {
        c.fail[key] = static_cast<uint32_t>(value);
    } else if (kind == "cut") {
        c.cut[key] = static_cast<int64_t>(value);
    } else if (kind == "die" || kind == "die-saved") {
        // Requests are counted from 1, so 0 would never match. The upper bound keeps the narrowing
        // cast below from changing the number.
        if (value == 0 || value > UINT32_MAX) {
            why = "bad " + kind + " " + cmd_text + ":" + value_text + " (the count starts at 1)";
            return false;
        }
        (kind == "die" ? c.die : c.die_saved)[key] = static_cast<uint32_t>(value);
    } else if (kind == "keepalive") {
        // A count too large for the field is held at its maximum instead of wrapping round to a
        // small one.
        c.keepalive[key] = static_cast<uint32_t>(std::min<uint64_t>(value, UINT32_MAX));
    } else {
        c.stall[key] = static_cast<int>(value);
    }
    return true;
}

// Applies the configuration file's entries to c one by one and stops at the first bad one, so on
// false c may hold part of the file. why must be empty on entry, because the grant branch keeps
// any text it finds there as the reason.
bool applyFile(const std::string& path, ServerConfig& c, std::string& why) {
    Config file;
    if (file.read(path) != 0) {
        why = "cannot read " + path;
        return false;
    }
    // The exact names and prefixes are tried in turn and the first match wins, so a full key that
    // begins with a list prefix has to stand above that prefix's branch.
    for (const auto& [key_u, value_u] : file.entries()) {
        const std::string key = key_u.str();
        const std::string value = value_u.str();
        int n = 0;
        bool ok = true;
        if (key == "serial") {
            c.serial = value;
        } else if (key == "server_id") {
            c.server_id = value;
        } else if (key == "protocol_version") {
            ok = parseInt(value, c.protocol_version);
        } else if (key == "package_major") {
            ok = parseInt(value, c.package_major);
        } else if (key == "package_minor") {
            ok = parseInt(value, c.package_minor);
        } else if (key == "package_build") {
            ok = parseInt(value, c.package_build);
        } else if (key == "alive") {
            // n is still 0 if parsing fails, so the assignment is harmless; the check of ok after
            // the chain ends the start anyway. Other branches assign before that check in the same
            // way.
            ok = parseInt(value, n);
            c.alive = static_cast<uint32_t>(n);
        } else if (key == "pull_wait") {
            ok = parseInt(value, c.pull_wait) && c.pull_wait >= 0 &&
                 c.pull_wait <= kMaxPullWaitSeconds;
        } else if (key == "max_connections") {
            ok = parseInt(value, c.max_connections) && c.max_connections > 0;
        } else if (key == "max_request_bytes") {
            ok = parseInt(value, c.max_request_bytes) && c.max_request_bytes > 0;
        } else if (key == "max_upload_bytes") {
            ok = parseUnsigned(value, c.max_upload_bytes);
        } else if (key == "rdiff") {
            // Must be a full path, as for the option of the same name, since the program is
            // started without a PATH search.
            ok = !value.empty() && value[0] == '/';
            c.rdiff = value;
        } else if (key.rfind("account_", 0) == 0 && key.size() > 8) {
            c.accounts[key.substr(8)] = value;
        } else if (key.rfind("share_", 0) == 0) {
            if (!addShare(c, key.substr(6), value, why)) {
                return false;
            }
        } else if (key.rfind("grant_", 0) == 0) {
            // Only the first underscore after the prefix parts id from user, so a user name may
            // contain more: grant_7_alice_b is user "alice_b" on share 7.
            const std::string rest = key.substr(6);
            const size_t sep = rest.find('_');
            // Without a second underscore addGrant is not called and why stays empty, so the key
            // itself is named as the fault. When addGrant fails, its own more exact reason is
            // kept.
            if (sep == std::string::npos ||
                !addGrant(c, rest.substr(0, sep), rest.substr(sep + 1), value, why)) {
                why = why.empty() ? "bad key " + key : why;
                return false;
            }
        } else if (key == "keepalive_gap_ms") {
            // Has to come before the "keepalive_" prefix below, which would otherwise take this
            // key as a fault for a command called "gap_ms".
            ok = parseInt(value, c.keepalive_gap_ms);
        } else if (key == "status_excess") {
            ok = parseUnsigned(value, c.status_excess);
        } else if (key == "connect_without_server") {
            // parseInt gives no negative number, so n <= 1 leaves exactly 0 and 1.
            ok = parseInt(value, n) && n <= 1;
            c.connect_without_server = n == 1;
        } else if (key == "download_mode") {
            ok = parseDownloadMode(value, c.download_mode);
        } else if (key == "cut_download") {
            // Also has to stand above the fault prefixes: the "cut_" branch would read it as a cut
            // for an action named "download".
            ok = parseCut(value, c.cut_download);
        } else if (key.rfind("download_fault_", 0) == 0) {
            ok = addDownloadFault(c, key.substr(15), value);
        } else if (key.rfind("fail_", 0) == 0 || key.rfind("cut_", 0) == 0 ||
                   key.rfind("stall_", 0) == 0 || key.rfind("keepalive_", 0) == 0) {
            // Splits at the first underscore only, because action names contain underscores
            // themselves: fail_resume_download becomes kind "fail" and command "resume_download".
            // The two die kinds are not among the prefixes above, so they can only be given on the
            // command line.
            const size_t sep = key.find('_');
            if (!addFault(c, key.substr(0, sep), key.substr(sep + 1), value, why)) {
                return false;
            }
        } else {
            // An unknown key ends the start, so a misspelt setting cannot pass unnoticed. A bare
            // "account_" lands here too, as its branch asks for at least one character of user
            // name.
            why = "unknown key " + key + " in " + path;
            return false;
        }
        // Reports for the branches that only set ok. Shares, grants and command faults return
        // earlier with a reason that names the bad parts.
        if (!ok) {
            why = "bad value for " + key + " in " + path;
            return false;
        }
    }
    return true;
}

} // namespace

// Written by hand and not derived from the parser, so an option added, renamed or given other
// limits in ParseServerConfig has to be changed here as well.
const char* const kServerUsage =
    "usage: kexhold-lite --root DIR [options]\n"
    "       kexhold-lite --help\n"
    "The storage-server stand-in, on loopback. Standard output: \"listening PORT\" once it\n"
    "accepts, then only fault and refusal notices; logs go to standard error. Stop it with\n"
    "SIGTERM.\n"
    "Every option takes one value; options win over the configuration file.\n"
    "\n"
    "Where and what:\n"
    "  --root DIR            the state folder (required): shares/<name>/ holds each share's\n"
    "                        files, versions/ their earlier versions, tls/ the self-signed\n"
    "                        certificate made at the first start without --cert (a new one\n"
    "                        only when it is gone, damaged or about to expire),\n"
    "                        kexhold.state the log-in sessions and the sync ids of every\n"
    "                        item; all of it kept across a restart\n"
    "  --forget-state 0|1    1: start as a server that kept nothing: log-in sessions other than\n"
    "                        --session ones are unknown and every item is numbered afresh\n"
    "                        (default 0)\n"
    "  --watch SECONDS       index every share again every SECONDS (1 to 3600), so that a\n"
    "                        change made directly in DIR/shares/<name> reaches the clients\n"
    "                        (printing \"reindexed VIEW_ID: N changes\" when it found some)\n"
    "  --config FILE         a configuration file of key = value lines (default DIR/kexhold.conf\n"
    "                        when it exists; its keys are listed in server_config.cpp)\n"
    "  --port N              the port to listen on (default 0: a free one, printed)\n"
    "  --listen IP           the address to listen on (default 127.0.0.1)\n"
    "  --cert FILE --key FILE  a TLS certificate chain and its key (default: generated)\n"
    "  --cert-after N CERT KEY from the Nth TLS handshake on, this certificate and key\n"
    "  --log-levels FILE     a log level file (component = level lines)\n"
    "  --trace FILE          append one line per request to FILE\n"
    "\n"
    "Accounts and shares (each may be given many times):\n"
    "  --account USER:PASSWORD   an account that can log in\n"
    "  --session SESSION:USER    a log-in session known from the start, for scripts that cannot\n"
    "                            log in; SESSION has at least 8 characters, USER is an --account\n"
    "  --share VIEW_ID:NAME      a share: view id (above 0) and its folder DIR/shares/NAME\n"
    "  --grant VIEW_ID:USER:PRIV USER's privilege on a share: read-write, read-only or denied\n"
    "  --disabled-account USER   \"auth\" by USER's name and password is refused as a disabled\n"
    "                            account (0x1002); USER still lists shares\n"
    "  --view-name VIEW_ID:TEXT  the name the share list reports for a share: any text, also\n"
    "                            one that is no folder name (the folder keeps its --share name)\n"
    "  --view-alias VIEW_ID:TEXT the same as --view-name\n"
    "\n"
    "Identity and bounds:\n"
    "  --serial S  --server-id S  --protocol-version N (at most 255)\n"
    "  --alive SECONDS           \"alive\" of \"connect\" and of replies to commands 15, 23, 27\n"
    "  --pull-wait SECONDS       a pull that finds nothing new waits this long (at most 30) for\n"
    "                            a change of the share and answers as soon as one is made;\n"
    "                            never the first empty answer to a session (default 0: at once)\n"
    "  --max-connections N       served at once (default 64; one more is closed at accept)\n"
    "  --max-request-bytes N     bytes of one object-form request (default 1 MiB)\n"
    "  --max-upload-bytes N      bytes of one upload's content (default 8 GiB)\n"
    "  --rdiff PATH              rdiff's full path, to apply deltas (default /usr/bin/rdiff)\n"
    "\n"
    "Downloads:\n"
    "  --download-mode auto|delta|whole  how a file whose earlier version the client holds\n"
    "                            is sent (auto: as a delta when that is smaller than the file)\n"
    "  --cut-download BYTES      send BYTES of each token's first download, then close\n"
    "  --download-fault KIND:COUNT  the next COUNT downloads that can carry it get a fault:\n"
    "                            damaged_delta, wrong_hash, wrong_size (file.size one more\n"
    "                            than the whole file's content) or oversize_delta\n"
    "\n"
    "Share links:\n"
    "  --link-form FORM          how \"get_link\" answers: host (the listening port, no\n"
    "                            address), host_https (address 198.51.100.7, port 5001,\n"
    "                            https), reachlet, both, no_link_id, blank_host_id or\n"
    "                            control_host_id (a relay form whose host id holds a blank\n"
    "                            or a control character)\n"
    "\n"
    "Faults (CMD is a command byte, 1 to 255, or an object-form action such as resume_download):\n"
    "  --fail CMD:CODE           answer CMD with error CODE\n"
    "  --cut CMD:BYTES           close the connection after BYTES bytes of the reply to CMD\n"
    "                            (resume_upload: keep BYTES of the upload and close, once per\n"
    "                            token)\n"
    "  --stall CMD:SECONDS       wait before answering CMD (printing \"stall CMD\")\n"
    "  --die CMD:N               carry out the Nth request of CMD (object form), then end the\n"
    "                            process before its reply, as a kill does (no state is saved;\n"
    "                            printing \"die after CMD\")\n"
    "  --die-saved CMD:N         the same, once the saved state holds what the request changed\n"
    "                            (a kill after the state was written; printing \"die after\n"
    "                            CMD, saved\")\n"
    "  --keepalive CMD:COUNT     send COUNT keep-alive objects before the reply to CMD\n"
    "  --keepalive-gap-ms MS     the pause after each keep-alive object\n"
    "  --connect-without-server 0|1  leave \"server\" out of \"connect\" replies\n"
    "  --status-excess BYTES     \"resume_get_status\" claims BYTES more than it holds\n"
    "  --list-extra PATH:NAME    a \"list\" answer for folder PATH (\"/\", \"/a\") of any share also\n"
    "                            names a folder NAME, served as it is (\"..\", \"\", \"a/b\")\n"
    "  --jitter SEED:MAX_MS      hold each reply back 0 to MAX_MS ms (at most 60000), a seeded\n"
    "                            random time, so that replies on parallel connections come\n"
    "                            back out of order; the same SEED gives the same sequence of\n"
    "                            hold-backs; --trace lines then end in \"delay=MS\"\n"
    "\n"
    "Command 240, action \"reindex\" {session, view_id}, indexes a share again after its folder\n"
    "was changed on disk (testbed's ctl sends it: ctl --port PORT --command 240 action=reindex\n"
    "session=SESSION view_id=VIEW_ID). Action \"hold_pulls\" {session, view_id, seconds} makes\n"
    "every pull wait until SECONDS (at most 300) have passed; 0 lets the held ones go.\n";

// Computes the n-th delay from the seed alone, with no stored state, so any thread may call it in
// any order and the same seed and n give the same result. n counts from 0, and a max_ms of 0 gives
// no delay.
uint32_t JitterDelayMs(uint64_t seed, uint64_t n, uint32_t max_ms) {
    if (max_ms == 0) {
        return 0;
    }
    // splitmix64 of the seed's n-th step: every request's draw stands alone, so a thread never
    // waits on another's to learn its own.
    uint64_t z = seed + (n + 1) * 0x9E3779B97F4A7C15ull;
    // The shifts and multiplications spread each input bit over the whole word, so neighbouring
    // values of n give unrelated delays. The arithmetic is unsigned, where wrapping round is well
    // defined.
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    // The + 1 makes max_ms itself a possible result: 250 gives a remainder by 251, so 0 to 250.
    // Widening before the addition matters, as the largest 32-bit value plus 1 would otherwise
    // wrap to 0 and divide by it.
    return static_cast<uint32_t>(z % (uint64_t{max_ms} + 1));
}

// Works in three steps: collect the arguments, apply the configuration file, then apply the
// collected options over it and check what only the full set can show. why must be empty on entry,
// because a reason already in it is kept. On false, config may be partly filled and should not be
// used.
bool ParseServerConfig(int argc, char** argv, ServerConfig& config, std::string& why) {
    std::string config_file;
    // Options wait here in the order given, because the file has to be applied first and its path
    // may come anywhere on the command line. Repeated options are applied in that order, so for a
    // single setting the last one wins.
    std::vector<std::pair<std::string, std::string>> options;
    std::map<uint64_t, std::string> view_names; // applied once every share is known
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Every option needs a value, so one standing last is refused here, before its name is
        // looked at. The value is taken as it is, even when it begins with dashes itself.
        if (arg.rfind("--", 0) != 0 || i + 1 >= argc) {
            why = "bad argument " + arg;
            return false;
        }
        // Stored at once instead of queued: the configuration file has no key for it, so there is
        // no precedence to keep.
        if (arg == "--cert-after") {
            // The one option with three values: N CERT KEY.
            if (i + 3 >= argc || !parseInt(argv[i + 1], config.cert_after) ||
                config.cert_after <= 0 || *argv[i + 2] == '\0' || *argv[i + 3] == '\0') {
                why = "--cert-after needs N (from 1), a certificate and a key";
                return false;
            }
            config.cert_after_cert = argv[i + 2];
            config.cert_after_key = argv[i + 3];
            // Steps over the three values; the loop's own increment then moves on to the next
            // option.
            i += 3;
            continue;
        }
        const std::string value = argv[++i];
        if (arg == "--root") {
            config.root = value;
        } else if (arg == "--config") {
            config_file = value;
        } else {
            options.emplace_back(arg, value);
        }
    }
    // Checked before the file is looked for, since the default path is built from the root.
    if (config.root.empty()) {
        why = "--root is required";
        return false;
    }
    // The default file is optional, so its absence is no error. A file named with --config skips
    // this test and must be readable, or applyFile fails the start.
    if (config_file.empty()) {
        struct stat st {};
        const std::string implicit = config.root + "/kexhold.conf";
        if (::stat(implicit.c_str(), &st) == 0) {
            config_file = implicit;
        }
    }
    if (!config_file.empty() && !applyFile(config_file, config, why)) {
        return false;
    }
    // The second pass, over values the file may already have set. Lists such as accounts and
    // shares are merged by key with the file's entries, while single settings are overwritten.
    for (const auto& [arg, value] : options) {
        std::string a;
        std::string b;
        bool ok = true;
        if (arg == "--port") {
            // parseInt has already ruled out negative numbers, so only the top of the port range
            // is left to check; 0 stays allowed and asks for a free port.
            ok = parseInt(value, config.port) && config.port <= 65535;
        } else if (arg == "--listen") {
            config.listen_ip = value;
        } else if (arg == "--cert") {
            config.cert = value;
        } else if (arg == "--key") {
            config.key = value;
        } else if (arg == "--log-levels") {
            config.log_levels = value;
        } else if (arg == "--trace") {
            ok = !value.empty();
            config.trace = value;
        } else if (arg == "--forget-state") {
            int n = 0;
            ok = parseInt(value, n) && n <= 1;
            config.forget_state = n == 1;
        } else if (arg == "--serial") {
            config.serial = value;
        } else if (arg == "--server-id") {
            config.server_id = value;
        } else if (arg == "--protocol-version") {
            ok = parseInt(value, config.protocol_version) && config.protocol_version <= 255;
        } else if (arg == "--alive") {
            int n = 0;
            ok = parseInt(value, n);
            config.alive = static_cast<uint32_t>(n);
        } else if (arg == "--pull-wait") {
            ok = parseInt(value, config.pull_wait) && config.pull_wait >= 0 &&
                 config.pull_wait <= kMaxPullWaitSeconds;
        } else if (arg == "--watch") {
            ok = parseInt(value, config.watch) && config.watch >= 0 &&
                 config.watch <= kMaxWatchSeconds;
        } else if (arg == "--max-connections") {
            ok = parseInt(value, config.max_connections) && config.max_connections > 0;
        } else if (arg == "--max-request-bytes") {
            ok = parseInt(value, config.max_request_bytes) && config.max_request_bytes > 0;
        } else if (arg == "--max-upload-bytes") {
            ok = parseUnsigned(value, config.max_upload_bytes);
        } else if (arg == "--rdiff") {
            // A full path: the program is started without a shell and without a PATH search.
            ok = !value.empty() && value[0] == '/';
            config.rdiff = value;
        } else if (arg == "--account") {
            // An empty password is accepted, an empty user is not. The entry is stored before ok
            // is looked at, which does no harm because a failure ends the parse.
            ok = splitPair(value, a, b) && !a.empty();
            config.accounts[a] = b;
        } else if (arg == "--session") {
            // SESSION:USER, for an account given with --account.
            ok = splitPair(value, a, b) && a.size() >= 8 && !b.empty();
            config.sessions[a] = b;
        } else if (arg == "--share") {
            ok = splitPair(value, a, b) && addShare(config, a, b, why);
        } else if (arg == "--grant") {
            std::string user_priv;
            std::string user;
            std::string priv;
            // Splits twice at the first colon: "7:alice:read-only" gives a = "7" and user_priv =
            // "alice:read-only", then user and privilege. addGrant runs only if both splits
            // worked, so a missing part gets the general message below.
            ok = splitPair(value, a, user_priv) && splitPair(user_priv, user, priv) &&
                 addGrant(config, a, user, priv, why);
        } else if (arg == "--disabled-account") {
            ok = !value.empty();
            config.disabled_accounts.insert(value);
        } else if (arg == "--view-name" || arg == "--view-alias") {
            // Held back in view_names because the --share for this id may still follow. Both
            // spellings fill the same map, so the last one given for an id wins.
            uint64_t id = 0;
            ok = splitPair(value, a, b) && parseUnsigned(a, id) && id != 0;
            view_names[id] = b;
        } else if (arg == "--keepalive-gap-ms") {
            ok = parseInt(value, config.keepalive_gap_ms);
        } else if (arg == "--status-excess") {
            ok = parseUnsigned(value, config.status_excess);
        } else if (arg == "--connect-without-server") {
            int n = 0;
            ok = parseInt(value, n) && n <= 1;
            config.connect_without_server = n == 1;
        } else if (arg == "--download-mode") {
            ok = parseDownloadMode(value, config.download_mode);
        } else if (arg == "--cut-download") {
            ok = parseCut(value, config.cut_download);
        } else if (arg == "--jitter") {
            ok = parseJitter(value, config);
        } else if (arg == "--download-fault") {
            ok = splitPair(value, a, b) && addDownloadFault(config, a, b);
        } else if (arg == "--link-form") {
            ok = parseLinkForm(value, config.link_form);
        } else if (arg == "--list-extra") {
            // PATH:NAME; the name may hold anything, a ":" too, or be empty.
            ok = splitPair(value, a, b) && !a.empty() && a[0] == '/';
            // Strips the slashes at both ends so that the path has no leading slash: "/a/b/"
            // becomes "a/b" and "/" becomes the empty text, the top folder. A value without a
            // colon leaves a empty, which takes the same empty branch instead of calling substr
            // with a bad position.
            const size_t first = a.find_first_not_of('/');
            const size_t last = a.find_last_not_of('/');
            config.list_extra.emplace(
                first == std::string::npos ? std::string() : a.substr(first, last - first + 1), b);
        } else if (arg == "--fail" || arg == "--cut" || arg == "--stall" || arg == "--keepalive" ||
                   arg == "--die" || arg == "--die-saved") {
            // Dropping the two dashes leaves the kind in the form addFault compares with, such as
            // "fail" or "die-saved".
            ok = splitPair(value, a, b) && addFault(config, arg.substr(2), a, b, why);
        } else {
            why = "unknown option " + arg;
            return false;
        }
        if (!ok) {
            // The helpers that fill in why know which part was wrong, so their text is kept; the
            // general message serves the branches that only set ok.
            why = why.empty() ? "bad value for " + arg + ": " + value : why;
            return false;
        }
    }
    // Refuses one without the other. It waits until the options are all read because the two may
    // come in either order and far apart.
    if (config.cert.empty() != config.key.empty()) {
        why = "--cert and --key go together";
        return false;
    }
    // Catches entries that only a grant created. It cannot be done in addGrant, where the share
    // may simply not have been given yet.
    for (const auto& [id, share] : config.shares) {
        if (share.name.empty()) {
            why = "grant for share " + std::to_string(id) + " which has no folder";
            return false;
        }
    }
    // Uses find and not operator[], so a wrong view id is reported instead of quietly adding a
    // share without a folder after the check above has run.
    for (const auto& [id, text] : view_names) {
        auto share = config.shares.find(id);
        if (share == config.shares.end()) {
            why = "view name for share " + std::to_string(id) + " which has no folder";
            return false;
        }
        share->second.view_name = text;
    }
    return true;
}
