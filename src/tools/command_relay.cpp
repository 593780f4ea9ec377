// Why the owner check: the UI port is a loopback TCP port, which any local user can listen on
// once the tray application is gone (a stale ui_port in client.conf). The message carries the
// file's path and the loopback token, so it goes only to a listener whose socket belongs to this
// user (the same kernel lookup the daemon's listeners use for their peers); for any other owner
// nothing is sent.
//
// Why a closer of our own: a receiver looks the sender's owner up after accepting, and a sender
// that already exited reads as another user's. The program therefore keeps its end open until
// the receiver closes its own, a few seconds at most, before it exits.
#include "tools/command_relay.h"

#include "core/config.h"
#include "core/file_op.h"
#include "loopback/ipc_sender.h"
#include "loopback/ipc_token.h"
#include "loopback/lingering_closer.h"
#include "loopback/peer_owner.h"
#include "wire/pobject.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <vector>

namespace {

// A connected loopback socket to port, or -1. A peer that does not accept within the sender's
// time limit counts as absent.
int connectLoopback(int port) {
    if (port < 1 || port > 65535) {
        return -1;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    timeval limit{};
    limit.tv_sec = IPCSender::kTimeoutSeconds;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit)) != 0 ||
        ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Delivers msg to our own user's listener at port. 0, or -1 when nothing was delivered.
int deliver(int port, const PObject& msg) {
    const int fd = connectLoopback(port);
    if (fd < 0) {
        return -1;
    }
    if (peerOwnerUid(fd) != static_cast<long>(::geteuid())) {
        std::fprintf(stderr, "orvanta-shellcmd: the listener on port %d is not this user's; "
                             "nothing sent\n",
                     port);
        ::close(fd);
        return -1;
    }
    LingeringCloser::Limits limits;
    limits.stop_grace = limits.hold; // the process ends right after: let the receiver finish
    LingeringCloser closer(limits);
    IPCSender sender;
    if (sender.assign(fd) != 0) {
        ::close(fd);
        return -1;
    }
    const int rc = sender.post(msg, closer);
    closer.stop();
    return rc;
}

} // namespace

ustring getClientConfPath() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    int rc;
    while ((rc = ::getpwuid_r(::getuid(), &entry, buf.data(), buf.size(), &found)) == ERANGE &&
           buf.size() < (size_t{1} << 20)) {
        buf.resize(buf.size() * 2);
    }
    if (rc != 0 || found == nullptr || found->pw_dir == nullptr) {
        return ustring();
    }
    return ustring(std::string(found->pw_dir) + "/.Orvanta/Orvanta-data/config/client.conf");
}

int shellcmdMain(int argc, char** argv) {
    if (argc < 3) {
        std::printf("useage: %s <command> <file path>", argc > 0 ? argv[0] : "orvanta-shellcmd");
        return 0;
    }
    std::setlocale(LC_ALL, "");
    const ustring action(argv[1]);
    ustring path(argv[2]);
    // Unresolvable (a missing file, say): sent as given.
    ustring real = path;
    if (FSGetRealPath(real) == 0) {
        path = real;
    }

    Config conf;
    // A missing or unreadable file leaves port 0 and no token: nothing is delivered.
    (void)conf.read(getClientConfPath());
    const int port = Config::leadingInt(conf["ui_port"]);

    PObject msg;
    msg["action"] = action;
    msg["path"] = path;
    stampIpcToken(conf[kIpcTokenKey], msg);
    if (deliver(port, msg) != 0) {
        std::printf("port: %d", port);
    }
    return 0;
}
