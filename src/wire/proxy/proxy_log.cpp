/*
 * Forwards messages to one process-wide callback, loading the atomic pointer once so that the null
 * test and the call see the same value.
 */
#include "wire/proxy/proxy_log.h"

#include <atomic>

namespace {

std::atomic<PROXY_LOG_CB> g_callback{nullptr};

} // namespace

void MARVProxyInitLogger(PROXY_LOG_CB callback) {
    g_callback.store(callback);
}

void ProxyPrintMsg(int level, const char* format, ...) {
    PROXY_LOG_CB cb = g_callback.load();
    if (cb == nullptr) {
        return;
    }
    static char component[] = "proxy_debug";
    va_list args;
    va_start(args, format);
    cb(level, component, format, args);
    va_end(args);
}
