// Upload content: the files the stand-in builds an upload's new content in (copies of stored
// versions, deltas applied by the rdiff program) and the bytes a resumable upload's token holds.
// Free functions and a guard; the files they make belong to the calling request, whose guard
// deletes them unless they were moved into a share.
// Thread-safe: each request works on files of its own; the held bytes of all tokens are changed
// under one lock of this module.
#pragma once

#include "content_follower.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A file in the incoming folder that goes away with its guard unless released.
class StagedFile {
public:
    StagedFile() = default;
    explicit StagedFile(std::string path) : m_path(std::move(path)) {}
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;
    StagedFile& operator=(StagedFile&& other) noexcept;
    ~StagedFile();

    const std::string& path() const { return m_path; }
    bool empty() const { return m_path.empty(); }
    // The file is someone else's now (moved into a share); the guard forgets it.
    void release() { m_path.clear(); }

private:
    std::string m_path;
};

// A new empty file in folder (0600, never through a link). Empty with the reason on failure.
StagedFile MakeStagedFile(const std::string& folder, std::string& why);

// Copies all bytes of src_fd (from its start) into a new file in folder.
bool CopyIntoStaged(int src_fd, const std::string& folder, StagedFile& out, std::string& why);

// Runs the rdiff program with args (its arguments after the program's name) without a shell:
// descriptor 3 is fd3 (none when -1), standard output goes to out_fd and may take at most max_out
// bytes, standard input is empty, and it runs under a CPU and a wall-clock limit. false with the
// reason (its diagnostics included) when it does not exit 0.
bool RunRdiff(const std::string& rdiff, const std::vector<std::string>& args, int fd3, int out_fd,
              uint64_t max_out, std::string& why);

// Copies at most length bytes of src_fd from offset into a new file in folder (a shorter source
// gives what it has).
bool CopyRangeIntoStaged(int src_fd, uint64_t offset, uint64_t length, const std::string& folder,
                         StagedFile& out, std::string& why);

// Applies the delta file to the basis (an open regular file) with `rdiff patch`, run without a
// shell; the result is a new file in folder, hashed while the program writes it (known). The
// program may write at most max_out bytes and runs under a CPU and a wall-clock limit. false
// with the reason when it fails in any way.
bool PatchIntoStaged(const std::string& rdiff, int basis_fd, const std::string& delta,
                     const std::string& folder, uint64_t max_out, StagedFile& out,
                     std::optional<KnownContent>& known, std::string& why);

// The file holds exactly size bytes whose MD4 hex is hash. The file is read for it unless known
// describes it (the bytes were hashed as they were written).
bool ContentMatches(const std::string& path, uint64_t size, const std::string& hash,
                    const std::optional<KnownContent>& known);

// A name the stand-in could have issued as a resume token (so it can name a file).
bool IsTokenName(const std::string& token);

// Bytes a token holds in the uploads folder; exists tells whether any upload began under it.
uint64_t HeldBytes(const std::string& uploads_dir, const std::string& token, bool& exists);

// Appends the first keep bytes of the payload file to what the token holds (making its file
// when none is there). false with the reason when the token would then hold more than max_bytes
// (nothing is appended) or the bytes could not be written.
bool AppendHeld(const std::string& uploads_dir, const std::string& token,
                const std::string& payload, uint64_t keep, uint64_t max_bytes, std::string& why);

// Moves the token's held bytes to a new file in folder; the token holds nothing afterwards.
bool TakeHeld(const std::string& uploads_dir, const std::string& token, const std::string& folder,
              StagedFile& out, std::string& why);

// Forgets what the token holds.
void DropHeld(const std::string& uploads_dir, const std::string& token);
