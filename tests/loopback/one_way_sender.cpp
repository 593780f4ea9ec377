// A test program: sends notifications to a loopback port as the daemon sends them, one
// connection each, and reports on standard output when every one is sent. Tests run it as
// another user to see whether a receiver that checks the sender's owner hears them.
//
//   one_way_sender post|close PORT TOKEN COUNT
//     post   the daemon's way: IPCSender::post, the connection handed to a lingering closer
//            with the daemon's bound (but held up to 60 s, so that a receiver that starts
//            late still finds it open)
//     close  the sender closes each connection right after its message
// Prints "sent COUNT" once all are out; in post mode it then stays until the receiver has
// closed every connection (at most 120 s). Exits 0, or 1 with the reason on standard error.
#include "loopback/ipc_sender.h"
#include "loopback/lingering_closer.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

int main(int argc, char** argv) {
    if (argc != 5 || (std::strcmp(argv[1], "post") != 0 && std::strcmp(argv[1], "close") != 0)) {
        std::fprintf(stderr, "usage: one_way_sender post|close PORT TOKEN COUNT\n");
        return 1;
    }
    const bool post = std::strcmp(argv[1], "post") == 0;
    const int port = std::atoi(argv[2]);
    const long count = std::atol(argv[4]);
    LingeringCloser::Limits limits; // the daemon's bound
    limits.hold = std::chrono::seconds(60);
    LingeringCloser closer(limits);
    for (long i = 0; i < count; ++i) {
        PObject msg;
        msg["notify"] = "recent_file";
        msg["path"] = "/n/" + std::to_string(i);
        msg["ipc_token"] = argv[3];
        IPCSender sender;
        if (sender.connect(port) != 0) {
            std::fprintf(stderr, "one_way_sender: connect %ld failed\n", i);
            return 1;
        }
        if ((post ? sender.post(msg, closer) : sender.send(msg)) != 0) {
            std::fprintf(stderr, "one_way_sender: send %ld failed\n", i);
            return 1;
        }
    }
    std::printf("sent %ld\n", count);
    std::fflush(stdout);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (closer.held() > 0 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
}
