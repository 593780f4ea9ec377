#include "loopback/icon_notifier.h"

#include "core/log_text.h"
#include "core/logger.h"
#include "wire/channel.h"
#include "wire/pstream.h"

#include <pwd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

constexpr const char* kTag = "client_debug";

// The status notices wait this long after a send that failed before they try again, doubling
// up to the most while the extension stays away: a daemon syncing thousands of files must not
// try (and log) a connection per file to an extension that is not running.
constexpr std::chrono::milliseconds kFirstBackOff{1000};
constexpr std::chrono::milliseconds kMostBackOff{60000};

std::mutex g_path_lock;
ustring g_socket_path;  // guarded by g_path_lock; empty: the default
ustring g_default_path; // guarded by g_path_lock; the default once looked up

// Guarded by g_path_lock: when the notices may try again, the current wait, and how many
// were dropped meanwhile.
std::chrono::steady_clock::time_point g_next_try;
std::chrono::milliseconds g_back_off{0};
size_t g_skipped = 0;

void resetBackOffLocked() {
    g_next_try = {};
    g_back_off = std::chrono::milliseconds(0);
    g_skipped = 0;
}

} // namespace

void IconNotifier::SetSocketPath(const ustring& path) {
    std::lock_guard<std::mutex> lock(g_path_lock);
    g_socket_path = path;
    resetBackOffLocked(); // another extension: try it at once
}

int IconNotifier::SocketPath(ustring& out) {
    {
        std::lock_guard<std::mutex> lock(g_path_lock);
        if (!g_socket_path.empty()) {
            out = g_socket_path;
            return 0;
        }
        // The real user's home does not change while the process runs.
        if (!g_default_path.empty()) {
            out = g_default_path;
            return 0;
        }
    }
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] icon-path-linux(%d): get current user home failed\n");
        return -1;
    }
    out = ustring(std::string(found->pw_dir) + kSocketName);
    std::lock_guard<std::mutex> lock(g_path_lock);
    g_default_path = out;
    return 0;
}

int IconNotifier::Send(const PObject& command) {
    return Send(command, std::chrono::seconds(kSendTimeoutSeconds), kTag);
}

namespace {

// Connects a Unix stream socket to path within limit: a listener whose queue is full would
// otherwise hold a blocking connect for as long as it does not accept. The socket, or -1 with
// errno set.
int connectWithin(const ustring& path, std::chrono::milliseconds limit) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    const auto ms = std::max<long long>(limit.count(), 1);
    timeval tv{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>((ms % 1000) * 1000)};
    if (::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv)) != 0) {
        const int err = errno;
        ::close(fd);
        errno = err;
        return -1;
    }
    int rc;
    do {
        rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr));
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int err = errno;
        ::close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

} // namespace

int IconNotifier::Send(const PObject& command, std::chrono::milliseconds limit,
                       const char* component) {
    ustring path;
    if (SocketPath(path) != 0) {
        ORV_LOG(Logger::L_ERR, component,
                "[ERROR] icon-path-linux(%d): get domain sock path failed\n");
        return -1;
    }
    // A path that does not fit a socket address would connect to some other, shorter path.
    if (path.size() >= sizeof(sockaddr_un{}.sun_path)) {
        ORV_LOG(Logger::L_ERR, component,
                "[ERROR] icon-path-linux(%d): socket path '%s' is too long (%zu bytes)\n",
                EscapeForLog(path).c_str(), path.size());
        return -1;
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const int fd = connectWithin(path, limit);
    if (fd < 0) {
        const int err = errno;
        if (err == ENOENT || err == ECONNREFUSED) {
            ORV_LOG(Logger::L_DEBUG, component,
                    "[DEBUG] icon-path-linux(%d): no file manager extension at '%s': %s\n",
                    EscapeForLog(path).c_str(), std::strerror(err));
            return kNoExtension;
        }
        ORV_LOG(Logger::L_ERR, component,
                "[ERROR] icon-path-linux(%d): Open socket to '%s' failed: %s\n",
                EscapeForLog(path).c_str(),
                err == EAGAIN ? "the listener took no connection in time" : std::strerror(err));
        return -1;
    }
    Channel ch(Channel::kDefaultCapacity);
    ch.SetTimeout(kSendTimeoutSeconds);
    ch.SetDeadline(deadline);
    if (ch.Open(fd, true) != 0) {
        ::close(fd);
        ORV_LOG(Logger::L_ERR, component, "[ERROR] icon-path-linux(%d): Open socket to '%s' failed\n",
                EscapeForLog(path).c_str());
        return -1;
    }
    PStream stream;
    if (stream.Send(ch, command) != PStream::ERR_OK) {
        ORV_LOG(Logger::L_ERR, component,
                "[ERROR] icon-path-linux(%d): send request to file manager extension failed!, "
                "req='%s'\n",
                command.toString().c_str());
        ch.Close();
        return -1;
    }
    ch.Close();
    return 0;
}

void IconNotifier::sendLogged(const PObject& command) {
    const auto now = std::chrono::steady_clock::now();
    {
        std::lock_guard<std::mutex> lock(g_path_lock);
        if (now < g_next_try) {
            ++g_skipped; // lost, as a failed send's notice is
            return;
        }
    }
    const int rc = Send(command);
    std::lock_guard<std::mutex> lock(g_path_lock);
    if (rc == 0) {
        if (g_skipped > 0) {
            ORV_LOG(Logger::L_INFO, kTag,
                    "[INFO] icon-path-linux(%d): file manager extension reachable again; %zu "
                    "status notices were dropped while it was not\n",
                    g_skipped);
        }
        resetBackOffLocked();
        return;
    }
    g_back_off = g_back_off.count() == 0 ? kFirstBackOff : std::min(2 * g_back_off, kMostBackOff);
    g_next_try = std::chrono::steady_clock::now() + g_back_off;
    ORV_LOG(Logger::L_ERR, kTag,
            "[ERROR] icon-path-linux(%d): send request to file manager extension failed! "
            "Status notices are dropped for %lld ms\n",
            static_cast<long long>(g_back_off.count()));
}

PObject IconNotifier::refresh(const char* status, const ustring& path,
                              const ustring& sync_folder) {
    PObject cmd;
    cmd["command"] = "refresh_path_single";
    cmd["sync_status"] = status;
    cmd["refresh_path"] = path;
    cmd["sync_folder"] = sync_folder;
    return cmd;
}

void IconNotifier::SyncingEvent2Module(const ustring& path, const ustring& sync_folder) {
    sendLogged(refresh("syncing", path, sync_folder));
}

void IconNotifier::UptodateEvent2Module(const ustring& path, const ustring& sync_folder) {
    sendLogged(refresh("uptodate", path, sync_folder));
}

void IconNotifier::ReadOnlyEvent2Module(const ustring& path, const ustring& sync_folder) {
    sendLogged(refresh("read-only", path, sync_folder));
}

void IconNotifier::ClearFileStatu2Module() {
    PObject cmd;
    cmd["command"] = "stop";
    sendLogged(cmd);
}
