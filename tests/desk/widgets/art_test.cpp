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

// Every image by id at the factor, the buttons and the styled check box, radio button and combo
// box, grabbed into ORVANTA_CONTACT_SHEETS/contact_sheet_<factor>.png.
TEST(Art, ContactSheetsAtOneAndOneAndAHalf) {
    for (double factor : {1.0, 1.5}) {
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
        wizard->setStyleSheet("background-color: #0086E5;");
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
