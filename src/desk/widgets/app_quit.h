// AppQuit: the one road out of the tray application. SIGTERM, the session manager's end of the
// session (the toolkit's quit event) and the Exit entry all end here, whatever window or modal
// box is open: every visible modal dialog is rejected (so each box's caller reads "closed"), the
// event loop and every nested one are told to end, and from then on no new box opens (Prompts
// answers as if it were closed at once). The request is kept when the event loop is not running
// yet; the start-up then ends the loop as soon as it starts it.
// One per process (instance()); GUI thread only.
#pragma once

#include <QObject>

class AppQuit : public QObject {
    Q_OBJECT
public:
    static AppQuit& instance();

    // Whether a quit was asked for (and not reset since).
    static bool requested();
    // The quit described above; reason goes to the log. A later request only ends again any
    // loop opened since (and logs that a quit is under way).
    static void request(const char* reason);
    // Takes the toolkit's quit event (sent by the platform when the session ends, and by
    // QCoreApplication::quit()) onto request(). Once per application object.
    static void routeQuitEvents();
    // Forgets a request (tests, and the start of a run).
    static void reset();

signals:
    // Emitted once per request, before the loops are told to end.
    void quitRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    AppQuit() = default;
    bool m_requested = false;
    QObject* m_routed = nullptr; // the application object the filter sits on
};
