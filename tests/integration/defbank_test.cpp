/*
 * Checks the defBank client from the building of its request to its handling of failures. The pure
 * functions (authorisation value, request id, body) are tested alone; SendCalculation runs against
 * a local server that records requests and gives prepared answers. Results are judged from three
 * sides: the returned bool, what the server received, and the log entries by level. The server
 * answers on its own threads, so its state is shared under a mutex. A test clears the captured log
 * before each case whose entries it counts.
 */
#include "integration/defbank_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "base/local_time.h"
#include "base/log.h"
#include "support/http_server.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/test_ca.h"

namespace vk {
namespace {

using json = nlohmann::json;
using test::TempDir;
using test::TestCa;
using test::TestCertificateOptions;
using test::WriteFileBytes;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

constexpr char kUser[] = "user";
constexpr char kPassword[] = "S3cret-pass";
// kUser and kPassword as they stand in the Authorization header. It has to change together with
// them, because TearDown searches the log for this form as well as for the plain password.
constexpr char kEncodedCredentials[] = "dXYzkyfVN8JeJOCxyYKiwf==";

// Builds a counted report with the given items. Every item has 2 unfit notes, so counting rejects
// by mistake would change the results, and the amount is empty except for vouchers, so a banknote
// value can only come from denomination times fit.
json Document(int direction, std::string mode,
              std::vector<std::pair<std::string, std::string>> items,
              std::string currency = "PLN") {
  json doc = {{"time", "2026-03-05T14:07:09.120Z"},
              {"direction", direction},
              {"header", {{"machineId", "12"}, {"user", "3"}}},
              {"data", {{"currency", currency}, {"mode", mode}, {"items", json::array()}}}};
  for (auto& [denom, fit] : items) {
    doc["data"]["items"].push_back({{"denom", denom},
                                    {"fit", fit},
                                    {"unfit", "2"},
                                    {"amount", denom == "BON" ? "600.50" : ""}});
  }
  return doc;
}

// 10 notes of 100 and 13 of 50: 1000 + 650 = 1650.
json CashIn1650() {
  return Document(0, "Nominał", {{"100", "10"}, {"50", "13"}});
}

// One request as the server saw it; tlsVersion stays 0 when it came over plain HTTP.
struct Received {
  std::string method, path, version, body;
  httplib::Headers headers;
  int tlsVersion = 0;
};

// A defBank stand-in on 127.0.0.1 (HTTPS with the given certificate files, or plain HTTP) that
// records what it received and answers with the status it is told.
class TestServer {
 public:
  // A null tls means plain HTTP. The handler accepts a POST to any path, so a request sent to a
  // wrong address is recorded and not lost in a 404.
  explicit TestServer(const TestCa* tls, int minTlsVersion = 0) : http_(tls, minTlsVersion) {
    http_.Server().Post(".*", [this](const httplib::Request& req, httplib::Response& res) {
      std::unique_lock lock(mutex_);
      Received r{req.method, req.path, req.version, req.body, req.headers, 0};
      if (req.ssl) r.tlsVersion = SSL_version(req.ssl);
      // Recorded before the wait, so that Requests shows a request that is still unanswered.
      received_.push_back(std::move(r));
      changed_.notify_all();
      // The wait gives up the lock, which lets Release and Requests in meanwhile. The limit of 20
      // seconds ends the handler even if no Release comes. Status and answer are read after the
      // wait, so they are the ones valid at that moment.
      changed_.wait_for(lock, std::chrono::seconds(20), [this] { return !hold_; });
      res.status = status_;
      res.set_content(answer_, "application/json");
    });
    http_.Start();
  }
  ~TestServer() {
    // Release has to come before Stop, or a held handler would go on waiting for up to 20 seconds.
    Release();
    http_.Stop();
  }

