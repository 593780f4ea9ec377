// Fixtures of the wizard's page and commit tests: a settings database of the test's own (read
// back with the sqlite3 shell), a private home folder, scripted prompts, a test CA trusted for
// the test's length, certificates made with openssl, and the storage-server stand-in with a
// standard account and shares.
// Owned by the test that makes them. GUI thread only.
#pragma once

#include "../app/outside_programs.h"
#include "clientdb/system_db.h"
#include "desk/app/system_settings.h"
#include "shell_fixture.h"
#include "support/child_process.h"
#include "support/kexhold_lite.h"
#include "support/proxy_peers.h"
#include "support/scoped_env.h"
#include "support/scripted_prompts.h"
#include "support/sqlite_shell.h"
#include "support/temp_dir.h"
#include "wire/channel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// The settings database at dir/sys.sqlite, opened for the test and closed after it; the general
// options and the user's proxy back at their defaults.
class SettingsDbScope {
public:
    explicit SettingsDbScope(const std::string& path) : m_path(path) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        SystemDB::destroy();
        if (SystemDB::initialize(ustring(path)) != 0) {
            throw std::runtime_error("cannot open " + path);
        }
        SystemSettings::resetForTesting();
    }
    ~SettingsDbScope() {
        SystemDB::destroy();
        SystemSettings::resetForTesting();
    }
    SettingsDbScope(const SettingsDbScope&) = delete;
    SettingsDbScope& operator=(const SettingsDbScope&) = delete;

    const std::string& path() const { return m_path; }
    // The sqlite3 shell's answer, its last line end removed.
    std::string query(const std::string& sql) const {
        std::string out = testsupport::sqliteShell(m_path, sql);
        while (!out.empty() && out.back() == '\n') {
            out.pop_back();
        }
        return out;
    }

private:
    std::string m_path;
};

// The SHA-256 fingerprint of a PEM certificate exactly as openssl prints it ("AB:CD:...").
inline std::string opensslFingerprintAsPrinted(const std::string& cert) {
    testsupport::ChildProcess p(
        {"openssl", "x509", "-noout", "-fingerprint", "-sha256", "-in", cert});
    p.closeInput();
    const std::string out = p.readOutput(1 << 16, std::chrono::minutes(1));
    if (p.wait() != 0) {
        throw std::runtime_error("openssl x509 -fingerprint failed for " + cert);
    }
    std::string printed = out.substr(out.find('=') + 1);
    while (!printed.empty() && std::isspace(static_cast<unsigned char>(printed.back()))) {
        printed.pop_back();
    }
    return printed;
}

// The same made lower-case hex without colons (the form a stored pin has).
inline std::string opensslFingerprint(const std::string& cert) {
    std::string hex;
    for (char c : opensslFingerprintAsPrinted(cert)) {
        if (std::isxdigit(static_cast<unsigned char>(c))) {
            hex.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        }
    }
    return hex;
}

// A self-signed certificate for 127.0.0.1 at dir/name.pem with its key at dir/name.key.
inline void makeSelfSigned(const std::string& dir, const std::string& name) {
    std::filesystem::create_directories(dir);
    testsupport::ChildProcess p({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                                 "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2", "-subj",
                                 "/CN=" + name, "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
                                 dir + "/" + name + ".key", "-out", dir + "/" + name + ".pem"},
                                dir + "/" + name + ".log");
    p.closeInput();
    if (p.wait() != 0) {
        throw std::runtime_error("openssl req -x509 failed for " + name);
    }
}

// The stand-in's accounts and shares: alice (secret-a) sees photo (7) and home (3); bob
// (secret-b) is disabled.
inline std::vector<std::string> standardServerArgs() {
    return {"--account",
            "alice:secret-a",
            "--account",
            "bob:secret-b",
            "--disabled-account",
            "bob",
            "--share",
            "7:photo",
            "--share",
            "3:home",
            "--grant",
            "7:alice:read-write",
            "--grant",
            "3:alice:read-write",
            "--grant",
            "7:bob:read-write"};
}

// Trusts the CA of pki for as long as it lives.
class TrustedCa {
public:
    explicit TrustedCa(const std::string& ca_cert) { Channel::SetVerifyCAPath(ustring(ca_cert)); }
    ~TrustedCa() { Channel::SetVerifyCAPath(ustring()); }
    TrustedCa(const TrustedCa&) = delete;
    TrustedCa& operator=(const TrustedCa&) = delete;
};
