// FolderWrites: the kernel's reports of one folder (not below it) while a test acts on it, by
// a real inotify watch: which names were closed after writing, and which were moved in. A
// daemon's own placing must show only the move of a finished file at the item's name: a write
// closed there reads to the detector as the person's edit.
#pragma once

#include <sys/inotify.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace testsupport {

class FolderWrites {
public:
    explicit FolderWrites(const std::string& folder)
        : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        m_ok = m_fd >= 0 &&
               ::inotify_add_watch(m_fd, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO) >= 0;
    }
    ~FolderWrites() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    FolderWrites(const FolderWrites&) = delete;
    FolderWrites& operator=(const FolderWrites&) = delete;

    bool watching() const { return m_ok; }

    // What was reported since the last call, in order: "written NAME" or "moved in NAME".
    std::vector<std::string> take() {
        std::vector<std::string> seen;
        alignas(inotify_event) char buf[4096];
        for (ssize_t n = ::read(m_fd, buf, sizeof buf); n > 0; n = ::read(m_fd, buf, sizeof buf)) {
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
                seen.push_back(
                    std::string((e->mask & IN_CLOSE_WRITE) != 0 ? "written " : "moved in ") +
                    (e->len > 0 ? e->name : ""));
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
        return seen;
    }

private:
    int m_fd;
    bool m_ok = false;
};

} // namespace testsupport
