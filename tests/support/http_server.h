// The servers the HTTP(S) clients' tests talk to, all on 127.0.0.1: a cpp-httplib server on a
// free port served by a thread of its own (HTTPS with a test CA's server certificate, plain HTTP
// without one), and a port that refuses or never answers.
#pragma once

// The packaged library is built with TLS support; its compile flags say so as well.
#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#include <httplib.h>

#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "support/test_ca.h"

namespace vk::test {

class TTestHttpServer {
 public:
  // minTlsVersion (TLS1_2_VERSION, TLS1_3_VERSION) refuses older protocol versions; 0 leaves
  // the library's own.
  explicit TTestHttpServer(const TestCa* tls, int minTlsVersion = 0);
  ~TTestHttpServer();
  TTestHttpServer(const TTestHttpServer&) = delete;
  TTestHttpServer& operator=(const TTestHttpServer&) = delete;

  // Where the routes are set, before Start.
  httplib::Server& Server() { return *FServer; }
  // Binds a free port and serves until Stop; raises std::runtime_error when it cannot.
  void Start();
  // Stops serving and waits for the thread; later calls do nothing.
  void Stop();

  int Port() const { return FPort; }
  // "https://127.0.0.1:<port>", or "http://…" without TLS.
  std::string Url() const;

 private:
  std::unique_ptr<httplib::Server> FServer;
  bool FTls = false;
  int FPort = 0;
  std::thread FThread;
};

// A port on 127.0.0.1 bound without listening, so every connection is refused; after Listen it
// takes connections into the backlog and never answers them.
class TSilentPort {
 public:
  TSilentPort();
  ~TSilentPort();
  TSilentPort(const TSilentPort&) = delete;
  TSilentPort& operator=(const TSilentPort&) = delete;

  int Port() const { return FPort; }
  void Listen();

 private:
  void Close();

  intptr_t FSocket = -1;
  int FPort = 0;
};

}  // namespace vk::test
