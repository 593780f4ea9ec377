// ScriptedPrompts: a Prompts for tests that shows nothing and records every prompt; ScopedPrompts
// installs one for a scope and puts back what was installed before.
// Owned by the test; must outlive its installation.
// GUI thread only, like every Prompts.
#pragma once

#include "desk/widgets/prompts.h"

#include <QString>
#include <vector>

class ScriptedPrompts : public Prompts {
public:
    struct Shown {
        QString kind; // "warning"
        QString title;
        QString message;
        QWidget* parent;
    };

    void warning(const QString& title, const QString& message, QWidget* parent) override {
        shown.push_back({QStringLiteral("warning"), title, message, parent});
    }

    std::vector<Shown> shown;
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
