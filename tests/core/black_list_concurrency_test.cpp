// Run under ThreadSanitizer (scripts/test --tsan): a reload racing the testers, and copies in
// opposite directions, must show no data race, no lock-order inversion and no half-loaded rules.
#include "core/black_list.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

void writeText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// A rule file whose every part says which file it is: its minor version, and as many entries
// in each of its sets.
std::string ruleFile(int id, const std::string& set_key, int count) {
    std::string text = "[Version]\nmajor = 1\nminor = " + std::to_string(id) + "\n[File]\n";
    text += set_key + " = ";
    for (int i = 0; i < count; ++i) {
        text += "\"e" + std::to_string(i) + "\"" + (i + 1 < count ? ", " : "\n");
    }
    text += "max_size = " + std::to_string(id) + "\n";
    return text;
}

TEST(BlackListConcurrencyTest, TestersNeverSeeAHalfLoadedOrEmptiedRuleSet) {
    TempDir dir;
    // /d/e7.e7 is excluded by both files, by a different rule: A by extension, B by name.
    const std::string a = dir.file("a.filter");
    const std::string b = dir.file("b.filter");
    const std::string broken = dir.file("broken.filter");
    writeText(a, ruleFile(1, "black_ext", 40));
    writeText(b, ruleFile(2, "black_prefix", 60));
    writeText(broken, ruleFile(3, "black_ext", 40) + "max_size = oops\n");

    BlackList2 list;
    ASSERT_EQ(list.Load(a), 0);

    constexpr int kReloads = 300;
    std::atomic<bool> done{false};
    std::atomic<int> bad{0};
    std::atomic<long> checks{0};

    std::vector<std::thread> testers;
    for (int t = 0; t < 3; ++t) {
        testers.emplace_back([&] {
            while (!done.load(std::memory_order_acquire)) {
                const int r = list.TestFilePath("/d/e7.e7");
                if (r != FILTER_EXT && r != FILTER_PREFIX) {
                    bad.fetch_add(1);
                }
                // The whole record at once, under the instance's lock.
                Filter* f = list.GetFilter();
                const bool whole = (f->Version.minor == 1 && f->File.black_ext.used == 40 &&
                                    f->File.black_prefix.used == 0 && f->File.max_size == 1) ||
                                   (f->Version.minor == 2 && f->File.black_prefix.used == 60 &&
                                    f->File.black_ext.used == 0 && f->File.max_size == 2);
                list.ReturnFilter();
                if (!whole) {
                    bad.fetch_add(1);
                }
                checks.fetch_add(1);
            }
        });
    }
    int failed_loads = 0;
    for (int i = 0; i < kReloads; ++i) {
        const std::string& path = (i % 3 == 0) ? a : (i % 3 == 1 ? b : broken);
        if (list.Load(path) != 0) {
            ++failed_loads;
        }
        (void)list.GetMajorVersion();
    }
    done.store(true, std::memory_order_release);
    for (std::thread& t : testers) {
        t.join();
    }
    EXPECT_EQ(failed_loads, kReloads / 3); // every broken load failed, every other one worked
    EXPECT_EQ(bad.load(), 0);
    EXPECT_GT(checks.load(), 0);
}

TEST(BlackListConcurrencyTest, CopiesInOppositeDirectionsDoNotDeadlock) {
    TempDir dir;
    const std::string a = dir.file("a.filter");
    writeText(a, ruleFile(1, "black_ext", 5));
    BlackList2 first;
    BlackList2 second;
    ASSERT_EQ(first.Load(a), 0);

    constexpr int kRounds = 2000;
    std::thread forward([&] {
        for (int i = 0; i < kRounds; ++i) {
            second = first;
        }
    });
    std::thread backward([&] {
        for (int i = 0; i < kRounds; ++i) {
            first = second;
            BlackList2 copy(second);
            (void)copy.TestFilePath("/x.e1");
        }
    });
    forward.join();
    backward.join();
    EXPECT_EQ(first.TestFilePath("/x.e1"), second.TestFilePath("/x.e1"));
}

} // namespace
