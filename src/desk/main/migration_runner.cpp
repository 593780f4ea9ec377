// The watcher is connected before the job is handed over, so a job that ends at once is not
// missed; the loop runs only when the job has not ended yet.
#include "desk/main/migration_runner.h"

#include "clientdb/migrate/client_updater.h"

#include <QEventLoop>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

int runInBackground(const std::function<int()>& job) {
    QFutureWatcher<int> watcher;
    QEventLoop loop;
    QObject::connect(&watcher, &QFutureWatcher<int>::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(QtConcurrent::run(job));
    if (!watcher.isFinished()) {
        loop.exec();
    }
    return watcher.result();
}

int runClientMigration(const QString& home) {
    const std::string where = home.toStdString();
    return runInBackground([where] {
        ClientUpdater updater(where);
        return updater.UpdateClient();
    });
}
