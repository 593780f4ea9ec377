// Every text of the wizard's pages can be read: its colour meets a contrast of 4.5:1 (the rule
// for normal text) against every pixel behind it in the rendered page, at display factors 1.0,
// 1.5 and 2.0. The pixels behind a text are those of the page grabbed with that widget hidden
// (the pages place their widgets by hand, so hiding one moves nothing).
#include "desk/prefs/share_fixture.h"
#include "desk/shell/connection_setting_page.h"
#include "desk/shell/sync_folder_page.h"
#include "desk/shell/wizard.h"
#include "desk/shell/wizard_pages.h"
#include "desk/widgets/image_catalog.h"
#include "shell_fixture.h"

#include <QAbstractButton>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWizard>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

// Turns one colour component from 0 to 255 into linear light from 0 to 1 by undoing the sRGB
// curve. Dark values take the straight part: 10 / 255 is 0.0392, at or below 0.04045, so it is
// just divided by 12.92, while 11 gives 0.0431 and goes through the power.
double channel(double value) {
    const double c = value / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// The three weights add up to 1, so black gives 0 and white gives 1; green counts most and blue
// least. The alpha part of the QRgb is not looked at.
double luminance(QRgb rgb) {
    return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb)) +
           0.0722 * channel(qBlue(rgb));
}

// The lighter colour goes on top, so the order of the arguments does not matter and the result is
// never below 1. The 0.05 keeps the divisor above zero: black against white is 1.05 / 0.05 = 21.
double contrast(QRgb a, QRgb b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST(Contrast, TheFormulaGivesTheKnownRatios) {
    EXPECT_NEAR(contrast(qRgb(0, 0, 0), qRgb(255, 255, 255)), 21.0, 0.01);
    // This grey on white falls just short of the 4.5 that the page tests ask for, so it checks the
    // formula close to that limit.
    EXPECT_NEAR(contrast(qRgb(0x77, 0x77, 0x77), qRgb(255, 255, 255)), 4.48, 0.01);
    EXPECT_NEAR(contrast(qRgb(10, 20, 30), qRgb(10, 20, 30)), 1.0, 1e-9);
}

// The widgets of the page that show a text of their own (a picture label shows none).
QList<QWidget*> textWidgets(QWidget* page) {
    QList<QWidget*> found;
    for (QWidget* widget : page->findChildren<QWidget*>()) {
        // isVisible() is also false for a child of a hidden parent, so a page must be on screen,
        // in the state to be measured, before its texts are collected.
        if (!widget->isVisible()) {
            continue;
        }
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            if (!label->text().trimmed().isEmpty() && label->pixmap().isNull()) {
                found << label;
            }
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            // Only the check boxes and radio buttons draw their text on the page itself.
            if (!qobject_cast<QPushButton*>(button) && !button->text().isEmpty()) {
                found << button;
            }
        }
    }
    return found;
}

// The worst contrast of the widget's text colour against the page's pixels behind it.
double worstContrast(QWizard& wizard, QWidget* widget, QRgb* worst_background) {
    // A colour from a style sheet may reach the palette only on polishing, so this comes before
    // the text colour is read.
    widget->ensurePolished();
    const QRgb text = widget->palette().color(widget->foregroundRole()).rgb();
    widget->hide();
    const QImage behind = wizard.grab().toImage();
    // Shown again before the next text is measured, so that one's grab has this text back in
    // place.
    widget->show();
    const qreal ratio = behind.devicePixelRatio();
    const QRect area(widget->mapTo(&wizard, QPoint(0, 0)), widget->size());
    // 21 is the highest ratio there is, so a pixel with less contrast replaces it. If no pixel of
    // the area lies inside the image, 21 is returned and worst_background is not written; the
    // caller therefore sets it beforehand.
    double worst = 21.0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            // The area is in logical pixels of the wizard and the image in device pixels: at a
            // device pixel ratio of 2, x = 10 reads column 20.
            const QPoint at(int(x * ratio), int(y * ratio));
            // A widget may reach past the window's edge, and QImage::pixel() needs a position
            // inside the image.
            if (!behind.rect().contains(at)) {
                continue;
            }
            const QRgb pixel = behind.pixel(at);
            const double c = contrast(text, pixel);
            if (c < worst) {
                worst = c;
                *worst_background = pixel;
            }
        }
    }
    return worst;
}

// Measures the page that is current at the call, so the caller first brings the wizard to the
// wanted page and state. The checks are EXPECTs: one unreadable text does not keep the others from
// being reported.
void expectReadable(QWizard& wizard, const char* page_name) {
    // Lets pending events run once, so that layout and style changes made just before are in
    // effect.
    QTest::qWait(0);
    const QList<QWidget*> texts = textWidgets(wizard.currentPage());
    // Without this a page on which no text was found would pass with nothing measured.
    EXPECT_FALSE(texts.isEmpty()) << page_name;
    for (QWidget* widget : texts) {
        const QString text = qobject_cast<QLabel*>(widget) != nullptr
                                 ? qobject_cast<QLabel*>(widget)->text()
                                 : qobject_cast<QAbstractButton*>(widget)->text();
        QRgb background = 0;
        const double worst = worstContrast(wizard, widget, &background);
        EXPECT_GE(worst, 4.5) << page_name << ": \"" << text.left(40).toStdString() << "\" in "
                              << widget->palette().color(widget->foregroundRole()).name().toStdString()
                              << " over " << QColor(background).name().toStdString();
    }
}

