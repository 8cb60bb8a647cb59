// Certificates for TLS tests, made at run time with OpenSSL (nothing is checked in): a test CA,
// a good server certificate for 127.0.0.1 and localhost, and the bad ones a client must refuse
// or may accept. Every certificate is made once per test program and shared.
//
// Usage:
//   const auto& certs = support::TestCerts::shared();
//   support::TempDir dir;
//   std::string caFile = certs.writeCaFile(dir.path());              // for the CA file setting
//   auto files = certs.writeServerFiles(dir.path(), support::CertKind::Expired);
//   // files.cert, files.key: PEM paths for openssl s_server, nginx, or DmServer's options
//   std::string pem = certs.certPem(support::CertKind::Good);        // in memory
//
// Kinds (all except SelfSigned and UnknownIssuer are issued by the test CA; every key is RSA
// 2048, so RSA key-exchange cipher suites work too):
//   Good          CN=localhost, SAN DNS:localhost, IP:127.0.0.1, IP:::1
//   WrongHost     CN=wrong.example, SAN DNS:wrong.example
//   Expired       names of Good, valid from 30 days ago until 1 day ago
//   SelfSigned    names of Good, issued by itself (not by the CA)
//   UnknownIssuer names of Good, issued by a second CA that is not in the CA file
//   SanOnly       no CN (subject O=Tavrix Test only), SAN DNS:localhost, IP:127.0.0.1
//   CnOnly        CN=localhost, no SAN (a host check falls back to the CN for DNS names)
//   NulInCn       CN="localhost\0.evil.example" (embedded NUL), no SAN
//   CnUpperCase   CN=LOCALHOST, SAN DNS:LOCALHOST (DNS names match without regard to case)
#pragma once

#include <string>
#include <vector>

namespace support {

enum class CertKind {
    Good,
    WrongHost,
    Expired,
    SelfSigned,
    UnknownIssuer,
    SanOnly,
    CnOnly,
    NulInCn,
    CnUpperCase,
};

// Every kind, for table-driven tests.
const std::vector<CertKind>& allCertKinds();
// A short lower-case name of the kind ("good", "wrong-host", ...), used for file names.
const char* certKindName(CertKind kind);

struct CertFiles {
    std::string cert{};  // PEM certificate of the server (leaf only)
    std::string key{};   // PEM private key (unencrypted)
    std::string ca{};    // PEM certificate of the test CA
};

class TestCerts {
  public:
    // Made on first use; later calls return the same set (thread-safe).
    static const TestCerts& shared();

    // PEM texts.
    const std::string& caPem() const { return m_caPem; }
    // The CA that issued UnknownIssuer; never trusted by the tests' CA file.
    const std::string& otherCaPem() const { return m_otherCaPem; }
    const std::string& certPem(CertKind kind) const;
    const std::string& keyPem(CertKind kind) const;

    // Writes dir/ca.pem and returns its path.
    std::string writeCaFile(const std::string& dir) const;
    // Writes dir/<kind>.crt, dir/<kind>.key and dir/ca.pem and returns their paths.
    CertFiles writeServerFiles(const std::string& dir, CertKind kind) const;

  private:
    TestCerts();
    struct Leaf {
        std::string cert{};
        std::string key{};
    };
    std::string m_caPem{};
    std::string m_otherCaPem{};
    std::vector<Leaf> m_leaves{};  // indexed by CertKind
};

}  // namespace support
