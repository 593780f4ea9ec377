// Prompts: the one way a window asks or tells the user something modally. Every modal box goes
// through the installed Prompts: by default the toolkit's boxes; tests install a scripted one.
// The installed object is owned by whoever installs it and must outlive its installation.
// GUI thread only.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

class Prompts {
public:
    virtual ~Prompts() = default;

    // A modal warning with one OK button; returns when the user has closed it.
    virtual void warning(const QString& title, const QString& message, QWidget* parent) = 0;
    // A modal warning that offers a choice: one button per text, in the order given, the first
    // styled as the one that goes ahead. The index of the button pressed; -1 when the box was
    // closed any other way (Esc, the window's close button).
    virtual int choose(const QString& title, const QString& message, const QStringList& buttons,
                       QWidget* parent) = 0;
    // A modal question (question icon): one button per text, in the order given, the first
    // styled as the one that goes ahead. The button at index safe is the default one and the
    // one Escape and the window's close button press. The index of the button pressed; -1 when
    // the box went without one.
    virtual int question(const QString& title, const QString& message, const QStringList& buttons,
                         int safe, QWidget* parent) = 0;
    // A modal folder chooser (the toolkit's own dialog, not the desktop's) titled title,
    // opening in start, showing folders only and leaving symbolic links unresolved. The folder
    // chosen, or the empty text when the user cancelled.
    virtual QString chooseFolder(const QString& title, const QString& start, QWidget* parent) = 0;
    // A modal save-file chooser (the toolkit's own dialog, no filter) titled title, proposing
    // the path proposed. The path chosen, or the empty text when the user cancelled. Creates
    // nothing.
    virtual QString chooseSaveFile(const QString& title, const QString& proposed,
                                   QWidget* parent) = 0;

    // The installed prompts, or the toolkit's boxes when none is installed; while the program
    // quits (AppQuit), prompts that open nothing and answer as a box closed without a choice.
    static Prompts& current();
    // Installs prompts for the process (nullptr: the toolkit's boxes again); returns the one it
    // replaced, null for the default.
    static Prompts* install(Prompts* prompts);
};
