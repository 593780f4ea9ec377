// orvanta-desk: the tray application. Exit status: 0 when another instance already ran (it got
// the message), the event loop's result after a normal run, -1 when start-up was abandoned.
#include "desk/main/client_manager_desk.h"
#include "desk/main/desk_startup.h"
#include "desk/main/install_layout.h"
#include "desk/main/qt_message_route.h"
#include "desk/widgets/toolkit_prompts.h"

#include <QApplication>
#include <QDir>

int main(int argc, char** argv) {
    const QtMessageRoute route; // before the application: its first warnings go to the log too
    QApplication app(argc, argv);
    ToolkitPrompts prompts;
    DeskStartup::Config config;
    config.layout = InstallLayout::ofRunningProgram();
    config.home = QDir::homePath();
    config.prompts = &prompts;
    config.makeManager = makeClientManagerDesk;
    DeskStartup startup(std::move(config));
    return startup.run();
}