// The parameter is the display factor, from which each test makes its own TestScaler.
class WizardContrast : public ::testing::TestWithParam<double> {};

TEST_P(WizardContrast, EveryTextOfEveryPageMeetsFourAndAHalfToOne) {
    fillStringTable();
    RecordingOwner owner;
    TestScaler scaler(GetParam());
    Wizard wizard(Wizard::MODE_WIZARD, &owner, scaler.dpi());
    wizard.show();
    // Runs the event loop until the Next button is hidden, for a minute at most, and only then
    // measures the welcome page.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !wizard.button(QWizard::NextButton)->isVisible(); }, 60000));
    expectReadable(wizard, "welcome");

    // The page is turned by a direct call, as the Next button is hidden by now. next() stays where
    // it is if the page does not validate, hence the check of the id.
    wizard.next();
    ASSERT_EQ(wizard.currentId(), Wizard::PAGE_CONNECTION);
    auto* page = qobject_cast<ConnectionSettingPage*>(wizard.currentPage());
    ASSERT_NE(page, nullptr);
    page->serverNameEdit()->setText(QStringLiteral("files.example.org:6690"));
    // Puts the page in its state after a failure, with the network management shown as well,
    // because textWidgets passes over what is hidden.
    page->setConnErrMsg(StrTable::LoadStr(StrTable::err_network));
    page->showNetworkMgmt();
    expectReadable(wizard, "connection, after a failure");

    // restart() goes to the start page, so changing that first jumps to the finish page without
    // linking anything.
    wizard.setStartId(Wizard::PAGE_FINISH);
    wizard.restart();
    ASSERT_EQ(wizard.currentId(), Wizard::PAGE_FINISH);
    setWizardBackground(&wizard, DPIinfo::WIZARD_BKG_H, scaler.dpi());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !wizard.button(QWizard::BackButton)->isVisible(); }, 60000));
    expectReadable(wizard, "finish");
    wizard.hide();
}

TEST_P(WizardContrast, SyncFolderPageTextsMeetFourAndAHalfToOne) {
    fillStringTable();
    RecordingOwner owner;
    SettingsDatabase db;
    TestScaler scaler(GetParam());
    Wizard wizard(Wizard::MODE_NEW_KX, &owner, scaler.dpi());
    wizard.setViewList({View{3, false, "home"}, View{7, false, "photo"}});
    wizard.syncFolderPage()->setTemplatePath(
        QStringLiteral(ORVANTA_STAGE_DIR "/conf/blacklist.filter"));
    // Set before show(), because a QWizard opens at its start page when first shown.
    wizard.setStartId(Wizard::PAGE_SYNCFOLDER);
    wizard.show();
    setWizardBackground(&wizard, DPIinfo::WIZARD_BKG_H, scaler.dpi());
    expectReadable(wizard, "sync folder");
    wizard.hide();
}

INSTANTIATE_TEST_SUITE_P(Factors, WizardContrast, ::testing::Values(1.0, 1.5, 2.0));

// The connection page's failure message grows with the display factor like the page's other
// texts (it once kept the application's unscaled font).
TEST(WizardFailureMessage, ItsFontScalesWithTheFactor) {
    fillStringTable();
    RecordingOwner owner;
    int size_at_one = 0;
    for (double factor : {1.0, 1.5, 2.0}) {
        SCOPED_TRACE(factor);
        TestScaler scaler(factor);
        Wizard wizard(Wizard::MODE_WIZARD, &owner, scaler.dpi());
        wizard.setStartId(Wizard::PAGE_CONNECTION);
        wizard.show();
        auto* page = qobject_cast<ConnectionSettingPage*>(wizard.currentPage());
        ASSERT_NE(page, nullptr);
        page->setConnErrMsg(StrTable::LoadStr(StrTable::err_network));
        QLabel* message = nullptr;
        for (QLabel* label : page->findChildren<QLabel*>()) {
            // The label is found by the text it shows; if none shows the message, the ASSERT below
            // ends the test.
            if (label->text() == StrTable::LoadStr(StrTable::err_network)) {
                message = label;
            }
        }
        ASSERT_NE(message, nullptr);
        message->ensurePolished();
        // QFontInfo tells the size of the font really used, whereas QFont::pixelSize() is -1 for a
        // font set in points.
        const int size = QFontInfo(message->font()).pixelSize();
        // 1.0 has to stay first in the list of factors, since the later rounds compare with the
        // size stored here.
        if (factor == 1.0) {
            size_at_one = size;
        } else {
            // One pixel is left for rounding: 13 at 1.0 asks for 19.5 at 1.5, so 19 and 20 both
            // pass.
            EXPECT_NEAR(size, size_at_one * factor, 1.0) << "at 1.0: " << size_at_one;
        }
        wizard.hide();
    }
}

} // namespace
