#include "support/postgres_server.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "support/shell.h"

#ifndef _WIN32
#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace vk::test {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSuperuser = "vk";
// Generous: a loaded build machine may take long to bring a fresh server up.
constexpr int kStartWaitSeconds = 180;

#ifndef _WIN32

fs::path FindBinDir() {
  if (const char* dir = std::getenv("VK_PG_BINDIR"); dir && *dir) return dir;
  std::vector<fs::path> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", ec)) {
    if (fs::exists(entry.path() / "bin" / "initdb") && fs::exists(entry.path() / "bin" / "pg_ctl"))
      found.push_back(entry.path() / "bin");
  }
  if (!found.empty()) {
    // The newest version: folders are named after their major version.
    std::sort(found.begin(), found.end(), [](const fs::path& a, const fs::path& b) {
      return std::atoi(a.parent_path().filename().c_str()) <
             std::atoi(b.parent_path().filename().c_str());
    });
    return found.back();
  }
  for (const char* dir : {"/usr/local/pgsql/bin", "/usr/bin", "/usr/local/bin"}) {
    if (fs::exists(fs::path(dir) / "initdb") && fs::exists(fs::path(dir) / "pg_ctl")) return dir;
  }
  return {};
}

int FreePort() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return 0;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  int port = 0;
  socklen_t len = sizeof addr;
  if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  close(s);
  return port;
}

#endif

}  // namespace

TPostgresServer& TPostgresServer::Shared() {
  static TPostgresServer server;
  return server;
}

TPostgresServer::TPostgresServer() {
#ifdef _WIN32
  FSkipReason = "the test PostgreSQL server is started on POSIX systems only";
#else
  FBinDir = FindBinDir();
  if (FBinDir.empty()) {
    FSkipReason =
        "PostgreSQL server programs (initdb, pg_ctl) are not installed; scripts/install-deps "
        "installs them";
    return;
  }
  if (geteuid() == 0) {
    for (const char* user : {"postgres", "nobody"}) {
      if (getpwnam(user)) {
        FRunAs = user;
        break;
      }
    }
    if (FRunAs.empty()) {
      FSkipReason =
          "running as root and no unprivileged account (postgres, nobody) to run the "
          "PostgreSQL server as";
      return;
    }
  }
  // The server's account must reach the folder; a private temporary folder of root's is out of
  // its reach, so root's servers live in the system's shared one.
  const fs::path base = FRunAs.empty() ? fs::temp_directory_path() : fs::path("/tmp");
  std::string tmpl = (base / "vk-pg-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) {
    FError = "no temporary folder for the PostgreSQL server";
    return;
  }
  FFolder = tmpl;
  std::error_code ec;
  fs::create_directory(FFolder / "sock", ec);
  if (!FRunAs.empty()) {
    const passwd* pw = getpwnam(FRunAs.c_str());
    for (const fs::path& p : {FFolder, FFolder / "sock"}) {
      if (chown(p.c_str(), pw->pw_uid, pw->pw_gid) != 0) {
        FError = "cannot hand the server folder to " + FRunAs;
        return;
      }
    }
  }
  if (!InitCluster()) return;
  for (int attempt = 0; attempt < 3 && !FRunning; ++attempt) {
    // A port found free may be taken by someone else before the server binds it.
    FPort = FreePort();
    Start();
  }
#endif
}

TPostgresServer::~TPostgresServer() {
  Stop();
  if (!FFolder.empty()) {
    std::error_code ec;
    fs::remove_all(FFolder, ec);
  }
}

bool TPostgresServer::RunTool(const std::string& program, const std::vector<std::string>& args) {
#ifdef _WIN32
  FError = "not supported";
  return false;
#else
  const fs::path log = FFolder / "tool.log";
  std::vector<std::string> argv{(FBinDir / program).string()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargv;
  for (std::string& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);

  uid_t uid = 0;
  gid_t gid = 0;
  if (!FRunAs.empty()) {
    const passwd* pw = getpwnam(FRunAs.c_str());
    uid = pw->pw_uid;
    gid = pw->pw_gid;
  }
  const pid_t pid = fork();
  if (pid < 0) {
    FError = "fork failed";
    return false;
  }
  if (pid == 0) {
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd >= 0) {
      dup2(fd, 1);
      dup2(fd, 2);
      close(fd);
    }
    const int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) dup2(devnull, 0);
    if (!FRunAs.empty()) {
      if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) _exit(126);
    }
    if (chdir(FFolder.c_str()) != 0) _exit(126);
    setenv("LC_ALL", "C", 1);
    unsetenv("PGDATA");
    unsetenv("PGHOST");
    unsetenv("PGPORT");
    execv(cargv[0], cargv.data());
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  FError = program + " failed: " + text.str();
  return false;
#endif
}

bool TPostgresServer::InitCluster() {
  return RunTool("initdb", {"-D", (FFolder / "data").string(), "-U", kSuperuser, "-A", "trust",
                            "-E", "UTF8", "--locale=C", "--no-sync", "--no-instructions"});
}

bool TPostgresServer::Start() {
  if (FRunning) return true;
#ifdef _WIN32
  return false;
#else
  const std::string options = "-c listen_addresses=127.0.0.1 -p " + std::to_string(FPort) + " -k " +
                              ShellQuoted((FFolder / "sock").string()) +
                              " -c fsync=off -c synchronous_commit=off -c full_page_writes=off"
                              " -c shared_buffers=32MB -c max_connections=60";
  FRunning =
      RunTool("pg_ctl", {"-D", (FFolder / "data").string(), "-l", (FFolder / "server.log").string(),
                         "-w", "-t", std::to_string(kStartWaitSeconds), "-o", options, "start"});
  if (!FRunning) {
    // Whatever half-started must not keep the data folder.
    RunTool("pg_ctl", {"-D", (FFolder / "data").string(), "-m", "immediate", "-w", "stop"});
    std::ifstream in(FFolder / "server.log");
    std::stringstream text;
    text << in.rdbuf();
    FError += "\nserver log:\n" + text.str();
  }
  return FRunning;
#endif
}

void TPostgresServer::Stop() {
  if (!FRunning) return;
  RunTool("pg_ctl", {"-D", (FFolder / "data").string(), "-m", "immediate", "-w", "-t",
                     std::to_string(kStartWaitSeconds), "stop"});
  FRunning = false;
}

TPgTarget TPostgresServer::Target(const std::string& dbname) const {
  TPgTarget t;
  t.host = "127.0.0.1";
  t.port = FPort;
  t.dbname = dbname;
  t.user = kSuperuser;
  t.sslmode = "disable";
  t.connectTimeoutSeconds = 30;
  return t;
}

TPgTarget TPostgresServer::SocketTarget(const std::string& dbname) const {
  TPgTarget t = Target(dbname);
  t.host = (FFolder / "sock").string();
  t.sslmode.clear();
  return t;
}

TPgTarget TPostgresServer::CreateDatabase(const std::string& name) {
  for (char c : name) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
      throw std::invalid_argument("database name must be made of a-z, 0-9 and _: " + name);
  }
  TSqlConnection admin;
  admin.OpenPostgres(Target("postgres"));
  admin.Exec("DROP DATABASE IF EXISTS " + name);
  admin.Exec("CREATE DATABASE " + name);
  return Target(name);
}

}  // namespace vk::test
