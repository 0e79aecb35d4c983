/*
 * Builds a small certificate chain in memory with OpenSSL and writes it out as PEM files.
 * MakeTestCertificates takes the CA and then the server through the same steps: a new key, an
 * unsigned certificate, its extensions, and the signature last. The order matters, because the
 * signature covers everything set before it and the server's extensions read data from the
 * finished CA. Smart pointers own the OpenSSL objects, and a failing call ends in an exception
 * through Fail, so nothing leaks on the way out.
 */
#include "support/test_ca.h"

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

namespace vk::test {

namespace {

// The free function is a template argument, so the deleter has no state and the smart pointer
// needs no room for it.
template <typename T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using BnPtr = std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>>;
using ExtPtr = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION, X509_EXTENSION_free>>;

// Reports the oldest queued OpenSSL error, then empties the queue so that a later failure does not
// show a stale one.
[[noreturn]] void Fail(const std::string& what) {
  char buffer[256] = {};
  ERR_error_string_n(ERR_get_error(), buffer, sizeof buffer);
  ERR_clear_error();
  throw std::runtime_error("test certificates: " + what + ": " + buffer);
}

// Success is any positive value, not just 1: X509_sign returns the size of the signature. Calls
// that return a pointer are turned into 1 or 0 by the caller.
void Check(int ok, const char* what) {
  if (ok <= 0) Fail(what);
}

KeyPtr NewKey() {
  KeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  if (!key) Fail("key generation");
  return key;
}

// A certificate for key with the common name, not signed yet and without extensions.
CertPtr NewCertificate(EVP_PKEY* key, const std::string& commonName,
                       const TestCertificateOptions& options) {
  CertPtr cert(X509_new());
  if (!cert) Fail("X509_new");
  // The field counts from zero, so 2 means X.509 version 3, the version that allows extensions.
  Check(X509_set_version(cert.get(), 2), "version");
  BnPtr serial(BN_new());
  Check(serial ? 1 : 0, "BN_new");
  // 63 random bits keep the serial positive and within eight bytes, and make two certificates with
  // the same number very unlikely.
  Check(BN_rand(serial.get(), 63, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY), "serial");
  Check(BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert.get())) ? 1 : 0, "serial");
  // The offset is in seconds from now: -3600 makes the certificate valid since an hour ago.
  Check(X509_gmtime_adj(X509_getm_notBefore(cert.get()), options.notBeforeSeconds) ? 1 : 0,
        "notBefore");
  Check(X509_gmtime_adj(X509_getm_notAfter(cert.get()), options.notAfterSeconds) ? 1 : 0,
        "notAfter");
  Check(X509_set_pubkey(cert.get(), key), "public key");
  // This pointer belongs to the certificate: entries added to it change the subject directly, and
  // it must not be freed.
  X509_NAME* name = X509_get_subject_name(cert.get());
  Check(X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("Test CA"), -1, -1, 0),
        "subject");
  Check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(commonName.c_str()), -1,
                                   -1, 0),
        "subject");
  return cert;
}

// The context tells OpenSSL where computed values come from: "hash" is taken from the key of cert,
// "keyid" from the issuer's key identifier. The public key must therefore be set before this call.
// X509_add_ext stores a copy, so ext is still freed here.
void AddExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  ExtPtr ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str()));
  if (!ext) Fail("extension " + value);
  Check(X509_add_ext(cert, ext.get(), -1), "add extension");
}

void Sign(X509* cert, X509* issuer, EVP_PKEY* issuerKey) {
  Check(X509_set_issuer_name(cert, X509_get_subject_name(issuer)), "issuer");
  Check(X509_sign(cert, issuerKey, EVP_sha256()), "sign");
}

void WritePem(const std::filesystem::path& file, X509* cert, EVP_PKEY* key) {
  BioPtr bio(BIO_new_file(file.string().c_str(), "w"));
  if (!bio) Fail("cannot write " + file.string());
  if (cert) Check(PEM_write_bio_X509(bio.get(), cert), "write certificate");
  if (key) {
    Check(PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr),
          "write key");
  }
}

std::string SubjectAltNames(const TestCertificateOptions& options) {
  std::string san;
  for (const auto& dns : options.dnsNames) san += (san.empty() ? "DNS:" : ",DNS:") + dns;
  for (const auto& ip : options.ipAddresses) san += (san.empty() ? "IP:" : ",IP:") + ip;
  return san;
}

}  // namespace

TestCertificateFiles MakeTestCertificates(const std::filesystem::path& folder,
                                          const TestCertificateOptions& options) {
  KeyPtr caKey = NewKey();
  // The CA gets the same validity as the server, so options for an expired certificate make both
  // expire.
  CertPtr ca = NewCertificate(caKey.get(), "Throw-away test CA", options);
  AddExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
  AddExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  AddExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
  Sign(ca.get(), ca.get(), caKey.get());

  KeyPtr serverKey = NewKey();
  CertPtr server = NewCertificate(serverKey.get(), options.commonName, options);
  X509* issuer = options.selfSigned ? server.get() : ca.get();
  EVP_PKEY* issuerKey = options.selfSigned ? serverKey.get() : caKey.get();
  AddExtension(server.get(), issuer, NID_basic_constraints, "critical,CA:FALSE");
  AddExtension(server.get(), issuer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
  AddExtension(server.get(), issuer, NID_ext_key_usage, "serverAuth");
  AddExtension(server.get(), issuer, NID_subject_key_identifier, "hash");
  if (!options.selfSigned) {
    // "always" makes this fail if the issuer has no key identifier, which is why the CA received
    // its own above.
    AddExtension(server.get(), issuer, NID_authority_key_identifier, "keyid:always");
  }
  const std::string san = SubjectAltNames(options);
  if (!san.empty()) AddExtension(server.get(), issuer, NID_subject_alt_name, san);
  Sign(server.get(), issuer, issuerKey);

  TestCertificateFiles files;
  files.caCertFile = folder / (options.filePrefix + "ca.pem");
  files.serverCertFile = folder / (options.filePrefix + "server.pem");
  files.serverKeyFile = folder / (options.filePrefix + "server-key.pem");
  WritePem(files.caCertFile, ca.get(), nullptr);
  WritePem(files.serverCertFile, server.get(), nullptr);
  WritePem(files.serverKeyFile, nullptr, serverKey.get());
  return files;
}

}  // namespace vk::test
