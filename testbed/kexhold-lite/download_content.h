// Download content: the deltas the stand-in sends in place of whole files (made by the rdiff
// program) and the damaged forms its download faults send.
// Free functions; the files they make belong to the calling request (StagedFile guards).
// Thread-safe: each request works on files of its own.
#pragma once

#include "upload_content.h"

#include <cstdint>
#include <string>

// Bytes an oversize delta rebuilds beyond the reply's file.size.
inline constexpr uint64_t kOversizeDeltaExtra = 65536;

// A delta (in a new file in folder) that rebuilds target from basis (open regular files of the
// given sizes): `rdiff signature` of the basis with the client's block and sum sizes, then
// `rdiff delta`, each bounded like the patch program. false with the reason.
bool MakeDeltaIntoStaged(const std::string& rdiff, int basis_fd, uint64_t basis_size, int target_fd,
                         uint64_t target_size, const std::string& folder, StagedFile& out,
                         std::string& why);

// Cuts the delta file short: its magic stays, half of its commands and always its END go.
bool DamageDelta(const std::string& path, std::string& why);

// Makes the delta file rebuild kOversizeDeltaExtra bytes more: a literal of that many bytes
// before its END.
bool OversizeDelta(const std::string& path, std::string& why);
