/*
 * Fetches one https address with libcurl on the calling thread, into a string or into a newly
 * created file. Both public functions fill a TTransfer and hand it to Perform, which drives the
 * transfer in a loop. While that loop runs, libcurl calls OnHeader and OnBody, which leave the
 * status, the byte count and the reason for a stop in the same TTransfer, and Perform judges them
 * once the transfer has ended. Failures leave as EUpdateDownload and a refusal by the progress
 * function as EUpdateCancelled, so a normal return means a complete 2xx answer.
 */
#include "update/update_download.h"

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

#include "update/installer_file.h"

namespace vk {

namespace {

using Clock = std::chrono::steady_clock;

// libcurl's global set-up must happen once before handles are made; call_once also makes a second
// thread wait until the first has finished it.
void GlobalCurlInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct TEasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct TMultiDeleter {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};

// Where the body goes: memory or a file. Bodies of answers other than 2xx are dropped, so an
// error page never lands in the installer file.
struct TTransfer {
  // The caller sets either text or file and keeps owning it; OnBody looks at text first.
  std::string* text = nullptr;
  TNewFile* file = nullptr;
  // 0 means no limit.
  int64_t maxBytes = 0;
  // Counts only bytes stored from a 2xx answer, so dropped redirect and error bodies do not show
  // up as progress.
  int64_t received = 0;
  // 0 until a status line has been read; IsSuccess(0) is false, so nothing is stored before that.
  long status = 0;
  std::string statusLine;
  Clock::time_point lastActivity = Clock::now();
  std::optional<std::string> failure;  // set when a callback stopped the transfer
};

bool IsSuccess(long status) {
  return status >= 200 && status < 300;
}

// Returning n tells libcurl the chunk was taken, also when it was dropped. Returning 0 for a chunk
// with data makes libcurl abort, and Perform then reports the text left in failure.
size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<TTransfer*>(user);
  const size_t n = size * count;
  t->lastActivity = Clock::now();
  if (!IsSuccess(t->status)) return n;
  // Checked before writing, so the target never holds more than maxBytes. With a limit of 100 and
  // 90 received, a chunk of 10 passes (100 is not above 100) and one of 11 stops the transfer.
  // This also covers an answer that announced no size.
  if (t->maxBytes > 0 && t->received + static_cast<int64_t>(n) > t->maxBytes) {
    t->failure = "The answer is larger than " + std::to_string(t->maxBytes) + " bytes";
    return 0;
  }
  if (t->text) {
    t->text->append(data, n);
  } else if (t->file) {
    std::string error;
    if (!t->file->Write(data, n, error)) {
      t->failure = error;
      return 0;
    }
  }
  t->received += static_cast<int64_t>(n);
  return n;
}

// Each answer along a redirect chain starts with its status line; the last one counts.
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<TTransfer*>(user);
  const size_t n = size * count;
  t->lastActivity = Clock::now();
  // libcurl's header data is not null-terminated, so the length has to be given.
  std::string line(data, n);
  if (line.rfind("HTTP/", 0) == 0) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    t->statusLine = line;
    // Cleared first, so a malformed status line cannot inherit the status of the previous answer
    // in the chain.
    t->status = 0;
    const size_t space = line.find(' ');
    if (space != std::string::npos) {
      try {
        // In "HTTP/1.1 200 OK" the space is at 8, so the three characters from 9 give 200. The
        // position is searched for because "HTTP/2 200" has it at 6. stol throws on text without
        // digits, and that exception must not travel through libcurl's C code.
        t->status = std::stol(line.substr(space + 1, 3));
      } catch (const std::exception&) {
        t->status = 0;
      }
    }
  }
  return n;
}

std::string Milliseconds(long ms) {
  return std::to_string(ms) + " ms";
}

