// The outside-program launcher: runs a program through the system's `env` (/usr/bin/env, else
// /bin/env; never one found through PATH) with an empty library search path
// ("LD_LIBRARY_PATH="), an argument list (never a shell). A program whose path holds "=" is
// refused: env would take it for an assignment. RunThroughEnv waits for it, with an
// optional text on its standard input, a deadline and the caller's abort flag, and gives back
// what it printed; StartDetachedThroughEnv starts it and leaves it running on its own.
// Free functions; the children and pipes of RunThroughEnv live only for the call (the
// program's whole process group is killed when the deadline passes or the flag is raised); a
// detached program is no child of ours once StartDetachedThroughEnv returns.
// Thread-safe: any thread may run programs at once; another thread may raise the abort flag.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

struct LaunchRequest {
    std::string program;           // the program's path, handed to env as it stands
    std::vector<std::string> args; // its arguments, after the program
    std::string input;             // written to its standard input, which is then closed
    std::chrono::milliseconds limit{30000};
    const int* abort_flag = nullptr; // non-zero ends the run (the program is killed)
    size_t output_limit = 65536;     // bytes of standard output kept; the rest is read and dropped
};

struct LaunchResult {
    enum class Outcome {
        kExited,      // ended on its own; exit_status holds its status
        kSignalled,   // ended by a signal of its own
        kStartFailed, // env could not be started (or the input did not fit the pipe)
        kTimedOut,    // still running at the limit: killed
        kAborted,     // the abort flag was raised: killed
    };
    Outcome outcome = Outcome::kStartFailed;
    int exit_status = -1;
    std::string output; // standard output, up to output_limit bytes
    std::string reason; // why it did not exit, for the log
};

[[nodiscard]] LaunchResult RunThroughEnv(const LaunchRequest& request);

// What env is given: "LD_LIBRARY_PATH=", the program, then its arguments.
[[nodiscard]] std::vector<std::string> EnvArguments(const std::string& program,
                                                    const std::vector<std::string>& args);

// Starts program through env and does not wait for it: it runs in a session of its own with
// /dev/null as its standard streams, default signal handling and no blocked signals. It is
// started by a short-lived intermediate process that this call reaps, so it is never our child
// and leaves no zombie. True once env runs; false with the reason when env could not be found
// or started (whatever env then does with the program is not waited for).
[[nodiscard]] bool StartDetachedThroughEnv(const std::string& program,
                                           const std::vector<std::string>& args,
                                           std::string& reason);
