// OpenFolderOrTell: a folder the person asked to see, opened in the desktop's file manager; on a
// machine without one, a short notice through the prompts says that none was found, since a log
// line alone leaves nothing on screen.
// Free function; GUI thread only (it may show a modal box).
#pragma once

#include <QString>

class QWidget;

// SHAPIOpenFolder(folder); when it fails because neither file manager is found, a warning titled
// with the program's name, parented to parent. False whenever the folder was not opened.
bool OpenFolderOrTell(const QString& folder, QWidget* parent = nullptr);
