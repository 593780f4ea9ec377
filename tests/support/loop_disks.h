// LoopDisks: disk images with a file system of a given kind, attached at loop devices, as a
// disk plugged in is. Each device attached through it is detached when it goes (also after a
// failed check); unmount what was mounted from one first. The images are sparse, so a 300 MiB
// xfs (its smallest size) takes a few MiB of the temporary folder.
// What cannot be done here (no mkfs for the kind, no loop device, not root) comes back as a
// reason for the test to skip with.
// Not thread-safe; one per test.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace testsupport {

class LoopDisks {
public:
    LoopDisks() = default;
    LoopDisks(const LoopDisks&) = delete;
    LoopDisks& operator=(const LoopDisks&) = delete;
    ~LoopDisks() {
        for (const std::string& device : m_devices) {
            // A device still held frees itself once its last user is gone.
            if (std::system(("losetup -d '" + device + "' 2>/dev/null").c_str()) != 0) {
                std::printf("note: %s was not detached\n", device.c_str());
            }
        }
    }

    // The smallest image mkfs makes of each kind, in MiB.
    static int smallestMiB(const std::string& kind) { return kind == "xfs" ? 300 : 64; }

    // A sparse image at path with an empty file system of kind ("ext4", "xfs") on it: "" when
    // made, else why it could not be.
    static std::string makeImage(const std::string& path, const std::string& kind) {
        const std::string mkfs = "mkfs." + kind;
        if (std::system(("command -v " + mkfs + " >/dev/null 2>&1").c_str()) != 0) {
            return mkfs + " is not installed (scripts/install-deps installs it)";
        }
        const std::string make = "truncate -s " + std::to_string(smallestMiB(kind)) + "M '" + path +
                                 "' && " + mkfs + " -q " + (kind == "xfs" ? "-f " : "") + "'" +
                                 path + "' >/dev/null 2>&1";
        if (std::system(make.c_str()) != 0) {
            return "cannot make an " + kind + " image with " + mkfs;
        }
        return std::string();
    }

    // The image attached at a free loop device, or at `at` when given: the device, or "" with
    // why in `why`.
    std::string attach(const std::string& image, std::string& why, const std::string& at = "") {
        const std::string cmd = at.empty()
                                    ? "losetup -f --show '" + image + "' 2>&1"
                                    : "losetup '" + at + "' '" + image + "' 2>&1 && echo " + at;
        FILE* out = ::popen(cmd.c_str(), "r");
        if (out == nullptr) {
            why = "cannot run losetup";
            return std::string();
        }
        std::string text;
        char line[256];
        while (std::fgets(line, sizeof(line), out) != nullptr) {
            text += line;
        }
        const int rc = ::pclose(out);
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
            text.pop_back();
        }
        if (rc != 0 || text.rfind("/dev/loop", 0) != 0) {
            why = "cannot attach a loop device: " + text;
            return std::string();
        }
        m_devices.push_back(text);
        return text;
    }

    // Detaches device (unmounted already): true when it is free again.
    bool detach(const std::string& device) {
        if (std::system(("losetup -d '" + device + "' 2>/dev/null").c_str()) != 0) {
            return false;
        }
        for (auto it = m_devices.begin(); it != m_devices.end(); ++it) {
            if (*it == device) {
                m_devices.erase(it);
                break;
            }
        }
        return true;
    }

private:
    std::vector<std::string> m_devices;
};

} // namespace testsupport
