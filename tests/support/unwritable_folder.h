// UnwritableFolder: a folder nobody may write into for as long as the object lives, root included
// (CI runs as root): immutable (chattr +i) while root, mode 0555 otherwise. Undone when it goes,
// also when a check failed on the way.
#pragma once

#include "support/child_process.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>

class UnwritableFolder {
public:
    explicit UnwritableFolder(std::string path) : m_path(std::move(path)) { set(true); }
    ~UnwritableFolder() { undo(); }
    UnwritableFolder(const UnwritableFolder&) = delete;
    UnwritableFolder& operator=(const UnwritableFolder&) = delete;
    void undo() {
        if (m_on) {
            set(false);
        }
    }

private:
    void set(bool on) {
        m_on = on;
        if (::geteuid() == 0) {
            EXPECT_EQ(testsupport::runCommand({"chattr", on ? "+i" : "-i", m_path}), 0);
        } else {
            EXPECT_EQ(::chmod(m_path.c_str(), on ? 0555 : 0755), 0);
        }
    }
    std::string m_path;
    bool m_on = false;
};