// Runs one GET through a multi handle so that this thread regains control every
// progressIntervalMs, whatever the network does: the progress function runs on time and the read
// time-out counts from the last byte, not from the average speed.
void Perform(const std::string& url, const TDownloadSettings& settings,
             const TDownloadProgress& progress, TTransfer& transfer) {
  GlobalCurlInit();
  std::unique_ptr<CURL, TEasyDeleter> easy(curl_easy_init());
  std::unique_ptr<CURLM, TMultiDeleter> multi(curl_multi_init());
  if (!easy || !multi) throw EUpdateDownload("Cannot create the HTTP client");
  CURL* c = easy.get();
  // libcurl writes its detailed message here while the handle is in use; it may stay empty, and
  // then the generic text for the code is used.
  char errorText[CURL_ERROR_SIZE] = {};

  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  // Keeps libcurl from using signals for its time-outs, which is not safe in a program with
  // several threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  // Redirect targets have a setting of their own; without it the rule for the first address would
  // not bind them.
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  // The first constant sets only the lowest version; the MAX constant is needed as well to hold
  // the connection at exactly TLS 1.2.
  curl_easy_setopt(
      c, CURLOPT_SSLVERSION,
      static_cast<long>(CURL_SSLVERSION_TLSv1_2) | static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_2));
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!settings.caFile.empty()) {
    curl_easy_setopt(c, CURLOPT_CAINFO, settings.caFile.c_str());
  } else {
#ifdef _WIN32
    // Makes libcurl use the Windows certificate store for the trusted roots.
    curl_easy_setopt(c, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
#endif
  }
  // The asterisk matches every host, so no proxy is used at all.
  if (settings.noProxy) curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, settings.connectTimeoutMs);
  if (settings.totalTimeoutMs > 0) curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, settings.totalTimeoutMs);
  if (settings.maxBytes > 0) {
    // Refuses at once an answer that announces a larger size.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(settings.maxBytes));
  }
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);

  if (curl_multi_add_handle(multi.get(), c) != CURLM_OK) {
    throw EUpdateDownload("Cannot start the HTTP request");
  }
  // Declared after both handles and therefore destroyed first: the easy handle leaves the multi
  // handle before either is cleaned up, also when the loop below throws.
  struct TDetach {
    CURLM* m;
    CURL* e;
    ~TDetach() { curl_multi_remove_handle(m, e); }
  } detach{multi.get(), c};

  bool connected = false;
  // Set an hour back so that the first pass already calls progress instead of waiting for one
  // interval.
  auto lastProgress = Clock::now() - std::chrono::hours(1);
  const auto readTimeout = std::chrono::milliseconds(settings.readTimeoutMs);
  // Serves both as the longest wait in curl_multi_poll and as the shortest gap between progress
  // calls. Zero or a negative setting becomes 50, which keeps the loop from spinning.
  const int pollMs =
      static_cast<int>(settings.progressIntervalMs > 0 ? settings.progressIntervalMs : 50);
  std::optional<CURLcode> result;
  while (!result) {
    int running = 0;
    // Does what can be done without waiting and returns; OnHeader and OnBody run inside this call.
    CURLMcode mc = curl_multi_perform(multi.get(), &running);
    if (mc != CURLM_OK) throw EUpdateDownload(curl_multi_strerror(mc));
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi.get(), &queued)) {
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == c) result = msg->data.result;
    }
    // Leaves before the poll, so a finished transfer does not wait out another interval.
    if (result) break;

    const auto now = Clock::now();
    if (!connected) {
      // Until the TLS session stands, the connect time-out applies (libcurl enforces it).
      curl_off_t appConnect = 0;
      // Stays 0 until the TLS handshake is complete.
      curl_easy_getinfo(c, CURLINFO_APPCONNECT_TIME_T, &appConnect);
      if (appConnect > 0) {
        connected = true;
        // Restarts the count, so time spent connecting is not charged to the read time-out.
        transfer.lastActivity = now;
      }
    } else if (now - transfer.lastActivity >= readTimeout) {
      throw EUpdateDownload(
          "Read timed out after " + Milliseconds(settings.readTimeoutMs) + " without data",
          NetworkFailureText(CURLE_OPERATION_TIMEDOUT));
    }
    if (progress && now - lastProgress >= std::chrono::milliseconds(pollMs)) {
      lastProgress = now;
      curl_off_t total = -1;
      curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
      // The length announced by a redirect or an error page belongs to a body that is dropped, so
      // the size is passed on as unknown.
      if (!IsSuccess(transfer.status)) total = -1;
      if (!progress(transfer.received, total)) throw EUpdateCancelled();
    }
    // Returns early when the socket has something to do, otherwise after pollMs, even while there
    // is no socket to wait on.
    mc = curl_multi_poll(multi.get(), nullptr, 0, pollMs, nullptr);
    if (mc != CURLM_OK) throw EUpdateDownload(curl_multi_strerror(mc));
  }

  // Must come before the check of result: a callback that stopped the transfer shows there only as
  // a general write error, which would hide the real reason.
  if (transfer.failure) throw EUpdateDownload(*transfer.failure);
  if (*result != CURLE_OK) {
    if (*result == CURLE_FILESIZE_EXCEEDED) {
      throw EUpdateDownload("The answer is larger than " + std::to_string(settings.maxBytes) +
                            " bytes");
    }
    throw EUpdateDownload(errorText[0] ? errorText : curl_easy_strerror(*result),
                          NetworkFailureText(*result));
  }
  // libcurl counts a 404 as a successful transfer unless told otherwise, so the status needs its
  // own check.
  if (!IsSuccess(transfer.status)) {
    throw EUpdateDownload(transfer.statusLine.empty() ? "No HTTP answer" : transfer.statusLine);
  }
  // Reports the final count, which the interval in the loop may have skipped. The answer is
  // ignored because there is nothing left to stop.
  if (progress) {
    curl_off_t total = -1;
    curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
    progress(transfer.received, total);
  }
}

}  // namespace

