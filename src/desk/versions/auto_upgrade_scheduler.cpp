// The weekly schedule. Time is read from the injected clock, so a test sets the week's end.
#include "desk/versions/auto_upgrade_scheduler.h"

#include "clientdb/system_db.h"
#include "core/log_text.h"
#include "core/logger.h"

namespace {

constexpr const char* kTag = "default_component";

} // namespace

// Both timers are members that also name this object as parent, so moveToThread carries them along
// with it.
AutoUpgradeScheduler::AutoUpgradeScheduler(QObject* parent)
    : QObject(parent), m_timer(this), m_firstQuery(this) {
    m_firstQuery.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &AutoUpgradeScheduler::checkQueryTime);
    // Signal to signal: the first query skips the week comparison in checkQueryTime.
    connect(&m_firstQuery, &QTimer::timeout, this, &AutoUpgradeScheduler::sigQueryNow);
}

void AutoUpgradeScheduler::initialize() {
    ustring stored;
    if (SystemDB::getLastUpdateQueryTime(stored) != 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] upgrade-schedule(%d): AutoUpgradeHandler::initialize Fail on getLastQueryTime\n");
        return;
    }
    m_last_query_time = QDateTime::fromString(QString::fromStdString(stored.str()), Qt::ISODate);
    // A text that does not parse counts as a query exactly one week ago, so the first periodic
    // check already finds the week over.
    if (!m_last_query_time.isValid()) {
        m_last_query_time = now().addSecs(-kWeekSecs);
    }
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] upgrade-schedule(%d): last query %s\n",
            EscapeForLog(m_last_query_time.toString(Qt::ISODate).toStdString()).c_str());
    m_timer.start(m_periodMs);
    m_firstQuery.start(m_afterStartMs); // whatever the last query time says
}

void AutoUpgradeScheduler::checkQueryTime() {
    // The limit itself counts as due: after a query on 1 March at 10:00, 8 March 09:59 returns and
    // 8 March 10:00 emits. Emitting leaves the time alone, so later checks emit again until
    // setQueryTime runs.
    if (m_last_query_time.addSecs(kWeekSecs) > now()) {
        ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] upgrade-schedule(%d): last query %s\n",
                m_last_query_time.toString(Qt::ISODate).toUtf8().constData());
        return;
    }
    emit sigQueryNow();
}

// Memory is updated before the database, so a failed write still holds back this run's periodic
// checks for a week.
void AutoUpgradeScheduler::setQueryTime() {
    m_last_query_time = now();
    const QString text = m_last_query_time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] upgrade-schedule(%d): query time %s\n",
            text.toUtf8().constData());
    if (SystemDB::setLastUpdateQueryTime(ustring(text.toStdString())) != 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] upgrade-schedule(%d): cannot store last_query_time\n");
    }
}

void AutoUpgradeScheduler::stop() {
    m_timer.stop();
    m_firstQuery.stop();
}
