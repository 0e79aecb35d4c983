#include "support/postgres_server.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/shell.h"

#ifdef _WIN32
// winsock2.h before windows.h, which would otherwise bring the old winsock.h.
#include <winsock2.h>
// clang-format off
#include <windows.h>
// clang-format on
#else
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

// The newest PostgreSQL's programs: folders under /usr/lib/postgresql are named after their major
// version. root is where the build machine's files are ("Z:" under wine). The folder as the
// machine itself names it, or empty.
fs::path FindBinDir(const std::string& root) {
  if (const char* dir = std::getenv("VK_PG_BINDIR"); dir && *dir) return dir;
  std::vector<fs::path> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(root + "/usr/lib/postgresql", ec)) {
    if (fs::exists(entry.path() / "bin" / "initdb") && fs::exists(entry.path() / "bin" / "pg_ctl"))
      found.push_back(fs::path("/usr/lib/postgresql") / entry.path().filename() / "bin");
  }
  if (!found.empty()) {
    std::sort(found.begin(), found.end(), [](const fs::path& a, const fs::path& b) {
      return std::atoi(a.parent_path().filename().string().c_str()) <
             std::atoi(b.parent_path().filename().string().c_str());
    });
    return found.back();
  }
  for (const char* dir : {"/usr/local/pgsql/bin", "/usr/bin", "/usr/local/bin"}) {
    if (fs::exists(root + dir + "/initdb") && fs::exists(root + dir + "/pg_ctl")) return dir;
  }
  return {};
}

#ifdef _WIN32

// Under wine the server runs on the Linux side, started as a Linux program from here; its
// folder is in the machine's shared temporary folder, which the server's account can reach
// when the tests run as root. drive is how this program reaches the machine's files.
constexpr const char* kDrive = "Z:";

int FreePort() {
  WSADATA wsa;
  if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return 0;
  int port = 0;
  const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s != INVALID_SOCKET) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int len = sizeof addr;
    if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
      port = ntohs(addr.sin_port);
    closesocket(s);
  }
  WSACleanup();
  return port;
}

// One argument of a Windows command line, quoted so that it is read back unchanged.
std::string CommandLineArg(const std::string& arg) {
  std::string out = "\"";
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, '\\');
  return out + "\"";
}

std::wstring Wide(const std::string& text) {
  std::wstring out;
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  out.resize(static_cast<size_t>(n));
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

// Runs "$@" in the server's folder $1 (as the server's account when run as root, since
// PostgreSQL refuses root; the folder is handed to it, and the TLS key made private, as the server
// demands), its output appended to tool.log, and leaves its exit code in the
// file $2 (wine gives no handle to wait on for a Linux program).
constexpr const char* kToolScript =
    "dir=$1; status=$2; shift 2; "
    "( cd \"$dir\" || exit 126; export LC_ALL=C; unset PGDATA PGHOST PGPORT; "
    "  [ -f tls.key ] && chmod 600 tls.key; "
    "  if [ \"$(id -u)\" = 0 ]; then "
    "    account=; "
    "    for u in postgres nobody; do "
    "      id \"$u\" >/dev/null 2>&1 && { account=$u; break; }; "
    "    done; "
    "    [ -n \"$account\" ] || { echo 'no account (postgres, nobody) to run it as'; exit 125; }; "
    "    chown -R \"$account\" \"$dir\" || exit 126; "
    "    exec /usr/bin/setpriv --reuid=\"$account\" --regid=\"$(id -g \"$account\")\" "
    "      --init-groups -- \"$@\"; "
    "  fi; "
    "  exec \"$@\" ) >>\"$dir/tool.log\" 2>&1 </dev/null; "
    "echo $? >\"$dir/$status.new\"; mv \"$dir/$status.new\" \"$dir/$status\"";

// Starts the Linux program line (its Linux path first) and waits for the exit code it leaves in
// the folder; -1 when it could not start or did not end in time.
int RunLinux(const fs::path& folder, const std::vector<std::string>& line, int waitSeconds) {
  static int runs = 0;
  const std::string status = "status." + std::to_string(++runs);
  std::string command = "/usr/bin/setsid /bin/sh -c " + CommandLineArg(kToolScript) + " vk-pg " +
                        CommandLineArg(folder.generic_string()) + " " + status;
  for (const std::string& a : line) command += " " + CommandLineArg(a);
  // Its output must not hold the test's own output open after the test has ended.
  HANDLE null = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = si.hStdOutput = si.hStdError = null;
  PROCESS_INFORMATION pi{};
  std::wstring wide = Wide(command);
  const BOOL started =
      CreateProcessW(nullptr, wide.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
  if (null != INVALID_HANDLE_VALUE) CloseHandle(null);
  if (pi.hProcess) CloseHandle(pi.hProcess);
  if (pi.hThread) CloseHandle(pi.hThread);
  if (!started) return -1;
  const fs::path done = fs::path(kDrive + folder.generic_string()) / status;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(waitSeconds);
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream in(done);
    int code = -1;
    if (in >> code) return code;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return -1;
}

#else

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

// A path of the server's folder (as the machine names it) as this program reaches it.
fs::path Local(const fs::path& path) {
#ifdef _WIN32
  return fs::path(kDrive + path.generic_string());
#else
  return path;
#endif
}

}  // namespace

TPostgresServer& TPostgresServer::Shared() {
  static TPostgresServer server;
  return server;
}

TPostgresServer::TPostgresServer() {
#ifdef _WIN32
  FBinDir = FindBinDir(kDrive);
  if (FBinDir.empty()) {
    FSkipReason =
        "PostgreSQL server programs (initdb, pg_ctl) are not installed on this machine; "
        "scripts/install-deps installs them";
    return;
  }
  // A folder of its own in the machine's shared temporary folder (the name is taken when it is
  // made, so two programs never share one).
  for (int attempt = 0; attempt < 100 && FFolder.empty(); ++attempt) {
    const std::string name = "/tmp/vk-pg-w" + std::to_string(GetCurrentProcessId()) + "-" +
                             std::to_string(GetTickCount64() % 1000000) + std::to_string(attempt);
    if (CreateDirectoryW(Wide(kDrive + name).c_str(), nullptr)) FFolder = name;
  }
  if (FFolder.empty()) {
    FError = "no temporary folder for the PostgreSQL server";
    return;
  }
  std::error_code ec;
  fs::create_directory(Local(FFolder / "sock"), ec);
  if (!InitCluster()) return;
  for (int attempt = 0; attempt < 3 && !FRunning; ++attempt) {
    // A port found free may be taken by someone else before the server binds it.
    FPort = FreePort();
    Start();
  }
#else
  FBinDir = FindBinDir("");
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
    fs::remove_all(Local(FFolder), ec);
  }
}

