// SFFile: a created file with no ownership; the caller removes it when done.
#include "core/sf_file.h"

#include "core/data_folder.h"
#include "core/file_op.h"
#include "core/logger.h"

namespace {

const char* const kTag = "utility_debug";

} // namespace

ustring SFFile::default_prefix = defaultTempFolder();

// An empty prefix is resolved here, once: a later initialize() does not move handles that already
// exist. setPrefix() stores its argument as given, without this fallback.
SFFile::SFFile(const ustring& prefix) : m_prefix(prefix.empty() ? default_prefix : prefix) {}

int SFFile::initialize(const ustring& prefix) {
    default_prefix = prefix;
    return 0;
}

int SFFile::create() {
    if (!m_path.empty()) {
        ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] utility(%d): use exist file\n");
        return 0;
    }
    // The default folder lives under the data folder and may not exist yet.
    if (m_prefix == defaultTempFolder() && !IsFileExist(m_prefix) &&
        ensurePrivateFolder(m_prefix) != 0) {
        // Only the default folder is created on demand; any other prefix goes straight to
        // FSMktemp.
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] utility(%d): failed to create File folder '%s'\n",
                m_prefix.c_str());
        return -1;
    }
    // The name goes into a local first, so m_path stays empty on failure and create() can be
    // called again.
    ustring created;
    if (FSMktemp(m_prefix, created) != 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] utility(%d): failed to create File ...\n");
        return -1;
    }
    m_path = created;
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] utility(%d): creating File '%s'\n", m_path.c_str());
    return 0;
}

void SFFile::remove() {
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] utility(%d): removing File '%s'\n", m_path.c_str());
    if (!m_path.empty() && FSRemove(m_path) != 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] utility(%d): cannot remove File '%s'\n",
                m_path.c_str());
    }
    // Forgotten even when the deletion failed, so the next create() makes a new file. Other copies
    // of this handle keep the old path.
    m_path = ustring();
}

// A result of 0 can mean an empty file, a missing one or a failed stat.
uint64_t SFFile::getSize() const {
    FILE_INFO info;
    if (FSStat(m_path, info) != 0 || !info.isExist)
        return 0;
    return info.size;
}
