// A throw-away certificate authority for HTTPS tests: a CA certificate, and a server certificate
// and key signed by it, made fresh at test time and written as PEM files. A client that trusts
// the CA file accepts the server; the self-signed variant is trusted by nobody.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace vk::test {

struct TestCertificateOptions {
  // Subject alternative names of the server certificate.
  std::vector<std::string> dnsNames{"localhost"};
  std::vector<std::string> ipAddresses{"127.0.0.1"};
  std::string commonName = "localhost";
  // Validity relative to now; a negative notAfter gives an expired certificate.
  long notBeforeSeconds = -3600;
  long notAfterSeconds = 24 * 3600;
  // The server certificate signs itself instead of being signed by the CA (which is still made
  // and written, so a client can trust it and still refuse the server).
  bool selfSigned = false;
  // Put in front of the file names, so that several sets can share one folder.
  std::string filePrefix;
};

struct TestCertificateFiles {
  std::filesystem::path caCertFile;      // the root a client trusts
  std::filesystem::path serverCertFile;  // the server's certificate
  std::filesystem::path serverKeyFile;   // the server's private key (unencrypted)
};

// Makes the keys (EC P-256) and certificates and writes "<prefix>ca.pem", "<prefix>server.pem"
// and "<prefix>server-key.pem" into folder. Raises std::runtime_error when OpenSSL refuses.
TestCertificateFiles MakeTestCertificates(const std::filesystem::path& folder,
                                          const TestCertificateOptions& options = {});

// The same in a temporary folder of its own, removed with the object.
class TestCa {
 public:
  explicit TestCa(const TestCertificateOptions& options = {})
      : files_(MakeTestCertificates(dir_.path(), options)) {}
  const std::filesystem::path& CaCertFile() const { return files_.caCertFile; }
  const std::filesystem::path& ServerCertFile() const { return files_.serverCertFile; }
  const std::filesystem::path& ServerKeyFile() const { return files_.serverKeyFile; }
  const std::filesystem::path& Folder() const { return dir_.path(); }

 private:
  TempDir dir_;
  TestCertificateFiles files_;
};

}  // namespace vk::test
