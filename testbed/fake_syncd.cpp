// fake_syncd: a stand-in for orvanta-syncd that only forces faults on the tray application. It
// takes the daemon's command line (client.conf, UI port), reads ui_port, ipc_token and
// pid_file_path from client.conf, writes its pid file, reports a control port on the UI port,
// and answers each request on that port as its scenario says, recording what it accepted.
// Usage: fake_syncd CLIENT_CONF UI_PORT
// The scenario is the file named by ORVANTA_FAKE_SYNCD_SCENARIO (absent: every default), one
// key=value per line:
//   report=port|0|abc|none     what the port report carries (default: the real port)
//   ACTION=ack|error|silent|hang|stall|slow
//                              the answer to that action: {"ack": "ok"}, {"ack": "ok", "error":
//                              "refused by the scenario"}, the connection closed unanswered,
//                              never answered (the process stops serving), never answered
//                              with the connection kept open while later requests are served,
//                              or {"ack": "ok"} after slow_ms
//   slow_ms=N                  how long a slow answer takes (default 1000)
//   exit_after_polls=N         ends with status 3 at the N-th get_status, unanswered
//   stall_polls_after=N        every get_status after the N-th is stalled (as ACTION=stall)
//   connected=1                a get_status answer reports every connection given by
//                              link_connection as "connected" and every session given by
//                              add_session as "uptodate" with no unfinished files
//   stop=obey|ignore           obey (default): removes the pid file and exits 0
//   refused_folder_state=STATE an error answer also carries "error_type" -17 (the session's
//                              folder) and "folder_state" STATE, as the daemon's refusal of a
//                              folder it holds does (core/folder_state.h)
// It ends on its own once the process that started it is gone.
// Every request carrying the token is appended to SCENARIO.log (or, without a scenario, to
// CLIENT_CONF.requests) as one line: its members in key order as key=value, separated by
// blanks, the token left out. A request without the token is dropped unrecorded.
#include "accept_object.h"
#include "core/config.h"
#include "wire/channel.h"
#include "wire/pobject.h"
#include "wire/pstream.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>
#include <thread>

namespace {

std::map<std::string, std::string> readScenario(const char* path) {
    std::map<std::string, std::string> scenario;
    if (path == nullptr) {
        return scenario;
    }
    FILE* file = std::fopen(path, "r");
    if (file == nullptr) {
        return scenario;
    }
    char line[512];
    while (std::fgets(line, sizeof(line), file) != nullptr) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
            text.pop_back();
        }
        const size_t eq = text.find('=');
        if (eq != std::string::npos) {
            scenario[text.substr(0, eq)] = text.substr(eq + 1);
        }
    }
    std::fclose(file);
    return scenario;
}

std::string recordLine(const PObject& request) {
    std::string line;
    for (const auto& [key, value] : request.asMap()) {
        if (key == "ipc_token") {
            continue;
        }
        line += line.empty() ? "" : " ";
        line += key.str() + "=";
        line += value.isInteger() ? std::to_string(value.asUInt64())
                                  : (value.isString() ? value.asString().str() : value.toString().str());
    }
    return line;
}

void appendLine(const std::string& path, const std::string& line) {
    FILE* file = std::fopen(path.c_str(), "a");
    if (file != nullptr) {
        std::fprintf(file, "%s\n", line.c_str());
        std::fclose(file);
    }
}

