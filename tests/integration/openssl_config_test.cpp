// The Windows program reads no OpenSSL configuration file: neither the one OPENSSL_CONF names
// nor one in OpenSSL's own folder. A configuration file there could make every program of the
// user load a DLL of somebody else's (a provider with "activate = 1"). Whichever of the program's
// parts starts OpenSSL first in a process (the password hash, curl for defBank and the update,
// libpq for the shared database), a planted file stays unread; the control shows that the same
// file, once read, does break hashing, so the other cases prove something.
#include <gtest/gtest.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "integration/defbank_client.h"
#include "platform/socket.h"
#include "storage/pg_backend.h"
#include "storage/sql.h"
#include "support/child_process.h"
#include "support/environment.h"
#include "support/temp_dir.h"
#include "users/password_hash.h"

namespace vk {
namespace {

namespace fs = std::filesystem;

// Read, this file makes every algorithm lookup ask for a FIPS implementation (there is none, so
// SHA-256 cannot be had) and activates a provider from a DLL beside it; a failure in it is
// fatal (config_diagnostics).
std::string PlantedConfiguration(const fs::path& folder) {
  return "openssl_conf = openssl_init\n"
         "config_diagnostics = 1\n"
         "[openssl_init]\n"
         "alg_section = evp_properties\n"
         "providers = provider_sect\n"
         "[evp_properties]\n"
         "default_properties = fips=yes\n"
         "[provider_sect]\n"
         "planted = planted_sect\n"
         "[planted_sect]\n"
         "module = " +
         (folder / "planted-provider.dll").generic_string() +
         "\n"
         "activate = 1\n";
}

// OpenSSL's own folder, from its version text: OPENSSLDIR: "C:/...".
fs::path OpenSslDir() {
  std::string text = OpenSSL_version(OPENSSL_DIR);
  const size_t open = text.find('"');
  const size_t close = text.rfind('"');
  if (open == std::string::npos || close <= open) return {};
  return fs::path(text.substr(open + 1, close - open - 1));
}

bool Sha256Available() {
  EVP_MD* md = EVP_MD_fetch(nullptr, "SHA2-256", nullptr);
  EVP_MD_free(md);
  return md != nullptr;
}

// Answers a PostgreSQL client's SSL request with "S", so that libpq starts its TLS (and with it
// OpenSSL), then hangs up.
class TTlsWillingServer {
 public:
  TTlsWillingServer() {
    FListener = platform::ListenTcp("127.0.0.1", 0, FPort);
    FThread = std::thread([this] { Serve(); });
  }
  ~TTlsWillingServer() {
    FStop = true;
    FThread.join();
    platform::CloseSocket(FListener);
  }
  int Port() const { return FPort; }

 private:
  void Serve() {
    while (!FStop) {
      std::vector<platform::TSocketWait> wait{{FListener, true}};
      if (platform::WaitSockets(wait, 100) <= 0) continue;
      platform::TSocket client = platform::kNoSocket;
      std::string host, peer;
      if (platform::AcceptTcp(FListener, client, host, peer) != platform::TAccept::kAccepted)
        continue;
      char request[8];
      size_t got = 0;
      while (got < sizeof request && !FStop) {
        std::vector<platform::TSocketWait> read{{client, true}};
        if (platform::WaitSockets(read, 100) <= 0) continue;
        const std::ptrdiff_t n = platform::ReceiveSome(client, request + got, sizeof request - got);
        if (n == 0) break;
        if (n > 0) got += static_cast<size_t>(n);
      }
      if (got == sizeof request) {
        platform::SendSome(client, "S", 1);
        // The client's greeting, then the line is closed under it.
        std::vector<platform::TSocketWait> read{{client, true}};
        platform::WaitSockets(read, 5000);
      }
      platform::CloseSocket(client);
    }
  }

  platform::TSocket FListener = platform::kNoSocket;
  uint16_t FPort = 0;
  std::atomic<bool> FStop{false};
  std::thread FThread;
};

// The child's part: orders name the part of the program that starts OpenSSL; exit 0 when SHA-256
// is still there afterwards (no configuration was read), 1 when it is not.
TEST(OpenSslConfigChild, DISABLED_StartsOpenSsl) {
  const std::string orders = test::ChildOrders();
  if (orders == "control") {
    // What a program that asks OpenSSL for its configuration file gets.
    OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CONFIG, nullptr);
  } else if (orders == "password hash") {
    PasswordHash("demo");
  } else if (orders == "curl") {
    TDefBankRestClient client("user", "password", "127.0.0.1:9");
    client.SendCalculation("1", nlohmann::json::object());
  } else if (orders == "libpq") {
    TTlsWillingServer server;
    TPgTarget target;
    target.host = "127.0.0.1";
    target.port = server.Port();
    target.dbname = "kasa";
    target.user = "kasjer";
    target.sslmode = "require";
    target.connectTimeoutSeconds = 10;
    try {
      TPgConnection connection(target);
    } catch (const std::exception&) {
      // The handshake is cut off: only OpenSSL's start counts here.
    }
  } else {
    std::exit(2);
  }
  std::exit(Sha256Available() ? 0 : 1);
}

class OpenSslConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The planted file where OPENSSL_CONF points and in OpenSSL's own folder.
    const std::string text = PlantedConfiguration(dir_.path());
    Plant(dir_.path() / "openssl.cnf", text);
    test::SetEnvironment("OPENSSL_CONF", (dir_.path() / "openssl.cnf").string());
    const fs::path own = OpenSslDir();
    ASSERT_FALSE(own.empty()) << OpenSSL_version(OPENSSL_DIR);
    // Without a drive it is a folder on the current drive, which any user may create: planted
    // there all the same.
    EXPECT_TRUE(own.has_root_name()) << "OpenSSL's folder has no drive: " << own.string();
    std::error_code ec;
    FCreated = !fs::exists(own, ec);
    fs::create_directories(own, ec);
    FOwnFile = own / "openssl.cnf";
    Plant(FOwnFile, text);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove(FOwnFile, ec);
    if (FCreated) fs::remove(FOwnFile.parent_path(), ec);
  }

  static void Plant(const fs::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary);
    out << text;
    ASSERT_TRUE(out.good()) << "cannot plant " << file.string();
  }

  int RunChild(const std::string& orders) {
    test::TChildProcess child("OpenSslConfigChild.DISABLED_StartsOpenSsl", orders,
                              dir_.path() / ("child-" + std::to_string(FChildren++) + ".txt"));
    EXPECT_TRUE(child.Started());
    return child.Wait();
  }

  test::TempDir dir_;
  fs::path FOwnFile;
  bool FCreated = false;
  int FChildren = 0;
};

TEST_F(OpenSslConfigTest, ThePlantedFileBreaksHashingOnceRead) {
  EXPECT_EQ(RunChild("control"), 1);
}

TEST_F(OpenSslConfigTest, NoPartOfTheProgramReadsIt) {
  for (const char* part : {"password hash", "curl", "libpq"}) {
    SCOPED_TRACE(part);
    EXPECT_EQ(RunChild(part), 0);
  }
}

}  // namespace
}  // namespace vk
