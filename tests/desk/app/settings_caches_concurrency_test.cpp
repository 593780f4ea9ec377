// The settings cache under several threads: reloads from the database and writers against
// readers, every copy whole (the options are written in pairs that must agree).
#include "clientdb/system_db.h"
#include "desk/app/system_settings.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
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
