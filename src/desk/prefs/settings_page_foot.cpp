/*
 * Builds the button row as a free layout and then nests it in the page's layout, which is what
 * makes the page the parent of both buttons.
 */
#include "desk/prefs/settings_page_foot.h"

#include "desk/widgets/dpi_info.h"
#include "desk/widgets/marv_button.h"
#include "desk/widgets/scaled_length.h"
#include "desk/widgets/str_table.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

SettingsPageFoot makeSettingsPageFoot(QWidget* page, const DPIinfo& dpi) {
    const auto scaled = [&dpi](double base) {
        return static_cast<int>(scaledLength(base, dpi.getDPI()));
    };
    SettingsPageFoot foot;
    foot.ok = new MarvButton(StrTable::LoadStr(StrTable::management_proxy_apply_btn),
                             MarvButton::BLUE_BUTTON, dpi);
    foot.cancel = new MarvButton(StrTable::LoadStr(StrTable::management_proxy_cancel_btn),
                                 MarvButton::GRAY_BUTTON, dpi);
    foot.buttons = new QHBoxLayout();
    // The stretch of 1 gives this cell the spare width; aligned right, Apply sits next to Cancel.
    foot.buttons->addWidget(foot.ok, 1, Qt::AlignRight);
    foot.buttons->addWidget(foot.cancel, 0, Qt::AlignRight);
    foot.buttons->setSpacing(scaled(10));
    foot.buttons->setContentsMargins(0, 0, scaled(15), 0);
    foot.main = new QVBoxLayout(page);
    foot.main->addSpacing(scaled(7));
    // Takes the free height, which pushes the button row to the bottom.
    foot.main->addStretch();
    foot.main->addLayout(foot.buttons);
    foot.main->setContentsMargins(scaled(20), 0, 0, 0);
    return foot;
}
