// AutoUpgradeScheduler: decides when the update server is asked: once shortly after the
// service starts, then whenever a week has passed since the last answered query (checked
// hourly). The last query time lives in the settings database as local time without a zone.
// A child of the auto-upgrade handler, living on the handler's thread.
// Not thread-safe: every member runs on the thread the object lives on.
#pragma once

#include <QDateTime>
#include <QObject>
#include <QTimer>

#include <functional>

class AutoUpgradeScheduler : public QObject {
    Q_OBJECT
public:
    static constexpr int CHECK_PERIOD = 3600000;
    static constexpr int CHECK_AFTER_START = 60000;
    static constexpr qint64 kWeekSecs = 7 * 24 * 3600;
    using Clock = std::function<QDateTime()>;

    explicit AutoUpgradeScheduler(QObject* parent = nullptr);

    // Tests: the clock (local date and time now) and the two delays.
    void setClock(Clock clock) { m_clock = std::move(clock); }
    void setDelays(int periodMs, int afterStartMs) {
        m_periodMs = periodMs;
        m_afterStartMs = afterStartMs;
    }

    // Reads the last query time and starts the hourly check and the first query. When the
    // database cannot be read, nothing is scheduled in this run.
    void initialize();
    // The last query time is now: kept and stored.
    void setQueryTime();
    QDateTime lastQueryTime() const { return m_last_query_time; }

    // Emits sigQueryNow when the last query is 7 days old or older.
    void checkQueryTime();
    // Stops both timers; on the object's thread (a timer is stopped only where it runs).
    void stop();

signals:
    void sigQueryNow();

private:
    QDateTime now() const { return m_clock ? m_clock() : QDateTime::currentDateTime(); }

    QTimer m_timer;
    QTimer m_firstQuery;
    QDateTime m_last_query_time;
    Clock m_clock;
    int m_periodMs = CHECK_PERIOD;
    int m_afterStartMs = CHECK_AFTER_START;
};
