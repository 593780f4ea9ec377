// LoadStr on two threads at once, with a catalogue installed: each thread gets every text the
// main thread got.
#include "catalogue_fixture.h"
#include "desk/widgets/str_table.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(LoadStrThreads, TwoThreadsReadTheSameTexts) {
    StrTable::InitStrTable();
    InstalledCatalogue marked("marked");
    ASSERT_TRUE(marked.installed());
    // Filled before the threads start and only read afterwards, so both readers share it without a
    // lock.
    std::vector<QString> expected;
    for (int id = 0; id < StrTable::NUM_STRING_IDS; ++id) {
        expected.push_back(StrTable::LoadStr(id));
    }
    // Without this check, comparing plain English with plain English could pass with no translator
    // consulted.
    ASSERT_EQ(expected[StrTable::btn_ok], "⟦OK⟧");

    constexpr int kRounds = 40;
    // Each reader counts into its own element, so the increments need no lock; the joins make both
    // counts final before the checks.
    int mismatches[2] = {0, 0};
    auto reader = [&expected](int* wrong) {
        for (int round = 0; round < kRounds; ++round) {
            for (int id = 0; id < StrTable::NUM_STRING_IDS; ++id) {
                if (StrTable::LoadStr(id) != expected[size_t(id)]) {
                    ++*wrong;
                }
            }
        }
    };
    std::thread first(reader, &mismatches[0]);
    std::thread second(reader, &mismatches[1]);
    first.join();
    second.join();
    EXPECT_EQ(mismatches[0], 0);
    EXPECT_EQ(mismatches[1], 0);
}

} // namespace

int main(int argc, char** argv) {
    // Qt installs translators into the application object, so it has to exist before the test
    // runs.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
