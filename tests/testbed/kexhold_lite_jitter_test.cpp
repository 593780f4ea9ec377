// The storage-server stand-in's --jitter SEED:MAX_MS: each reply held back a seeded random time
// of at most MAX_MS, so that replies on parallel connections overtake each other, while every
// reply stays whole and right; the same seed holds the same requests back the same times.
#include "core/error_codes.h"
#include "support/child_process.h"
#include "support/kexhold_lite.h"
#include "support/temp_dir.h"
#include "wire/channel.h"
#include "wire/packet_header.h"
#include "wire/requests/request_client.h"
#include "wire/requests/request_envelope.h"
#include "wire/requests/ui_requests.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using testsupport::KexholdLite;
using Clock = std::chrono::steady_clock;

constexpr int kFolders = 4;

// A state folder whose share "docs" holds folders f0..f3, folder k with k + 1 files.
std::string MakeState(TempDir& dir, const std::string& name) {
    const std::string root = dir.file(name);
    for (int k = 0; k < kFolders; ++k) {
        for (int i = 0; i <= k; ++i) {
            testsupport::WriteShareFile(root, "docs",
                                        "f" + std::to_string(k) + "/n" + std::to_string(i) + ".txt",
                                        std::string(static_cast<size_t>(10 + i), 'x'));
        }
    }
    return root;
}

std::unique_ptr<KexholdLite> Start(const std::string& root, const std::string& trace,
                                   const std::string& jitter) {
    return std::make_unique<KexholdLite>(
        root, std::vector<std::string>{"--account", "alice:pw-a", "--share", "1:docs", "--grant",
                                       "1:alice:read-write", "--trace", trace, "--jitter", jitter});
}

// One logged-in connection.
struct Client {
    Channel ch{Channel::kDefaultCapacity};
    ustring session;
    bool open(int port) {
        PObject reply;
        return ProtoConnect(ch, "127.0.0.1", port) == 0 &&
               ProtoAuth2(ch, "alice", "pw-a", "laptop", 1, session, reply) == 0;
    }
    // The names "list" gives for folder, sorted; {"(failed)"} when the request failed.
    std::set<std::string> list(const std::string& folder) {
        PObject request;
        InitRequest(request, "list");
        request["session"] = session;
        request["view_id"] = 1;
        request["path"] = folder.c_str();
        PObject reply;
        if (RunProtocol(ch, SCMD_LIST, request, reply) != ERR_OK || reply.hasMember("error") ||
            !reply["node_list"].isArray()) {
            return {"(failed)"};
        }
        std::set<std::string> names;
        for (const PObject& node : reply["node_list"].asArray()) {
            names.insert(node["name"].asString().str());
        }
        return names;
    }
};

std::set<std::string> NamesIn(int folder) {
    std::set<std::string> names;
    for (int i = 0; i <= folder; ++i) {
        names.insert("n" + std::to_string(i) + ".txt");
    }
    return names;
}

// The delay= field of each trace line, in the order of the lines; -1 for a line without one.
std::vector<long> TracedDelays(const std::string& trace) {
    std::vector<long> out;
    std::istringstream in(testsupport::ReadBytes(trace));
    for (std::string line; std::getline(in, line);) {
        const size_t at = line.find(" delay=");
        out.push_back(at == std::string::npos ? -1 : std::stol(line.substr(at + 7)));
    }
    return out;
}