  int Port() const { return http_.Port(); }
  void Answer(int status, std::string body) {
    std::lock_guard lock(mutex_);
    status_ = status;
    answer_ = std::move(body);
  }
  // Requests stay unanswered until Release.
  void Hold() {
    std::lock_guard lock(mutex_);
    hold_ = true;
  }
  void Release() {
    std::lock_guard lock(mutex_);
    hold_ = false;
    changed_.notify_all();
  }
  // Returns a copy made under the lock, so the caller can read it while requests still arrive.
  std::vector<Received> Requests() {
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  test::TTestHttpServer http_;
  // Guards hold_, status_, answer_ and received_, which the test thread and the server's threads
  // both use.
  std::mutex mutex_;
  std::condition_variable changed_;
  bool hold_ = false;
  int status_ = 201;
  std::string answer_ = R"({"status":"accepted"})";
  std::vector<Received> received_;
};

// Log capture with debug entries on; after every test no entry may show the password.
class DefBankTest : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = logDir_.path() / "varnel";
    // The empty ".DEBUG" file next to the program's path turns debug entries on and is written
    // before the log is opened.
    WriteFileBytes(program_.string() + ".DEBUG", "");
    ASSERT_TRUE(OpenLog(program_));
    log_.emplace();
  }
  void TearDown() override {
    // The entries are copied out first, because the capture and the log are both closed before
    // they are checked.
    const std::vector<test::TLogEntry> entries = log_->Entries();
    log_.reset();
    CloseLog();
    for (const auto& e : entries) {
      EXPECT_THAT(e.text, AllOf(Not(HasSubstr(kPassword)), Not(HasSubstr(kEncodedCredentials))));
    }
  }

  std::unique_ptr<TDefBankRestClient> Client(const std::string& host) {
    auto client = std::make_unique<TDefBankRestClient>(kUser, kPassword, host);
    // The client trusts the fixture's own authority, so a server made with ca_ passes the
    // certificate check.
    client->SetCaFileForTests(ca_.CaCertFile().string());
    return client;
  }
  std::string Https(const TestServer& server) {
    return "https://127.0.0.1:" + std::to_string(server.Port());
  }

  std::vector<std::string> Entries(int level) { return log_->Texts(level); }
  void ClearEntries() { log_->Clear(); }

  TempDir logDir_;
  std::filesystem::path program_;
  // Optional so that the capture can begin after OpenLog and end before CloseLog.
  std::optional<test::TLogCapture> log_;
  TestCa ca_;
};

TEST(DefBankRestClient, BasicAuthValue) {
  // User and password are joined by a colon and encoded as UTF-8 bytes in Base64. The colon is
  // there even when both are empty.
  struct Case {
    std::string user, password, expected;
  } cases[] = {
      {"Aladdin", "open sesame", "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ=="},
      {"użytkownik", "hasło", "Basic dcW8eXRrb3duaWs6aGFzxYJv"},
      {"", "", "Basic Og=="},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TDefBankRestClient(c.user, c.password, "https://x").BasicAuthValue(), c.expected);
  }
}

std::string LocalMinute(std::time_t t) {
  return FormatLocalTime(t, "%Y%m%d%H%M");
}

TEST(DefBankRestClient, NewRequestId) {
  // After the dash there are 13 characters: the counter id filled up with hexadecimal digits. "7"
  // leaves room for 12, and "kasa-ł" has 6 characters, though 7 bytes, which leaves 7. An id
  // longer than 13 is dropped whole, not shortened.
  struct Case {
    std::string counterId, tail;
  } cases[] = {
      {"7", "7[0-9a-f]{12}"},
      {"ABCDEFGHIJKLM", "ABCDEFGHIJKLM"},  // 13 characters still fit
      {"ABCDEFGHIJKLMN", "[0-9a-f]{13}"},  // 14 do not
      {"", "[0-9a-f]{13}"},
      {"kasa-ł", "kasa-ł[0-9a-f]{7}"},  // counted in characters
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.counterId);
    // The clock is read on both sides of the call, since the minute may change in between; either
    // minute is then accepted.
    const std::time_t before = std::time(nullptr);
    const std::string id = TDefBankRestClient::NewRequestId(c.counterId);
    const std::time_t after = std::time(nullptr);
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9]{17}-" + c.tail))) << id;
    EXPECT_THAT(id.substr(0, 12), ::testing::AnyOf(LocalMinute(before), LocalMinute(after)));
  }
  EXPECT_NE(TDefBankRestClient::NewRequestId("7"), TDefBankRestClient::NewRequestId("7"));
}

