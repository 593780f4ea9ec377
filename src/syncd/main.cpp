/*
 * Passes the command line to daemonMain, whose result becomes the exit status.
 */
#include "syncd/daemon_main.h"

int main(int argc, char** argv) {
    return daemonMain(argc, argv);
}
