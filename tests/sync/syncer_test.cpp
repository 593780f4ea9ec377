// The syncer against the storage-server stand-in run as a process: the sync id is stored only
// after the workers finished the pull's events, the first rescan comes once after the first
// empty pull, skipped sessions never bring the idle pause, TLS with the stand-in's certificate,
// error and malformed replies take nothing in, a missing connection does not hold up the next
// session, and a share larger than a page comes down in full.
#include "sync/syncer.h"

#include "core/rule_file.h"
#include "daemon/session_health.h"
#include "support/stand_in_client.h"
#include "support/wire_bytes.h"
#include "sync/session_fault.h"

#include "puller_fixture.h"

#include <cctype>
#include <set>

namespace {

using Millis = EventPuller::Millis;
using testsupport::ScopedCaPath;

class SyncerTest : public PullerFixture {
protected:
    void TearDown() override {
        // A hold a test made, and its clock, are no later test's.
        SessionHealth::getInstance().Clear();
        SessionHealth::getInstance().SetClock(nullptr);
        PullerFixture::TearDown();
    }

    // docs: a.txt, d/b.txt; pics: p.jpg.
    void writeShares() {
        testsupport::WriteShareFile(root, "docs", "a.txt", "alpha");
        testsupport::WriteShareFile(root, "docs", "d/b.txt", "beta");
        testsupport::WriteShareFile(root, "pics", "p.jpg", "picture");
    }

    std::unique_ptr<Syncer> syncer() {
        auto s = std::make_unique<Syncer>(nullptr, services());
        // Driven on the test's thread: the waits for the workers look at the state.
        s->SetState(Task::RUN);
        return s;
    }

