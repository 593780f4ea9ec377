// AdmitEveryFile: gives a session's registry entry the lists a fresh set-up leaves, a white list
// that admits every file and an empty black list.
// Free function; the lists it makes are shared with the entry.
// Used from the test's own thread.
#pragma once

#include "support/kexhold_lite.h"

#include "core/black_list.h"
#include "daemon/registry.h"
#include "detect/extension_lists.h"

#include <memory>
#include <string>

namespace testsupport {

// The white list is loaded from a filter file written at filter_path. 0, or the load's result.
inline int AdmitEveryFile(Registry::Entry& e, const std::string& filter_path) {
    WriteBytes(filter_path, "[Version]\nmajor = 1\nminor = 0\n[File]\nwhite_ext = \"*\"\n");
    e.white_list = std::make_shared<WhiteListCpp>();
    e.black_list = std::make_shared<BlackList2>();
    return e.white_list->Load(filter_path);
}

} // namespace testsupport
