// The defBank client: posts the counted notes of one banknote report as a JSON message to the
// defBank REST service of this money counter, over HTTPS with TLS 1.2 (or plain HTTP where the
// configured address says so).
#pragma once

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

namespace vk {

class TDefBankRestClient {
 public:
  // hostname: scheme, host and optional port ("https://bank.example:8443"), no trailing slash.
  // Builds the HTTP client (5000 ms to connect, 5000 ms without data while reading, TLS 1.2 only,
  // certificate chain and host name checked against the system's trusted roots); it does not
  // connect. Raises std::runtime_error only when the HTTP client cannot be made at all.
  TDefBankRestClient(const std::string& user, const std::string& password,
                     const std::string& hostname);
  ~TDefBankRestClient();
  TDefBankRestClient(const TDefBankRestClient&) = delete;
  TDefBankRestClient& operator=(const TDefBankRestClient&) = delete;

  // Posts the report document to the counter's "nominals" resource. True exactly when defBank
  // answers 201; any other answer, a connection, time-out or TLS failure, a report that cannot
  // be read and a voucher report (never sent) give false. Everything is logged, nothing raised.
  bool SendCalculation(const std::string& moneyCounterId, const nlohmann::json& calculation);

  // A counter id is one plain path segment of the URL: letters, digits, "-", "_" and ".", not
  // empty, "." or "..". Any other id is refused (logged, nothing sent).
  static bool IsValidCounterId(const std::string& id);

  // "Basic " and the Base64 of "user:password".
  std::string BasicAuthValue() const;
  // 31 characters: local time "yyyymmddhhnnsszzz", "-", the counter id when it fits (up to 13
  // characters), then random lower-case hexadecimal digits.
  static std::string NewRequestId(const std::string& moneyCounterId);
  // The message for one report document: compact JSON, non-ASCII characters as \u escapes.
  // Raises when a fit count or the total cannot be read.
  static std::string BuildNominalsBody(const nlohmann::json& calculation);

  const std::string& Hostname() const { return FHostname; }

  // Trusts the certificates of this PEM file instead of the system's roots; tests use it to
  // point the client at a throw-away authority.
  void SetCaFileForTests(const std::string& caFile);

 private:
  struct THttpClient;

  std::string FUsername;
  std::string FPassword;
  std::string FHostname;
  std::unique_ptr<THttpClient> FHttpClient;
};

}  // namespace vk
