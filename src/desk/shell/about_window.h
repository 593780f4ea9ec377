// AboutWindow: the about box with the product name and the client's version.
// Created by the client manager when the user asks for it; the display scaler must outlive it.
// GUI thread only.
#pragma once

#include <QMessageBox>
#include <QString>

class DPIinfo;

class AboutWindow : public QMessageBox {
    Q_OBJECT
public:
    // The installation's images folder and the process-wide display scaler.
    AboutWindow();
    AboutWindow(const QString& images_dir, const DPIinfo& dpi, QWidget* parent = nullptr);
    ~AboutWindow() override;
};
