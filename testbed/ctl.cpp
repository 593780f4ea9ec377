// ctl: a control client for orvanta-syncd. It sends one object built from key=value arguments
// (a value of decimal digits is sent as an integer, anything else as text) to the daemon's
// control port and prints the reply on one line.
// Usage: ctl --port N [--token TOKEN] [--no-reply] [--command C] key=value...
//   --token T    adds "ipc_token" = T to the object
//   --no-reply   the request gets no answer (stop): wait until the daemon closes the connection
//   --command C  sends the object as a server request instead: a packet header with command
//                byte C first (scripts use it for the storage-server stand-in's own requests)
// Exit status: 0 when the reply (or, with --no-reply, the close) came; 1 otherwise; 2 for bad
// usage.
#include "wire/channel.h"
#include "wire/packet_header.h"
#include "wire/pobject.h"
#include "wire/pstream.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: ctl --port N [--token TOKEN] [--no-reply] [--command C] key=value...\n");
    return 2;
}

bool isNumber(const std::string& s) {
    if (s.empty() || s.size() > 19) {
        return false;
    }
    for (const char c : s) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    int port = -1;
    int command = -1;
    bool no_reply = false;
    PObject request;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--port" && i + 1 < argc) {
            port = std::atoi(argv[++i]);
        } else if (arg == "--token" && i + 1 < argc) {
            request["ipc_token"] = argv[++i];
        } else if (arg == "--command" && i + 1 < argc) {
            const std::string value = argv[++i];
            command = isNumber(value) ? std::atoi(value.c_str()) : -1;
            if (command < 0 || command > 255) {
                return usage();
            }
        } else if (arg == "--no-reply") {
            no_reply = true;
        } else if (const size_t eq = arg.find('='); eq != std::string::npos && eq > 0) {
            const std::string key = arg.substr(0, eq);
            const std::string value = arg.substr(eq + 1);
            if (isNumber(value)) {
                request[key] =
                    static_cast<PObject::integer_type>(std::strtoull(value.c_str(), nullptr, 10));
            } else {
                request[key] = value;
            }
        } else {
            return usage();
        }
    }
    if (port <= 0) {
        return usage();
    }

    Channel ch(Channel::kDefaultCapacity);
    if (ch.Open("127.0.0.1", port) != 0) {
        std::fprintf(stderr, "ctl: cannot connect to 127.0.0.1:%d\n", port);
        return 1;
    }
    if (command >= 0 && ProtoWriteHeader(ch, 0, static_cast<uint8_t>(command)) < 0) {
        std::fprintf(stderr, "ctl: cannot send the packet header\n");
        return 1;
    }
    PStream stream;
    if (stream.Send(ch, request) != PStream::ERR_OK) {
        std::fprintf(stderr, "ctl: cannot send the request\n");
        return 1;
    }
    std::printf("sent: %s\n", request.toString().c_str());
    PObject reply;
    if (stream.Recv(ch, reply) != PStream::ERR_OK) {
        std::printf("no reply: the daemon closed the connection\n");
        return no_reply ? 0 : 1;
    }
    std::printf("reply: %s\n", reply.toString().c_str());
    return no_reply ? 1 : 0;
}
