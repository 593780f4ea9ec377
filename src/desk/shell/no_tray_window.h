// NoTrayWindow: the small window shown while the desktop has no system tray, so that the user can
// still reach the program: a line that says so, a button that opens the program's window (the
// control centre, or the set-up wizard while nothing is linked) and Exit. It decides nothing; its
// owner connects the two signals.
// GUI thread only.
#pragma once

#include <QWidget>

class DPIinfo;
class MarvButton;

class NoTrayWindow : public QWidget {
    Q_OBJECT
public:
    explicit NoTrayWindow(const DPIinfo& dpi, QWidget* parent = nullptr);

    MarvButton* openButton() const { return m_open; }
    MarvButton* exitButton() const { return m_exit; }

signals:
    void sigOpen();
    void sigQuit();

private:
    MarvButton* m_open = nullptr;
    MarvButton* m_exit = nullptr;
};
