// The settings cache under several threads: reloads from the database and writers against
// readers, every copy whole (the options are written in pairs that must agree).
#include "clientdb/system_db.h"
#include "desk/app/system_settings.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

TEST(SettingsCachesConcurrencyTest, InitializeAgainstReadersAndWriters) {
    TempDir dir;
    SystemDB::destroy();
    ASSERT_EQ(SystemDB::initialize(dir.file("sys.sqlite")), 0);
    SystemSettings::resetForTesting();
    // Written in agreeing pairs: black-and-white icons with sync mode 1 and folder "/bw", colour
    // with mode 0 and folder "/colour".
    auto options = [](bool bw) {
        GeneralOptions o;
        o.use_bw_icon = bw;
        o.sync_mode = bw ? 1 : 0;
        o.open_folder = bw ? "/bw" : "/colour";
        return o;
    };
    ASSERT_EQ(SystemSettings::setGeneralOption(options(false)), 0);
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::vector<std::thread> threads;
    for (int r = 0; r < 2; ++r) {
        threads.emplace_back([&] {
            while (!done.load()) {
                const GeneralOptions o = SystemSettings::getGeneralOption();
                const bool agree = o.use_bw_icon ? (o.sync_mode == 1 && o.open_folder == "/bw")
                                                 : (o.sync_mode == 0 && o.open_folder == "/colour");
                if (!agree) {
                    ++torn;
                }
                (void)SystemSettings::getProxySetting();
            }
        });
    }
    threads.emplace_back([&] {
        for (int i = 0; i < 100; ++i) {
            EXPECT_EQ(SystemSettings::setGeneralOption(options(i % 2 == 0)), 0);
        }
    });
    for (int i = 0; i < 100; ++i) {
        SystemSettings::initialize();
    }
    threads.back().join();
    threads.pop_back();
    done = true;
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(torn.load(), 0);
    SystemSettings::resetForTesting();
    SystemDB::destroy();
}

// A writer that turns the system proxy off while a lookup is in flight has the last word: the
// lookup's late answer does not overwrite the user's own address.
TEST(SettingsCachesConcurrencyTest, WriterDuringALookupWins) {
    TempDir dir;
    SystemDB::destroy();
    ASSERT_EQ(SystemDB::initialize(dir.file("sys.sqlite")), 0);
    SystemSettings::resetForTesting();
    std::atomic<bool> entered{false};
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    SystemSettings::setSystemProxyLookup([&, released](ProxyInfo& p) {
        entered = true;
        released.wait();
        p.proxy_ip = "sys";
        p.proxy_port = 3128;
        return 0;
    });
    ProxyInfo system;
    system.use_proxy = true;
    system.use_sys_proxy = true;
    std::thread setter([&] { SystemSettings::setProxySetting(system); });
    while (!entered.load()) {
        std::this_thread::yield();
    }
    // Neither a reader nor another writer waits for the lookup.
    ProxyInfo own;
    own.use_proxy = true;
    own.proxy_ip = "mine";
    own.proxy_port = 1080;
    SystemSettings::setProxySetting(own);
    EXPECT_EQ(SystemSettings::getProxySetting().proxy_ip, "mine");
    release.set_value();
    setter.join();
    const ProxyInfo got = SystemSettings::getProxySetting();
    EXPECT_EQ(got.proxy_ip, "mine");
    EXPECT_FALSE(got.use_sys_proxy);
    ProxyInfo stored;
    ASSERT_EQ(SystemDB::getUserProxyInfo(stored), 0);
    EXPECT_EQ(stored.proxy_ip, "mine");
    EXPECT_EQ(stored.proxy_port, 1080);
    SystemSettings::resetForTesting();
    SystemDB::destroy();
}
