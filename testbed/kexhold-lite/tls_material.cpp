/*
 * Builds a self-signed P-256 certificate for localhost and stores it with its key as two PEM
 * files, or reuses the stored pair. Reuse is tried first: both files are read and checked as a
 * pair, and a failed check leads to a fresh key and certificate, not an error. New files go
 * through a temporary file and a rename, the key before the certificate. OpenSSL objects that live
 * across several exits are held by unique_ptr, so early returns free them.
 */
#include "tls_material.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

namespace {

struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct X509Free {
    void operator()(X509* x) const { X509_free(x); }
};

// Opens path for reading, never through a link.
FILE* openNoFollow(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    FILE* fp = ::fdopen(fd, "r");
    // No FILE took over the descriptor, so it has to be closed here; the caller just sees null.
    if (fp == nullptr) {
        ::close(fd);
    }
    return fp;
}

// Writes a new private file (0600) beside path with write and renames it over path. false with
// the reason; the temporary file is removed on failure.
template <typename Write>
bool replaceFile(const std::string& path, Write write, std::string& why) {
    // The temporary file sits in the same folder because rename replaces a file in one step only
    // within one file system. mkostemp fills in the X characters in place, so temp then holds the
    // real name.
    std::string temp = path + ".new-XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        why = "cannot create a file beside " + path + ": " + std::strerror(errno);
        return false;
    }
    FILE* fp = ::fdopen(fd, "w");
    if (fp == nullptr) {
        ::close(fd);
        ::unlink(temp.c_str());
        why = "cannot write " + temp;
        return false;
    }
    const bool written = write(fp);
    // The data is flushed and synced before the rename, so path does not come to name content that
    // is still unwritten. fclose runs whatever the earlier results were, or the descriptor would
    // leak on failure.
    const bool flushed = std::fflush(fp) == 0 && ::fsync(::fileno(fp)) == 0;
    const bool closed = std::fclose(fp) == 0;
    if (!written || !flushed || !closed) {
        ::unlink(temp.c_str());
        why = "cannot write " + path;
        return false;
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        why = "cannot put " + path + " in place: " + std::strerror(errno);
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

bool addExtension(X509* cert, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The certificate is both issuer and subject here, as it signs itself.
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (ext == nullptr) {
        return false;
    }
    // X509_add_ext stores a copy, so ext is still ours to free; -1 appends it after the extensions
    // already there.
    const bool ok = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

// Whether cert_path and key_path hold a pair that belongs together and is valid for a day yet.
bool usablePair(const std::string& cert_path, const std::string& key_path) {
    FILE* cf = openNoFollow(cert_path);
    if (cf == nullptr) {
        return false;
    }
    std::unique_ptr<X509, X509Free> cert(PEM_read_X509(cf, nullptr, nullptr, nullptr));
    std::fclose(cf);
    FILE* kf = openNoFollow(key_path);
    if (kf == nullptr) {
        return false;
    }
    std::unique_ptr<EVP_PKEY, PkeyFree> key(PEM_read_PrivateKey(kf, nullptr, nullptr, nullptr));
    std::fclose(kf);
    if (!cert || !key || X509_check_private_key(cert.get(), key.get()) != 1) {
        return false;
    }
    time_t tomorrow = ::time(nullptr) + 24 * 3600;
    // X509_cmp_time gives 0 for a time it cannot read, so such a certificate counts as unusable
    // too. One with 23 hours left is refused, one with 25 hours left is kept.
    return X509_cmp_time(X509_get0_notAfter(cert.get()), &tomorrow) > 0;
}

} // namespace

bool KeepSelfSignedCertificate(const std::string& dir, std::string& cert_path,
                               std::string& key_path, std::string& why) {
    if (usablePair(dir + "/cert.pem", dir + "/key.pem")) {
        cert_path = dir + "/cert.pem";
        key_path = dir + "/key.pem";
        return true;
    }
    return MakeSelfSignedCertificate(dir, cert_path, key_path, why);
}

bool MakeSelfSignedCertificate(const std::string& dir, std::string& cert_path,
                               std::string& key_path, std::string& why) {
    // Only the last folder of dir is created, so its parent must exist; a folder already there is
    // fine.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        why = "cannot create " + dir + ": " + std::strerror(errno);
        return false;
    }
    std::unique_ptr<EVP_PKEY, PkeyFree> key(EVP_EC_gen("P-256"));
    std::unique_ptr<X509, X509Free> cert(X509_new());
    if (!key || !cert) {
        why = "key or certificate allocation failed";
        return false;
    }
    // The field counts from zero: 2 means X.509 v3, which the extensions below need.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    // Starting an hour back lets a client whose clock runs slightly behind accept the certificate.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    // Kept across restarts (KeepSelfSignedCertificate), so a state folder outlives a test run.
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 365L * 24 * 3600);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("kexhold-lite"), -1, -1, 0);
    X509_set_issuer_name(cert.get(), name);
    // Signing comes last because the signature covers every field and extension set before it.
    // X509_sign returns the signature's size, so 0 means failure.
    if (!addExtension(cert.get(), NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1") ||
        !addExtension(cert.get(), NID_basic_constraints, "critical,CA:FALSE") ||
        X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) {
        why = "cannot build the certificate";
        return false;
    }
    // Both paths are set before anything is written, so they are meaningful only when the result
    // is true.
    cert_path = dir + "/cert.pem";
    key_path = dir + "/key.pem";
    // Each file is written beside its place and renamed over it: a link standing at either name
    // is replaced, never written through, and a stop midway leaves no half-written file.
    const auto writeKey = [&](FILE* fp) {
        return PEM_write_PrivateKey(fp, key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
    };
    const auto writeCert = [&](FILE* fp) { return PEM_write_X509(fp, cert.get()) == 1; };
    // A stop between the two renames leaves the new key beside the old certificate; usablePair
    // finds that they do not match and the next KeepSelfSignedCertificate makes a new pair.
    return replaceFile(key_path, writeKey, why) && replaceFile(cert_path, writeCert, why);
}
