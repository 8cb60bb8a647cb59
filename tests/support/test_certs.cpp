/*
 * Generates every key and certificate in memory with OpenSSL on the first call of shared(): two
 * self-signed CAs and one leaf per CertKind, with every leaf sharing a single RSA key. makeCert
 * builds and signs one certificate from a Spec, adding its v3 extensions through addExtension. The
 * PEM texts are kept in the object, and nothing is written to disk until writeCaFile or
 * writeServerFiles is called. check turns a failed OpenSSL step into a std::runtime_error.
 */
#include "tests/support/test_certs.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

#include "tests/support/process.h"

namespace support {

namespace {

// Deleters for unique_ptr, so keys and certificates are freed on every path, including when check
// throws part-way through.
struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
    void operator()(X509* cert) const { X509_free(cert); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

// Only some steps go through check; the results of calls such as X509_set_version, RAND_bytes and
// X509_add_ext are not looked at.
void check(bool ok, const char* what) {
    if (!ok) {
        throw std::runtime_error(std::string("test certificates: ") + what + " failed");
    }
}

// Makes a fresh 2048-bit RSA key on each call. The constructor calls it three times: once for the
// CA, once for the other CA and once for the leaf.
Key newKey() {
    Key key(EVP_RSA_gen(2048));
    check(key != nullptr, "RSA key generation");
    return key;
}

// Writes the key unencrypted, with no cipher and no passphrase. BIO_get_mem_data points into the
// BIO's own buffer, so the text is copied into the string before BIO_free.
std::string keyToPem(EVP_PKEY* key) {
    BIO* bio = BIO_new(BIO_s_mem());
    check(PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
          "writing a key");
    char* data = nullptr;
    long length = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<size_t>(length));
    BIO_free(bio);
    return pem;
}

std::string certToPem(X509* cert) {
    BIO* bio = BIO_new(BIO_s_mem());
    check(PEM_write_bio_X509(bio, cert) == 1, "writing a certificate");
    char* data = nullptr;
    long length = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<size_t>(length));
    BIO_free(bio);
    return pem;
}

// The defaults give a leaf that became valid one day ago and stays valid for 825 days, and that is
// not a CA.
struct Spec {
    std::string commonName;      // bytes, may hold a NUL; empty: no CN
    std::string subjectAltName;  // X509v3 config text, empty: none
    long notBeforeDays = -1;
    long notAfterDays = 825;
    bool ca = false;
};

// The context names the issuer and the subject, so "hash" and "keyid:always" can compute key
// identifiers from them. X509_add_ext stores its own copy of the extension, which is why the one
// made here is freed.
void addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    check(extension != nullptr, "making an extension");
    X509_add_ext(cert, extension, -1);
    X509_EXTENSION_free(extension);
}

