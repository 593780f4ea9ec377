// The system-proxy lookup: env with an empty library path runs the script under a time limit;
// its first line is judged strictly, so that a failed lookup never reads as a proxy.
#include "desk/app/system_proxy.h"

#include "core/logger.h"
#include "desk/app/program_launcher.h"
#include "desk/app/reply_line.h"

#include <QCoreApplication>

namespace {

constexpr const char* kTag = "proto_ui_debug";
constexpr uint16_t kNoProxyPort = 80;

} // namespace

SystemProxySource DefaultSystemProxySource() {
    SystemProxySource source;
    source.script =
        QCoreApplication::applicationDirPath().toStdString() + "/../bin/get_system_proxy.sh";
    return source;
}

int GetSysProxyInfo(ProxyInfo& proxy) {
    return GetSysProxyInfo(proxy, DefaultSystemProxySource());
}

int GetSysProxyInfo(ProxyInfo& proxy, const SystemProxySource& source) {
    proxy.proxy_ip.clear();
    proxy.proxy_port = kNoProxyPort;
    LaunchRequest request;
    request.program = source.script;
    request.limit = source.limit;
    request.output_limit = 4096;
    const LaunchResult run = RunThroughEnv(request);
    if (run.outcome != LaunchResult::Outcome::kExited) {
        ORV_LOG(Logger::L_WARNING, kTag, "[WARNING] sys-proxy(%d): %s: %s\n", source.script.c_str(),
                run.reason.c_str());
        return -1;
    }
    // A script that failed (env's 127 for a missing one among them) has no answer to trust.
    if (run.exit_status != 0) {
        ORV_LOG(Logger::L_WARNING, kTag, "[WARNING] sys-proxy(%d): %s exited with %d\n",
                source.script.c_str(), run.exit_status);
        return -1;
    }
    const std::string line = FirstLine(run.output);
    if (line.empty() || line == "no_proxy") {
        ORV_LOG(Logger::L_INFO, kTag, "[INFO] sys-proxy(%d): no system proxy\n");
        return -1;
    }
    const size_t colon = line.find(':');
    const std::optional<uint16_t> port =
        colon == std::string::npos ? std::nullopt : ParsePort(line.substr(colon + 1));
    if (colon == 0 || !port) {
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARNING] sys-proxy(%d): unreadable answer of %zu bytes, taken as no proxy\n",
                line.size());
        return -1;
    }
    proxy.proxy_ip = line.substr(0, colon);
    proxy.proxy_port = *port;
    return 0;
}
