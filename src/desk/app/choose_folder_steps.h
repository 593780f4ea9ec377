// WithChooseFolderSteps: a held share's text, which offers another folder, followed by the steps
// that choose one (a share's folder button works only while the share is not ticked), as the
// control centre's detail and the share's Status cell show it.
// Free function; thread-safe once the string table is filled.
#pragma once

#include <QString>

QString WithChooseFolderSteps(const QString& text);