bool TPostgresServer::RunTool(const std::string& program, const std::vector<std::string>& args) {
#ifdef _WIN32
  std::vector<std::string> line{(FBinDir / program).generic_string()};
  line.insert(line.end(), args.begin(), args.end());
  const int code = RunLinux(FFolder, line, kStartWaitSeconds + 60);
  if (code == 0) return true;
  std::ifstream in(Local(FFolder / "tool.log"));
  std::stringstream text;
  text << in.rdbuf();
  FError = program + " failed (" + std::to_string(code) + "): " + text.str();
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
  return RunTool("initdb", {"-D", (FFolder / "data").generic_string(), "-U", kSuperuser, "-A",
                            "trust", "-E", "UTF8", "--locale=C", "--no-sync", "--no-instructions"});
}

bool TPostgresServer::Start() {
  if (FRunning) return true;
  const std::string options = "-c listen_addresses=127.0.0.1 -p " + std::to_string(FPort) + " -k " +
                              PosixShellQuoted((FFolder / "sock").generic_string()) +
                              " -c fsync=off -c synchronous_commit=off -c full_page_writes=off"
                              " -c shared_buffers=32MB -c max_connections=60";
  FRunning = RunTool("pg_ctl", {"-D", (FFolder / "data").generic_string(), "-l",
                                (FFolder / "server.log").generic_string(), "-w", "-t",
                                std::to_string(kStartWaitSeconds), "-o", options, "start"});
  if (!FRunning) {
    // Whatever half-started must not keep the data folder.
    RunTool("pg_ctl", {"-D", (FFolder / "data").generic_string(), "-m", "immediate", "-w", "stop"});
    std::ifstream in(Local(FFolder / "server.log"));
    std::stringstream text;
    text << in.rdbuf();
    FError += "\nserver log:\n" + text.str();
  }
  return FRunning;
}

void TPostgresServer::Stop() {
  if (!FRunning) return;
  RunTool("pg_ctl", {"-D", (FFolder / "data").generic_string(), "-m", "immediate", "-w", "-t",
                     std::to_string(kStartWaitSeconds), "stop"});
  FRunning = false;
}

bool TPostgresServer::EnableTls(const fs::path& certFile, const fs::path& keyFile) {
  std::error_code ec;
  fs::copy_file(certFile, Local(FFolder / "tls.crt"), fs::copy_options::overwrite_existing, ec);
  if (!ec)
    fs::copy_file(keyFile, Local(FFolder / "tls.key"), fs::copy_options::overwrite_existing, ec);
  if (ec) {
    FError = "cannot copy the TLS files: " + ec.message();
    return false;
  }
#ifndef _WIN32
  chmod((FFolder / "tls.key").c_str(), 0600);
  if (!FRunAs.empty()) {
    const passwd* pw = getpwnam(FRunAs.c_str());
    for (const char* f : {"tls.crt", "tls.key"}) {
      if (chown((FFolder / f).c_str(), pw->pw_uid, pw->pw_gid) != 0) {
        FError = "cannot hand the TLS files to " + FRunAs;
        return false;
      }
    }
  }
#endif
  {
    TSqlConnection admin;
    admin.OpenPostgres(Target("postgres"));
    admin.Exec("ALTER SYSTEM SET ssl_cert_file = '" + (FFolder / "tls.crt").generic_string() + "'");
    admin.Exec("ALTER SYSTEM SET ssl_key_file = '" + (FFolder / "tls.key").generic_string() + "'");
    admin.Exec("ALTER SYSTEM SET ssl = on");
  }
  // The server reads the settings again on its own time: the first TLS connection waits for it.
  if (!RunTool("pg_ctl", {"-D", (FFolder / "data").generic_string(), "reload"})) return false;
  TPgTarget tls = Target("postgres");
  tls.sslmode = "require";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kStartWaitSeconds);
  while (true) {
    try {
      TSqlConnection probe;
      probe.OpenPostgres(tls);
      return true;
    } catch (const ESqlError& e) {
      if (std::chrono::steady_clock::now() > deadline) {
        FError = std::string("the server did not take TLS up: ") + e.what();
        return false;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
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
  t.host = (FFolder / "sock").generic_string();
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
