// UniqueFd: the one owner of an open descriptor, closed when it leaves scope.
// Not thread-safe: one owner at a time, as for the descriptor itself.
#pragma once

#include <unistd.h>

#include <utility>

class UniqueFd {
public:
    // fd may be negative: nothing is held.
    explicit UniqueFd(int fd = -1) : m_fd(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return m_fd; }
    // Hands the descriptor to the caller, who closes it from then on.
    int release() { return std::exchange(m_fd, -1); }
    // Closes the descriptor held (if any) and holds fd instead.
    void reset(int fd = -1) {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = fd;
    }

private:
    int m_fd;
};
