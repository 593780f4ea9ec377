// orvanta-shellcmd: relays a file manager command about one file to the tray application.
#include "tools/command_relay.h"

int main(int argc, char** argv) {
    return shellcmdMain(argc, argv);
}
