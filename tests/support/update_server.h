// The update server the update check talks to in tests: HTTPS on 127.0.0.1, each path answered
// by its route and 404 otherwise, recording the paths asked for and the TLS version of each
// request; a route can stall its answer until released.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "support/http_server.h"

namespace vk::test {

class TUpdateServer {
 public:
  using TRoute = std::function<void(const httplib::Request&, httplib::Response&)>;

  explicit TUpdateServer(const TestCa& tls, int minTlsVersion = 0);
  ~TUpdateServer();

  bool Valid() const { return FHttp.Port() > 0; }
  std::string Url() const { return FHttp.Url(); }
  void SetRoute(const std::string& path, TRoute route);
  // The path answers with these bytes.
  void Serve(const std::string& path, const std::string& body);
  // The path's answer sends its headers and three bytes, then nothing until Release.
  void Stall(const std::string& path);
  void Release();

  std::vector<std::string> Paths();
  // How often the path was asked for.
  int Requests(const std::string& path);
  std::vector<int> TlsVersions();

 private:
  TTestHttpServer FHttp;
  std::mutex FMutex;
  std::condition_variable FReleased;
  bool FRelease = false;
  std::map<std::string, TRoute> FRoutes;
  std::vector<std::string> FPaths;
  std::vector<int> FTlsVersions;
};

// The SHA-256 of bytes in hexadecimal, as a manifest names its installer.
std::string Sha256Hex(const std::string& bytes, bool upper = false);

}  // namespace vk::test
