// HTTPS GET for the update check: the manifest into memory, the installer into a file. Both run
// on the calling thread and call a progress function at short intervals, so a caller on the
// user-interface thread can keep its window alive while it waits.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>

namespace vk {

// A download that failed: the text says why (network, TLS, HTTP status, size, time-out, file),
// in the library's words for the log; Polish() is the sentence for the user, empty when there
// is none for this failure.
class EUpdateDownload : public std::runtime_error {
 public:
  explicit EUpdateDownload(const std::string& detail, std::string polish = {})
      : std::runtime_error(detail), FPolish(std::move(polish)) {}
  const std::string& Polish() const { return FPolish; }

 private:
  std::string FPolish;
};

// The Polish sentence for a common libcurl failure (name resolution, connection, time-out, TLS
// and certificate errors); empty for the others.
std::string NetworkFailureText(int curlCode);

// The user stopped the download through the progress function.
class EUpdateCancelled : public std::runtime_error {
 public:
  EUpdateCancelled() : std::runtime_error("download cancelled by the user") {}
};

// Bytes received so far and the announced size (-1 when the server did not announce one).
// Returning false stops the download (EUpdateCancelled).
using TDownloadProgress = std::function<bool(int64_t received, int64_t total)>;

struct TDownloadSettings {
  long connectTimeoutMs = 10000;
  // The transfer fails when no byte arrives for this long once the connection stands.
  long readTimeoutMs = 30000;
  // The whole transfer must end within this time; 0 = no limit.
  long totalTimeoutMs = 0;
  // A body larger than this fails the download.
  int64_t maxBytes = 0;
  // Trusted roots instead of the system's (tests only); empty = the system's.
  std::string caFile;
  // Reach the server directly, whatever proxy the environment names (tests only).
  bool noProxy = false;
  // How often progress is called while the transfer runs.
  long progressIntervalMs = 50;
};

// GET url into memory. Only https:// is spoken, also after redirects; TLS 1.2 with the chain
// and host name verified. An HTTP status other than 2xx fails with the status line as its text.
std::string DownloadText(const std::string& url, const TDownloadSettings& settings,
                         const TDownloadProgress& progress);

// GET url into target, which must not exist (it is created exclusively, so nothing planted at
// that name is followed or overwritten). On any failure the partial file is removed.
void DownloadFile(const std::string& url, const std::filesystem::path& target,
                  const TDownloadSettings& settings, const TDownloadProgress& progress);

}  // namespace vk
