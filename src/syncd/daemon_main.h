// The entry point of orvanta-syncd: prepares the process (settings, logger, signals, pid
// file), starts the application's message thread, listens for control requests, reports the
// control port to the tray application and serves requests one at a time (read side by side,
// each within its own 1 MiB and 5-second budget) until "stop" or a termination signal.
// Called once, by main(), on the main thread; it owns everything it builds until it returns.
#pragma once

// The program's exit value: 0 after --help or an orderly run; -1 (status 255) for no argument
// or more than two (the usage then goes to standard error), a configuration file that is
// missing, unreadable or rejected, a logger that cannot start, another live daemon holding the
// pid file, a message thread that cannot start, no usable ui_port, or a control port that could
// not be opened or reported to the tray application. Every failed start says why in one line on
// standard error. Nothing else is printed: the log has the rest.
int daemonMain(int argc, char** argv);
