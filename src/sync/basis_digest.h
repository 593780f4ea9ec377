// BasisDigest: the MD4 of a download's basis (the local file a delta is applied to), read on a
// thread of its own while the patch runs, so that the conflict test before placing need not
// read the whole file a second time.
// The digest speaks for the file only while the file shows the very status it had for the
// whole read (device, inode, size, modification and change times), and only when its last
// change lies clearly before the read began: a write within the same tick of the file
// system's clock as that change could leave every time as it was.
// Owned by one worker: every call comes from the worker's thread; the reading thread lives from
// start() to finish() and touches only the digest's own fields until it is joined.
#pragma once

#include "core/unique_fd.h"
#include "core/ustring.h"
#include "sync/item_stamp.h"

#include <sys/stat.h>

#include <cstdint>
#include <thread>

class BasisDigest {
public:
    // Smaller files are hashed where the test needs them: that costs less than a thread.
    static constexpr uint64_t kThreadedFrom = 1u << 20;
    // How long before the read the file's last change must lie. Times with a fraction of a
    // second move at least every tick of the kernel's coarse clock (a few ms); times in whole
    // seconds may come from a file system that counts in steps of two (FAT).
    static constexpr int64_t kSettledNs = 100'000'000;
    static constexpr int64_t kSettledWholeSecondsNs = 3'000'000'000;

    BasisDigest() = default;
    ~BasisDigest() { finish(); }
    BasisDigest(const BasisDigest&) = delete;
    BasisDigest& operator=(const BasisDigest&) = delete;

    // Forgets any earlier digest and begins reading the regular file open at fd (opened again
    // through the kernel's link, so the caller's descriptor stays its own). The abort flag is
    // borrowed and read before each chunk. False when nothing was started: a small file, not a
    // regular file, or no thread to be had.
    bool start(int fd, int* abort_flag);
    // Waits until the read has ended.
    void finish();
    // Forgets the digest (waiting for a read in progress first).
    void clear();
    // True, with the file's MD4 in md4, when the digest speaks for the file whose status was
    // just taken as `now`.
    bool digestFor(const struct stat& now, ustring& md4);
    // How often digestFor() gave the digest since the worker began (for tests).
    unsigned taken() const { return m_taken; }

private:
    void run();

    UniqueFd m_fd;
    int* m_abort = nullptr;
    std::thread m_thread;
    int64_t m_started_ns = 0; // the wall clock when the read began
    ItemStamp m_before;       // fstat before the read
    // Written by the reading thread, read only after it was joined.
    bool m_read = false; // the whole file was read and showed the status of m_before after it
    ustring m_md4;
    unsigned m_taken = 0;
};
