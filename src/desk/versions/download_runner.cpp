/*
 * Fetches one stored version of a file into a temporary file and moves that file to the path the
 * user chose. ProtocolRunner::start drives the steps on the run thread: makeRequest fills the
 * request, runProtocol sends it and checks the reply, and handleJobDone comes last, also when no
 * connection was made. Saving tries a rename first and falls back to CopyIntoPlace. The outcome of
 * request and saving together leaves as one code through sigJobDone, after the temporary files
 * have been dealt with.
 */
#include "desk/versions/download_runner.h"

#include "core/atomic_write.h"
#include "core/file_op.h"
#include "core/file_op_syscalls.h"
#include "core/logger.h"
#include "wire/pstream.h"
#include "wire/requests/request_envelope.h"
#include "wire/requests/ui_requests.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

constexpr const char* kTag = "default_component";

// fsync of a folder so that a rename in it lasts. 0 or -1.
int syncFolder(const std::string& folder) {
    // A folder can only be opened for reading, which is enough for fsync; O_DIRECTORY makes the
    // open fail when the path names something else.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    const int rc = g_fileOpSyscalls.fsync(fd);
    ::close(fd);
    return rc == 0 ? 0 : -1;
}

} // namespace

DownloadRunner::DownloadRunner(const VersionData& version_data, const PathInfo& path_info,
                               const QString& location)
    : ProtocolRunner(path_info), m_version_data(version_data), m_location(location) {}

void DownloadRunner::makeRequest() {
    PObject& req = request();
    InitRequest(req, "download");
    req["session"] = getPathInfo().connection_entry.connection_info.session;
    req["view_id"] = PObject::integer_type{getPathInfo().view_id};
    req["path"] = getPathInfo().relative_path;
    req["sync_id"] = int32_t{0};
    // The path and view_id name the file; this id, taken from the version record given to the
    // constructor, picks the version.
    req["target_sync_id"] = PObject::integer_type{m_version_data.sync_id};
    req["file"]["offset"] = int32_t{0};
    req["mtime"]["offset"] = int32_t{0};
    req["allow_patch"] = true;
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] version-runner(%d): makeRequest done\n");
}

int DownloadRunner::runProtocol(PObject& response) {
    // From here on slotUpdateProgress has a stream to read; timer ticks before this call return
    // without a report.
    PStream& stream = makeStream();
    return checkReply("ProtoDownload", ProtoDownload(channel(), stream, request(), response), response);
}

void DownloadRunner::handleJobDone(int rc, const PObject& response) {
    const ustring temp = response["file"]["data"].asBinary().path;
    const ustring target = ustring(m_location.toUtf8().constData());
    // A negative rc from the earlier steps skips the saving but not the removal below, and reaches
    // sigJobDone unchanged.
    if (rc == 0) {
        if (target.empty()) {
            // A copy beside an empty path would land in the working folder.
            ORV_LOG(Logger::L_ERR, kTag, "[ERROR] version-runner(%d): no target to save to\n");
            rc = -1;
        } else if (temp.empty()) {
            ORV_LOG(Logger::L_ERR, kTag, "[ERROR] version-runner(%d): the reply carries no file\n");
            rc = -1;
        } else if (FSRename(temp, target, true) != 0) {
            ORV_LOG(Logger::L_INFO, kTag, "[INFO] version-runner(%d): FSRename from %s to %s fail.\n",
                    temp.c_str(), target.c_str());
            // A rename cannot cross file systems, for example from the data folder to a mounted
            // disk, so the bytes are copied instead and the copy's result becomes the job's.
            rc = CopyIntoPlace(temp, target);
            if (rc != 0) {
                ORV_LOG(Logger::L_ERR, kTag, "[ERROR] version-runner(%d): FSCopy from %s to %s fail.\n",
                        temp.c_str(), target.c_str());
            }
        }
    }
    // Whatever happened, nothing the stream wrote stays behind (also a file cut short before
    // the reply could name it).
    for (const ustring& made : receivedFiles()) {
        if (FSRemove(made) != 0) {
            ORV_LOG(Logger::L_ERR, kTag, "[ERROR] version-runner(%d): cannot remove %s\n",
                    made.c_str());
        }
    }
    if (!temp.empty() && FSRemove(temp) != 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] version-runner(%d): cannot remove %s\n", temp.c_str());
    }
    emit sigJobDone(rc);
}

int DownloadRunner::CopyIntoPlace(const ustring& from, const ustring& target) {
    const std::string folder = ParentFolderOf(target.str());
    // The temporary name lies in the target's own folder so that the final rename stays within one
    // file system. mkostemp overwrites the six X in place, so from the next line on temp holds the
    // real name.
    std::string temp = folder + "/.orvanta-version-XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] version-runner(%d): mkstemp in %s: %s\n",
                folder.c_str(), std::strerror(errno));
        return -1;
    }
    ::close(fd); // FSCopy opens it again by name; an empty file has nothing to lose
    int rc = FSCopy(from, ustring(temp), false) == 0 ? 0 : -1;
    if (rc == 0) {
        // fsync acts on the file and not on the descriptor that wrote it, so a fresh read-only one
        // will do. O_NOFOLLOW refuses a link standing at that name.
        const int out = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        const bool synced = out >= 0 && g_fileOpSyscalls.fsync(out) == 0;
        if (out >= 0) {
            ::close(out);
        }
        if (!synced) {
            ORV_LOG(Logger::L_ERR, kTag, "[ERROR] version-runner(%d): fsync %s: %s\n", temp.c_str(),
                    std::strerror(errno));
            rc = -1;
        }
    }
    // The bytes must be on disk before the name moves, or a crash could leave the target naming an
    // empty or partial file. The rename replaces an existing target in one step.
    if (rc == 0 && g_fileOpSyscalls.rename(temp.c_str(), target.c_str()) != 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] version-runner(%d): rename %s to %s: %s\n",
                temp.c_str(), target.c_str(), std::strerror(errno));
        rc = -1;
    }
    // A failed copy, sync or rename all end here with the target still as it was, so only the
    // partial copy has to go.
    if (rc != 0) {
        if (::unlink(temp.c_str()) != 0) {
            ORV_LOG(Logger::L_WARNING, kTag,
                    "[WARNING] version-runner(%d): cannot remove the partial copy %s: %s\n",
                    temp.c_str(), std::strerror(errno));
        }
        return -1;
    }
    if (syncFolder(folder) != 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] version-runner(%d): cannot sync folder %s: %s\n",
                folder.c_str(), std::strerror(errno));
        return -1;
    }
    return 0;
}