bool sendObject(int port, const PObject& object) {
    Channel ch(Channel::kDefaultCapacity);
    if (ch.Open("127.0.0.1", port) != 0) {
        return false;
    }
    PStream stream;
    return stream.Send(ch, object) == PStream::ERR_OK;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: fake_syncd CLIENT_CONF UI_PORT\n");
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN);
    // A stand-in never outlives the program that started it: a test killed at its time limit
    // (or crashed) leaves no daemon behind. Its parent gone, it is handed to another process.
    const pid_t parent = getppid();
    std::thread([parent] {
        while (getppid() == parent) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        _exit(0);
    }).detach();
    Config conf;
    if (conf.read(argv[1]) != 0) {
        std::fprintf(stderr, "fake_syncd: cannot read %s\n", argv[1]);
        return 1;
    }
    const int ui_port = conf.get_int("ui_port");
    const std::string token = conf["ipc_token"].str();
    const std::string pid_file = conf["pid_file_path"].str();
    const char* scenario_path = std::getenv("ORVANTA_FAKE_SYNCD_SCENARIO");
    std::map<std::string, std::string> scenario = readScenario(scenario_path);
    const std::string log_path = scenario_path != nullptr ? std::string(scenario_path) + ".log"
                                                          : std::string(argv[1]) + ".requests";
    if (FILE* file = std::fopen(pid_file.c_str(), "w")) {
        std::fprintf(file, "%d\n", static_cast<int>(getpid()));
        std::fclose(file);
    }

    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        listen(fd, 16) != 0) {
        std::fprintf(stderr, "fake_syncd: cannot listen: %s\n", std::strerror(errno));
        return 1;
    }
    socklen_t len = sizeof(addr);
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    const int port = ntohs(addr.sin_port);

    const std::string report = scenario.count("report") ? scenario["report"] : "port";
    if (report != "none") {
        PObject msg;
        if (report == "abc") {
            msg["daemon_port"] = "abc";
        } else {
            msg["daemon_port"] = static_cast<PObject::integer_type>(report == "0" ? 0 : port);
        }
        msg["ipc_token"] = token;
        if (!sendObject(ui_port, msg)) {
            std::fprintf(stderr, "fake_syncd: cannot report to the UI port %d\n", ui_port);
        }
    }

    const long exit_after_polls =
        scenario.count("exit_after_polls") ? std::atol(scenario["exit_after_polls"].c_str()) : -1;
    const long stall_polls_after = scenario.count("stall_polls_after")
                                       ? std::atol(scenario["stall_polls_after"].c_str())
                                       : -1;
    const bool report_connected = scenario["connected"] == "1";
    const std::string refused_folder_state = scenario["refused_folder_state"];
    const long slow_ms = scenario.count("slow_ms") ? std::atol(scenario["slow_ms"].c_str()) : 1000;
    std::set<uint64_t> connections;
    std::map<uint64_t, uint64_t> sessions; // session id -> connection id
    std::vector<std::unique_ptr<Channel>> stalled;
    long polls = 0;
    for (;;) {
        auto held = std::make_unique<Channel>(Channel::kDefaultCapacity);
        Channel& ch = *held;
        PObject request;
        if (AcceptObject(fd, ch, request) != Accepted::kObject || !request.isMap() ||
            !request.hasMember("ipc_token") || request["ipc_token"].asString().str() != token) {
            continue;
        }
        appendLine(log_path, recordLine(request));
        const std::string action = request["action"].asString().str();
        if (action == "get_status" && ++polls == exit_after_polls) {
            return 3;
        }
        if (action == "stop") {
            if (scenario["stop"] == "ignore") {
                continue;
            }
            unlink(pid_file.c_str());
            return 0;
        }
        std::string answer = scenario.count(action) ? scenario[action] : "ack";
        if (action == "get_status" && stall_polls_after >= 0 && polls > stall_polls_after) {
            answer = "stall";
        }
        if (answer == "stall") {
            stalled.push_back(std::move(held));
            continue;
        }
        if (answer == "hang") {
            for (;;) {
                pause();
            }
        }
        if (answer == "silent") {
            continue;
        }
        if (answer == "slow") {
            std::this_thread::sleep_for(std::chrono::milliseconds(slow_ms));
        }
        PStream stream;
        PObject reply;
        reply["ack"] = "ok";
        if (answer == "error") {
            reply["error"] = "refused by the scenario";
            if (!refused_folder_state.empty()) {
                reply["error_type"] = static_cast<int32_t>(-17);
                reply["folder_state"] = refused_folder_state;
            }
        } else if (action == "link_connection") {
            connections.insert(request["connection_id"].asUInt64());
        } else if (action == "add_session") {
            sessions[request["session_id"].asUInt64()] = request["connection_id"].asUInt64();
        } else if (action == "get_status" && report_connected) {
            PObject::array_type connection_list;
            for (const uint64_t id : connections) {
                PObject element;
                element["connection_id"] = static_cast<PObject::integer_type>(id);
                element["status"] = "connected";
                connection_list.push_back(element);
            }
            PObject::array_type session_list;
            for (const auto& [id, conn] : sessions) {
                PObject element;
                element["connection_id"] = static_cast<PObject::integer_type>(conn);
                element["session_id"] = static_cast<PObject::integer_type>(id);
                element["status"] = "uptodate";
                element["unfinished_files"] = static_cast<PObject::integer_type>(0);
                session_list.push_back(element);
            }
            reply["connection_list"] = connection_list;
            reply["session_list"] = session_list;
        }
        (void)stream.Send(ch, reply);
    }
}