// Perform also passes CURLE_OPERATION_TIMEDOUT for its own read time-out, so the user reads the
// same sentence whichever time limit ran out.
std::string NetworkFailureText(int curlCode) {
  switch (curlCode) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return "Nie można odnaleźć serwera. Sprawdź połączenie z internetem.";
    case CURLE_COULDNT_CONNECT:
      return "Nie można połączyć się z serwerem. Sprawdź połączenie z internetem lub zaporę "
             "sieciową.";
    case CURLE_OPERATION_TIMEDOUT:
      return "Serwer nie odpowiedział w wyznaczonym czasie.";
    case CURLE_SSL_CONNECT_ERROR:
      return "Nie udało się nawiązać bezpiecznego połączenia (TLS) z serwerem.";
    case CURLE_PEER_FAILED_VERIFICATION:
      return "Certyfikat serwera jest nieprawidłowy lub niezaufany. Połączenie zostało "
             "przerwane.";
    case CURLE_SSL_CACERT_BADFILE:
      return "Nie można odczytać zaufanych certyfikatów systemu.";
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
      return "Połączenie z serwerem zostało nieoczekiwanie przerwane.";
    case CURLE_UNSUPPORTED_PROTOCOL:
      return "Adres serwera nie jest adresem bezpiecznym (https).";
    case CURLE_TOO_MANY_REDIRECTS:
      return "Serwer przekierowuje zbyt wiele razy.";
    default:
      return {};
  }
}

// The body is returned only if Perform did not throw, so the caller never gets a partial text.
std::string DownloadText(const std::string& url, const TDownloadSettings& settings,
                         const TDownloadProgress& progress) {
  std::string body;
  TTransfer transfer;
  transfer.text = &body;
  transfer.maxBytes = settings.maxBytes;
  Perform(url, settings, progress, transfer);
  return body;
}

void DownloadFile(const std::string& url, const std::filesystem::path& target,
                  const TDownloadSettings& settings, const TDownloadProgress& progress) {
  std::optional<TNewFile> file;
  // Creation has its own try block: if target already exists, this fails without reaching the
  // removal below, and the existing file stays.
  try {
    file.emplace(target);
  } catch (const std::runtime_error& e) {
    throw EUpdateDownload(e.what());
  }
  try {
    TTransfer transfer;
    transfer.file = &*file;
    transfer.maxBytes = settings.maxBytes;
    Perform(url, settings, progress, transfer);
    std::string error;
    // Closing can still report a failure, so the download counts as done only after it.
    if (!file->Close(error)) throw EUpdateDownload(error);
  } catch (...) {
    // The file object goes first, because Windows can refuse to delete a file that is still open.
    file.reset();
    std::error_code ec;
    // The error_code form does not throw, so a failed removal cannot replace the exception that is
    // passed on.
    std::filesystem::remove(target, ec);
    throw;
  }
}

}  // namespace vk
