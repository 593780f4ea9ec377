// The tray status notifier: a thread with a one-second tick that turns the status stores into
// what the tray shows (mode, icon, status line, rows of files in transfer, recent files, history
// rows, balloons) and into the paths whose file-manager icons must be refreshed. It touches no
// widget: every change leaves as a signal, queued to the GUI thread by the receiver's connection.
#pragma once

#include "core/ustring.h"
#include "desk/shell/sys_tray.h"

#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>

class TrayNotifyOwner;

class UITrayNotify : public QObject {
    Q_OBJECT
public:
    enum status { INIT = 0, RUNNING = 1, STOP = 2 };
    using MonotonicMs = std::function<int64_t()>;

    // owner receives the icon-overlay paths; clock defaults to a steady clock (tests inject one).
    explicit UITrayNotify(TrayNotifyOwner* owner, MonotonicMs clock = {});
    ~UITrayNotify() override;

    int Start();
    void Stop();
    void Cleanup();
    void resetLastStat();
    void lock();
    void unlock();

    // One pass of the thread's loop, without the sleep (the thread calls it every second).
    void tick();

signals:
    void ReadyTosetTray(int TrayMode, int icon, QString statement, QString title, bool showMsg);
    void addTrayRecentFileNotify(ustring short_path, QString full_path, bool exist);
    void updateProcessFile(QList<SysTray::process_file_t> list);
    void sigReadyshowMessage(QString title, QString message, int millisecondsTimeoutHint);
    void updateTrayIcon(bool use_bw_style);
    void sigSetNewShareActionVisible(bool visible);
};
