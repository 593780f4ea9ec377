// The common button by kind and factor, offscreen.
#include "desk/widgets/dpi_info.h"
#include "desk/widgets/marv_button.h"
#include "image_fixture.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

TEST(MarvButtonKinds, OneTableOverKindsAndFactors) {
    DeskFolders folders;
    const struct {
        int kind;
        int style;        // -1: no sheet of its own
        QSize fixedAtOne; // empty: no fixed size
    } kinds[] = {
        {MarvButton::BLUE_BUTTON, DPIinfo::APPLY_BUTTON, {}},
        {MarvButton::GRAY_BUTTON, DPIinfo::CANCEL_BUTTON, {}},
        {MarvButton::CONTROL_BUTTON, DPIinfo::CONTROL_BTN, {80, 40}},
        {MarvButton::DEFAULT_BUTTON, DPIinfo::DEFAULT_BUTTON, {}},
        {7, -1, {}},
    };
    const struct {
        double factor;
        // 80 by 40 times the factor: 1.25 gives 100 by 50, 1.5 gives 120 by 60.
        QSize control; // the CONTROL_BUTTON's fixed size
    } factors[] = {{1.0, {80, 40}}, {1.25, {100, 50}}, {1.5, {120, 60}}};
    for (const auto& f : factors) {
        DPIinfo dpi(f.factor, folders.images, folders.scaled);
        // Kind 7 goes through the same checks: still flat and without focus, but with an empty
        // style sheet and no fixed size.
        for (const auto& k : kinds) {
            SCOPED_TRACE("kind " + std::to_string(k.kind) + " at " + std::to_string(f.factor));
            MarvButton button("Apply", k.kind, dpi);
            EXPECT_EQ(button.text(), "Apply");
            EXPECT_TRUE(button.isFlat());
            EXPECT_EQ(button.focusPolicy(), Qt::NoFocus);
            EXPECT_EQ(button.parent(), nullptr);
            EXPECT_EQ(button.styleSheet(),
                      k.style < 0 ? QString()
                                  : dpi.getScaledStyleSheet(dpi.getOrigStyleSheet(k.style, 0)));
            // A row's {} is a default QSize of -1 by -1, which counts as empty; the maximum must
            // then be Qt's default, which a fixed size would have lowered.
            if (k.fixedAtOne.isEmpty()) {
                EXPECT_EQ(button.maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
            } else {
                EXPECT_EQ(button.minimumSize(), f.control);
                EXPECT_EQ(button.maximumSize(), f.control);
            }
        }
    }
}

TEST(MarvButtonFocus, TabSkipsTheButton) {
    DeskFolders folders;
    DPIinfo dpi(1.0, folders.images, folders.scaled);
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    auto* first = new QLineEdit;
    auto* button = new MarvButton("OK", MarvButton::BLUE_BUTTON, dpi);
    auto* last = new QLineEdit;
    layout->addWidget(first);
    // Between the two edits, so a button that accepted Tab would hold the focus before the last
    // edit got it.
    layout->addWidget(button);
    layout->addWidget(last);
    window.show();
    first->setFocus();
    // focusWidget() names the child that last took setFocus() in this window, even if the
    // offscreen window is not active.
    ASSERT_EQ(window.focusWidget(), first);
    QTest::keyClick(first, Qt::Key_Tab);
    EXPECT_EQ(window.focusWidget(), last);
    EXPECT_FALSE(button->hasFocus());
}

TEST(MarvButtonIcon, ScaledIconOrNone) {
    DeskFolders folders;
    writeSolidPng(folders.images + "bt_icon_create.png", 44, 44, Qt::blue); // id 4
    DPIinfo dpi(1.25, folders.images, folders.scaled);
    MarvButton button("", MarvButton::CONTROL_BUTTON, dpi);
    button.setScaledIcon(DPIinfo::BT_ICON_CREATE);
    EXPECT_FALSE(button.icon().isNull());
    // The file is 44 pixels wide, 55 at 1.25, so the icon size is not simply that of the scaled
    // image.
    EXPECT_EQ(button.iconSize(), QSize(27, 27));
    // The test wrote no file for this id, and the button still holds the first icon, which has to
    // be cleared and not kept.
    button.setScaledIcon(DPIinfo::SHADOW_CATEGORY);
    EXPECT_TRUE(button.icon().isNull());
}

} // namespace
