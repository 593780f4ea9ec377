// A very large session already in sync: a fixture writes the folder, the share (the same files,
// hard-linked), the event database rows and the stored sync id directly, taking every row from
// the stand-in's own change records so that both sides agree. Then, timed: daemon start,
// add_session, the first pull (nothing new), the full rescan with nothing changed, and 100
// edits synced to the share. Printed: each time, the rescan beside `find` stating the same
// tree, and the daemon's peak RSS (VmHWM) against the goal of 300 MB.
//   large_folder [--folders N] [--files-per-folder M] [--edits E]
// The defaults make 1,000,000 files (1,000 folders of 1,000); --folders 100 --files-per-folder
// 100 is a quick try.
#include "bench_scratch.h"
#include "sync_run.h"

#include "core/logger.h"
#include "detect/file_event_db.h"
#include "wire/packet_header.h"
#include "wire/requests/request_client.h"
#include "wire/requests/request_envelope.h"

#include <fcntl.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace syncrun;

namespace {

struct Options {
    size_t folders = 1000;
    size_t per_folder = 1000;
    size_t edits = 100;
};

constexpr uint64_t kSession = 21;
constexpr uint32_t kMtime = 1700000000;

std::string FolderName(size_t d) {
    char name[32];
    std::snprintf(name, sizeof(name), "d%04zu", d);
    return name;
}
std::string FileName(size_t f) {
    char name[32];
    std::snprintf(name, sizeof(name), "f%04zu.txt", f);
    return name;
}

// The folder: small files of distinct content, all with one modification time.
void WriteTree(const std::string& root, const Options& o) {
    const timeval times[2] = {{kMtime, 0}, {kMtime, 0}};
    for (size_t d = 0; d < o.folders; ++d) {
        const std::string folder = root + "/" + FolderName(d);
        fs::create_directories(folder);
        for (size_t f = 0; f < o.per_folder; ++f) {
            const std::string path = folder + "/" + FileName(f);
            const std::string text = "file " + std::to_string(d) + "/" + std::to_string(f) + "\n";
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
                ::futimes(fd, times) != 0 || ::close(fd) != 0) {
                throw std::runtime_error("cannot write " + path);
            }
        }
        if (::utimes(folder.c_str(), times) != 0) {
            throw std::runtime_error("cannot set the time of " + folder);
        }
    }
}

double Timed(const std::string& command) {
    const auto t0 = Clock::now();
    const int rc = std::system(command.c_str());
    if (rc == -1 || !WIFEXITED(rc) || WEXITSTATUS(rc) != 0) {
        throw std::runtime_error("failed: " + command);
    }
    return Seconds(t0, Clock::now());
}

