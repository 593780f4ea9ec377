// ItemStamp: what a stat(2) shows of an item that any change to it moves: its device and inode,
// size, and modification and change times (the change time moves even when a writer puts the
// old modification time back). Two stamps that differ mean the item changed in between.
#pragma once

#include <sys/stat.h>

#include <cstdint>

struct ItemStamp {
    uint64_t dev = 0;
    uint64_t ino = 0;
    uint64_t size = 0;
    int64_t mtime_ns = 0;
    int64_t ctime_ns = 0;

    static ItemStamp of(const struct stat& st) {
        ItemStamp s;
        s.dev = static_cast<uint64_t>(st.st_dev);
        s.ino = static_cast<uint64_t>(st.st_ino);
        s.size = static_cast<uint64_t>(st.st_size);
        s.mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
        s.ctime_ns = static_cast<int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
        return s;
    }
    bool operator==(const ItemStamp&) const = default;
};
