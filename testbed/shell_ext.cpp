// shell_ext: a stand-in for the file manager's extension. It listens on a Unix-domain socket,
// reads one object per connection and prints it on one line ("received: ...").
// Usage: shell_ext --socket PATH [--count N]
//   --socket PATH  the socket to listen on (a stale file there is replaced)
//   --count N      exit after N objects (default: run until SIGTERM or SIGINT)
// The first line of output is "listening on PATH"; every line is flushed at once.
#include "accept_object.h"
#include "wire/channel.h"
#include "wire/pobject.h"
#include "wire/pstream.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::atomic<int> g_stop{0};

extern "C" void onSignal(int) {
    g_stop.store(1);
}

int usage() {
    std::fprintf(stderr, "usage: shell_ext --socket PATH [--count N]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::string path;
    long count = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) {
            return usage();
        }
        if (arg == "--socket") {
            path = argv[++i];
        } else if (arg == "--count") {
            count = std::atol(argv[++i]);
        } else {
            return usage();
        }
    }
    sockaddr_un addr{};
    if (path.empty() || path.size() >= sizeof(addr.sun_path)) {
        std::fprintf(stderr, "shell_ext: the socket path is empty or too long\n");
        return 2;
    }

    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);

    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.data(), path.size());
    unlink(path.c_str());
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        listen(fd, 8) != 0) {
        std::fprintf(stderr, "shell_ext: cannot listen on %s: %s\n", path.c_str(),
                     std::strerror(errno));
        return 1;
    }
    std::printf("listening on %s\n", path.c_str());
    std::fflush(stdout);

    long seen = 0;
    while (g_stop.load() == 0 && (count < 0 || seen < count)) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 500) <= 0) {
            continue; // time-out or signal: look at the stop flag again
        }
        Channel ch(Channel::kDefaultCapacity);
        PObject msg;
        const Accepted got = AcceptObject(fd, ch, msg);
        if (got == Accepted::kNone) {
            continue;
        }
        if (got == Accepted::kUnreadable) {
            std::printf("unreadable object\n");
        } else {
            std::printf("received: %s\n", msg.toString().c_str());
        }
        std::fflush(stdout);
        ++seen;
    }
    close(fd);
    unlink(path.c_str());
    return 0;
}
