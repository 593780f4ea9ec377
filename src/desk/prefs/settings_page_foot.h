// The foot of a general-settings page: Apply and Cancel at the bottom right, under the page's
// own items (placed by hand above it).
#pragma once

class DPIinfo;
class MarvButton;
class QHBoxLayout;
class QVBoxLayout;
class QWidget;

struct SettingsPageFoot {
    MarvButton* ok = nullptr;       // Apply, a child of the page
    MarvButton* cancel = nullptr;   // Cancel, a child of the page
    QHBoxLayout* buttons = nullptr; // the row of the two
    QVBoxLayout* main = nullptr;    // the page's layout, holding the row at its foot
};

// Makes the two buttons and lays them out on page (which must have no layout yet).
SettingsPageFoot makeSettingsPageFoot(QWidget* page, const DPIinfo& dpi);
