// The event manager under concurrent pushers and workers (also run under ThreadSanitizer):
// every event ends finished, every counter ends at 0 and no syncing mark is left behind.
#include "event_manager_fixture.h"

#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using EventManagerConcurrencyTest = EventManagerFixture;

// Each worker plays a task that pulls an event, then either gives it back or finishes it, while
// the pushers keep changing the same few paths. The totals are checked only after every thread has
// joined, when nothing can still move them.
TEST_F(EventManagerConcurrencyTest, TwoPushersFourWorkersLeaveNothingBehind) {
    constexpr int kPushesEach = 600;
    std::atomic<int> pushers_left{2};
    std::atomic<long> finished{0};
    std::atomic<long> redone{0};
    std::atomic<long> handed_back{0};

    auto pusher = [&](unsigned seed) {
        std::mt19937 rng(seed);
        const char* names[] = {"a", "b", "c", "d"};
        for (int i = 0; i < kPushesEach; ++i) {
            const uint64_t sess = 1 + rng() % 2;
            // One or two parts out of four names give 4 + 16 = 20 paths a session, so 1200 pushes
            // keep hitting paths that are already queued or in a worker's hands.
            std::string path = std::string("/") + names[rng() % 4];
            if (rng() % 2)
                path += std::string("/") + names[rng() % 4];
            const bool server = rng() % 2;
            const bool dir = rng() % 4 == 0;
            const Event::Type types[] = {Event::EV_CREATE, Event::EV_MODIFY, Event::EV_REMOVE};
            // Server ids rise from 1 to 600 within a pusher, but both pushers use the same range,
            // so one path can see an id repeated or a lower one after a higher. Local events carry
            // 0.
            Event e = ev(sess, types[rng() % 3], dir ? Event::F_DIR : 0u, path,
                         server ? static_cast<uint64_t>(i + 1) : 0u);
            if (server) {
                mgr.PushServerEvent(e);
            } else {
                mgr.PushLocalEvent(e);
            }
        }
        --pushers_left;
    };

    auto worker = [&](unsigned seed) {
        std::mt19937 rng(seed);
        RecordingTask self;
        auto idle = [&] {
            // The pushers are checked before the counts: with the order reversed, a last push
            // could land after a count was read as 0 and the worker would leave too early.
            return pushers_left.load() == 0 && mgr.GetAllPendingEventCount(1) == 0 &&
                   mgr.GetAllPendingEventCount(2) == 0;
        };
        while (!idle()) {
            Event e;
            if (mgr.PullEvent(&self, e) != 0) {
                std::this_thread::yield();
                continue;
            }
            // The event stays with this worker until it is given back or accepted as done. When
            // DoneEvent returns nonzero, newer holds a later event for the same path, and the loop
            // goes round with that one.
            for (;;) {
                if (rng() % 4 == 0 && mgr.RedoEvent(&self, e) == 0) {
                    ++redone;
                    break;
                }
                Event newer;
                if (mgr.DoneEvent(&self, newer) == 0) {
                    // As a worker does: the finished path's mark goes.
                    const std::string full = folder(e.m_sess_id) + e.m_path.str();
                    EXPECT_EQ(mgr.SyncedEvent2FStatDB(full), 0);
                    ++finished;
                    break;
                }
                ++handed_back;
                ASSERT_EQ(newer.m_path, e.m_path);
                e = newer;
            }
        }
    };

    std::vector<std::thread> threads;
    threads.emplace_back(pusher, 11u);
    threads.emplace_back(pusher, 22u);
    for (unsigned w = 0; w < 4; ++w)
        threads.emplace_back(worker, 100u + w);
    for (auto& t : threads)
        t.join();

    EXPECT_GT(finished.load(), 0);
    // Shows that the give-back branch really ran. Handovers depend on thread timing, so their
    // number is only recorded.
    EXPECT_GT(redone.load(), 0);
    for (uint64_t sess : {1u, 2u}) {
        EXPECT_EQ(mgr.GetAllPendingEventCount(sess), 0u);
        EXPECT_EQ(mgr.GetPendingServerEvent(sess), 0u);
    }
    RecordingTask probe;
    Event e;
    EXPECT_EQ(mgr.PullEvent(&probe, e), -1);
    EXPECT_EQ(rows(), "") << "syncing marks left behind";
    RecordProperty("finished", static_cast<int>(finished.load()));
    RecordProperty("handed_back", static_cast<int>(handed_back.load()));
}

} // namespace