// Every change record of the share, pulled page by page from the stand-in as a client would,
// written as synced rows; the stored sync id is the last page's next_sync_id.
size_t WriteEventDb(const std::string& db_path, int port) {
    FileEventDB db;
    if (db.initialize(ustring(db_path)) != 0) {
        throw std::runtime_error("cannot create " + db_path);
    }
    Channel ch(Channel::kDefaultCapacity);
    if (ProtoConnect(ch, "127.0.0.1", port) != 0) {
        throw std::runtime_error("cannot reach the stand-in");
    }
    // Each file row's signature, as a sync leaves it (written after the files' time): links to
    // one file, each moved into the signature folder by the write of its row.
    const std::string signature = db_path + ".signature";
    {
        const int fd = ::open(signature.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0 || ::close(fd) != 0) {
            throw std::runtime_error("cannot write " + signature);
        }
    }
    size_t signatures = 0;
    uint64_t base = 0;
    size_t rows = 0;
    for (;;) {
        PObject request;
        InitRequest(request, "pull_event");
        request["sync_id"] = base;
        request["session"] = "login-session-0";
        request["path"] = "/";
        request["view_id"] = kView;
        request["node_id"] = uint64_t{0};
        request["recursive"] = true;
        request["file"]["offset"] = 0;
        request["mtime"]["offset"] = 0;
        request["exec_bit"]["offset"] = 0;
        PObject reply;
        if (RunProtocol(ch, SCMD_EVT_PULL, request, reply) != 0 || reply.hasMember("error")) {
            throw std::runtime_error(std::string("pull_event failed: ") +
                                     reply.toString().c_str());
        }
        const uint64_t next = reply["next_sync_id"].asUInt64();
        if (next == base) {
            break;
        }
        std::vector<DBFileInfo> infos;
        for (const PObject& r : reply["event_list"].asArray()) {
            if (r["is_removed"].asBool()) {
                continue;
            }
            DBFileInfo info;
            info.isExist = 1;
            info.syncID = r["sync_id"].asUInt64();
            info.maxSyncID = r["max_id"].asUInt64();
            info.fileType = r["is_dir"].asBool() ? 1 : 0;
            if (!r["is_dir"].asBool()) {
                info.fileSize = r["file"]["size"].asUInt64();
                info.fileCheckSum = r["file"]["hash"].asString();
                info.execBit = r["exec_bit"]["exec_bit"].asBool() ? 1 : 0;
                info.signaturePath = signature + "-" + std::to_string(++signatures);
                if (::link(signature.c_str(), info.signaturePath.c_str()) != 0) {
                    throw std::runtime_error("cannot link " + info.signaturePath.str());
                }
            }
            info.fileModTime = static_cast<uint32_t>(r["mtime"]["mtime"].asUInt64());
            std::string path = r["path"].asString().str();
            if (path.empty() || path[0] != '/') {
                path = "/" + path;
            }
            info.path = ustring(path);
            infos.push_back(std::move(info));
        }
        if (db.setEventInfos(infos) != 0) {
            throw std::runtime_error("cannot write the rows");
        }
        rows += infos.size();
        base = next;
    }
    if (db.setSyncId(base) != 0) {
        throw std::runtime_error("cannot store the sync id");
    }
    return rows;
}

