#pragma once
// A throw-away TLS PKI made at run time: a test authority, certificates for the loopback
// server (good, self-signed, wrong host name, expired) and their keys, as PEM files.

#include <string>

#include "support/temp_dir.h"

namespace korvel::test {

struct CertFiles {
    std::string cert_file;
    std::string key_file;
};

class TestPki {
public:
    TestPki(); // writes every file; throws std::runtime_error when OpenSSL fails
    TestPki(const TestPki&) = delete;
    TestPki& operator=(const TestPki&) = delete;

    std::string ca_file;   // the test authority's certificate, to trust
    CertFiles good;        // for 127.0.0.1 and localhost, signed by the authority
    CertFiles self_signed; // for 127.0.0.1 and localhost, signed by its own key
    CertFiles wrong_host;  // signed by the authority, for another host name only
    CertFiles expired;     // signed by the authority, for 127.0.0.1, no longer valid

private:
    TempDir dir_;
};

} // namespace korvel::test
