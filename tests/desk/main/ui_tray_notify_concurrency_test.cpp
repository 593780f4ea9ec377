// The notifier's thread ticking while other threads fill the status stores, change the status
// and the options, and the test thread ticks, resets, cleans up, stops and starts it: no event is
// lost or handed over twice (also run under ThreadSanitizer).
#include "notify_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

class UITrayNotifyConcurrencyTest : public NotifyFixture {};

TEST_F(UITrayNotifyConcurrencyTest, StoresFilledFromOtherThreadsWhileTicking) {
    constexpr int kFiles = 150;
    const uint64_t sessions[] = {addSession("/home/u/a"), addSession("/home/u/b.b")};
    m_notify->setTickInterval(1ms);
    ASSERT_EQ(m_notify->Start(), 0);

    std::atomic<int> writers_left{3};
    std::vector<std::thread> writers;
    // Recent files, and the syncing and read-only lists, from two threads.
    writers.emplace_back([&] {
        for (int i = 0; i < kFiles; ++i) {
            const std::string path = "/r/" + std::to_string(i) + ".txt";
            SI::getRecentFileList().push(event(i % 3 == 0 ? FileEvent::OP_DEL : FileEvent::OP_ADD,
                                               sessions[i % 2], path.c_str()));
            m_now += 250;
        }
        --writers_left;
    });
    writers.emplace_back([&] {
        for (int i = 0; i < kFiles; ++i) {
            const std::string path = "/s/" + std::to_string(i);
            SI::getSyncingFileList().push(event(FileEvent::OP_NONE, sessions[i % 2], path.c_str()));
            SI::getReadOnlyFileList().push(
                event(FileEvent::OP_NONE, sessions[(i + 1) % 2], path.c_str()));
        }
        --writers_left;
    });
    // The status, counts, new-share flag, locked files, transfers and options, as the daemon
    // manager and the options page change them.
    writers.emplace_back([&] {
        const SI::SystemStatus cycle[] = {SI::SYS_SYNCING, SI::SYS_UPTODATE, SI::SYS_PAUSE,
                                          SI::SYS_ERR_AUTH, SI::SYS_SYNCING, SI::SYS_STOP};
        SI& info = SI::getInstance();
        for (int i = 0; i < kFiles; ++i) {
            info.setSysStatus(cycle[i % std::size(cycle)]);
            info.setUnfinishedFileCount(static_cast<uint32_t>(i));
            info.setNewShareNotify(i % 4 == 0);
            if (i % 2 == 0) {
                SI::getErrorFileList().push(event(FileEvent::OP_NONE, sessions[0], "/locked"));
            } else {
                SI::getErrorFileList().clear();
            }
            std::set<WorkerInfoManager::process_file_t> set;
            WorkerInfoManager::process_file_t p;
            p.sess_id = sessions[i % 2];
            p.file_name = "/big.iso";
            p.action = "uploading";
            p.transfered_total_bytes = static_cast<uint64_t>(i);
            p.total_bytes = kFiles;
            set.insert(p);
            SI::getWorkerInfoList().merge(set);
            GeneralOptions options;
            options.use_bw_icon = i % 5 == 0;
            EXPECT_EQ(SystemSettings::setGeneralOption(options), 0);
        }
        --writers_left;
    });

    // Meanwhile the client manager's side: direct passes, resets, clean-ups, restarts.
    for (int round = 0; writers_left.load() > 0; ++round) {
        m_notify->tick();
        m_notify->resetLastStat();
        m_notify->Cleanup();
        if (round % 25 == 24) {
            m_notify->Stop();
            ASSERT_EQ(m_notify->Start(), 0);
        }
    }
    for (std::thread& t : writers) {
        t.join();
    }
    m_notify->Stop();
    m_notify->tick(); // whatever the last pass left

    EXPECT_EQ(m_recent->count(), static_cast<size_t>(kFiles));
    EXPECT_EQ(m_owner.paths().size(), static_cast<size_t>(3 * kFiles));
    std::set<QString> distinct;
    for (const auto& [file, folder] : m_owner.paths()) {
        distinct.insert(file);
    }
    // Each recent file once, and each syncing path once under each folder.
    EXPECT_EQ(distinct.size(), static_cast<size_t>(3 * kFiles));
    EXPECT_TRUE(SI::getRecentFileList().isEmpty());
    EXPECT_TRUE(SI::getSyncingFileList().isEmpty());
    EXPECT_TRUE(SI::getReadOnlyFileList().isEmpty());
    EXPECT_EQ(history().size(), static_cast<size_t>(HistoryDB::kDefaultRotateCount));
}

} // namespace
