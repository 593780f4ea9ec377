// ScriptedPrompts: a Prompts for tests that shows nothing and records every prompt; ScopedPrompts
// installs one for a scope and puts back what was installed before.
// Owned by the test; must outlive its installation.
// GUI thread only, like every Prompts.
#pragma once

#include "desk/widgets/prompts.h"

#include <QString>
#include <QStringList>
#include <deque>
#include <vector>

class ScriptedPrompts : public Prompts {
public:
    struct Shown {
        QString kind; // "warning", "choose", "question", "folder" (message: the start) or "save"
                      // (message: the proposed path)
        QString title;
        QString message;
        QWidget* parent;
    };

    void warning(const QString& title, const QString& message, QWidget* parent) override {
        shown.push_back({QStringLiteral("warning"), title, message, parent});
    }

    // Answers choose() with the next scripted index (-1: closed without a choice); -1 when the
    // script has run out. The offered buttons are kept in `offered`.
    int choose(const QString& title, const QString& message, const QStringList& buttons,
               QWidget* parent) override {
        shown.push_back({QStringLiteral("choose"), title, message, parent});
        offered.push_back(buttons);
        if (answers.empty()) {
            return -1;
        }
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }

    // Answers question() from the same script as choose(); the safe button asked for is kept in
    // `safe`.
    int question(const QString& title, const QString& message, const QStringList& buttons,
                 int safe_button, QWidget* parent) override {
        safe.push_back(safe_button);
        shown.push_back({QStringLiteral("question"), title, message, parent});
        offered.push_back(buttons);
        if (answers.empty()) {
            return -1;
        }
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }

    // Answers chooseFolder() with the next scripted folder; "" (cancelled) when the script has
    // run out.
    QString chooseFolder(const QString& title, const QString& start, QWidget* parent) override {
        shown.push_back({QStringLiteral("folder"), title, start, parent});
        if (folders.empty()) {
            return {};
        }
        QString folder = folders.front();
        folders.pop_front();
        return folder;
    }

    // Answers chooseSaveFile() with the next scripted path; "" (cancelled) when the script has
    // run out.
    QString chooseSaveFile(const QString& title, const QString& proposed, QWidget* parent) override {
        shown.push_back({QStringLiteral("save"), title, proposed, parent});
        if (save_paths.empty()) {
            return {};
        }
        QString path = save_paths.front();
        save_paths.pop_front();
        return path;
    }

    std::vector<Shown> shown;
    std::deque<int> answers;
    std::deque<QString> folders;
    std::deque<QString> save_paths;
    std::vector<int> safe;
    std::vector<QStringList> offered;
};

class ScopedPrompts {
public:
    explicit ScopedPrompts(Prompts& prompts) : m_previous(Prompts::install(&prompts)) {}
    ~ScopedPrompts() { Prompts::install(m_previous); }
    ScopedPrompts(const ScopedPrompts&) = delete;
    ScopedPrompts& operator=(const ScopedPrompts&) = delete;

private:
    Prompts* m_previous;
};
