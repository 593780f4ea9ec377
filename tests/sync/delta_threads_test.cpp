// The helper threads of the delta engine: which chunks leave the reader's thread, that a job's
// result and writes reach wait(), and that hash, signature and delta made with helpers are the
// bytes a single-threaded reference gives (rdiff for the layouts, OpenSSL's MD4 for the hash).
#include "delta_test_util.h"
#include "support/temp_dir.h"
#include "sync/delta/chunk_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace {

using namespace deltatest;

TEST(ChunkThread, SmallChunksStayOnTheCallerAndLargeOnesLeaveIt) {
    struct Row {
        size_t length;
        bool on_caller;
    };
    const Row rows[] = {
        {0, true},
        {4096, true},
        {ChunkThread::kThreadedMin - 1, true},
        {ChunkThread::kThreadedMin, false},
        {1 << 20, false},
    };
    ChunkThread thread;
    for (const Row& row : rows) {
        std::thread::id ran_on;
        thread.start(row.length, [&ran_on] {
            ran_on = std::this_thread::get_id();
            return 0;
        });
        EXPECT_EQ(thread.wait(), 0);
        EXPECT_EQ(ran_on == std::this_thread::get_id(), row.on_caller) << row.length;
    }
}

TEST(ChunkThread, AFailureReachesWaitOnceEvenWhenAnotherJobFollows) {
    ChunkThread thread;
    thread.start(1 << 20, [] { return -1; });
    EXPECT_EQ(thread.wait(), -1);
    EXPECT_EQ(thread.wait(), 0); // reported once

    // A failed job followed by a good one before anyone waited: the failure is not lost.
    thread.start(1 << 20, [] { return -1; });
    thread.start(1 << 20, [] { return 0; });
    EXPECT_EQ(thread.wait(), -1);
    thread.start(16, [] { return -1; });
    thread.start(16, [] { return 0; });
    EXPECT_EQ(thread.wait(), -1);
}

TEST(ChunkThread, JobsRunInOrderAndTheirWritesAreSeenAfterWait) {
    ChunkThread thread;
    std::string trail; // written only by the jobs, read only after wait()
    for (int i = 0; i < 200; ++i) {
        thread.start(i % 2 == 0 ? (1 << 20) : 10, [&trail, i] {
            trail += std::to_string(i) + ",";
            return 0;
        });
    }
    ASSERT_EQ(thread.wait(), 0);
    std::string expected;
    for (int i = 0; i < 200; ++i) {
        expected += std::to_string(i) + ",";
    }
    EXPECT_EQ(trail, expected);
}

TEST(ChunkThread, DestroyingItWaitsForTheRunningJob) {
    std::atomic<bool> done{false};
    {
        ChunkThread thread;
        thread.start(1 << 20, [&done] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            done = true;
            return 0;
        });
    }
    EXPECT_TRUE(done);
}

// One reader with every output at once, over content that spans many chunks: the hash is
// OpenSSL's, the signature rdiff's, and rdiff rebuilds the new content from the delta.
TEST(DeltaThreads, OnePassOverManyChunksGivesTheReferenceOutputs) {
    TempDir dir;
    const std::string basis = randomBytes(6 * (1 << 20) + 1234, 71);
    std::string fresh = basis;
    for (size_t i = 300; i < fresh.size(); i += 200 * 1024)
        fresh[i] ^= 0x5A;
    fresh.insert(3 * (1 << 20) + 5, randomBytes(999, 72));
    writeText(dir.file("basis"), basis);
    writeText(dir.file("new"), fresh);
    ASSERT_TRUE(rdiffSignature(dir.file("basis"), dir.file("basis.sig")));
    ASSERT_TRUE(rdiffSignature(dir.file("new"), dir.file("new.rdiff.sig")));

    ustring hash;
    SimpleFileReader reader;
    reader.setFile(dir.file("new"));
    reader.setHashString(hash);
    reader.setSignature(dir.file("new.sig"), 2048, 8);
    reader.setDelta(dir.file("delta"), dir.file("basis.sig"));
    ASSERT_EQ(reader.readFile(), 0);

    EXPECT_EQ(hash.str(), testsupport::md4Hex(fresh));
    EXPECT_TRUE(readText(dir.file("new.sig")) == readText(dir.file("new.rdiff.sig")));
    ASSERT_TRUE(rdiffPatch(dir.file("basis"), dir.file("delta"), dir.file("out")));
    EXPECT_TRUE(readText(dir.file("out")) == fresh);
}

} // namespace
