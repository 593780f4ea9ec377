// TempFile: the shared count lives in a shared_ptr so that the counter itself is freed once,
// whatever order the sharers go in; its value is the number of handles holding the file.
#include "core/temp_file.h"

#include "core/data_folder.h"
#include "core/file_op.h"
#include "core/logger.h"

namespace {

const char* const kTag = "utility_debug";

} // namespace

ustring TempFile::default_prefix = defaultTempFolder();

TempFile::TempFile(const ustring& prefix)
    : tmp_prefix(prefix.empty() ? default_prefix : prefix), ref(std::make_shared<int>(0)) {}

TempFile::~TempFile() {
    release();
}

void TempFile::release() {
    if (*ref >= 2) {
        --*ref;
    } else if (*ref == 1 && !permanent) {
        remove();
    }
}

TempFile& TempFile::operator=(const TempFile& other) {
    if (this == &other)
        return *this;
    release();
    tmp_prefix = other.tmp_prefix;
    path = other.path;
    permanent = other.permanent;
    if (*other.ref > 0) {
        ref = other.ref;
        ++*ref;
    } else {
        ref = std::make_shared<int>(0);
    }
    return *this;
}

int TempFile::initialize(const ustring& prefix) {
    default_prefix = prefix;
    return 0;
}

int TempFile::create() {
    if (*ref != 0)
        return -1;
    // The default folder lives under the data folder and may not exist yet.
    if (tmp_prefix == defaultTempFolder() && !IsFileExist(tmp_prefix) &&
        ensurePrivateFolder(tmp_prefix) != 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] utility(%d): failed to create TempFile folder '%s'\n",
                tmp_prefix.c_str());
        return -1;
    }
    ustring created;
    if (FSMktemp(tmp_prefix, created) != 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] utility(%d): failed to create TempFile ...\n");
        return -1;
    }
    // A handle whose sharer removed the file starts afresh rather than reviving the old count.
    if (ref.use_count() > 1)
        ref = std::make_shared<int>(0);
    path = created;
    *ref = 1;
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] utility(%d): creating TempFile '%s'\n", path.c_str());
    return 0;
}

void TempFile::remove() {
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] utility(%d): removing TempFile '%s'\n", path.c_str());
    if (!path.empty() && FSRemove(path) != 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] utility(%d): cannot remove TempFile '%s'\n",
                path.c_str());
    }
    *ref = 0;
    path = ustring();
}
