// The helper threads of the delta engine: which chunks leave the reader's thread, that a job's
// result and writes reach wait(), and that hash, signature and delta made with helpers are the
// bytes a single-threaded reference gives (rdiff for the layouts, OpenSSL's MD4 for the hash).
#include "delta_test_util.h"
#include "support/temp_dir.h"
#include "sync/delta/chunk_queue.h"
#include "sync/delta/chunk_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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

// The queue's helper lags behind the caller: the chunks are worked through in the order they
// were pushed, a backlog wait leaves at most that many undone (all older ones done), and small
// chunks stay on the caller only while nothing is queued ahead of them.
TEST(ChunkQueue, WorksInOrderAndABacklogWaitLeavesOnlyTheNewestUndone) {
    std::mutex gate; // held by the test: the helper stalls in its work
    std::vector<size_t> done;
    std::vector<std::thread::id> ran_on;
    std::mutex seen; // guards done and ran_on
    ChunkQueue queue([&](const unsigned char*, size_t length) {
        { std::lock_guard<std::mutex> hold(gate); }
        std::lock_guard<std::mutex> lock(seen);
        done.push_back(length);
        ran_on.push_back(std::this_thread::get_id());
    });
    const size_t big = ChunkQueue::kThreadedMin;
    std::unique_lock<std::mutex> stall(gate);
    // Lengths tell the chunks apart; the small one comes behind queued ones.
    const size_t lengths[] = {big, big + 1, 10, big + 2};
    for (size_t length : lengths)
        queue.push(nullptr, length);
    {
        std::lock_guard<std::mutex> lock(seen);
        EXPECT_TRUE(done.empty()); // all queued behind the stalled helper
    }
    stall.unlock();
    queue.waitBacklog(1);
    {
        std::lock_guard<std::mutex> lock(seen);
        ASSERT_GE(done.size(), 3u);
        EXPECT_EQ(done[0], big);
        EXPECT_EQ(done[1], big + 1);
        EXPECT_EQ(done[2], 10u);
        EXPECT_NE(ran_on[2], std::this_thread::get_id()); // queued, not run on the caller
    }
    queue.waitBacklog(0);
    {
        std::lock_guard<std::mutex> lock(seen);
        ASSERT_EQ(done.size(), 4u);
        EXPECT_EQ(done[3], big + 2);
    }
    // Nothing queued: a small chunk is done on the caller, before push returns.
    queue.push(nullptr, 16);
    std::lock_guard<std::mutex> lock(seen);
    ASSERT_EQ(done.size(), 5u);
    EXPECT_EQ(ran_on[4], std::this_thread::get_id());
}

TEST(ChunkQueue, DestroyingItFinishesEveryQueuedChunk) {
    std::atomic<int> done{0};
    {
        ChunkQueue queue([&done](const unsigned char*, size_t) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ++done;
        });
        for (int i = 0; i < 3; ++i)
            queue.push(nullptr, ChunkQueue::kThreadedMin);
    }
    EXPECT_EQ(done, 3);
}

// One reader with every output at once, over content that spans many chunks: the hash is
// OpenSSL's, the signature rdiff's, and rdiff rebuilds the new content from the delta. The
// delta works a chunk behind the reader; a rewritten stretch of several chunks gives it
// commands large enough to go out asynchronously while the next chunk comes in.
TEST(DeltaThreads, OnePassOverManyChunksGivesTheReferenceOutputs) {
    TempDir dir;
    const std::string basis = randomBytes(6 * (1 << 20) + 1234, 71);
    std::string fresh = basis;
    for (size_t i = 300; i < fresh.size(); i += 200 * 1024)
        fresh[i] ^= 0x5A;
    fresh.insert(3 * (1 << 20) + 5, randomBytes(999, 72));
    fresh.replace(4 * (1 << 20) + 77, 2 * (1 << 20) + 500, randomBytes(2 * (1 << 20) + 500, 73));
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

    // The hash alone (no other handler holds the reader back) and with the signature, through
    // the same rotating buffers: still every byte once, in order.
    for (const bool sign : {false, true}) {
        ustring alone;
        SimpleFileReader only;
        only.setFile(dir.file("new"));
        only.setHashString(alone);
        if (sign)
            only.setSignature(dir.file("new2.sig"), 2048, 8);
        ASSERT_EQ(only.readFile(), 0);
        EXPECT_EQ(alone.str(), testsupport::md4Hex(fresh)) << sign;
    }
}

} // namespace
