// CInfoDialog: a small modal box that covers a window while a slow request runs on a worker
// thread; it has no close button, only its caller closes it. Lives for one request, on its
// caller's stack. GUI thread only.
#pragma once

#include "desk/shell/ui_info_dialog.h"

#include <QDialog>
#include <QString>

class CInfoDialog : public QDialog, public Ui_CInfoDialog {
    Q_OBJECT
public:
    // The window icon comes from the installation's images folder.
    explicit CInfoDialog(QWidget* parent);
    CInfoDialog(QWidget* parent, const QString& images_dir);
    ~CInfoDialog() override;

    void infoStringSet(const QString& text);

public slots:
    virtual void languageChange();
};
