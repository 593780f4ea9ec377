// The toolkit's messages to our log; see the header for when they wait.
#include "desk/main/qt_message_route.h"

#include "core/logger.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <mutex>
#include <vector>

namespace {

constexpr const char* kTag = "qt_debug";

struct Waiting {
    QtMsgType type;
    QByteArray line; // "category: text" or "text"
};

// The toolkit's handler is a plain function pointer with no room for an object, so the route keeps
// its state here. g_lock guards the queue, the open flag and the drop count. It is also held
// during Logger::LogMsg, so nothing below that call may send a toolkit message on the same thread:
// the mutex is not recursive.
std::mutex g_lock;
bool g_open = false;
std::vector<Waiting> g_waiting;
size_t g_dropped = 0;
QtMessageHandler g_before = nullptr;

Logger::Level levelOf(QtMsgType type) {
    switch (type) {
    case QtDebugMsg:
        return Logger::L_DEBUG;
    case QtInfoMsg:
        return Logger::L_INFO;
    case QtWarningMsg:
        return Logger::L_WARNING;
    case QtCriticalMsg:
        return Logger::L_ERR;
    case QtFatalMsg:
        return Logger::L_CRIT;
    }
    // Reached only for a value outside the enumeration, which then counts as a warning.
    return Logger::L_WARNING;
}

const char* wordOf(Logger::Level level) {
    switch (level) {
    case Logger::L_DEBUG:
        return "DEBUG";
    case Logger::L_INFO:
        return "INFO";
    case Logger::L_WARNING:
        return "WARNING";
    case Logger::L_ERR:
        return "ERROR";
    default:
        return "CRITICAL";
    }
}

void toLog(const Waiting& message) {
    const Logger::Level level = levelOf(message.type);
    // Not ORV_LOG: its source line would be this file's, which says nothing here.
    Logger::LogMsg(level, kTag, "[%s] qt: %s\n", wordOf(level), message.line.constData());
}

// Warnings and errors are worth a line on standard error when no log will ever hold them.
bool worthStandardError(QtMsgType type) {
    return type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg;
}

void handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    Waiting message{type, {}};
    const QByteArray category(context.category != nullptr ? context.category : "default");
    // The text x in category qt.svg becomes "qt.svg: x"; in the category default it stays "x".
    message.line = (category == "default" ? QByteArray() : category + ": ") + text.toUtf8();
    std::lock_guard<std::mutex> guard(g_lock);
    if (g_open) {
        toLog(message);
    } else if (g_waiting.size() < QtMessageRoute::kMaxWaiting) {
        g_waiting.push_back(std::move(message));
    } else {
        // With kMaxWaiting at 100, 103 early messages leave the first 100 in the queue and 3
        // counted here, which logOpened() reports in one line.
        ++g_dropped;
    }
    if (type == QtFatalMsg) {
        // The toolkit aborts after this returns: the reason must be seen somewhere.
        std::fprintf(stderr, "orvanta-desk: %s\n", text.toLocal8Bit().constData());
    }
}

} // namespace

QtMessageRoute::QtMessageRoute() {
    // Held across the install: a message from another thread that reaches handle() at once waits
    // until the state is reset and g_before is set.
    std::lock_guard<std::mutex> guard(g_lock);
    g_open = false;
    g_waiting.clear();
    g_dropped = 0;
    g_before = qInstallMessageHandler(handle);
}

QtMessageRoute::~QtMessageRoute() {
    // Done before the flush, so that later messages go to the earlier handler and not into a queue
    // that is about to be cleared.
    qInstallMessageHandler(g_before);
    std::lock_guard<std::mutex> guard(g_lock);
    for (const Waiting& message : g_waiting) {
        if (worthStandardError(message.type)) {
            std::fprintf(stderr, "orvanta-desk: %s\n", message.line.constData());
        }
    }
    g_waiting.clear();
    g_open = false;
}

void QtMessageRoute::logOpened() {
    // The lock is kept until g_open is set, so a message from another thread cannot reach the log
    // ahead of older waiting ones. A second call finds nothing waiting and writes nothing.
    std::lock_guard<std::mutex> guard(g_lock);
    for (const Waiting& message : g_waiting) {
        toLog(message);
    }
    if (g_dropped > 0) {
        Logger::LogMsg(Logger::L_WARNING, kTag,
                       "[WARNING] qt: %zu more messages came before the log opened; not kept\n",
                       g_dropped);
    }
    g_waiting.clear();
    g_dropped = 0;
    g_open = true;
}
