// The status stores under several threads: merges against readers taking copies, and queue
// writers against poppers; run under ThreadSanitizer too.
#include "desk/app/file_event_queue.h"
#include "desk/app/worker_info_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

// Two stress tests run real threads against one shared store, with atomics for the clock, the stop
// flags and the tallies. In the first, the test thread merges rounds of transfers while two
// readers copy the list and check the range of each entry; in the second, two writers push while
// one thread pops until the queue is drained. The flag that ends a loop changes before that loop's
// thread is joined, and the totals are compared after the joins.
TEST(StatusStoresConcurrencyTest, MergeAgainstCopies) {
    std::atomic<uint32_t> now{1000};
    WorkerInfoManager m([&] { return now.load(); });
    std::atomic<bool> done{false};
    std::atomic<size_t> bad{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 2; ++r) {
        readers.emplace_back([&] {
            while (!done.load()) {
                for (const auto& e : m.getProcessFileList()) {
                    if (e.progress < 0 || e.progress > 100 || e.rate < 0) {
                        ++bad;
                    }
                }
                (void)m.numOfItem();
            }
        });
    }
    for (uint64_t round = 1; round <= 300; ++round) {
        std::set<WorkerInfoManager::process_file_t> list;
        for (uint64_t s = 1; s <= 8; ++s) {
            WorkerInfoManager::process_file_t e;
            e.sess_id = s;
            e.file_name = "/file";
            e.action = "uploading";
            e.transfered_total_bytes = round * 1000;
            e.total_bytes = 300 * 1000;
            list.insert(e);
        }
        m.merge(list);
        // The clock moves after odd rounds only, so later merges alternate between one second and
        // none elapsed: rounds 2 and 3 both run at 1001.
        now += round % 2;
    }
    done = true;
    for (std::thread& t : readers) {
        t.join();
    }
    EXPECT_EQ(bad.load(), 0u);
    EXPECT_EQ(m.numOfItem(), 8u);
}

TEST(StatusStoresConcurrencyTest, QueueWritersAndPoppers) {
    FileEventQ2 q;
    constexpr int kPerWriter = 2000;
    std::atomic<int> popped{0};
    std::atomic<bool> writing{true};
    std::vector<std::thread> threads;
    for (int w = 0; w < 2; ++w) {
        threads.emplace_back([&, w] {
            for (int i = 0; i < kPerWriter; ++i) {
                FileEvent e;
                e.m_session_id = static_cast<uint64_t>(w + 1);
                e.m_path = "/p";
                q.push(e);
            }
        });
    }
    std::thread popper([&] {
        FileEvent e;
        while (writing.load() || !q.isEmpty()) {
            if (q.pop(e) == 0) {
                ++popped;
            }
        }
    });
    for (std::thread& t : threads) {
        t.join();
    }
    // Cleared only once the writers are joined: before that, an empty queue may just mean the
    // popper is ahead, and stopping then would leave events uncounted.
    writing = false;
    popper.join();
    EXPECT_EQ(popped.load(), 2 * kPerWriter);
}
