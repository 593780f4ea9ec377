// ui_listener: a stand-in for the tray application's loopback message handler. It listens on
// 127.0.0.1, reads the objects of each connection (one, or many on a connection its sender
// keeps, as the daemon's reports come) and prints each on one line ("received: ..."), or
// "dropped: ..." when a token was given and the object does not carry it. Connections are read
// in the order they were made, an older one first while it has anything, so the objects of a
// sender that moved to a new connection are printed in the order it sent them.
// Usage: ui_listener [--port N] [--token TOKEN] [--count N]
//   --port N    listen on N (default 0: a free port chosen by the system)
//   --token T   the ipc_token every object must carry
//   --count N   exit after N objects (default: run until SIGTERM or SIGINT)
// The first line of output is "listening on port N"; every line is flushed at once.
#include "wire/channel.h"
#include "wire/pobject.h"
#include "wire/pstream.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

std::atomic<int> g_stop{0};

extern "C" void onSignal(int) {
    g_stop.store(1);
}

int usage() {
    std::fprintf(stderr, "usage: ui_listener [--port N] [--token TOKEN] [--count N]\n");
    return 2;
}

bool tokenMatches(const std::string& expected, const PObject& msg) {
    if (expected.empty()) {
        return true;
    }
    const PObject& given = msg["ipc_token"];
    return given.isString() && given.asString().str() == expected;
}

} // namespace

int main(int argc, char** argv) {
    int port = 0;
    std::string token;
    long count = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) {
            return usage();
        }
        if (arg == "--port") {
            port = std::atoi(argv[++i]);
        } else if (arg == "--token") {
            token = argv[++i];
        } else if (arg == "--count") {
            count = std::atol(argv[++i]);
        } else {
            return usage();
        }
    }

    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);

    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        listen(fd, 8) != 0) {
        std::fprintf(stderr, "ui_listener: cannot listen on port %d: %s\n", port,
                     std::strerror(errno));
        return 1;
    }
    socklen_t len = sizeof(addr);
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    std::printf("listening on port %d\n", ntohs(addr.sin_port));
    std::fflush(stdout);

    // Open connections, oldest first.
    std::vector<std::unique_ptr<Channel>> conns;
    long seen = 0;
    while (g_stop.load() == 0 && (count < 0 || seen < count)) {
        std::vector<pollfd> fds{{fd, POLLIN, 0}};
        bool buffered = false;
        for (const auto& ch : conns) {
            fds.push_back({static_cast<int>(ch->getFd()), POLLIN, 0});
            buffered = buffered || ch->readBuffered() > 0;
        }
        if (poll(fds.data(), fds.size(), buffered ? 0 : 500) < 0) {
            continue; // a signal: look at the stop flag again
        }
        // The oldest connection with anything to read gives one object.
        for (size_t i = 0; i < conns.size(); ++i) {
            Channel& ch = *conns[i];
            if (ch.readBuffered() == 0 && fds[i + 1].revents == 0) {
                continue;
            }
            char byte = 0;
            if (ch.readBuffered() == 0 &&
                recv(static_cast<int>(ch.getFd()), &byte, 1, MSG_PEEK | MSG_DONTWAIT) <= 0) {
                conns.erase(conns.begin() + static_cast<std::ptrdiff_t>(i)); // ended between two
                break;
            }
            PObject msg;
            PStream stream;
            if (stream.Recv(ch, msg) != PStream::ERR_OK) {
                std::printf("unreadable object\n");
                conns.erase(conns.begin() + static_cast<std::ptrdiff_t>(i));
            } else if (!tokenMatches(token, msg)) {
                std::printf("dropped: %s\n", msg.toString().c_str());
            } else {
                std::printf("received: %s\n", msg.toString().c_str());
            }
            std::fflush(stdout);
            ++seen;
            break;
        }
        if ((fds[0].revents & POLLIN) != 0) {
            const int sock = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
            auto ch = std::make_unique<Channel>(Channel::kDefaultCapacity);
            if (sock >= 0 && ch->Open(sock, true) == 0) {
                ch->SetTimeout(5); // an object cut short is given up after this long
                conns.push_back(std::move(ch));
            } else if (sock >= 0) {
                close(sock);
            }
        }
    }
    close(fd);
    return 0;
}
