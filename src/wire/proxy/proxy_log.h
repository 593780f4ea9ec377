// The proxy client's log: one process-wide callback that the program installs (the tray
// application hands in LogMSG_c); without one every message of the proxy client is dropped.
// Process-wide; the callback pointer is atomic, so installing it while proxies run is safe, but
// it is meant to be set once at start-up. Passwords and authorization headers are never logged.
#pragma once

#include <cstdarg>

// Same shape as LogMSG_c: level, component, format, arguments.
typedef void (*PROXY_LOG_CB)(int level, char* component, const char* format, va_list args);

// Installs the callback (null: drop every message).
void MARVProxyInitLogger(PROXY_LOG_CB callback);

// Hands one message to the callback under the component "proxy_debug"; nothing without one.
void ProxyPrintMsg(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Logs with the source line as the first format argument; the formats follow the project's
// pattern "[LEVEL] module(%d): text\n".
#define PROXY_PRINT_MSG(level, format, ...)                                                        \
    ::ProxyPrintMsg((level), format, __LINE__ __VA_OPT__(, ) __VA_ARGS__)
