// The installed prompts, with the toolkit's boxes as the default. Once the program is quitting no
// box opens: each answers at once as a box the user closed.
#include "desk/widgets/prompts.h"

#include "core/logger.h"
#include "desk/widgets/app_quit.h"
#include "desk/widgets/toolkit_prompts.h"

namespace {

constexpr const char* kTag = "ui_mgr_debug";

Prompts* installed = nullptr; // GUI thread only

// What a box answers while the program quits: closed without a choice.
class ClosedPrompts : public Prompts {
public:
    void warning(const QString& title, const QString&, QWidget*) override { skipped(title); }
    int choose(const QString& title, const QString&, const QStringList&, QWidget*) override {
        skipped(title);
        return -1;
    }
    int question(const QString& title, const QString&, const QStringList&, int, QWidget*) override {
        skipped(title);
        return -1;
    }
    QString chooseFolder(const QString& title, const QString&, QWidget*) override {
        skipped(title);
        return QString();
    }
    QString chooseSaveFile(const QString& title, const QString&, QWidget*) override {
        skipped(title);
        return QString();
    }

private:
    static void skipped(const QString& title) {
        ORV_LOG(Logger::L_INFO, kTag, "[INFO] prompts(%d): not showing the box '%s': quitting\n",
                title.toUtf8().constData());
    }
};

} // namespace

Prompts& Prompts::current() {
    if (AppQuit::requested()) {
        static ClosedPrompts closed;
        return closed;
    }
    if (installed != nullptr) {
        return *installed;
    }
    static ToolkitPrompts toolkit;
    return toolkit;
}

Prompts* Prompts::install(Prompts* prompts) {
    Prompts* previous = installed;
    installed = prompts;
    return previous;
}
