/*
 * Answers requests from a table of routes that a test may change while the server runs. One
 * catch-all handler logs the request, copies its route out and calls it; a single mutex guards the
 * routes, the logs and the release flag that stalled answers wait for.
 */
#include "support/update_server.h"

#include <openssl/evp.h>

#include <algorithm>
#include <chrono>

namespace vk::test {

TUpdateServer::TUpdateServer(const TestCa& tls, int minTlsVersion) : FHttp(&tls, minTlsVersion) {
  FHttp.Server().Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
    // Copied under the lock but called after it is dropped, so a slow route holds up no other
    // request and may itself call methods that lock FMutex.
    TRoute route;
    {
      std::lock_guard lock(FMutex);
      FPaths.push_back(req.path);
      if (req.ssl) FTlsVersions.push_back(SSL_version(req.ssl));
      if (auto it = FRoutes.find(req.path); it != FRoutes.end()) route = it->second;
    }
    if (route) {
      route(req, res);
    } else {
      res.status = 404;
    }
  });
  FHttp.Start();
}

TUpdateServer::~TUpdateServer() {
  // Must precede Stop: a stalled answer would otherwise sit in its wait for up to 20 seconds.
  Release();
  FHttp.Stop();
}

void TUpdateServer::SetRoute(const std::string& path, TRoute route) {
  std::lock_guard lock(FMutex);
  FRoutes[path] = std::move(route);
}

void TUpdateServer::Serve(const std::string& path, const std::string& body) {
  SetRoute(path, [body](const httplib::Request&, httplib::Response& res) {
    res.set_content(body, "application/octet-stream");
  });
}

void TUpdateServer::Stall(const std::string& path) {
  SetRoute(path, [this](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(
        1000, "application/octet-stream", [this](size_t offset, size_t, httplib::DataSink& sink) {
          // Of the 1000 bytes announced only three are sent; returning false then breaks the
          // answer off.
          if (offset == 0) sink.write("abc", 3);
          std::unique_lock lock(FMutex);
          FReleased.wait_for(lock, std::chrono::seconds(20), [this] { return FRelease; });
          return false;
        });
  });
}

void TUpdateServer::Release() {
  std::lock_guard lock(FMutex);
  // Never reset, so a path stalled later does not wait at all.
  FRelease = true;
  FReleased.notify_all();
}

std::vector<std::string> TUpdateServer::Paths() {
  std::lock_guard lock(FMutex);
  return FPaths;
}

int TUpdateServer::Requests(const std::string& path) {
  std::lock_guard lock(FMutex);
  return static_cast<int>(std::count(FPaths.begin(), FPaths.end(), path));
}

std::vector<int> TUpdateServer::TlsVersions() {
  std::lock_guard lock(FMutex);
  return FTlsVersions;
}

std::string Sha256Hex(const std::string& bytes, bool upper) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  const char* hex = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

}  // namespace vk::test
