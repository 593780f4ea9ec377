// The entry point of orvanta-syncd: prepares the process (settings, logger, signals, pid
// file), starts the application's message thread, listens for control requests, reports the
// control port to the tray application and serves one request at a time (each read within a
// 1 MiB and 5-second budget) until "stop" or a termination signal.
// Called once, by main(), on the main thread; it owns everything it builds until it returns.
#pragma once

// The program's exit value: 0 after an orderly run (also when listening or the port report
// failed), -1 for more than two arguments, a logger that cannot start, another live daemon
// holding the pid file, or a message thread that cannot start.
int daemonMain(int argc, char** argv);
