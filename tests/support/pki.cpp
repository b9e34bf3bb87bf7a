/*
 * Makes keys and certificates in memory with OpenSSL and writes them as PEM files into the
 * object's temporary folder. The TestPki constructor creates the authority first, because its
 * certificate and key sign the server certificates, except for the self-signed one. Failed OpenSSL
 * calls end in fail(), which throws, and the smart pointers then release what was already made.
 */
#include "support/pki.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace korvel::test {

namespace {

struct FreeKey {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct FreeCert {
    void operator()(X509* cert) const { X509_free(cert); }
};
struct CloseFile {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using Key = std::unique_ptr<EVP_PKEY, FreeKey>;
using Cert = std::unique_ptr<X509, FreeCert>;

// ERR_get_error takes the oldest entry off this thread's OpenSSL error queue, so the message gives
// the first recorded cause; a reason too long for the buffer is cut.
[[noreturn]] void fail(const char* what)
{
    char reason[256] = {};
    ERR_error_string_n(ERR_get_error(), reason, sizeof reason);
    throw std::runtime_error(std::string("test PKI: ") + what + ": " + reason);
}

void check(bool ok, const char* what)
{
    if (!ok) {
        fail(what);
    }
}

Key make_key()
{
    Key key(EVP_EC_gen("P-256"));
    check(key != nullptr, "EC key");
    return key;
}

// The context hands OpenSSL the subject and issuer certificates, from which values such as "hash"
// and "keyid" are computed.
void add_extension(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    check(extension != nullptr, "extension");
    // X509_add_ext appends a copy, so the extension is freed in both cases, and the result is
    // checked only after that because check() may throw.
    const bool added = X509_add_ext(cert, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    check(added, "add extension");
}

// Negative days lie in the past: -30 and -1 give a period that ended a day ago. alt_names must be
// set when authority is false, as make_cert then turns it into an extension.
struct CertProfile {
    const char* common_name;
    const char* alt_names; // nullptr: none (the authority)
    long not_before_days;  // relative to now
    long not_after_days;
    bool authority;
};

// Signed by issuer_key as issuer; a self-signed certificate passes itself as issuer.
Cert make_cert(const CertProfile& profile, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuer_key)
{
    // Shared by all instances in the process, so that no two certificates get the same serial
    // number.
    static std::atomic<long> serial{1};
    Cert cert(X509_new());
    check(cert != nullptr, "X509_new");
    X509* x = cert.get();
    // The field counts from zero: 2 means X.509 version 3, which extensions need.
    check(X509_set_version(x, 2) == 1, "version");
    check(ASN1_INTEGER_set(X509_get_serialNumber(x), serial++) == 1, "serial");
    check(X509_gmtime_adj(X509_getm_notBefore(x), profile.not_before_days * 86400) != nullptr,
          "not before");
    check(X509_gmtime_adj(X509_getm_notAfter(x), profile.not_after_days * 86400) != nullptr,
          "not after");
    check(X509_set_pubkey(x, key) == 1, "public key");
    X509_NAME* name = X509_get_subject_name(x);
    check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                     reinterpret_cast<const unsigned char*>(profile.common_name),
                                     -1, -1, 0)
              == 1,
          "subject");
    // A null issuer makes the certificate its own issuer.
    X509* signer = issuer != nullptr ? issuer : x;
    check(X509_set_issuer_name(x, X509_get_subject_name(signer)) == 1, "issuer");
    // Hashes the public key, which must be set by now. It comes before the authority key
    // identifier because a self-signed server certificate looks that one up in itself.
    add_extension(x, signer, NID_subject_key_identifier, "hash");
    if (profile.authority) {
        add_extension(x, signer, NID_basic_constraints, "critical,CA:TRUE");
        add_extension(x, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        add_extension(x, signer, NID_authority_key_identifier, "keyid");
        add_extension(x, signer, NID_basic_constraints, "critical,CA:FALSE");
        add_extension(x, signer, NID_key_usage, "critical,digitalSignature");
        add_extension(x, signer, NID_ext_key_usage, "serverAuth");
        add_extension(x, signer, NID_subject_alt_name, profile.alt_names);
    }
    // Signing comes last, as the signature covers the fields and extensions set above. X509_sign
    // returns the signature's length on success, hence the test for more than 0.
    check(X509_sign(x, issuer_key, EVP_sha256()) > 0, "sign");
    return cert;
}

std::unique_ptr<std::FILE, CloseFile> open_for_writing(const std::string& path)
{
    std::unique_ptr<std::FILE, CloseFile> file(std::fopen(path.c_str(), "wb"));
    if (!file) {
        throw std::runtime_error("test PKI: cannot write " + path);
    }
    return file;
}

void write_cert(const std::string& path, X509* cert)
{
    auto file = open_for_writing(path);
    check(PEM_write_X509(file.get(), cert) == 1, "write certificate");
}

void write_key(const std::string& path, EVP_PKEY* key)
{
    auto file = open_for_writing(path);
    // Without a cipher the key is written unencrypted, so it loads with no passphrase.
    check(PEM_write_PrivateKey(file.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
          "write key");
}

// Clients match an address against IP entries and a name against DNS entries, so each form needs
// its own.
constexpr const char* LOOPBACK = "IP:127.0.0.1,DNS:localhost";

} // namespace

TestPki::TestPki()
{
    const Key ca_key = make_key();
    const Cert ca =
        make_cert({"Korvel Test CA", nullptr, -1, 30, true}, ca_key.get(), nullptr, ca_key.get());
    ca_file = dir_.file("ca.pem").string();
    write_cert(ca_file, ca.get());

    const auto issue = [&](const std::string& name, const CertProfile& profile, bool self) {
        const Key key = make_key();
        const Cert cert = self ? make_cert(profile, key.get(), nullptr, key.get())
                               : make_cert(profile, key.get(), ca.get(), ca_key.get());
        CertFiles files{dir_.file(name + ".pem").string(), dir_.file(name + ".key").string()};
        write_cert(files.cert_file, cert.get());
        write_key(files.key_file, key.get());
        return files;
    };
    good = issue("good", {"127.0.0.1", LOOPBACK, -1, 30, false}, false);
    self_signed = issue("self-signed", {"127.0.0.1", LOOPBACK, -1, 30, false}, true);
    wrong_host = issue("wrong-host", {"wrong.example", "DNS:wrong.example", -1, 30, false}, false);
    expired = issue("expired", {"127.0.0.1", LOOPBACK, -30, -1, false}, false);
}

} // namespace korvel::test
