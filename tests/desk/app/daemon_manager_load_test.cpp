// The daemon manager under load from every side at once, as in use: the daemon's notifications
// arriving on the UI port from several connections, the status poll, commands from the windows
// on the manager's thread, and a reader of the stores (the tray's notifier) on its own thread.
// Not a ThreadSanitizer case: the toolkit's event queue locks with bare futexes, which that tool
// cannot see, so every queued call would read as a race; the stores and the registry have their
// own ThreadSanitizer cases.
#include "daemon_fixture.h"

#include "core/config.h"
#include "wire/channel.h"
#include "wire/pstream.h"

#include <atomic>

namespace {

using Int = PObject::integer_type;

int sendNotification(int port, const std::string& token, const char* kind, const std::string& path) {
    PObject n;
    n["notify"] = kind;
    n["session_id"] = static_cast<Int>(1);
    n["path"] = path;
    n["is_dir"] = static_cast<Int>(0);
    n["event_type"] = static_cast<Int>(3);
    n["ipc_token"] = token;
    Channel ch(Channel::kDefaultCapacity);
    if (ch.Open("127.0.0.1", port) != 0) {
        return 1;
    }
    PStream stream;
    return stream.Send(ch, n) == PStream::ERR_OK ? 0 : 1;
}

} // namespace

class DaemonManagerLoad : public DaemonFixture {};

TEST_F(DaemonManagerLoad, NotificationsPollCommandsAndReadersTogetherLoseNothing) {
    useFake();
    storedConnection(1);
    storedSession(1, "docs", 1);
    storedSession(1, "photos", 2);
    makeManager();
    startAndLink();
    Config conf;
    ASSERT_EQ(conf.read(data() + "/config/client.conf"), 0);
    const std::string token = conf["ipc_token"].str();
    const int port = m_handler->getControlPort();

    constexpr int kSenders = 4;
    constexpr int kEach = 50;
    std::atomic<int> send_failures{0};
    std::atomic<bool> reading{true};
    std::vector<std::thread> senders;
    for (int s = 0; s < kSenders; ++s) {
        senders.emplace_back([&, s] {
            for (int i = 0; i < kEach; ++i) {
                const std::string path = "/s" + std::to_string(s) + "-" + std::to_string(i);
                if (sendNotification(port, token, "recent_file", path) != 0 ||
                    sendNotification(port, token, "syncing_file", path) != 0) {
                    ++send_failures;
                }
            }
        });
    }
    // The tray's notifier reads the stores while they fill.
    std::thread reader([&] {
        while (reading) {
            (void)SystemInfoManager::getInstance().getSysStatus();
            FileEvent event;
            (void)SystemInfoManager::getSyncingFileList().pop(event);
            (void)SystemInfoManager::getRecentFileList().numOfItem();
            std::this_thread::yield();
        }
    });
    // The windows' commands meanwhile, on the manager's thread, as queued calls arrive.
    for (int round = 0; round < 5; ++round) {
        onManager([this] { m_mgr->pause(); });
        onManager([this] { m_mgr->resume(); });
        onManager([this] { m_mgr->slotPauseByConnId(1); });
        onManager([this] { m_mgr->slotResumeByConnId(1); });
        QCoreApplication::processEvents();
    }
    for (std::thread& t : senders) {
        t.join();
    }
    EXPECT_EQ(send_failures.load(), 0);
    // Every recent file is heard once (the reader only takes syncing entries).
    EXPECT_TRUE(waitFor([] {
        return SystemInfoManager::getRecentFileList().numOfItem() >= kSenders * kEach;
    }));
    reading = false;
    reader.join();
    onManager([] {});
    EXPECT_EQ(SystemInfoManager::getRecentFileList().numOfItem(), size_t{kSenders * kEach});
    EXPECT_EQ(crashes(), 0);
    onManager([this] { m_mgr->quitDaemon(); });
    m_mgr->joinThread();
    EXPECT_EQ(m_mgr->lastExitCode(), 0);
    m_mgr.reset();
}
