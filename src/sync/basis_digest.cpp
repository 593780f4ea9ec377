// The read runs through the delta engine's one-pass reader with only its hash handler, so the
// MD4 is the same function every other whole-file hash of the engine uses.
#include "sync/basis_digest.h"

#include "core/logger.h"
#include "sync/delta/file_reader.h"

#include <fcntl.h>
#include <time.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

namespace {

const char* const kTag = "worker_debug";

int64_t nsOf(const struct timespec& ts) {
    return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

} // namespace

bool BasisDigest::start(int fd, int* abort_flag) {
    clear();
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<uint64_t>(st.st_size) < kThreadedFrom) {
        return false;
    }
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    m_fd.reset(::open(link.c_str(), O_RDONLY | O_CLOEXEC));
    if (m_fd.get() < 0) {
        ORV_LOG(Logger::L_DEBUG, kTag,
                "[DEBUG] worker(%d): the basis cannot be opened again for its hash: %s\n",
                std::strerror(errno));
        return false;
    }
    // The status of the file now read, taken through the new descriptor before any byte.
    struct stat opened {};
    if (::fstat(m_fd.get(), &opened) != 0 || ItemStamp::of(opened) != ItemStamp::of(st)) {
        m_fd.reset();
        return false;
    }
    m_before = ItemStamp::of(opened);
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    m_started_ns = nsOf(now);
    m_abort = abort_flag;
    try {
        m_thread = std::thread([this] { run(); });
    } catch (const std::system_error& e) {
        ORV_LOG(Logger::L_DEBUG, kTag,
                "[DEBUG] worker(%d): no thread to hash the basis beside the patch (%s); the "
                "conflict test reads it\n",
                e.what());
        m_fd.reset();
        return false;
    }
    return true;
}

void BasisDigest::run() {
    ustring md4;
    SimpleFileReader reader;
    reader.setAbortFlag(m_abort);
    reader.setFile(ustring("basis"));
    reader.setInput(m_fd.get());
    reader.setHashString(md4);
    struct stat after {};
    m_read = reader.readFile() == 0 && ::fstat(m_fd.get(), &after) == 0 &&
             ItemStamp::of(after) == m_before;
    if (m_read) {
        m_md4 = md4;
    }
}

void BasisDigest::finish() {
    if (m_thread.joinable()) {
        m_thread.join();
    }
    m_fd.reset();
}

void BasisDigest::clear() {
    finish();
    m_read = false;
    m_md4 = ustring();
    m_before = ItemStamp();
    m_started_ns = 0;
}

bool BasisDigest::digestFor(const struct stat& now, ustring& md4) {
    finish();
    if (!m_read || !S_ISREG(now.st_mode) || ItemStamp::of(now) != m_before) {
        return false;
    }
    // Times in whole seconds may step coarsely; anything finer moves with every tick.
    const bool whole_seconds = m_before.ctime_ns % 1'000'000'000 == 0;
    const int64_t settled = whole_seconds ? kSettledWholeSecondsNs : kSettledNs;
    if (m_before.ctime_ns > m_started_ns - settled) {
        return false;
    }
    md4 = m_md4;
    ++m_taken;
    return true;
}
