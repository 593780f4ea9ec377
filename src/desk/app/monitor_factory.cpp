// The real monitors' factory and its default environment.
#include "desk/app/monitor_factory.h"

#include "desk/app/auto_conn_monitor.h"
#include "desk/app/kx_connection.h"
#include "desk/app/share_monitor.h"
#include "desk/app/system_settings.h"

#include <QDir>

MonitorEnv DefaultMonitorEnv() {
    MonitorEnv env;
    env.timing = SystemMonitorTiming();
    env.route = DefaultRouteSettings();
    // Asks the settings at each call, so a proxy changed later is seen by monitors already made;
    // the home folder below is fixed here.
    env.user_proxy = [] { return SystemSettings::getProxySetting(); };
    env.home = QDir::homePath().toStdString();
    return env;
}

MonitorFactory MakeMonitorFactory(MonitorEnv env) {
    return [env](MonitorKind kind, ConnectionObj& conn) -> std::unique_ptr<Monitor> {
        if (kind == MonitorKind::kShare) {
            return std::make_unique<ShareMonitorThread>(&conn, env);
        }
        // Every kind but kShare ends here, so a new MonitorKind needs its own branch above.
        return std::make_unique<AutoConnMonitorThread>(&conn, env);
    };
}

MonitorFactory DefaultMonitorFactory() {
    return MakeMonitorFactory(DefaultMonitorEnv());
}
