// The command relay: hands a file manager command about one file to the running tray
// application's UI port, as one object {action, path, ipc_token}, and waits for no answer.
// Free functions; the program's entry point calls shellcmdMain once.
// Not thread-safe: it sets the process's locale.
#pragma once

#include "core/ustring.h"

// The program: `orvanta-shellcmd <command> <file path>`. Prints the usage line, or "port: N"
// when nothing was delivered, without a trailing newline. Returns 0 in every case.
int shellcmdMain(int argc, char** argv);

// <home>/.Orvanta/Orvanta-data/config/client.conf, the home taken from the password database
// entry of the current user id (never from HOME); empty when there is no entry.
ustring getClientConfPath();
