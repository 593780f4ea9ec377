// The upgrade installer's language: always the system locale's, whatever the tray application's
// stored choice (the installer runs while the tray application is gone).
// Main thread only: installs into the application's translators.
#pragma once

#include <QString>

class QTranslator;

// Installs the catalogue of the system locale's language into translator when it holds
// translations; the language code.
QString installPatchpilotLanguage(QTranslator& translator);