    // The highest sync id among the session's server events the drain took.
    static uint64_t highest(const EventDrain& drain, uint64_t sess_id) {
        uint64_t top = 0;
        for (const Event& e : drain.taken()) {
            if (e.m_sess_id == sess_id && (e.m_mode & Event::F_SERVER) != 0) {
                top = std::max(top, e.m_sync_id);
            }
        }
        return top;
    }
};

// Two sessions: while the workers hold the first session's events its sync id stays where it
// was and the second session is not pulled; once they finish, both sessions store the highest
// id of what they were handed.
TEST_F(SyncerTest, SyncIdIsStoredOnlyAfterTheWorkersFinish) {
    writeShares();
    start();
    addConnection(kConnection);
    addSession(10, 1);
    addSession(20, 2);
    EventDrain drain(mgr);
    drain.hold = true;
    auto s = syncer();
    ASSERT_EQ(s->Run(), 0);

    ASSERT_TRUE(waitUntil([&] { return mgr.GetPendingServerEvent(10) > 0; }));
    // The syncer is waiting for the workers now; nothing is stored, session 20 is not asked.
    // The stand-in writes its trace line after the reply, so the line may trail the events.
    EXPECT_EQ(storedSyncId(10), 0u);
    EXPECT_TRUE(waitUntil([&] { return count("pull_event 6 clear") >= 1; }));
    EXPECT_EQ(count("pull_event 6 clear"), 1u);
    EXPECT_EQ(mgr.GetPendingServerEvent(20), 0u);

    drain.hold = false;
    ASSERT_TRUE(waitUntil([&] { return storedSyncId(20) != 0; }));
    s->stopAndJoin();
    EXPECT_EQ((std::set<std::string>{"/a.txt", "/d", "/d/b.txt"}), [&] {
        auto v = drain.serverPaths(10);
        return std::set<std::string>(v.begin(), v.end());
    }());
    EXPECT_EQ(drain.serverPaths(20), (std::vector<std::string>{"/p.jpg"}));
    EXPECT_EQ(storedSyncId(10), highest(drain, 10));
    EXPECT_EQ(storedSyncId(20), highest(drain, 20));
    EXPECT_TRUE(reports().empty());
}

// A record set aside (it cannot be placed) does not hold the syncer, but no place past it is
// stored, so that a restart brings it again; once it is done, the stored place catches up.
TEST_F(SyncerTest, NoPlaceIsStoredPastASetAsideRecordYetThePullsGoOn) {
    writeShares();
    start();
    addConnection(kConnection);
    addSession(10, 1);
    EventDrain drain(mgr);
    drain.setAside("/d/b.txt");
    auto s = syncer();
    EXPECT_EQ(s->Visit(), Millis(0)); // records handed over and waited for
    ASSERT_EQ(mgr.GetSetAsideEvents(10).size(), 1u);
    const uint64_t aside = mgr.LowestSetAsideSyncId(10);
    ASSERT_GT(aside, 0u);
    EXPECT_EQ(storedSyncId(10), aside - 1);
    EXPECT_EQ(s->Visit(), kIdle) << "pulled on from where it got: nothing new";
    EXPECT_EQ(storedSyncId(10), aside - 1);
    EXPECT_TRUE(waitUntil([&] { return count("pull_event 6 clear") >= 2; }));
    EXPECT_EQ(count("pull_event 6 clear"), 2u);

    drain.setAside("");
    mgr.IssueRescan(10, ustring("/"), false); // wakes it: done this time
    ASSERT_TRUE(waitUntil([&] {
        return mgr.GetSetAsideEvents(10).empty() && mgr.GetAllPendingEventCount(10) == 0;
    }));
    EXPECT_EQ(s->Visit(), kIdle);
    EXPECT_EQ(storedSyncId(10), highest(drain, 10));
}

// The recorded first rescan (merge as recorded) is issued by the first pull that finds nothing
// new, not by the pull that brought records, and only once.
TEST_F(SyncerTest, FirstRescanRunsOnceAfterTheFirstEmptyPull) {
    writeShares();
    start();
    addConnection(kConnection);
    addSession(10, 1);
    EventDrain drain(mgr);
    auto s = syncer();
    s->AddRescanEvent(10, true);
    auto rescans = [&] {
        int n = 0;
        for (const Event& e : drain.taken()) {
            if ((e.m_mode & Event::F_RESCAN) != 0) {
                EXPECT_EQ(e.m_path.str(), "/");
                EXPECT_NE(e.m_mode & Event::F_MERGE, 0u);
                ++n;
            }
        }
        return n;
    };
    EXPECT_EQ(s->Visit(), Millis(0)); // records: handed over and waited for
    EXPECT_NE(storedSyncId(10), 0u);
    EXPECT_EQ(rescans(), 0);
    EXPECT_EQ(s->Visit(), kIdle); // nothing new: the rescan, and the only session is up to date
    ASSERT_TRUE(waitUntil([&] { return mgr.GetAllPendingEventCount(10) == 0 && rescans() == 1; }));
    EXPECT_EQ(s->Visit(), kIdle);
    EXPECT_EQ(s->Visit(), kIdle);
    ASSERT_TRUE(waitUntil([&] { return mgr.GetAllPendingEventCount(10) == 0; }));
    EXPECT_EQ(rescans(), 1);
}

// A folder made again is being filled until the daemon finds its session up to date: a pull that
// finds nothing new ends the refill only once nothing of the session is queued (a download of
// the refill may still be), and only for that session.
TEST_F(SyncerTest, AnEmptyPullEndsARefillOnlyOnceNothingOfItsSessionIsQueued) {
    start();
    addConnection(kConnection);
    addSession(10, 1);
    addSession(20, 2);
    SessionHealth& health = SessionHealth::getInstance();
    for (uint64_t sess : {10u, 20u}) {
        health.Added(sess);
        health.NoteMadeAgain(sess);
    }
    Event queued;
    queued.m_type = Event::EV_CREATE;
    queued.m_path = "/a.txt";
    queued.m_sess_id = 10;
    mgr.PushLocalEvent(queued);
    ASSERT_EQ(mgr.GetAllPendingEventCount(10), 1u);
    auto s = syncer();
    // Nothing new on the share for either.
    for (int visit = 0; visit < 4 && !(health.Get(10).pulled && health.Get(20).pulled); ++visit) {
        (void)s->Visit();
    }
    ASSERT_TRUE(health.Get(10).pulled && health.Get(20).pulled);
    EXPECT_TRUE(health.Get(10).made_again) << "ended while its download was queued";
    EXPECT_FALSE(health.Get(20).made_again);

    {
        EventDrain drain(mgr);
        ASSERT_TRUE(waitUntil([&] { return mgr.GetAllPendingEventCount(10) == 0; }));
    }
    for (int visit = 0; visit < 4 && health.Get(10).made_again; ++visit) {
        (void)s->Visit();
    }
    EXPECT_FALSE(health.Get(10).made_again);
}

// A server that holds a pull that finds nothing until a change comes (the stand-in's
// --pull-wait, from a session's second empty answer on) has paused already: the idle pause after
// such a pull is only what is left of it, while a pull answered at once keeps the whole pause. A change made while a
// pull is held comes down with that pull, long before its wait would have ended.
TEST_F(SyncerTest, APullTheServerHeldShortensTheIdlePauseAndBringsNewsAtOnce) {
    writeShares();
    start({"--pull-wait", "2"});
    addConnection(kConnection);
    addSession(10, 1);
    EventDrain drain(mgr);
    EventPuller::Services long_pause = services();
    long_pause.idle_wait = Millis(60000);
    Syncer s(nullptr, long_pause);
    s.SetState(Task::RUN);
    EXPECT_EQ(s.Visit(), Millis(0)); // the share's records, no wait
    EXPECT_EQ(s.Visit(), Millis(60000)) << "the first answer that nothing is new comes at once";
    const Millis after_held = s.Visit();
    EXPECT_LE(after_held, Millis(58000)) << "held 2 s by the stand-in: at most 58 s left";
    EXPECT_GT(after_held, Millis(0));
    s.SetState(Task::STOP);
}

TEST_F(SyncerTest, AChangeMadeWhileAPullIsHeldComesWithThatPull) {
    writeShares();
    start({"--pull-wait", "30"});
    addConnection(kConnection);
    addSession(10, 1);
    EventDrain drain(mgr);
    auto s = syncer();
    EXPECT_EQ(s->Visit(), Millis(0));
    EXPECT_EQ(s->Visit(), kIdle); // told at once that nothing is new: the later pulls are held
    // The stand-in writes a request's trace line after its reply has gone.
    ASSERT_TRUE(waitUntil([&] { return count("pull_event 6 clear") >= 2; }));
    const size_t pulls = count("pull_event 6 clear");
    Millis wait{-1};
    const auto t0 = std::chrono::steady_clock::now();
    std::thread visit([&] { wait = s->Visit(); });
    testsupport::WriteShareFile(root, "docs", "new.txt", "news");
    PObject reply;
    EXPECT_EQ(testsupport::AskStandIn(server->port(), session, 1, "reindex", PObject(), reply), 0);
    EXPECT_FALSE(reply.hasMember("error")) << reply.toString().c_str();
    visit.join();
    const auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_EQ(wait, Millis(0)) << "the pull brought the change";
    EXPECT_LT(took, std::chrono::seconds(25)) << "answered on the change, not after the wait";
    const std::vector<std::string> paths = drain.serverPaths(10);
    EXPECT_NE(std::find(paths.begin(), paths.end(), "/new.txt"), paths.end());
    EXPECT_TRUE(waitUntil([&] { return count("pull_event 6 clear") >= pulls + 1; }));
    EXPECT_EQ(count("pull_event 6 clear"), pulls + 1);
}

// A paused session, one with server events in work, one held by a resume condition and one
// held for a folder that cannot be written (for as long as it cannot: past the hold's pause
// too, when only the next try of an event looks again) are skipped (never asked) and never
// join the up-to-date set, so the idle pause does not come; once the session is ready again it
// does.
TEST_F(SyncerTest, SkippedSessionsNeverBringTheIdlePause) {
    start();
    addConnection(kConnection);
    const struct {
        const char* name;
        std::function<void()> hold;
        std::function<void()> release;
    } cases[] = {
        {"paused", [this] { addSession(20, 2, kConnection, true); },
         [this] { addSession(20, 2, kConnection, false); }},
        {"server events in work",
         [this] {
             addSession(20, 2);
             Event e;
             e.m_type = Event::EV_CREATE;
             e.m_path = "/held";
             e.m_sess_id = 20;
             mgr.PushServerEvent(e);
         },
         [this] { mgr.RemoveSession(20); }},
        {"resume condition",
         [this] {
             addSession(20, 2);
             ResumeCondition c;
             c.sess_id = 20;
             c.filter_type = FILTER_NAME_SELECTIVE_SYNC;
             c.filter_desc = "x";
             cache.addProgressEntry(99, c);
         },
         [this] { cache.clear(); }},
        {"folder that cannot be written, its pause over",
         [this] {
             addSession(20, 2);
             SessionHealth::Millis pause{0};
             SessionHealth::getInstance().Hold(20, ERR_PERMISS_READ_ONLY,
                                               ustring(kFolderNotWritable), pause);
             SessionHealth::getInstance().SetClock(
                 [] { return std::chrono::steady_clock::now() + std::chrono::hours(1); });
         },
         [] {
             SessionHealth::getInstance().Release(20);
             SessionHealth::getInstance().SetClock(nullptr);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        addSession(10, 1);
        c.hold();
        auto s = syncer();
        const size_t pulls = settledCount("pull_event 6 clear");
        for (int i = 0; i < 6; ++i) {
            const Millis wait = s->Visit();
            // Session 10 (empty share) is up to date; session 20 is skipped.
            EXPECT_EQ(wait, i % 2 == 0 ? Millis(0) : kNotReady) << i;
        }
        EXPECT_TRUE(waitUntil([&] { return count("pull_event 6 clear") >= pulls + 3; }));
        EXPECT_EQ(count("pull_event 6 clear"), pulls + 3);
        c.release();
        bool idle = false;
        for (int i = 0; i < 4 && !idle; ++i) {
            idle = s->Visit() == kIdle;
        }
        EXPECT_TRUE(idle);
        reg.Clear();
    }
}

// With use_ssl the pull goes over TLS: checked against the stand-in's certificate it works;
// without trusting it, the connection is reported (-24), nothing is asked for and nothing is
// stored. The log-in session never shows in the log.
TEST_F(SyncerTest, EncryptChannelWithTheStandInCertificate) {
    writeShares();
    start();
    const struct {
        const char* name;
        bool trust;
        int result;
        std::vector<std::string> lines;
    } cases[] = {
        {"trusted",
         true,
         ERR_OK,
         {"encrypt_channel 22 clear", "connect 14 tls", "pull_event 6 tls"}},
        {"not trusted", false, ERR_SSL_VERIFY_FAIL, {"encrypt_channel 22 clear"}},
    };
    uint64_t conn_id = 40;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        wirebytes::LogCapture log({"syncer_debug"});
        const ScopedCaPath ca(c.trust ? root + "/tls/cert.pem" : "");
        clearReports();
        ++conn_id;
        addConnection(conn_id, true, false);
        addSession(conn_id, 1, conn_id);
        EventDrain drain(mgr);
        auto s = syncer();
        const size_t before = traceLines().size();
        (void)s->Visit();
        EXPECT_EQ(s->getLastError(), c.result);
        ASSERT_TRUE(waitUntil([&] { return traceLines().size() >= before + c.lines.size(); }));
        const auto all = traceLines();
        EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<long>(before), all.end()),
                  c.lines);
        if (c.result == ERR_OK) {
            EXPECT_NE(storedSyncId(conn_id), 0u);
            EXPECT_TRUE(reports().empty());
        } else {
            EXPECT_EQ(storedSyncId(conn_id), 0u);
            ASSERT_EQ(reports().size(), 1u);
            EXPECT_EQ(reports()[0].kind, EventPuller::ERR_CONNECTION);
            EXPECT_EQ(reports()[0].code, ERR_SSL_VERIFY_FAIL);
        }
        EXPECT_EQ(log.text().find(session.str()), std::string::npos);
        reg.Clear();
    }
}

