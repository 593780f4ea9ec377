// The ThreadSanitizer bridge for a desk test program that runs Qt threads: the happens-before
// edges of Qt's own hand-offs, which ThreadSanitizer cannot see while the Qt libraries are not
// built with it (their mutexes and semaphores sit on raw futexes). Without the bridge, every
// queued call and every value a thread leaves behind for QThread::wait shows as a race.
//
// One shared sync object: released where a thread posts an event (the receiving thread's
// dispatcher is woken for it) and where an event handler ends; acquired where a handler starts
// and where QThread::wait returns. Coarse on purpose: a race between two handlers that ran one
// after the other stays unseen, while handlers running at the same time, plain threads and the
// locks and atomics of our own code are still checked.
//
// Linked into the program with the link option --wrap=_ZN7QThread4waitE14QDeadlineTimer, so
// that our code's QThread::wait goes through the bridge; the dispatcher's wake-up is reached by
// defining glib's wake-up function in the program, ahead of glib's own. What still shows after
// that is suppressed below, each entry with its reason. Empty without ThreadSanitizer;
// desk_test_main.cpp makes the application through makeDeskTestApplication.
//
// The release at a post comes just after Qt queued the event (the wake-up follows it), so a
// receiving thread that is awake already may start the event a moment before; no report has come
// from that window in our runs, and one would name glib's wake-up as the releasing frame.
//
// A test hands results between threads through what the bridge sees: a posted event or a
// std::atomic, not a blocking queued call (its semaphore is Qt's) nor a queued lambda (the count
// that frees it is Qt's), and it copies a Qt container on the thread that owns it rather than
// share it (the copy-on-write count is read relaxed).
#include <QApplication>
#include <QDeadlineTimer>
#include <QThread>

#if defined(__SANITIZE_THREAD__)

#include <sanitizer/tsan_interface.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace {

char g_hand_off; // only its address is used

class BridgedApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        __tsan_acquire(&g_hand_off);
        const bool done = QApplication::notify(receiver, event);
        __tsan_release(&g_hand_off);
        return done;
    }
};

} // namespace

extern "C" {

// The reports that remain with the bridge, each an ordering that Qt or glib make with locks of
// their own; matched by function or library name anywhere in a report's stacks.
const char* __tsan_default_suppressions() {
    return
        // glib's wake-up eventfd of a thread's main context: made by that thread, written by
        // every thread that posts to it; glib orders the two through its own futex lock.
        "race:libglib-2.0.so.0\n"
        // The wait condition QThread signals at its end, destroyed with the QThread: a wait that
        // finds the thread already ended takes only Qt's futex mutex, not the condition's.
        "race:QWaitCondition::~QWaitCondition\n";
}

// Called by Qt's dispatcher for every posted event, after the event is queued.
void g_main_context_wakeup(void* context) {
    using Wakeup = void (*)(void*);
    static const Wakeup real = reinterpret_cast<Wakeup>(dlsym(RTLD_NEXT, "g_main_context_wakeup"));
    if (real == nullptr) {
        std::fprintf(stderr, "qt_tsan_bridge: glib's g_main_context_wakeup not found\n");
        std::abort();
    }
    __tsan_release(&g_hand_off);
    real(context);
}

bool __real__ZN7QThread4waitE14QDeadlineTimer(QThread* thread, QDeadlineTimer deadline);

bool __wrap__ZN7QThread4waitE14QDeadlineTimer(QThread* thread, QDeadlineTimer deadline) {
    const bool ended = __real__ZN7QThread4waitE14QDeadlineTimer(thread, deadline);
    if (ended) {
        __tsan_acquire(&g_hand_off);
    }
    return ended;
}

} // extern "C"

QApplication* makeDeskTestApplication(int& argc, char** argv) {
    return new BridgedApplication(argc, argv);
}

#else

QApplication* makeDeskTestApplication(int& argc, char** argv) {
    return new QApplication(argc, argv);
}

#endif
