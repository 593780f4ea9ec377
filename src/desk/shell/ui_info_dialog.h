// Ui_CInfoDialog: the form of the information dialog (a label in a vertical layout), written
// out as a form compiler would generate it. Its widgets belong to the dialog it is set up on.
// GUI thread only.
#pragma once

#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QVBoxLayout>

class Ui_CInfoDialog {
public:
    QVBoxLayout* verticalLayout = nullptr;
    QLabel* m_plbl = nullptr;

    void setupUi(QDialog* dialog) {
        if (dialog->objectName().isEmpty()) {
            dialog->setObjectName("CInfoDialog");
        }
        dialog->resize(407, 76);
        verticalLayout = new QVBoxLayout(dialog);
        verticalLayout->setObjectName("verticalLayout");
        m_plbl = new QLabel(dialog);
        m_plbl->setObjectName("m_plbl");
        m_plbl->setTextFormat(Qt::RichText);
        m_plbl->setAlignment(Qt::AlignCenter);
        m_plbl->setWordWrap(true);
        verticalLayout->addWidget(m_plbl);
        retranslateUi(dialog);
    }

    void retranslateUi(QDialog* dialog) {
        dialog->setWindowTitle(QCoreApplication::translate("CInfoDialog", "Orvanta"));
#if QT_CONFIG(whatsthis)
        dialog->setWhatsThis(QString());
#endif
        dialog->setStyleSheet(QString::fromUtf8(
            "QWidget { background-color: WhiteSmoke; \n  vertical-align: middle } "));
        m_plbl->setText(QCoreApplication::translate("CInfoDialog", "Information"));
    }
};
