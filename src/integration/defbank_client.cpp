#include "integration/defbank_client.h"

#include <curl/curl.h>
#include <openssl/evp.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "base/format.h"
#include "base/local_time.h"
#include "base/log.h"
#include "base/text_utf.h"
#include "model/amount.h"
#include "model/calculating.h"

namespace vk {

namespace {

constexpr const char* kSource = "TDefBankRestClient.SendCalculation";
constexpr long kConnectTimeoutMs = 5000;
constexpr auto kReadTimeout = std::chrono::milliseconds(5000);
constexpr size_t kRequestIdLength = 31;
// An answer is a short status document; anything far larger is not defBank talking.
constexpr size_t kMaxResponseBytes = 1 << 20;

void GlobalCurlInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string Base64(const std::string& bytes) {
  if (bytes.empty()) return "";
  std::vector<unsigned char> out(4 * ((bytes.size() + 2) / 3) + 1);
  const int n = EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  return std::string(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(n));
}

bool IsAsciiAlnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A refused id as the log shows it: control bytes and non-ASCII as \xNN, on one line.
std::string Printable(const std::string& s) {
  std::string out;
  for (unsigned char c : s.substr(0, 256)) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

std::string DumpDocument(const nlohmann::json& document) {
  return document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

struct TTransfer {
  std::string body;
  std::string statusLine;
  bool tooLarge = false;
  bool readTimedOut = false;
  std::chrono::steady_clock::time_point lastActivity = std::chrono::steady_clock::now();
  curl_off_t lastDown = 0;
  curl_off_t lastUp = 0;
};

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<TTransfer*>(user);
  const size_t n = size * count;
  t->lastActivity = std::chrono::steady_clock::now();
  if (t->body.size() + n > kMaxResponseBytes) {
    t->tooLarge = true;
    return 0;  // makes the transfer fail
  }
  t->body.append(data, n);
  return n;
}

// Keeps the last status line: an interim "100 Continue" is followed by the real one.
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<TTransfer*>(user);
  const size_t n = size * count;
  t->lastActivity = std::chrono::steady_clock::now();
  std::string line(data, n);
  if (line.rfind("HTTP/", 0) == 0) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    t->statusLine = line;
    t->body.clear();
  }
  return n;
}

// The read time-out: the request fails when no byte has moved for that long. libcurl's own
// low-speed limit averages over several seconds and would let a silent server hold the user
// interface for about twice as long.
int OnProgress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
  auto* t = static_cast<TTransfer*>(user);
  const auto now = std::chrono::steady_clock::now();
  if (downloaded != t->lastDown || uploaded != t->lastUp) {
    t->lastDown = downloaded;
    t->lastUp = uploaded;
    t->lastActivity = now;
    return 0;
  }
  if (now - t->lastActivity < kReadTimeout) return 0;
  t->readTimedOut = true;
  return 1;
}

// Every byte outside the unreserved characters of a URL as %XX. A valid counter id has none,
// so this only guards the one place where the id becomes part of the address.
std::string PercentEncoded(const std::string& s) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (IsAsciiAlnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// The resource of one money counter, with both placeholders filled from the template only (a
// value that happens to contain the other placeholder is not expanded again).
std::string NominalsUrl(const std::string& host, const std::string& moneyCounterId) {
  constexpr std::string_view kTemplate =
      "<host>/api/cash-box/money-counters/{moneyCounterId}/nominals";
  constexpr std::string_view kHost = "<host>";
  constexpr std::string_view kCounter = "{moneyCounterId}";
  const size_t hostAt = kTemplate.find(kHost);
  const size_t counterAt = kTemplate.find(kCounter);
  std::string url(kTemplate.substr(0, hostAt));
  url += host;
  url += kTemplate.substr(hostAt + kHost.size(), counterAt - hostAt - kHost.size());
  url += PercentEncoded(moneyCounterId);
  url += kTemplate.substr(counterAt + kCounter.size());
  return url;
}

}  // namespace

struct TDefBankRestClient::THttpClient {
  CURL* curl = nullptr;
  char errorText[CURL_ERROR_SIZE] = {};

  THttpClient() {
    GlobalCurlInit();
    curl = curl_easy_init();
    if (curl == nullptr) throw std::runtime_error("cannot create the HTTP client");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    // The service is reached directly: proxy variables of the environment must not reroute
    // requests that carry the credentials.
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(curl, CURLOPT_SSLVERSION,
                     static_cast<long>(CURL_SSLVERSION_TLSv1_2) |
                         static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_2));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
#ifdef _WIN32
    curl_easy_setopt(curl, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
#endif
  }
  ~THttpClient() {
    curl_easy_cleanup(curl);
  }
};

TDefBankRestClient::TDefBankRestClient(const std::string& user, const std::string& password,
                                       const std::string& hostname)
    : FUsername(user),
      FPassword(password),
      FHostname(hostname),
      FHttpClient(std::make_unique<THttpClient>()) {}

TDefBankRestClient::~TDefBankRestClient() = default;

void TDefBankRestClient::SetCaFileForTests(const std::string& caFile) {
  curl_easy_setopt(FHttpClient->curl, CURLOPT_CAINFO, caFile.c_str());
#ifdef _WIN32
  curl_easy_setopt(FHttpClient->curl, CURLOPT_SSL_OPTIONS, 0L);
#endif
}