// Whether the trace holds at least n lines within 20 s.
bool WaitForLines(const std::string& trace, size_t n) {
    const auto end = Clock::now() + std::chrono::seconds(20);
    while (TracedDelays(trace).size() < n) {
        if (Clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

TEST(KexholdLiteJitterTest, AMalformedJitterIsRefusedAtStart) {
    const struct {
        const char* value;
        bool taken;
    } cases[] = {
        {"7:50", true},     {"0:1", true},     {"18446744073709551615:60000", true},
        {"7", false},       {"x:50", false},   {"7:0", false},
        {"7:60001", false}, {"-7:50", false},  {"7:", false},
        {":50", false},     {"7:50:1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        TempDir dir;
        // The certificate without its key ends a start that got past the options.
        testsupport::ChildProcess p({testsupport::KexholdProgram(), "--root", dir.file("state"),
                                     "--jitter", c.value, "--cert", dir.file("no-cert.pem")},
                                    dir.file("err"));
        p.closeInput();
        (void)p.readOutput(4096, std::chrono::minutes(2));
        EXPECT_EQ(p.wait(), 2);
        const std::string err = testsupport::ReadBytes(dir.file("err"));
        EXPECT_EQ(err.find("bad value for --jitter") == std::string::npos, c.taken) << err;
    }
}

// On one connection the trace's order is the requests' order: each reply took at least its
// traced hold-back, every hold-back is within the bound, they differ, and a second run with the
// same seed holds the same requests back the same times (another seed: other times).
TEST(KexholdLiteJitterTest, HoldBacksAreBoundedAppliedAndRepeatFromTheSeed) {
    constexpr long kMax = 120;
    constexpr int kRequests = 12;
    TempDir dir;
    const auto run = [&](const std::string& name, const std::string& seed,
                         std::vector<long>& took) {
        const std::string root = MakeState(dir, name);
        const std::string trace = dir.file(name + ".trace");
        auto server = Start(root, trace, seed + ":" + std::to_string(kMax));
        Client c;
        EXPECT_TRUE(c.open(server->port()));
        for (int i = 0; i < kRequests; ++i) {
            const auto begin = Clock::now();
            EXPECT_EQ(c.list("f2"), NamesIn(2)) << "request " << i;
            took.push_back(static_cast<long>(
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begin)
                    .count()));
        }
        c.ch.Close();
        // The line of the last reply is written once it is out: wait for it.
        EXPECT_TRUE(WaitForLines(trace, kRequests + 1));
        return TracedDelays(trace);
    };
    std::vector<long> took_a;
    std::vector<long> took_b;
    std::vector<long> took_c;
    const std::vector<long> a = run("a", "4242", took_a);
    const std::vector<long> b = run("b", "4242", took_b);
    const std::vector<long> c = run("c", "4243", took_c);
    ASSERT_EQ(a.size(), static_cast<size_t>(kRequests + 1)) << "the log-in and each list";
    EXPECT_EQ(a, b) << "the same seed holds back the same times";
    EXPECT_NE(a, c) << "another seed, other times";
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_GE(a[i], 0) << "line " << i << " carries no delay";
        EXPECT_LE(a[i], kMax) << "line " << i;
        if (i > 0) {
            EXPECT_GE(took_a[i - 1], a[i]) << "the reply came before its hold-back was over";
        }
    }
    EXPECT_GT(std::set<long>(a.begin(), a.end()).size(), 3u) << "hold-backs that hardly vary";
}

// Four connections, each listing its own folder again and again at the same time: every reply
// is its own folder's, whole, and some reply to a request sent clearly later overtakes one sent
// earlier on another connection.
TEST(KexholdLiteJitterTest, RepliesOnParallelConnectionsOvertakeEachOtherYetStayRight) {
    constexpr int kEach = 8;
    TempDir dir;
    const std::string root = MakeState(dir, "state");
    auto server = Start(root, dir.file("trace"), "99:150");
    struct Exchange {
        Clock::time_point sent;
        Clock::time_point answered;
        bool right = false;
    };
    std::vector<std::vector<Exchange>> seen(kFolders);
    std::vector<std::thread> threads;
    for (int k = 0; k < kFolders; ++k) {
        threads.emplace_back([&, k] {
            Client c;
            if (!c.open(server->port())) {
                return;
            }
            for (int i = 0; i < kEach; ++i) {
                Exchange e;
                e.sent = Clock::now();
                e.right = c.list("f" + std::to_string(k)) == NamesIn(k);
                e.answered = Clock::now();
                seen[static_cast<size_t>(k)].push_back(e);
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    int overtaken = 0;
    for (int k = 0; k < kFolders; ++k) {
        const auto& mine = seen[static_cast<size_t>(k)];
        ASSERT_EQ(mine.size(), static_cast<size_t>(kEach)) << "connection " << k;
        for (size_t i = 0; i < mine.size(); ++i) {
            EXPECT_TRUE(mine[i].right) << "connection " << k << ", request " << i;
            for (const auto& theirs : seen) {
                for (const Exchange& other : theirs) {
                    // Asked clearly later, answered earlier: no accident of scheduling.
                    overtaken += other.sent > mine[i].sent + std::chrono::milliseconds(20) &&
                                 other.answered < mine[i].answered;
                }
            }
        }
    }
    EXPECT_GT(overtaken, 0) << "no reply ever came back before one asked for earlier";
}

} // namespace