size_t CountLines(const std::string& path, const std::string& needle) {
    std::ifstream in(path);
    size_t n = 0;
    for (std::string line; std::getline(in, line);) {
        n += line.find(needle) != std::string::npos ? 1 : 0;
    }
    return n;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: large_folder [--folders N] [--files-per-folder M] [--edits E]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    try {
        for (int i = 1; i < argc; ++i) {
            const std::string arg = argv[i];
            if (i + 1 >= argc) {
                return Usage();
            }
            const size_t value = std::stoul(argv[++i]);
            if (arg == "--folders") {
                o.folders = value;
            } else if (arg == "--files-per-folder") {
                o.per_folder = value;
            } else if (arg == "--edits") {
                o.edits = value;
            } else {
                return Usage();
            }
        }
        const size_t files = o.folders * o.per_folder;
        if (files == 0 || o.edits > files) {
            return Usage();
        }
        BenchScratch scratch("large-folder");
        (void)Logger::Initialize(Logger::FILE_LOGGER, ustring(scratch.file("large_folder.log")),
                                 ustring(), 1);
        const std::string home = scratch.file("home");
        const std::string sync = scratch.file("sync");
        const std::string state = scratch.file("server");
        std::printf("large folder: %zu files in %zu folders\n", files, o.folders);
        std::fflush(stdout);

        auto t = Clock::now();
        WriteTree(sync, o);
        fs::create_directories(state + "/shares");
        Timed("cp -al '" + sync + "' '" + state + "/shares/docs'");
        std::printf("  fixture: tree and share written in %.1f s\n", Seconds(t, Clock::now()));
        t = Clock::now();
        StandInProcess server(state, {"--trace", scratch.file("trace")});
        std::printf("  fixture: the stand-in indexed the share in %.1f s\n",
                    Seconds(t, Clock::now()));
        t = Clock::now();
        fs::create_directories(home + "/session-config/db");
        const size_t rows = WriteEventDb(home + "/session-config/db/event-db.sqlite", server.port());
        std::printf("  fixture: %zu event-database rows written in %.1f s\n", rows,
                    Seconds(t, Clock::now()));
        std::fflush(stdout);

        const double find_s = Timed("find '" + sync + "' -printf '%s %T@\\n' >/dev/null");

        // The syncer's and workers' INFO lines tell when the first pull found nothing new and
        // when the rescan began, the event manager's when it ended (few events: nothing changed).
        WriteText(home + "/levels",
                  "syncer_debug = 6\nworker_debug = 6\nevent_manager_debug = 7\n");
        DaemonRun daemon(home, sync, 3, {{"log_level_file_path", home + "/levels"}});
        t = Clock::now();
        daemon.start();
        const double start_s = Seconds(t, Clock::now());
        t = Clock::now();
        daemon.attach(server.port(), "login-session-1", kSession);
        const double attach_s = Seconds(t, Clock::now());

        const std::string log = home + "/daemon.log";
        const std::string issued = "is up-to-date, issue rescan";
        const std::chrono::seconds limit(std::max<size_t>(900, files / 500));
        const auto resumed = Clock::now();
        daemon.resume();
        Clock::time_point pulled;
        if (!WaitFor([&] { return CountLines(log, issued) > 0; }, limit, pulled)) {
            throw std::runtime_error("the first pull never came back empty; see " + log);
        }
        // The rescan of the session folder runs from the worker's "rescaning" line until the
        // event manager lets go of its event ("/"); the status poll does not count it.
        Clock::time_point rescan_started;
        if (!WaitFor([&] { return CountLines(log, "rescaning directory '") > 0; }, limit,
                     rescan_started)) {
            throw std::runtime_error("the rescan never started; see " + log);
        }
        const std::string released = "DoneEvent unregistry for [/]";
        const size_t released_before = CountLines(log, released); // events of "/" before it
        Clock::time_point rescanned;
        if (!WaitFor([&] { return CountLines(log, released) > released_before; }, limit,
                     rescanned)) {
            throw std::runtime_error("the rescan never ended; see " + log);
        }
        const size_t uploads_after_rescan = CountLines(scratch.file("trace"), "upload");
        const uint64_t hwm_rescan = StatusKb(daemon.pid(), "VmHWM");

        // Edits, spread over the folders: each file gets new bytes (written beside, renamed in,
        // so the share's hard link keeps the old ones until the upload replaces it).
        std::vector<std::string> edited;
        const auto edits_at = Clock::now();
        for (size_t e = 0; e < o.edits; ++e) {
            const size_t index = e * (files / o.edits);
            const std::string rel =
                FolderName(index / o.per_folder) + "/" + FileName(index % o.per_folder);
            const std::string tmp = sync + "/" + rel + ".new~";
            WriteText(tmp, "edited " + std::to_string(e) + "\n");
            fs::rename(tmp, sync + "/" + rel);
            edited.push_back(rel);
        }
        Clock::time_point edits_done;
        if (!WaitFor(
                [&] {
                    for (size_t e = 0; e < edited.size(); ++e) {
                        std::ifstream in(server.share() + "/" + edited[e]);
                        std::string line;
                        std::getline(in, line);
                        if (line != "edited " + std::to_string(e)) {
                            return false;
                        }
                    }
                    return true;
                },
                limit, edits_done)) {
            throw std::runtime_error("the edits never reached the share; see " + log);
        }
        const uint64_t hwm = StatusKb(daemon.pid(), "VmHWM");

        const double rescan_s = Seconds(rescan_started, rescanned);
        std::printf("\n  daemon start          %8.2f s\n", start_s);
        std::printf("  link and add_session  %8.2f s\n", attach_s);
        std::printf("  first pull (empty)    %8.2f s  from resume\n", Seconds(resumed, pulled));
        std::printf("  full rescan           %8.2f s  (find over the same tree %.2f s: %.1fx)\n",
                    rescan_s, find_s, rescan_s / find_s);
        std::printf("  uploads the rescan caused: %zu (want 0)\n", uploads_after_rescan);
        std::printf("  %zu edits synced        %8.2f s\n", o.edits, Seconds(edits_at, edits_done));
        std::printf("  peak RSS (VmHWM)      %8.1f MB after the rescan, %.1f MB at the end "
                    "(goal 300 MB: %s)\n",
                    static_cast<double>(hwm_rescan) / 1024.0, static_cast<double>(hwm) / 1024.0,
                    hwm <= 300 * 1024 ? "met" : "missed");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "large_folder: %s\n", e.what());
        return 1;
    }
    return 0;
}