// The stand-in started again on its port while the first pull's channel rests in the pool,
// plain and in TLS: the next pull goes out on a fresh connection and is answered; nothing is
// reported and the server still reads as answering (no "Connecting" in the tray).
TEST_F(SyncerTest, AServerStartedAgainIsPulledOnAFreshConnection) {
    writeShares();
    start();
    const struct {
        const char* name;
        bool tls;
    } cases[] = {{"plain", false}, {"tls", true}};
    uint64_t conn_id = 60;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++conn_id;
        addConnection(conn_id, c.tls, true);
        addSession(conn_id, 1, conn_id);
        EventDrain drain(mgr);
        auto s = syncer();
        (void)s->Visit();
        ASSERT_EQ(s->getLastError(), ERR_OK);
        const size_t connects = settledCount("connect 14 " + std::string(c.tls ? "tls" : "clear"));
        restartServer();
        clearReports();
        (void)s->Visit();
        EXPECT_EQ(s->getLastError(), ERR_OK);
        EXPECT_TRUE(reports().empty());
        Connection conn;
        ASSERT_EQ(conns.get(conn_id, conn), 0);
        EXPECT_TRUE(conn.serverAnswered());
        // One connect more: the fresh connection's.
        EXPECT_EQ(settledCount("connect 14 " + std::string(c.tls ? "tls" : "clear")), connects + 1);
        reg.Clear();
    }
}

