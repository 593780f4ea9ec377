// The one road out, in process with the real toolkit boxes: the toolkit's quit event (what the
// platform sends when the session ends, and what Exit sends) while a box's nested loop runs ends
// that loop and the main loop, the box's caller reads "closed" (an application-modal box or a
// window-modal one), and no box opens afterwards.
#include "catalogue_fixture.h"
#include "desk/widgets/app_quit.h"
#include "desk/widgets/dpi_info.h"
#include "desk/widgets/str_table.h"
#include "desk/widgets/toolkit_prompts.h"
#include "image_fixture.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <functional>

namespace {

struct BoxRow {
    const char* name;
    std::function<int(Prompts&)> open; // the box's answer as an int (-1 or 0 for "closed")
};

} // namespace

TEST(AppQuit, TheQuitEventEndsEveryBoxAndLoopAndNoBoxOpensAfterwards) {
    StrTable::InitStrTable();
    DeskFolders folders;
    DPIinfo dpi(1.0, folders.images, folders.scaled);
    ToolkitPrompts prompts(dpi);
    const BoxRow rows[] = {
        // Two buttons and no escape button: the box the toolkit's own quit could not close.
        {"choice without escape", [](Prompts& p) { return p.choose("t", "m", {"Go on", "Leave"}, nullptr); }},
        {"question", [](Prompts& p) { return p.question("t", "m", {"Yes", "No"}, 1, nullptr) == 1 ? 0 : -1; }},
        {"warning", [](Prompts& p) { p.warning("t", "m", nullptr); return -1; }},
        {"folder chooser", [](Prompts& p) { return p.chooseFolder("t", "/", nullptr).isEmpty() ? -1 : 0; }},
        // A window-modal dialog of a window, as the program's own progress boxes are: closed
        // too, not only its loop ended (a box left up reads as not closed).
        {"window-modal dialog", [](Prompts&) {
             QWidget owner;
             owner.show();
             QDialog box(&owner);
             box.setWindowModality(Qt::WindowModal);
             const int result = box.exec();
             return result == QDialog::Rejected && !box.isVisible() ? -1 : 0;
         }},
    };
    AppQuit::routeQuitEvents();
    for (const BoxRow& row : rows) {
        SCOPED_TRACE(row.name);
        AppQuit::reset();
        int answer = 99;
        bool boxWasUp = false;
        QTimer::singleShot(0, [&] {
            // In the main loop: open the box; once it runs its own loop, the quit comes.
            QTimer::singleShot(300, [&] {
                boxWasUp = QApplication::activeModalWidget() != nullptr;
                QCoreApplication::quit();
            });
            answer = row.open(prompts);
        });
        QTimer guard; // a quit that is swallowed ends the loop here, and the test fails
        bool timedOut = false;
        QObject::connect(&guard, &QTimer::timeout, [&timedOut] {
            timedOut = true;
            QCoreApplication::exit(7);
        });
        guard.start(30000);
        EXPECT_EQ(QApplication::exec(), 0);
        EXPECT_FALSE(timedOut);
        EXPECT_TRUE(boxWasUp);
        EXPECT_EQ(answer, -1);
        EXPECT_TRUE(AppQuit::requested());
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

        // While quitting no box opens: every prompt answers "closed" at once.
        EXPECT_EQ(Prompts::current().choose("t", "m", {"a", "b"}, nullptr), -1);
        EXPECT_TRUE(Prompts::current().chooseFolder("t", "/", nullptr).isEmpty());
    }
    AppQuit::reset();
}
