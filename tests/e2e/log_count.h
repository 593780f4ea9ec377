// Counting a text in what a daemon logged: CountOf in one string, LogCount in a log that rotates
// (the open file at its path, the earlier ones at path_0, path_1, ..., _0 the newest, the oldest
// removed at each rotation).
//
// LogCount reads each file, known by its inode and birth time rather than its name, up to its
// last whole line, and on from there at the next call, whatever name it has by then. So what a
// file held is counted once, and stays counted after the file is removed: a count over the files
// now there would shrink whenever a removed file held the text, and a wait for it to grow past
// an earlier answer could then time out with the line written.
// Owned by one test; the test thread alone uses it.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <utility>

namespace e2e {

inline size_t CountOf(const std::string& text, const std::string& needle) {
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos;
         at = text.find(needle, at + needle.size())) {
        ++n;
    }
    return n;
}

class LogCount {
public:
    // The log at path with up to `rotated` earlier files beside it; text holds no line break.
    LogCount(std::string path, std::string text, int rotated)
        : m_path(std::move(path)), m_text(std::move(text)), m_rotated(rotated) {}

    // Reads on in every file there now; the occurrences of the text in all whole lines read so
    // far, from the files there at the first call on. Grows with each line written and never
    // shrinks; a line is missed only when its file went through every rotated name between two
    // calls.
    size_t count() {
        // Oldest first and the open file last: a rotation meanwhile can only leave the newest
        // lines for the next call, never skip a file for good.
        for (int i = m_rotated - 1; i >= 0; --i) {
            readOn(m_path + "_" + std::to_string(i));
        }
        readOn(m_path);
        return m_total;
    }

private:
    // Inode, birth time (seconds, nanoseconds): a removed file's inode is soon a new file's.
    using FileId = std::tuple<uint64_t, int64_t, uint32_t>;

    void readOn(const std::string& path) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            return; // not there (yet, or any more)
        }
        struct statx sx {};
        if (::statx(fd, "", AT_EMPTY_PATH, STATX_INO | STATX_BTIME | STATX_SIZE, &sx) == 0) {
            // A file system that keeps no birth time leaves the inode alone to tell files apart;
            // a file shorter than what was read of its inode is then another one.
            const bool born = (sx.stx_mask & STATX_BTIME) != 0;
            const FileId id{sx.stx_ino, born ? sx.stx_btime.tv_sec : 0,
                            born ? sx.stx_btime.tv_nsec : 0};
            uint64_t& offset = m_offsets[id];
            if (sx.stx_size < offset) {
                offset = 0;
            }
            std::string text;
            char buf[65536];
            for (ssize_t got; (got = ::pread(fd, buf, sizeof buf,
                                             static_cast<off_t>(offset + text.size()))) > 0;) {
                text.append(buf, static_cast<size_t>(got));
            }
            // A line still being written is counted once it is whole.
            const size_t end = text.rfind('\n');
            if (end != std::string::npos) {
                text.resize(end + 1);
                m_total += CountOf(text, m_text);
                offset += text.size();
            }
        }
        ::close(fd);
    }

    std::string m_path;
    std::string m_text;
    int m_rotated;
    std::map<FileId, uint64_t> m_offsets; // bytes of each file read and counted
    size_t m_total = 0;
};

} // namespace e2e
