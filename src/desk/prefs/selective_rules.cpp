/*
 * Converts the selective-sync part of a BlackList2 to the values a user edits and back. Two
 * readers give the size limit in MiB and the blocked names as one set, where extensions appear as
 * "*.ext"; buildSelectiveRules turns such values into a new rule set. Each GetFilter is paired
 * with a ReturnFilter before the function leaves.
 */
#include "desk/prefs/selective_rules.h"

#include "core/logger.h"

namespace {

constexpr const char* kTag = "default_component";

} // namespace

uint64_t selectiveMaxSizeMiB(BlackList2& rules) {
    const uint64_t bytes = rules.GetFilter()->File.max_size_selective_sync;
    rules.ReturnFilter();
    // A stored 0 means no limit was set and reads as the default; other values round down to whole
    // MiB.
    return bytes == 0 ? kSelectiveMaxSizeMiB : bytes / kBytesPerMiB;
}

std::set<QString> selectiveBlockNames(BlackList2& rules) {
    std::set<QString> names;
    const Filter* filter = rules.GetFilter();
    const value_type_string_set& plain = filter->File.black_name_selective_sync;
    for (size_t i = 0; i < plain.used; ++i) {
        names.insert(QString::fromUtf8(plain.set[i]));
    }
    const value_type_string_set& ext = filter->File.black_ext_selective_sync;
    for (size_t i = 0; i < ext.used; ++i) {
        names.insert(QStringLiteral("*.") + QString::fromUtf8(ext.set[i]));
    }
    rules.ReturnFilter();
    return names;
}

int buildSelectiveRules(BlackList2& loaded, const std::set<ustring>& cleared, uint64_t max_mib,
                        const std::set<QString>& names, BlackList2& out) {
    out = loaded;
    Filter* filter = out.GetFilter();
    // Read before the size is overwritten below.
    const bool no_stored_limit = filter->File.max_size_selective_sync == 0;
    // Emptied first, so the given entries replace the loaded ones instead of adding to them.
    vt_string_set_destroy(&filter->Common.black_path_prefix_selective_sync);
    vt_string_set_destroy(&filter->File.black_ext_selective_sync);
    vt_string_set_destroy(&filter->File.black_name_selective_sync);

    int rc = BlackList2::InsertFilter(&filter->Version, 1, 1);
    for (const ustring& path : cleared) {
        if (rc == 0) {
            rc = BlackList2::InsertFilter(&filter->Common, FILTER_PATH_PREFIX_SELECTIVE_SYNC, path);
        }
    }
    // An untouched default stays stored as 0 rather than becoming an explicit limit.
    const uint64_t bytes =
        no_stored_limit && max_mib == kSelectiveMaxSizeMiB ? 0 : max_mib * kBytesPerMiB;
    if (rc == 0) {
        rc = BlackList2::InsertFilter(&filter->File, FILTER_FILE_SIZE_SELECTIVE_SYNC, bytes);
    }
    for (const QString& entry : names) {
        if (rc != 0) {
            break;
        }
        // Reverses selectiveBlockNames: "*.tmp" is stored as extension "tmp", "notes.txt" as a
        // name.
        if (entry.startsWith(QStringLiteral("*."))) {
            rc = BlackList2::InsertFilter(&filter->File, FILTER_EXT_SELECTIVE_SYNC,
                                          ustring(entry.mid(2).toUtf8().toStdString()));
        } else {
            rc = BlackList2::InsertFilter(&filter->File, FILTER_NAME_SELECTIVE_SYNC,
                                          ustring(entry.toUtf8().toStdString()));
        }
    }
    out.ReturnFilter();
    // The first failed insert skips the rest, so on -1 out is only partly built and must not be
    // used.
    if (rc != 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] selective-sync(%d): Failed to prepare BlackList\n");
        return -1;
    }
    return 0;
}
