// Data folder: the per-user folder and the default temporary folder, from the environment.
#include "core/data_folder.h"

#include "core/file_op.h"

#include <cstdlib>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

ustring homeFolder() {
    const char* home = std::getenv("HOME");
    // An empty HOME counts as unset; otherwise the data folder would become
    // "/.Orvanta/Orvanta-data".
    if (home != nullptr && *home != '\0')
        return ustring(home);
    // sysconf gives -1 when the system names no limit, hence the fallback size.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    if (size <= 0)
        size = 16384;
    std::vector<char> buf(static_cast<size_t>(size));
    struct passwd pw;
    struct passwd* found = nullptr;
    // A user without an entry gives result 0 with found null, so both are tested. The entry's
    // strings lie in buf, which must live until the return value is built.
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr || *found->pw_dir == '\0') {
        return ustring();
    }
    return ustring(found->pw_dir);
}

} // namespace

ustring dataFolderPath() {
    const ustring home = homeFolder();
    if (home.empty())
        return ustring();
    return home + "/.Orvanta/Orvanta-data";
}

ustring defaultTempFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat st;
    // A relative value is refused because it would depend on the current folder; stat accepts a
    // link to a folder.
    if (runtime != nullptr && *runtime == '/' && ::stat(runtime, &st) == 0 && S_ISDIR(st.st_mode)) {
        return ustring(runtime);
    }
    const ustring data = dataFolderPath();
    if (data.empty())
        return ustring();
    return data + "/tmp";
}

int ensurePrivateFolder(const ustring& folder) {
    if (folder.empty())
        return -1;
    // Components created here get exactly 0700 whatever the umask; existing ones keep their mode.
    return FSMKDirP(folder, nullptr, false, 0700) == 0 ? 0 : -1;
}
