// A throw-away PostgreSQL server for tests: initdb into a temporary folder, the server on
// 127.0.0.1 with a free port (and a Unix socket in that folder), stopped and removed again when
// the object goes. Run as root, the server runs as an unprivileged account, since PostgreSQL
// refuses to run as root.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "storage/sql.h"

namespace vk::test {

class TPostgresServer {
 public:
  // Starts the server when the PostgreSQL programs are installed.
  TPostgresServer();
  ~TPostgresServer();
  TPostgresServer(const TPostgresServer&) = delete;
  TPostgresServer& operator=(const TPostgresServer&) = delete;

  // The one server of a test program, started at first use and stopped when the program ends.
  static TPostgresServer& Shared();

  // Whether the PostgreSQL programs (and, under root, an account to run them) exist here; when
  // not, SkipReason says what is missing. A server that exists but failed to start is not a
  // reason to skip: Running() is false and Error() says why.
  bool Available() const { return FSkipReason.empty(); }
  const std::string& SkipReason() const { return FSkipReason; }
  bool Running() const { return FRunning; }
  const std::string& Error() const { return FError; }

  // A new, empty database (its name made of a-z, 0-9 and _) and how to reach it over TCP.
  TPgTarget CreateDatabase(const std::string& name);
  // The database reached over TCP on 127.0.0.1, or over the server's Unix socket.
  TPgTarget Target(const std::string& dbname) const;
  TPgTarget SocketTarget(const std::string& dbname) const;
  int Port() const { return FPort; }

  // Turns TLS on for the connections from now on, with the server certificate and key files
  // given (PEM, as tests/support's test CA writes them); false and Error() set when the server
  // did not take them.
  bool EnableTls(const std::filesystem::path& certFile, const std::filesystem::path& keyFile);

  // Stops the server (immediate: as a crash or a pulled cable looks to the clients) and starts
  // it again on the same port and data. Start returns whether the server came up.
  void Stop();
  bool Start();

 private:
  bool InitCluster();
  // Runs one of the PostgreSQL programs (as the server's account) and waits for it; false and
  // Error() set when it fails.
  bool RunTool(const std::string& program, const std::vector<std::string>& args);

  std::filesystem::path FBinDir;
  std::filesystem::path FFolder;
  std::string FRunAs;  // the account the server runs as when the tests run as root
  std::string FSkipReason;
  std::string FError;
  int FPort = 0;
  bool FRunning = false;
};

}  // namespace vk::test

// Skips the current test where PostgreSQL is not installed and fails it where it is but did not
// start.
#define VK_REQUIRE_POSTGRES(server)                                   \
  do {                                                                \
    if (!(server).Available()) GTEST_SKIP() << (server).SkipReason(); \
    ASSERT_TRUE((server).Running()) << (server).Error();              \
  } while (false)