TEST(DefBankRestClient, BuildNominalsBody) {
  // Direction 0 gives "OUT" and 1 gives "IN"; with another value, such as -1 or 7, operationType
  // is left out. The amount sums denomination times fit over all items, while nominals lists
  // positive volumes only: 20 x 0 + 10 x -2 gives -20 and an empty list. A voucher contributes its
  // printed amount without the decimals, 600.50 becoming 600.
  struct Case {
    const char* name;
    json document;
    json expected;
  } cases[] = {
      {"cash-in",
       CashIn1650(),
       {{"moneyCountedDateTime", "2026-03-05T14:07:09.120Z"},
        {"moneyCountedValue", {{"currency", "PLN"}, {"amount", 1650}}},
        {"operationType", "OUT"},
        {"nominals", {{{"symbol", "100"}, {"volume", 10}}, {{"symbol", "50"}, {"volume", 13}}}}}},
      {"cash-out",
       Document(1, "Nominał", {{"20", "3"}}),
       {{"moneyCountedDateTime", "2026-03-05T14:07:09.120Z"},
        {"moneyCountedValue", {{"currency", "PLN"}, {"amount", 60}}},
        {"operationType", "IN"},
        {"nominals", {{{"symbol", "20"}, {"volume", 3}}}}}},
      {"direction not chosen, no fit notes",
       Document(-1, "Nominał", {{"20", "0"}, {"10", "-2"}}),
       {{"moneyCountedDateTime", "2026-03-05T14:07:09.120Z"},
        {"moneyCountedValue", {{"currency", "PLN"}, {"amount", -20}}},
        {"nominals", json::array()}}},
      {"voucher amount cut toward zero",
       Document(7, "Sodexo", {{"BON", "12"}}),
       {{"moneyCountedDateTime", "2026-03-05T14:07:09.120Z"},
        {"moneyCountedValue", {{"currency", "PLN"}, {"amount", 600}}},
        {"nominals", {{{"symbol", "BON"}, {"volume", 12}}}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string body = TDefBankRestClient::BuildNominalsBody(c.document);
    EXPECT_EQ(json::parse(body), c.expected);
    EXPECT_EQ(body.find('\n'), std::string::npos);
  }

  const std::string body =
      TDefBankRestClient::BuildNominalsBody(Document(0, "Nominał", {{"10", "1"}}, "złoty"));
  EXPECT_THAT(body, HasSubstr(R"("currency":"z\u0142oty")"));
  // The body is pure ASCII, with other characters escaped. The loop variable is unsigned because a
  // signed char above 0x7F would be negative and pass the comparison.
  for (unsigned char c : body) EXPECT_LT(c, 0x80);

  // An empty or non-numeric count throws instead of counting as zero. SendCalculation turns such a
  // report into false and one error entry.
  EXPECT_ANY_THROW(TDefBankRestClient::BuildNominalsBody(Document(0, "Nominał", {{"10", ""}})));
  EXPECT_ANY_THROW(TDefBankRestClient::BuildNominalsBody(Document(0, "Nominał", {{"10", "x"}})));
}

TEST_F(DefBankTest, PostsTheReportOverTls12) {
  TestServer server(&ca_);
  auto client = Client(Https(server));
  ASSERT_TRUE(client->SendCalculation("7", CashIn1650()));

  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const Received& r = requests[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.path, "/api/cash-box/money-counters/7/nominals");
  EXPECT_EQ(r.version, "HTTP/1.1");
  // The server sets no minimum version here, so 1.2 is the outcome of the client's own choice.
  EXPECT_EQ(r.tlsVersion, TLS1_2_VERSION);
  // Headers form a multimap, so the count is checked as well: a header sent twice would otherwise
  // go unnoticed.
  auto header = [&](const char* name) {
    EXPECT_EQ(r.headers.count(name), 1u) << name;
    auto it = r.headers.find(name);
    return it == r.headers.end() ? std::string() : it->second;
  };
  EXPECT_EQ(header("Authorization"), std::string("Basic ") + kEncodedCredentials);
  EXPECT_EQ(header("Content-Type"), "application/json; charset=utf-8");
  const std::string requestId = header("X-Request-ID");
  // std::regex: GoogleTest's own patterns on Windows know no classes or counts.
  EXPECT_TRUE(std::regex_match(requestId, std::regex("[0-9]{17}-7[0-9a-f]{12}"))) << requestId;
  EXPECT_EQ(header("Host"), "127.0.0.1:" + std::to_string(server.Port()));
  // The body is sent exactly as BuildNominalsBody returns it, byte for byte.
  EXPECT_EQ(r.body, TDefBankRestClient::BuildNominalsBody(CashIn1650()));

  const std::string url = Https(server) + "/api/cash-box/money-counters/7/nominals";
  EXPECT_THAT(
      Entries(llInfo),
      ::testing::ElementsAre(
          "TDefBankRestClient.SendCalculation - Request: " + url,
          R"(TDefBankRestClient.SendCalculation - Response 201/HTTP/1.1 201 Created ({"status":"accepted"}))"));
  // The debug entry repeats the id and body that were really sent, but shows the credentials only
  // as asterisks.
  EXPECT_THAT(
      Entries(llDebug),
      ::testing::ElementsAre("TDefBankRestClient.SendCalculation - Header Auth: Basic *****; "
                             "header x-request-id: " +
                             requestId + "; body: " + r.body));
  EXPECT_TRUE(Entries(llError).empty());
}

TEST_F(DefBankTest, OnlyStatus201IsSuccess) {
  TestServer server(&ca_);
  auto client = Client(Https(server));
  // 200 and 202 also count as failure, yet write no error entry; the 4xx and 5xx answers add one
  // with the status line.
  struct Case {
    int status;
    bool result;
    const char* error;  // nullptr: no error entry
  } cases[] = {
      {201, true, nullptr},
      {200, false, nullptr},
      {202, false, nullptr},
      {400, false, "HTTP/1.1 400 Bad Request"},
      {404, false, "HTTP/1.1 404 Not Found"},
      {500, false, "HTTP/1.1 500 Internal Server Error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    ClearEntries();
    server.Answer(c.status, "{}");
    EXPECT_EQ(client->SendCalculation("7", CashIn1650()), c.result);
    EXPECT_THAT(Entries(llInfo).back(),
                StartsWith("TDefBankRestClient.SendCalculation - Response " +
                           std::to_string(c.status) + "/HTTP/1.1 "));
    if (c.error) {
      EXPECT_THAT(
          Entries(llError),
          ::testing::ElementsAre(std::string("TDefBankRestClient.SendCalculation - ") + c.error));
    } else {
      EXPECT_TRUE(Entries(llError).empty());
    }
  }
  // One request for each case: a failed answer is not followed by a second attempt.
  EXPECT_EQ(server.Requests().size(), std::size(cases));
}

TEST_F(DefBankTest, RefusesAServerItCannotTrust) {
  TestCertificateOptions selfSigned;
  selfSigned.selfSigned = true;
  TestCertificateOptions otherName;
  otherName.dnsNames = {"defbank.example"};
  otherName.ipAddresses = {};
  otherName.commonName = "defbank.example";
  TestCertificateOptions expired;
  expired.notBeforeSeconds = -2 * 24 * 3600;
  expired.notAfterSeconds = -24 * 3600;
  // Each row breaks one condition of the connection. trustItsCa false leaves the client with the
  // fixture's authority, which did not sign the server's certificate. The expired certificate
  // ended a day ago. The empty error text in the last row matches any message, so there only the
  // presence of one entry is checked.
  struct Case {
    const char* name;
    TestCertificateOptions options;
    bool trustItsCa;
    int minTlsVersion;
    const char* error;
  } cases[] = {
      {"self-signed", selfSigned, true, 0, "certificate"},
      {"unknown authority", {}, false, 0, "certificate"},
      {"other host name", otherName, true, 0, "127.0.0.1"},
      {"expired", expired, true, 0, "expired"},
      {"TLS 1.3 only", {}, true, TLS1_3_VERSION, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClearEntries();
    TestCa serverCa(c.options);
    TestServer server(&serverCa, c.minTlsVersion);
    TDefBankRestClient client(kUser, kPassword, Https(server));
    client.SetCaFileForTests((c.trustItsCa ? serverCa : ca_).CaCertFile().string());
    EXPECT_FALSE(client.SendCalculation("7", CashIn1650()));
    // The connection fails before any HTTP is sent, so neither the report nor the credentials
    // reach the server.
    EXPECT_TRUE(server.Requests().empty());
    // Status 0 with empty version and text is how the log shows that no HTTP answer came.
    EXPECT_THAT(Entries(llInfo).back(), "TDefBankRestClient.SendCalculation - Response 0/ ()");
    auto errors = Entries(llError);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_THAT(errors[0],
                AllOf(StartsWith("TDefBankRestClient.SendCalculation - "), HasSubstr(c.error)));
  }
}

TEST_F(DefBankTest, ConnectionFailuresGiveFalse) {
  {
    const test::TSilentPort port;
    auto refused = Client("https://127.0.0.1:" + std::to_string(port.Port()));
    EXPECT_FALSE(refused->SendCalculation("7", CashIn1650()));
  }
  ASSERT_EQ(Entries(llError).size(), 1u);

  // The server takes the request and keeps silent past the read time-out.
  ClearEntries();
  TestServer silent(&ca_);
  // The client's read time-out has to be shorter than the 20 seconds a handler holds; otherwise
  // the server would answer 201 and the call would succeed.
  silent.Hold();
  auto client = Client(Https(silent));
  EXPECT_FALSE(client->SendCalculation("7", CashIn1650()));
  silent.Release();
  // The report is not sent again after the time-out, as the server may already have taken it.
  EXPECT_EQ(silent.Requests().size(), 1u);
  auto errors = Entries(llError);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_THAT(errors[0], HasSubstr("Read timed out"));
}

TEST_F(DefBankTest, PlainHttpAddressGoesOverPlainHttp) {
  // No authority is passed and the client gets no CA file: the scheme of the address alone selects
  // plain HTTP.
  TestServer server(nullptr);
  TDefBankRestClient client(kUser, kPassword, "http://127.0.0.1:" + std::to_string(server.Port()));
  EXPECT_TRUE(client.SendCalculation("15", CashIn1650()));
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/api/cash-box/money-counters/15/nominals");
  EXPECT_EQ(requests[0].tlsVersion, 0);
}

TEST_F(DefBankTest, SendsNothingForReportsItMustNotSend) {
  TestServer server(&ca_);
  auto client = Client(Https(server));
  // The level tells the two kinds of refusal apart: voucher reports are skipped with an info
  // entry, bad input is an error. Vouchers are turned away in SendCalculation and not in
  // BuildNominalsBody, which still builds a body for them.
  struct Case {
    const char* name;
    std::string counterId;
    json document;
    int level;
  } cases[] = {
      {"Sodexo voucher report", "7", Document(0, "Sodexo", {{"BON", "12"}}), llInfo},
      {"Pluxee voucher report", "7", Document(0, "pluxee", {{"BON", "12"}}), llInfo},
      {"fit not a number", "7", Document(0, "Nominał", {{"100", "ten"}}), llError},
      {"line break in the counter id", "7\r\nX-Evil: 1", CashIn1650(), llError},
      // The id is one segment of the address; these would aim the request (and the
      // credentials) elsewhere.
      {"counter id climbing up", "../../../../admin/delete", CashIn1650(), llError},
      {"counter id with a query", "7?x=1", CashIn1650(), llError},
      {"counter id with a fragment", "7#x", CashIn1650(), llError},
      {"counter id ..", "..", CashIn1650(), llError},
      {"counter id .", ".", CashIn1650(), llError},
      {"counter id with a slash", "7/8", CashIn1650(), llError},
      {"counter id percent-encoded", "%2e%2e", CashIn1650(), llError},
      {"empty counter id", "", CashIn1650(), llError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClearEntries();
    EXPECT_FALSE(client->SendCalculation(c.counterId, c.document));
    auto entries = Entries(c.level);
    // A single entry at info level also means that no "Request:" line was written for a skipped
    // report.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_THAT(entries[0], StartsWith("TDefBankRestClient.SendCalculation - "));
  }
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(DefBankTest, CounterIdsThatArePlainSegmentsAreSentAsTheyStand) {
  TestServer server(&ca_);
  // An empty body with status 201 is still success, so the answer's text does not decide the
  // result.
  server.Answer(201, "");
  auto client = Client(Https(server));
  // "..." is an ordinary name, as only "." and ".." have a special meaning in a path.
  for (const std::string id : {"7", "KASA-01_b", "a.b", "...", "Zz9"}) {
    EXPECT_TRUE(client->SendCalculation(id, CashIn1650())) << id;
  }
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_EQ(requests[1].path, "/api/cash-box/money-counters/KASA-01_b/nominals");
  EXPECT_EQ(requests[3].path, "/api/cash-box/money-counters/.../nominals");
}

TEST_F(DefBankTest, OversizedAnswerIsAFailure) {
  TestServer server(&ca_);
  // 3 << 20 is 3 MiB. The status alone would mean success, but an answer above the client's size
  // limit makes the call fail.
  server.Answer(201, std::string(3 << 20, 'x'));
  auto client = Client(Https(server));
  EXPECT_FALSE(client->SendCalculation("7", CashIn1650()));
  auto errors = Entries(llError);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_THAT(errors[0], HasSubstr("larger than"));
}

}  // namespace
}  // namespace vk
