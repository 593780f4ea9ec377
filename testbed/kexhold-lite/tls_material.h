// Self-signed TLS material for the stand-in: a P-256 key and a certificate for localhost.
// Written into a private folder of the state folder; the files outlive the process.
// Not thread-safe: called once from main before any connection is accepted.
#pragma once

#include <string>

// Writes <dir>/cert.pem and <dir>/key.pem (0600; dir is created 0700). false with the reason.
bool MakeSelfSignedCertificate(const std::string& dir, std::string& cert_path,
                               std::string& key_path, std::string& why);
// The certificate a server keeps: the pair in <dir> when both read, belong together and the
// certificate is still valid for a day, else a new one made as MakeSelfSignedCertificate does.
bool KeepSelfSignedCertificate(const std::string& dir, std::string& cert_path,
                               std::string& key_path, std::string& why);