std::string TDefBankRestClient::BasicAuthValue() const {
  return "Basic " + Base64(FUsername + ":" + FPassword);
}

std::string TDefBankRestClient::NewRequestId(const std::string& moneyCounterId) {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::string id = FormatLocalTime(seconds, "%Y%m%d%H%M%S") +
                   Format("%.3d", {static_cast<int64_t>(millis)}) + "-";

  size_t length = Utf8Length(id);
  if (length + Utf8Length(moneyCounterId) <= kRequestIdLength) {
    id += moneyCounterId;
    length += Utf8Length(moneyCounterId);
  }
  // The id only has to be unique per request, not unguessable.
  thread_local std::mt19937 random{std::random_device{}()};
  std::uniform_int_distribution<int> digit(0, 15);
  for (; length < kRequestIdLength; ++length) id += "0123456789abcdef"[digit(random)];
  return id;
}

std::string TDefBankRestClient::BuildNominalsBody(const nlohmann::json& calculation) {
  const auto report = ReportFromJson(DumpDocument(calculation));

  nlohmann::ordered_json body;
  body["moneyCountedDateTime"] = report->time;
  body["moneyCountedValue"] = {
      {"currency", report->data.currency},
      {"amount", report->data.TotalAmmount().tenThousandths / TAmount::kScale}};
  // defBank's operation types run the other way round from the cashier's words: a cash-in is
  // "OUT" and a cash-out "IN". Without a chosen direction the member stays out.
  if (report->direction == kDirectionPayIn) {
    body["operationType"] = "OUT";
  } else if (report->direction == kDirectionPayOut) {
    body["operationType"] = "IN";
  }
  body["nominals"] = nlohmann::ordered_json::array();
  for (const auto& item : report->data.items) {
    const int32_t volume = StrToInt(item.fit);
    if (volume < 1) continue;
    body["nominals"].push_back({{"symbol", item.denom}, {"volume", volume}});
  }
  return body.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

bool TDefBankRestClient::IsValidCounterId(const std::string& id) {
  if (id.empty() || id == "." || id == "..") return false;
  for (unsigned char c : id)
    if (!IsAsciiAlnum(c) && c != '-' && c != '_' && c != '.') return false;
  return true;
}

bool TDefBankRestClient::SendCalculation(const std::string& moneyCounterId,
                                         const nlohmann::json& calculation) {
  try {
    const auto report = ReportFromJson(DumpDocument(calculation));
    if (IsVoucherMode(report->data)) {
      AddToLog(llInfo, kSource, "voucher report (mode %s) is not sent", {report->data.mode});
      return false;
    }
    const std::string body = BuildNominalsBody(calculation);
    // The id goes into the URL and into a header line: "../", "?" or "#" would aim the request
    // (with the credentials) at another resource, a line break would forge headers.
    if (!IsValidCounterId(moneyCounterId)) {
      throw std::runtime_error(
          "the money counter id is not a plain path segment (letters, digits, \"-\", \"_\", "
          "\".\"), nothing sent: " +
          Printable(moneyCounterId));
    }
    const std::string requestId = NewRequestId(moneyCounterId);
    const std::string url = NominalsUrl(FHostname, moneyCounterId);

    struct TSlist {
      curl_slist* list = nullptr;
      ~TSlist() { curl_slist_free_all(list); }
      void Add(const std::string& line) {
        curl_slist* next = curl_slist_append(list, line.c_str());
        if (next == nullptr) throw std::runtime_error("out of memory for the request headers");
        list = next;
      }
    } headers;
    headers.Add("Authorization: " + BasicAuthValue());
    headers.Add("Content-Type: application/json; charset=utf-8");
    headers.Add("X-Request-ID: " + requestId);
    // No waiting for "100 Continue": the body is small and the answer comes in one go.
    headers.Add("Expect:");

    AddToLog(llInfo, kSource, "Request: %s", {url});
    AddToLog(llDebug, kSource, "Header Auth: %s; header x-request-id: %s; body: %s",
             {"Basic *****", requestId, body});

    CURL* curl = FHttpClient->curl;
    TTransfer transfer;
    FHttpClient->errorText[0] = '\0';
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list);
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    const CURLcode rc = curl_easy_perform(curl);
    // The handle outlives this call; it must not keep pointers into it.
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, nullptr);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, nullptr);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, nullptr);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, nullptr);

    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (rc != CURLE_OK) transfer.body.clear();
    AddToLog(llInfo, kSource, "Response %d/%s (%s)", {status, transfer.statusLine, transfer.body});

    if (rc != CURLE_OK) {
      std::string error =
          FHttpClient->errorText[0] != '\0' ? FHttpClient->errorText : curl_easy_strerror(rc);
      if (transfer.tooLarge) {
        error = Format("the answer is larger than %d bytes", {kMaxResponseBytes});
      } else if (transfer.readTimedOut) {
        error = Format("Read timed out: no data for %d ms",
                       {static_cast<int64_t>(kReadTimeout.count())});
      }
      AddToLog(llError, kSource, error);
      return false;
    }
    if (status >= 400) {
      AddToLog(
          llError, kSource,
          transfer.statusLine.empty() ? Format("HTTP status %d", {status}) : transfer.statusLine);
      return false;
    }
    return status == 201;
  } catch (const std::exception& e) {
    AddToLog(llError, kSource, e.what());
  } catch (...) {
    AddToLog(llError, kSource, "unknown error");
  }
  return false;
}

}  // namespace vk
