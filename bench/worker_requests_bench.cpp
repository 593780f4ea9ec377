// "resume_get_token" over TLS against the storage-server stand-in (run as a process): on one
// pooled channel the way the worker's runners go (a channel from the pool, connected only when
// it has expired, one exchange, back with the reply's "alive"), against the baseline that
// opens a new TLS connection (upgrade, certificate check, "connect") for every request.
#include "sync/worker.h"

#include "core/error_codes.h"
#include "daemon/connection_manager.h"
#include "support/kexhold_lite.h"
#include "support/temp_dir.h"
#include "wire/channel.h"
#include "wire/packet_header.h"
#include "wire/requests/request_client.h"
#include "wire/requests/request_envelope.h"
#include "wire/requests/ui_requests.h"

#include "stand_in_main.h"

#include <benchmark/benchmark.h>

#include <limits.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

constexpr uint64_t kViewId = 1;

// One stand-in for the whole run, with a logged-in session.
struct Server {
    TempDir dir;
    std::unique_ptr<testsupport::KexholdLite> process;
    ustring session;
    std::string ca;

    Server() {
        const std::string root = dir.file("server");
        testsupport::WriteShareFile(root, "docs", "notes.txt", "text");
        process = std::make_unique<testsupport::KexholdLite>(
            root, std::vector<std::string>{"--account", "alice:pw-a", "--share", "1:docs",
                                           "--grant", "1:alice:read-write"});
        Channel ch(Channel::kDefaultCapacity);
        PObject reply;
        if (ProtoConnect(ch, "127.0.0.1", process->port()) != 0 ||
            ProtoAuth2(ch, "alice", "pw-a", "bench", kViewId, session, reply) != 0 ||
            session.empty()) {
            throw std::runtime_error("cannot log in to the stand-in");
        }
        // The certificate is checked, as for a connection that does not allow untrusted ones.
        ca = root + "/tls/cert.pem";
        Channel::SetVerifyCAPath(ustring(ca));
    }
};

Server& server() {
    static Server s;
    return s;
}

std::unique_ptr<Worker> makeWorker(const TempDir& dir) {
    auto w = std::make_unique<Worker>(nullptr, nullptr);
    Worker::EventContext& c = w->context;
    c.root_entry.sess_id = 5;
    c.root_entry.conn_id = 3;
    c.root_entry.view_id = kViewId;
    c.root_entry.local_path = ustring(dir.file("local"));
    c.current_event.m_path = "/notes.txt";
    c.setPaths();
    std::filesystem::create_directories(c.working_directory.str());
    ConnectionInfo info;
    info.conn_id = 3;
    info.server_ip = "127.0.0.1";
    info.server_port = server().process->port();
    info.server_name = "127.0.0.1";
    info.session = server().session;
    info.use_ssl = true;
    info.ssl_allow_untrust = false;
    c.connection = Connection(info, nullptr, nullptr);
    return w;
}

// One token request on a pooled channel; fresh: the channel is expired first, so it connects
// (TLS, "connect") again.
bool tokenRequest(Worker& w, bool fresh) {
    Connection& pool = w.context.connection;
    Connection::ChannelStat stat = pool.pop();
    if (fresh) {
        stat.setExpired();
    }
    Channel& ch = stat.getChannel();
    if (stat.isExpired()) {
        if (w.RequestChannel(ch) != ERR_OK) {
            stat.setExpired();
            pool.push(stat);
            return false;
        }
        stat.setConnected();
        pool.update(stat);
    }
    PObject request;
    InitRequest(request, "resume_get_token");
    request["session"] = w.GetConnectionInfo().session;
    request["view_id"] = w.GetViewId();
    PObject reply;
    const bool ok = w.RunProtocol(ch, SCMD_RESUME_TRANSFER, request, reply) == ERR_OK &&
                    !reply.hasMember("error") && reply.hasMember("resume_token");
    if (ok) {
        stat.setAliveInterval(static_cast<const PObject&>(reply)["alive"].asUInt32());
    } else {
        stat.setExpired();
    }
    pool.push(stat);
    return ok;
}

void run(benchmark::State& state, bool fresh) {
    TempDir dir;
    auto w = makeWorker(dir);
    for (auto _ : state) {
        if (!tokenRequest(*w, fresh)) {
            state.SkipWithError("token request failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_ResumeGetTokenTls(benchmark::State& state) {
    run(state, false);
}
BENCHMARK(BM_ResumeGetTokenTls)->UseRealTime()->MinTime(2.0);

void BM_ResumeGetTokenTls_Baseline(benchmark::State& state) {
    run(state, true);
}
BENCHMARK(BM_ResumeGetTokenTls_Baseline)->UseRealTime()->MinTime(2.0);

} // namespace

int main(int argc, char** argv) {
    return benchsupport::RunWithStandIn(argc, argv);
}
