// Ui_CPatchpilot: the installer's small form (a message label and an OK button between
// spacers), built in code.
// Owned by the dialog it is set up on; its widgets are children of that dialog.
// GUI thread only.
#pragma once

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpacerItem>
#include <QVBoxLayout>

// Builds the dialog's contents in one call and leaves the pointers public, so that the class
// inheriting it can reach the label and the buttons directly. The pointers are null until setupUi
// has run, and it should run once per dialog, since a widget takes only one top-level layout.
// Nothing is deleted here: Qt's parent and layout ownership does that. The texts set are
// placeholders, which CPatchpilot replaces with its own title and message.
class Ui_CPatchpilot {
public:
    QHBoxLayout* horizontalLayout = nullptr;
    QVBoxLayout* verticalLayout = nullptr;
    QSpacerItem* verticalSpacer_3 = nullptr;
    QLabel* m_lblDesc = nullptr;
    QSpacerItem* verticalSpacer = nullptr;
    QDialogButtonBox* buttonBox = nullptr;
    QSpacerItem* verticalSpacer_2 = nullptr;

    void setupUi(QDialog* dialog) {
        dialog->setObjectName(QStringLiteral("CPatchpilot"));
        dialog->resize(499, 273);
        horizontalLayout = new QHBoxLayout(dialog);
        // Made without a parent because the dialog already has its layout; addLayout below hands
        // it to horizontalLayout.
        verticalLayout = new QVBoxLayout();
        // Fixed height: the three spacers keep 13 pixels each when the dialog grows.
        verticalSpacer_3 = new QSpacerItem(20, 13, QSizePolicy::Minimum, QSizePolicy::Fixed);
        verticalLayout->addItem(verticalSpacer_3);
        m_lblDesc = new QLabel(dialog);
        verticalLayout->addWidget(m_lblDesc);
        verticalSpacer = new QSpacerItem(20, 13, QSizePolicy::Minimum, QSizePolicy::Fixed);
        verticalLayout->addItem(verticalSpacer);
        buttonBox = new QDialogButtonBox(dialog);
        buttonBox->setOrientation(Qt::Horizontal);
        buttonBox->setStandardButtons(QDialogButtonBox::Ok);
        verticalLayout->addWidget(buttonBox);
        verticalSpacer_2 = new QSpacerItem(167, 13, QSizePolicy::Minimum, QSizePolicy::Fixed);
        verticalLayout->addItem(verticalSpacer_2);
        horizontalLayout->addLayout(verticalLayout);
        dialog->setWindowTitle(QCoreApplication::translate("CPatchpilot", "PatchpilotDialog"));
        m_lblDesc->setText(QCoreApplication::translate("CPatchpilot", "Patchpilot messages"));
        QObject::connect(buttonBox, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
        // With only an OK button, the box itself has nothing that emits rejected.
        QObject::connect(buttonBox, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    }
};