// Error replies (with records beside the error) and malformed replies: nothing is queued,
// nothing stored, the visit retries after the policy's wait and reports as its row says.
TEST_F(SyncerTest, ErrorAndMalformedRepliesTakeNothingIn) {
    writeShares();
    start();
    addConnection(kConnection);
    addSession(10, 1);
    // A base in the middle of the share's records: every reply below carries records above it.
    ASSERT_EQ(dbs[10]->setSyncId(2), 0);
    const uint64_t base = 2;
    const struct {
        const char* name;
        const char* control;
        int code;
        int report; // -1: none
    } cases[] = {
        {"read-only share", "fault = error_with_records\nerror_code = 0x3004\n",
         ERR_PERMISS_READ_ONLY, EventPuller::ERR_SESSION},
        {"internal error", "fault = error_with_records\nerror_code = 0x7000\n", ERR_SERVER, -1},
        {"session gone", "fault = error_with_records\nerror_code = 0x2001\n", ERR_AUTH,
         EventPuller::ERR_CONNECTION},
        {"invalid path", "fault = error_with_records\nerror_code = 0x3003\n", ERR_VIEW_PATH,
         EventPuller::ERR_SESSION},
        {"download class", "fault = error_with_records\nerror_code = 0x8000\n", ERR_SERVER, -1},
        {"ok status as error", "fault = error_with_records\nerror_code = 1\n", ERR_SERVER, -1},
        {"no next_sync_id", "fault = no_next_sync_id\n", ERR_PROTO, -1},
        {"next below the base", "fault = next_below_base\n", ERR_PROTO, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        control(c.control);
        clearReports();
        auto s = syncer();
        EXPECT_EQ(s->Visit(), kRetry);
        EXPECT_EQ(s->getLastError(), c.code);
        EXPECT_EQ(mgr.GetAllPendingEventCount(10), 0u);
        EXPECT_EQ(storedSyncId(10), base);
        if (c.report < 0) {
            EXPECT_TRUE(reports().empty());
        } else {
            ASSERT_EQ(reports().size(), 1u);
            EXPECT_EQ(reports()[0].kind, c.report);
            EXPECT_EQ(reports()[0].sess_id, 10u);
            EXPECT_EQ(reports()[0].code, c.code);
        }
    }
}

// Pulls the connection cuts wait a pause that doubles with each cut in a row, up to the most,
// each step logged at WARNING; meanwhile a visit passes the session over without pulling. A
// pull that comes through starts the count again. Timed by a clock of the test's own.
TEST_F(SyncerTest, CutPullsWaitAGrowingPauseThatAnAnswerRestarts) {
    writeShares();
    start({"--cut", "pull_event:0"});
    addConnection(kConnection);
    addSession(10, 1);
    EventDrain drain(mgr);
    auto t = std::chrono::steady_clock::now();
    EventPuller::Services services = this->services();
    services.clock = [&t] { return t; };
    services.most_retry_wait = 4 * kRetry;
    auto s = std::make_unique<Syncer>(nullptr, services);
    s->SetState(Task::RUN);
    wirebytes::LogCapture log({"syncer_debug"});

    // Each step: the time that passes first, and whether the visit then pulls (and is cut).
    const struct {
        Millis passes;
        bool pulls;
    } steps[] = {
        {Millis(0), true},       // cut 1: 1 x the first pause
        {Millis(0), false},      //
        {kRetry - Millis(1), false},
        {Millis(1), true},       // cut 2: 2 x
        {kRetry, false},         // a fixed pause would pull here
        {kRetry, true},          // cut 3: 4 x, the most
        {3 * kRetry, false},     //
        {kRetry, true},          // cut 4: still the most
        {4 * kRetry - Millis(1), false},
        {Millis(1), true},
    };
    int step = 0;
    for (const auto& c : steps) {
        SCOPED_TRACE(step++);
        t += c.passes;
        const Millis wait = s->Visit();
        if (c.pulls) {
            EXPECT_EQ(wait, kRetry);
            EXPECT_EQ(s->getLastError(), ERR_IO);
        } else {
            EXPECT_EQ(wait, kNotReady);
        }
    }
    const std::string text = log.text();
    for (const char* line :
         {"failed for the connection (", "1 time(s) in a row", "4 time(s) in a row",
          "5 time(s) in a row"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    }
    EXPECT_NE(text.find("[WARNING]"), std::string::npos);

    // An answer ends the count: the next cut waits the first pause again.
    server_args.resize(server_args.size() - 2); // without the cut
    restartServer();
    t += 4 * kRetry;
    EXPECT_EQ(s->Visit(), Millis(0)) << "the share's records, handed over";
    EXPECT_EQ(s->getLastError(), ERR_OK);
    server_args.insert(server_args.end(), {"--cut", "pull_event:0"});
    restartServer();
    EXPECT_EQ(s->Visit(), kRetry);
    EXPECT_EQ(s->getLastError(), ERR_IO);
    t += kRetry;
    EXPECT_EQ(s->Visit(), kRetry) << "a pause restarted at the first step";
}

// The policy covers every shared code: -21 to -25 retry, -24 reports the connection and -25
// the session; codes outside the range are unexpected.
TEST_F(SyncerTest, PolicyCoversEverySharedCode) {
    auto s = std::make_unique<Syncer>(nullptr, services());
    const struct {
        int code;
        int action;
        int report;
    } cases[] = {
        {ERR_OK, EventPuller::ACTION_DONE, -1},
        {ERR_IO, EventPuller::ACTION_RETRY, -1},
        {ERR_PROTO, -1, -1},
        {ERR_AUTH, EventPuller::ACTION_RETRY, EventPuller::ERR_CONNECTION},
        {ERR_VIEW_PATH, EventPuller::ACTION_RETRY, EventPuller::ERR_SESSION},
        {ERR_CH_CONNECTION_ABORT, EventPuller::ACTION_RETRY, -1},
        {ERR_LOCAL_DISKFULL, EventPuller::ACTION_RETRY, -1},
        {ERR_LOCKED_FILE, EventPuller::ACTION_RETRY, -1},
        {ERR_SSL_VERIFY_FAIL, EventPuller::ACTION_RETRY, EventPuller::ERR_CONNECTION},
        {ERR_PERMISS_READ_ONLY, EventPuller::ACTION_RETRY, EventPuller::ERR_SESSION},
        {-26, -1, -1},
        {1, -1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        clearReports();
        EXPECT_EQ(s->HandleError(c.code, 5, 10), c.action);
        if (c.report < 0) {
            EXPECT_TRUE(reports().empty());
        } else {
            ASSERT_EQ(reports().size(), 1u);
            EXPECT_EQ(reports()[0].kind, c.report);
        }
    }
}

// A session whose connection is gone is passed over: the session after it is pulled on the
// very next visit. The missing connection is logged once, not at every visit.
TEST_F(SyncerTest, MissingConnectionDoesNotStarveTheNextSession) {
    writeShares();
    start();
    addConnection(kConnection);
    addSession(10, 1, 77); // connection 77 is not linked
    addSession(20, 2);
    EventDrain drain(mgr);
    wirebytes::LogCapture log({"syncer_debug"});
    auto s = syncer();
    EXPECT_EQ(s->Visit(), kNotReady);
    EXPECT_EQ(s->Visit(), Millis(0));
    EXPECT_NE(storedSyncId(20), 0u);
    EXPECT_EQ(storedSyncId(10), 0u);
    for (int round = 0; round < 5; ++round) {
        EXPECT_EQ(s->Visit(), kNotReady); // round again: session 10 still has no connection
        (void)s->Visit();
    }
    const std::string text = log.text();
    size_t lines = 0;
    for (size_t at = text.find("invalid connection id 77"); at != std::string::npos;
         at = text.find("invalid connection id 77", at + 1)) {
        ++lines;
    }
    EXPECT_EQ(lines, 1u) << text;
}

// A session of a folder of the share, not recursive: only the folder's direct children come,
// with paths relative to it; a folder the share no longer has is the session's error.
TEST_F(SyncerTest, PullBelowAFolderWithoutRecursion) {
    testsupport::WriteShareFile(root, "docs", "a.txt", "a");
    testsupport::WriteShareFile(root, "docs", "d/b.txt", "b");
    testsupport::WriteShareFile(root, "docs", "d/e/f.txt", "f");
    start();
    addConnection(kConnection);
    const struct {
        const char* remote;
        int result;
        std::vector<std::string> paths;
    } cases[] = {
        {"/d", ERR_OK, {"/b.txt", "/e"}},
        {"/gone", ERR_VIEW_PATH, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.remote);
        mgr.Clear();
        clearReports();
        addSession(10, 1);
        ASSERT_EQ(dbs[10]->setSyncId(0), 0);
        Registry::Entry e;
        ASSERT_EQ(reg.Find(10, e), 1);
        e.remote_path = c.remote;
        e.recursive = false;
        reg.Set(e);
        EventDrain drain(mgr);
        auto s = syncer();
        (void)s->Visit();
        EXPECT_EQ(s->getLastError(), c.result);
        auto paths = drain.serverPaths(10);
        EXPECT_EQ(std::set<std::string>(paths.begin(), paths.end()),
                  std::set<std::string>(c.paths.begin(), c.paths.end()));
        EXPECT_EQ(reports().size(), c.result == ERR_OK ? 0u : 1u);
    }
}

// Four records a reply: a share of ten files and a folder comes down in several pulls, each
// from the last stored place, until a pull finds nothing new.
TEST_F(SyncerTest, ShareLargerThanOnePageIsPulledInFull) {
    std::set<std::string> expected = {"/f"};
    for (int i = 0; i < 10; ++i) {
        const std::string name = "f/n" + std::to_string(i) + ".txt";
        testsupport::WriteShareFile(root, "docs", name, std::to_string(i));
        expected.insert("/" + name);
    }
    start();
    control("page = 4\n");
    addConnection(kConnection);
    addSession(10, 1);
    EventDrain drain(mgr);
    auto s = syncer();
    int visits = 0;
    while (s->Visit() != kIdle) {
        ASSERT_LT(++visits, 10);
    }
    // 4 + 4 + 3 records, then nothing new.
    EXPECT_TRUE(waitUntil([&] { return count("pull_event 6 clear") >= 4; }));
    EXPECT_EQ(count("pull_event 6 clear"), 4u);
    auto paths = drain.serverPaths(10);
    EXPECT_EQ(std::set<std::string>(paths.begin(), paths.end()), expected);
    EXPECT_EQ(paths.size(), expected.size());
    EXPECT_EQ(storedSyncId(10), highest(drain, 10));
}

} // namespace

// A running syncer that found nothing ready sleeps its not-ready wait (a minute here), but what
// makes a session ready ends that wait at once: a resume (the daemon's control requests then
// call WakeAll) and the workers finishing the events that held the session back. Each row starts the syncer on a session that is not ready, lets it settle into
// that wait, makes the session ready and expects its pull within waitUntil's 20 s, long
// before the minute is over.
struct WakeRow {
    const char* what;
    bool paused;      // the session starts paused
    bool held_events; // the session starts with a server event the workers hold
};

class SyncerWakeTest : public SyncerTest, public testing::WithParamInterface<WakeRow> {};

TEST_P(SyncerWakeTest, WhatMakesASessionReadyEndsTheNotReadyWaitAtOnce) {
    const WakeRow& row = GetParam();
    writeShares();
    start();
    addConnection(kConnection);
    addSession(10, 1, kConnection, row.paused);
    EventDrain drain(mgr);
    if (row.held_events) {
        drain.hold = true;
        Event e;
        e.m_type = Event::EV_CREATE;
        e.m_sess_id = 10;
        e.m_path = "/held.txt";
        mgr.PushServerEvent(e);
        ASSERT_EQ(mgr.GetPendingServerEvent(10), 1u);
    }
    EventPuller::Services slow = services();
    slow.not_ready_wait = Millis(60000);
    slow.idle_wait = Millis(60000);
    Syncer s(nullptr, slow);
    const auto pulls = [&] {
        int n = 0;
        for (const std::string& line : traceLines()) {
            n += line.rfind("pull_event ", 0) == 0 ? 1 : 0;
        }
        return n;
    };
    ASSERT_EQ(s.Run(), 0);
    // A few visits' worth of time: the syncer is in its not-ready wait, and has not pulled.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(pulls(), 0);
    if (row.paused) {
        Registry::Entry e;
        ASSERT_EQ(reg.Find(10, e), 1);
        e.pause = false;
        reg.Set(e);
        EventPuller::WakeAll();
    } else {
        drain.hold = false;
    }
    EXPECT_TRUE(waitUntil([&] { return pulls() > 0; }))
        << "the pull waited for the end of the not-ready wait";
    s.stopAndJoin();
}

INSTANTIATE_TEST_SUITE_P(
    Syncer, SyncerWakeTest,
    testing::Values(WakeRow{"resumed", true, false},
                    WakeRow{"workers finish the events", false, true}),
    [](const testing::TestParamInfo<WakeRow>& info) {
        std::string name = info.param.what;
        for (char& c : name) {
            c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        }
        return name;
    });
