// The worker tests' side of the storage-server stand-in: the options of its usual accounts and
// shares, one log-in on a fresh channel (StandInLogIn), and TraceFollower, which reads its
// --trace file ("<action> <command> <tls|clear> in=N out=N", one line a request, written once the
// request is answered) and hands out the requests that came since the last look.
// Owned by one test; the trace file is the stand-in's and only read here.
// Used from the test's own thread.
#pragma once

#include "support/kexhold_lite.h"

#include "core/ustring.h"
#include "wire/channel.h"
#include "wire/pobject.h"
#include "wire/requests/request_client.h"
#include "wire/requests/request_envelope.h"
#include "wire/requests/ui_requests.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

// One traced request.
struct TraceEntry {
    std::string action;
    std::string cmd;  // the command byte, in decimal
    std::string mode; // "tls" or "clear"
    uint64_t in = 0;  // bytes of the request, payload included

    std::string what() const { return action + " " + cmd; }
};

// Every line of the trace file, in order.
inline std::vector<TraceEntry> ReadTrace(const std::string& path) {
    std::vector<TraceEntry> out;
    std::istringstream in(ReadBytes(path));
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        TraceEntry e;
        std::string bytes_in;
        words >> e.action >> e.cmd >> e.mode >> bytes_in;
        if (bytes_in.rfind("in=", 0) == 0) {
            e.in = std::stoull(bytes_in.substr(3));
        }
        out.push_back(e);
    }
    return out;
}

class TraceFollower {
public:
    // Follows the trace at path; `counted` picks the lines that count (all when empty).
    explicit TraceFollower(std::string path, std::function<bool(const TraceEntry&)> counted = {})
        : m_path(std::move(path)), m_counted(std::move(counted)) {}

    const std::string& path() const { return m_path; }
    std::string text() const { return ReadBytes(m_path); }

    // The counted lines of the whole trace.
    std::vector<TraceEntry> all() const {
        std::vector<TraceEntry> lines = ReadTrace(m_path);
        if (m_counted) {
            lines.erase(std::remove_if(lines.begin(), lines.end(),
                                       [this](const TraceEntry& e) { return !m_counted(e); }),
                        lines.end());
        }
        return lines;
    }
    // Whether n counted lines are in within 20 s.
    bool waitFor(size_t n) const {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (all().size() < n) {
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            std::this_thread::yield();
        }
        return true;
    }
    // The counted lines since the mark, once at least `expected` of them are in (complete is
    // false when they did not come within 20 s); the mark moves to the end.
    std::vector<TraceEntry> next(size_t expected, bool* complete = nullptr) {
        const bool in_time = waitFor(m_mark + expected);
        if (complete != nullptr) {
            *complete = in_time;
        }
        const std::vector<TraceEntry> lines = all();
        std::vector<TraceEntry> out(
            lines.begin() + static_cast<long>(std::min(m_mark, lines.size())), lines.end());
        m_mark = lines.size();
        return out;
    }
    size_t mark() const { return m_mark; }
    // Later calls of next() start after the first n counted lines (0: a fresh trace).
    void setMark(size_t n) { m_mark = n; }

private:
    std::string m_path;
    std::function<bool(const TraceEntry&)> m_counted;
    size_t m_mark = 0;
};

// Each entry as "<action> <command>".
inline std::vector<std::string> ActionsAndCommands(const std::vector<TraceEntry>& entries) {
    std::vector<std::string> out;
    for (const TraceEntry& e : entries) {
        out.push_back(e.what());
    }
    return out;
}

// The channels' CA path (for a stand-in run with --tls) for one scope; "" is the system's store,
// and what it goes back to.
class ScopedCaPath {
public:
    explicit ScopedCaPath(const std::string& path) { Channel::SetVerifyCAPath(ustring(path)); }
    ~ScopedCaPath() { Channel::SetVerifyCAPath(ustring()); }
    ScopedCaPath(const ScopedCaPath&) = delete;
    ScopedCaPath& operator=(const ScopedCaPath&) = delete;
};

// Logs user in to view at the stand-in on 127.0.0.1:port over a channel of its own, closed
// again. 0 with session set (reply holds the answer), or the failing call's result.
inline int StandInLogIn(int port, const std::string& user, const std::string& password,
                        uint64_t view, ustring& session, PObject& reply) {
    Channel ch(Channel::kDefaultCapacity);
    if (const int rc = ProtoConnect(ch, "127.0.0.1", port); rc != 0) {
        return rc;
    }
    const int rc = ProtoAuth2(ch, user, password, "laptop", view, session, reply);
    ch.Close();
    return rc;
}

// The stand-in's own request `action` (command 240: "reindex", "hold_pulls") for view under a
// log-in session, over a channel of its own. 0 with reply holding the answer, or the failing
// call's result.
inline int AskStandIn(int port, const ustring& session, uint64_t view, const char* action,
                      PObject request, PObject& reply) {
    Channel ch(Channel::kDefaultCapacity);
    if (const int rc = ProtoConnect(ch, "127.0.0.1", port); rc != 0) {
        return rc;
    }
    InitRequest(request, action);
    request["session"] = session;
    request["view_id"] = view;
    const int rc = RunProtocol(ch, 240, request, reply);
    ch.Close();
    return rc;
}

// The stand-in's options for a share "docs" (view 1) that alice (password "pw-a") may write and
// carol ("pw-c") may only read; then the further options.
inline std::vector<std::string>
AliceWritesCarolReadsOptions(const std::vector<std::string>& more = {}) {
    std::vector<std::string> args = {
        "--account", "alice:pw-a", "--account",          "carol:pw-c", "--share",
        "1:docs",    "--grant",    "1:alice:read-write", "--grant",    "1:carol:read-only"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// The stand-in's options for the worker tests: alice (password "pw-a") may write share "docs"
// (view 1); every request is traced to trace_path; then the further options.
inline std::vector<std::string> AliceDocsOptions(const std::string& trace_path,
                                                 const std::vector<std::string>& more = {}) {
    std::vector<std::string> args = {"--account", "alice:pw-a",         "--share", "1:docs",
                                     "--grant",   "1:alice:read-write", "--trace", trace_path};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

} // namespace testsupport
