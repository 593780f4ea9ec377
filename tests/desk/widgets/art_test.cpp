// The art the build drew: every file the display scaler, the style sheets and the window icon
// name, at twice its base size; and a contact sheet of them for a person to look at.
#include "desk/widgets/dpi_info.h"
#include "desk/widgets/image_catalog.h"
#include "desk/widgets/marv_button.h"
#include "image_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QImageReader>
#include <QLabel>
#include <QRadioButton>
#include <QWidget>
#include <gtest/gtest.h>

#include <cstdlib>
#include <span>

namespace {

const QString kStaged = QStringLiteral(ORVANTA_STAGE_IMAGES "/");

// A PNG of twice the base size with something drawn on it.
void expectDrawnPng(const QString& path, const ImageSpec& spec) {
    SCOPED_TRACE(path.toStdString());
    QImageReader reader(path);
    EXPECT_EQ(reader.format(), "png");
    const QImage image = reader.read();
    ASSERT_FALSE(image.isNull()) << reader.errorString().toStdString();
    EXPECT_EQ(image.size(), QSize(spec.width * 2, spec.height * 2));
    EXPECT_GT(coloursOf(image).size(), 1) << "nothing was drawn";
}

TEST(Art, EveryNamedImageIsStagedAndCompiledIn) {
    QStringList expected;
    for (const ImageSpec& spec : imageIdSpecs()) {
        if (spec.file != nullptr) {
            expectDrawnPng(kStaged + spec.file, spec);
            expected << spec.file;
        }
    }
    EXPECT_EQ(expected.size(), 39);
    for (const ImageSpec& spec : scaledCopySpecs()) {
        expectDrawnPng(kStaged + spec.file, spec);
        expected << spec.file;
    }
    int trayImages = 0;
    for (const ImageSpec& spec : trayImageSpecs()) {
        expectDrawnPng(kStaged + spec.file, spec);
        expected << spec.file;
        ++trayImages;
    }
    EXPECT_EQ(trayImages, 16);
    expectDrawnPng(kStaged + windowIconSpec().file, windowIconSpec());
    expected << windowIconSpec().file;
    expected.sort();
    EXPECT_EQ(QDir(kStaged).entryList(QDir::Files, QDir::Name), expected) << "stray files";

    int styleImages = 0;
    for (const ImageSpec& spec : styleImageSpecs()) {
        expectDrawnPng(QStringLiteral(":/images/") + spec.file, spec);
        ++styleImages;
    }
    EXPECT_EQ(styleImages, 15);
}

// The grey a person without colour vision sees, composed on a white panel.
int greyOnWhite(QRgb pixel) {
    const int a = qAlpha(pixel);
    const auto onWhite = [a](int c) { return (c * a + 255 * (255 - a)) / 255; };
    return qGray(onWhite(qRed(pixel)), onWhite(qGreen(pixel)), onWhite(qBlue(pixel)));
}

// The share of pixels (per thousand) whose grey differs by more than a quarter of the range.
int greyDifference(const QImage& a, const QImage& b) {
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    int differing = 0;
    for (int row = 0; row < x.height(); ++row) {
        for (int col = 0; col < x.width(); ++col) {
            if (std::abs(greyOnWhite(x.pixel(col, row)) - greyOnWhite(y.pixel(col, row))) > 64) {
                ++differing;
            }
        }
    }
    return differing * 1000 / (x.width() * x.height());
}

// Each state of the tray is told by its shape: in grey alone, any two colour images differ
// clearly, and so do any two black-and-white ones.
TEST(Art, TrayStatesDifferInGreyAlone) {
    const std::span<const ImageSpec> tray = trayImageSpecs();
    ASSERT_EQ(tray.size(), 16u);
    for (size_t style = 0; style < 2; ++style) { // colour at even places, black and white at odd
        for (size_t i = style; i < tray.size(); i += 2) {
            for (size_t j = i + 2; j < tray.size(); j += 2) {
                const QImage a(kStaged + tray[i].file);
                const QImage b(kStaged + tray[j].file);
                ASSERT_FALSE(a.isNull() || b.isNull());
                EXPECT_GE(greyDifference(a, b), 40)
                    << tray[i].file << " and " << tray[j].file << " look alike in grey";
            }
        }
    }
}

// Every image by id at the factor, the buttons and the styled check box, radio button and combo
// box, grabbed into ORVANTA_CONTACT_SHEETS/contact_sheet_<factor>.png.
TEST(Art, ContactSheetsAtOneAndOneAndAHalf) {
    for (double factor : {1.0, 1.5, 2.0}) {
        DeskFolders folders;
        DPIinfo dpi(factor, kStaged, folders.scaled);
        QWidget sheet;
        sheet.setStyleSheet("background-color: white;");
        auto* grid = new QGridLayout(&sheet);
        int cell = 0;
        for (int id = 0; id < int(imageIdSpecs().size()); ++id) {
            if (id == DPIinfo::WIZARD_BKG_H || id == DPIinfo::WIZERD) {
                continue; // large; shown below
            }
            auto* label = new QLabel;
            label->setPixmap(dpi.getScaledPixmap(id));
            grid->addWidget(label, cell / 10, cell % 10);
            ++cell;
        }
        int row = cell / 10 + 1;
        auto* wizardBackground = new QLabel;
        wizardBackground->setPixmap(
            dpi.getScaledPixmap(DPIinfo::WIZARD_BKG_H).scaledToWidth(int(310 * factor)));
        grid->addWidget(wizardBackground, row, 0, 1, 5);
        auto* wizard = new QLabel;
        wizard->setStyleSheet("background-color: #EBF0F5;"); // the welcome page's background
        wizard->setPixmap(dpi.getScaledPixmap(DPIinfo::WIZERD).scaledToWidth(int(290 * factor)));
        grid->addWidget(wizard, row, 5, 1, 5);
        ++row;
        int column = 0;
        for (int kind : {MarvButton::BLUE_BUTTON, MarvButton::GRAY_BUTTON,
                         MarvButton::CONTROL_BUTTON, MarvButton::DEFAULT_BUTTON}) {
            auto* button = new MarvButton("Button", kind, dpi);
            if (kind == MarvButton::CONTROL_BUTTON) {
                button->setScaledIcon(DPIinfo::BT_ICON_SETTING);
                button->setText("");
            }
            grid->addWidget(button, row, column++, 1, 2);
            ++column;
        }
        ++row;
        auto* checked = new QCheckBox("Checked");
        checked->setChecked(true);
        checked->setStyleSheet(
            dpi.getScaledStyleSheet(dpi.getOrigStyleSheet(DPIinfo::CHECK_BOX, 0)));
        auto* unchecked = new QCheckBox("Unchecked");
        unchecked->setStyleSheet(checked->styleSheet());
        auto* radio = new QRadioButton("Radio");
        radio->setChecked(true);
        radio->setStyleSheet(
            dpi.getScaledStyleSheet(dpi.getOrigStyleSheet(DPIinfo::RADIO_BUTTON, 0)));
        auto* combo = new QComboBox;
        combo->addItems({"Combo"});
        combo->setStyleSheet(dpi.getScaledStyleSheet(dpi.getOrigStyleSheet(DPIinfo::COMBO_BOX, 0)));
        auto* icon = new QLabel;
        icon->setPixmap(QPixmap(kStaged + windowIconSpec().file));
        grid->addWidget(checked, row, 0, 1, 2);
        grid->addWidget(unchecked, row, 2, 1, 2);
        grid->addWidget(radio, row, 4, 1, 2);
        grid->addWidget(combo, row, 6, 1, 2);
        grid->addWidget(icon, row, 8, 1, 2);
        sheet.show();
        const QImage shot = sheet.grab().toImage();
        const QString path =
            QStringLiteral(ORVANTA_CONTACT_SHEETS "/contact_sheet_%1.png").arg(factor, 0, 'f', 1);
        ASSERT_TRUE(shot.save(path)) << path.toStdString();
        EXPECT_GT(coloursOf(shot).size(), 20);
    }
}

} // namespace
