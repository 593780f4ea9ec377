// OutsideBin: a private copy of the two outside-program stand-ins (linkscout-linux and
// get_system_proxy.sh) in a bin folder of the test's own, beside the scenario files that steer
// them and the records they leave.
// Owned by one test; its folder goes with the TempDir the test hands it.
// Not thread-safe: set up on the test's main thread (the programs may run on any).
#pragma once

#include "support/kexhold_lite.h"
#include "support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <string>

// The desk test programs lie one folder deeper than the stand-in's own lookup expects: name the
// storage-server stand-in the build made, unless the environment already does.
inline void UseBuiltKexhold() {
    ::setenv("ORVANTA_KEXHOLD_BIN", ORVANTA_KEXHOLD_PROGRAM, 0);
}

class OutsideBin {
public:
    explicit OutsideBin(const TempDir& dir) : m_bin(dir.path() + "/bin") {
        std::filesystem::create_directories(m_bin);
        for (const char* program : {"linkscout-linux", "get_system_proxy.sh"}) {
            const std::string to = m_bin + "/" + program;
            std::filesystem::copy_file(std::string(ORVANTA_OUTSIDE_STAND_INS) + "/" + program, to);
            std::filesystem::permissions(to, std::filesystem::perms::owner_all);
        }
    }

    const std::string& bin() const { return m_bin; }
    std::string linkscout() const { return m_bin + "/linkscout-linux"; }
    std::string proxyScript() const { return m_bin + "/get_system_proxy.sh"; }

    // Shell assignments for the next runs, e.g. "LINE='h:3128'\nNEWLINE=0\n".
    void proxyScenario(const std::string& text) const {
        testsupport::WriteBytes(m_bin + "/get_system_proxy.scenario", text);
    }
    void linkscoutScenario(const std::string& text) const {
        testsupport::WriteBytes(m_bin + "/linkscout.scenario", text);
    }
    // What the stand-ins recorded.
    std::string proxyRuns() const {
        return testsupport::ReadBytes(m_bin + "/get_system_proxy.runs");
    }
    std::string linkscoutArgv() const { return testsupport::ReadBytes(m_bin + "/linkscout.argv"); }
    std::string linkscoutStdin() const {
        return testsupport::ReadBytes(m_bin + "/linkscout.stdin");
    }
    bool linkscoutRan() const { return std::filesystem::exists(m_bin + "/linkscout.argv"); }
    void forgetRuns() const {
        std::filesystem::remove(m_bin + "/get_system_proxy.runs");
        std::filesystem::remove(m_bin + "/linkscout.argv");
        std::filesystem::remove(m_bin + "/linkscout.stdin");
    }

private:
    std::string m_bin;
};