// A certificate for `key` with the names and dates `spec` gives, signed by issuerKey; the issuer's name comes
// from issuerCert, or from the certificate itself when issuerCert is null (self-signed).
Cert makeCert(const Spec& spec, EVP_PKEY* key, X509* issuerCert, EVP_PKEY* issuerKey) {
    Cert cert(X509_new());
    check(cert != nullptr, "X509_new");
    // A value of 2 means X.509 v3, the version that carries extensions.
    X509_set_version(cert.get(), 2);
    unsigned char serial[16];
    // Sixteen random bytes with the top bit cleared give a positive serial of at most 127 bits, as
    // the serial is a signed ASN.1 INTEGER.
    RAND_bytes(serial, sizeof serial);
    serial[0] &= 0x7f;
    BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert.get()));
    BN_free(number);
    // Dates are offsets in seconds from now. With the defaults, notBefore is now minus 86400 s and
    // notAfter is now plus 825 × 86400 s; Expired's -30 and -1 give a window that ended a day ago.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), spec.notBeforeDays * 86400L);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), spec.notAfterDays * 86400L);
    X509_set_pubkey(cert.get(), key);

    X509_NAME* name = X509_get_subject_name(cert.get());
    // Every subject gets this organisation entry, so SanOnly still has a non-empty subject.
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Tavrix Test"), -1, -1, 0);
    if (!spec.commonName.empty()) {
        // The explicit length keeps an embedded NUL in the name.
        check(X509_NAME_add_entry_by_NID(
                  name, NID_commonName, MBSTRING_ASC,
                  reinterpret_cast<const unsigned char*>(spec.commonName.data()),
                  static_cast<int>(spec.commonName.size()), -1, 0) == 1,
              "setting the common name");
    }
    // For a self-signed certificate, the issuer name is its own subject and the key identifiers
    // are computed from the certificate itself.
    X509* issuer = issuerCert ? issuerCert : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(issuer));

    addExtension(cert.get(), issuer, NID_subject_key_identifier, "hash");
    // Only certificates with a separate issuer get an authority key identifier; the two CAs and
    // SelfSigned carry just the subject key identifier.
    if (issuerCert) {
        addExtension(cert.get(), issuer, NID_authority_key_identifier, "keyid:always");
    }
    if (spec.ca) {
        addExtension(cert.get(), issuer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(cert.get(), issuer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        addExtension(cert.get(), issuer, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(cert.get(), issuer, NID_key_usage,
                     "critical,digitalSignature,keyEncipherment");
        addExtension(cert.get(), issuer, NID_ext_key_usage, "serverAuth");
    }
    if (!spec.subjectAltName.empty()) {
        addExtension(cert.get(), issuer, NID_subject_alt_name, spec.subjectAltName);
    }
    check(X509_sign(cert.get(), issuerKey, EVP_sha256()) > 0, "signing");
    return cert;
}

// The SAN of Good; the other kinds override it or clear it.
const char* const kGoodNames = "DNS:localhost,IP:127.0.0.1,IP:::1";

}  // namespace

// The constructor sizes m_leaves from this list and indexes the vector by the enum's value. A kind
// added to the enum but left out here would make certPem and keyPem throw std::out_of_range.
const std::vector<CertKind>& allCertKinds() {
    static const std::vector<CertKind> kinds = {
        CertKind::Good,       CertKind::WrongHost,     CertKind::Expired,
        CertKind::SelfSigned, CertKind::UnknownIssuer, CertKind::SanOnly,
        CertKind::CnOnly,     CertKind::NulInCn,       CertKind::CnUpperCase,
    };
    return kinds;
}

const char* certKindName(CertKind kind) {
    switch (kind) {
        case CertKind::Good:
            return "good";
        case CertKind::WrongHost:
            return "wrong-host";
        case CertKind::Expired:
            return "expired";
        case CertKind::SelfSigned:
            return "self-signed";
        case CertKind::UnknownIssuer:
            return "unknown-issuer";
        case CertKind::SanOnly:
            return "san-only";
        case CertKind::CnOnly:
            return "cn-only";
        case CertKind::NulInCn:
            return "nul-in-cn";
        case CertKind::CnUpperCase:
            return "cn-upper-case";
    }
    // Reached only for a value outside the enumerators.
    return "unknown";
}

const TestCerts& TestCerts::shared() {
    // A function-local static is built once, on the first call, and C++ makes that construction
    // thread-safe. If the constructor throws, the exception reaches the caller and a later call
    // tries again.
    static const TestCerts certs;
    return certs;
}

TestCerts::TestCerts() {
    Key caKey = newKey();
    Key otherCaKey = newKey();
    Key leafKey = newKey();

    Spec caSpec;
    caSpec.commonName = "Tavrix Test CA";
    caSpec.ca = true;
    caSpec.notAfterDays = 3650;
    // Both CAs come from caSpec, so they differ only in CN and key, and each is signed by its own
    // key.
    Cert ca = makeCert(caSpec, caKey.get(), nullptr, caKey.get());
    caSpec.commonName = "Tavrix Other CA";
    Cert otherCa = makeCert(caSpec, otherCaKey.get(), nullptr, otherCaKey.get());
    m_caPem = certToPem(ca.get());
    m_otherCaPem = certToPem(otherCa.get());

    // Every leaf shares this one key, so keyPem returns the same text for every kind.
    std::string leafKeyPem = keyToPem(leafKey.get());
    m_leaves.resize(allCertKinds().size());
    for (CertKind kind : allCertKinds()) {
        Spec spec;
        spec.commonName = "localhost";
        spec.subjectAltName = kGoodNames;
        X509* issuer = ca.get();
        EVP_PKEY* issuerKey = caKey.get();
        switch (kind) {
            case CertKind::Good:
                break;
            case CertKind::WrongHost:
                spec.commonName = "wrong.example";
                spec.subjectAltName = "DNS:wrong.example";
                break;
            case CertKind::Expired:
                spec.notBeforeDays = -30;
                spec.notAfterDays = -1;
                break;
            case CertKind::SelfSigned:
                // A null issuer makes makeCert sign with leafKey and copy the leaf's own subject
                // as the issuer, while the names stay those of Good.
                issuer = nullptr;
                issuerKey = leafKey.get();
                break;
            case CertKind::UnknownIssuer:
                issuer = otherCa.get();
                issuerKey = otherCaKey.get();
                break;
            case CertKind::SanOnly:
                spec.commonName.clear();
                spec.subjectAltName = "DNS:localhost,IP:127.0.0.1";
                break;
            case CertKind::CnOnly:
                spec.subjectAltName.clear();
                break;
            case CertKind::NulInCn:
                // The explicit length of 23 (9 for localhost, 1 for the NUL, 13 for the rest)
                // keeps the NUL and the text after it; built from the literal alone, the string
                // would stop at "localhost".
                spec.commonName = std::string("localhost\0.evil.example", 23);
                spec.subjectAltName.clear();
                break;
            case CertKind::CnUpperCase:
                spec.commonName = "LOCALHOST";
                spec.subjectAltName = "DNS:LOCALHOST";
                break;
        }
        Cert cert = makeCert(spec, leafKey.get(), issuer, issuerKey);
        m_leaves[static_cast<size_t>(kind)] = Leaf{certToPem(cert.get()), leafKeyPem};
    }
}

// at() throws std::out_of_range for a value outside the vector.
const std::string& TestCerts::certPem(CertKind kind) const {
    return m_leaves.at(static_cast<size_t>(kind)).cert;
}

const std::string& TestCerts::keyPem(CertKind kind) const {
    return m_leaves.at(static_cast<size_t>(kind)).key;
}

std::string TestCerts::writeCaFile(const std::string& dir) const {
    std::string path = dir + "/ca.pem";
    writeFile(path, m_caPem);
    return path;
}

// Files are named by certKindName, so two kinds written into one directory get distinct
// certificate and key files but rewrite the shared ca.pem. Only the key file gets 0600 passed to
// writeFile.
CertFiles TestCerts::writeServerFiles(const std::string& dir, CertKind kind) const {
    CertFiles files;
    std::string base = dir + "/" + certKindName(kind);
    files.cert = base + ".crt";
    files.key = base + ".key";
    writeFile(files.cert, certPem(kind));
    writeFile(files.key, keyPem(kind), 0600);
    files.ca = writeCaFile(dir);
    return files;
}

}  // namespace support
