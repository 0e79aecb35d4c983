// The program's settings: one INI file (UTF-8, section and key names without regard to letter
// case), read once at start and rewritten whole by every save. A switch is on only when its
// value is the integer 1. The defBank password is kept in the file only in protected form.
#pragma once

#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>

namespace vk {

// Every key of the file, each written once in kSettingKeys below.
enum class TSetting {
  ComPort,
  DeviceId,
  PortAsTask,
  AutoConnect,
  SidLogin,
  BackgroundMode,
  SoftNetActive,
  SoftNetPath,
  SoftNetUserId,
  SoftNetLastUserId,
  NoeActive,
  NoePort,
  NoeMaxConnections,
  NoeAllowedClients,  // addresses the NOE server lets in; empty: any
  DefBankActive,
  DefBankHost,
  DefBankUser,
  DefBankPassword,
  DefBankCounterId,
  Kx22Dino,
  Kx22Pluxee,
  Kx22DinoOld,  // the older names of the two voucher switches
  Kx22PluxeeOld,
  ReconnectMaxSeconds,  // ceiling of the pause between attempts to reopen the serial line
  DatabaseEngine,       // sqlite (the data folder's file) or postgresql (a shared server)
  DatabaseHost,
  DatabasePort,
  DatabaseName,
  DatabaseUser,
  DatabasePassword,
  DatabaseSslMode,
  LastDialogFolder,  // the folder of the file last chosen in a file dialog
};

// How a value is read: text as it stands, a decimal integer, or a switch (on only at 1).
enum class TSettingType { Text, Integer, Switch };

struct TSettingKey {
  TSetting setting;
  const char* section;
  const char* key;
  TSettingType type;
  int fallback;  // of an integer or a switch; a text's is ""
};

// clang-format off
inline constexpr TSettingKey kSettingKeys[] = {
  {TSetting::ComPort,           "GENERAL",        "port",                 TSettingType::Text,    0},
  {TSetting::DeviceId,          "GENERAL",        "device",               TSettingType::Text,    0},
  {TSetting::PortAsTask,        "GENERAL",        "task",                 TSettingType::Switch,  0},
  {TSetting::AutoConnect,       "GENERAL",        "autoconnect",          TSettingType::Switch,  0},
  {TSetting::SidLogin,          "GENERAL",        "enableSID",            TSettingType::Switch,  0},
  {TSetting::BackgroundMode,    "general",        "enableBackgroundMode", TSettingType::Switch,  0},
  {TSetting::SoftNetActive,     "integration",    "softnetactive",        TSettingType::Switch,  0},
  {TSetting::SoftNetPath,       "integration",    "softnetpath",          TSettingType::Text,    0},
  {TSetting::SoftNetUserId,     "sofnetOptions",  "enableUserId",         TSettingType::Switch,  0},
  {TSetting::SoftNetLastUserId, "sofnetOptions",  "lastUserId",           TSettingType::Text,    0},
  {TSetting::NoeActive,         "integration",    "noeactive",            TSettingType::Switch,  0},
  {TSetting::NoePort,           "integration",    "noeport",              TSettingType::Integer, 32332},
  {TSetting::NoeMaxConnections, "integration",    "noeMaxConnections",    TSettingType::Integer, 16},
  {TSetting::NoeAllowedClients, "integration",    "noeAllowedClients",    TSettingType::Text,    0},
  {TSetting::DefBankActive,     "defBankOptions", "active",               TSettingType::Switch,  0},
  {TSetting::DefBankHost,       "defBankOptions", "host",                 TSettingType::Text,    0},
  {TSetting::DefBankUser,       "defBankOptions", "user",                 TSettingType::Text,    0},
  {TSetting::DefBankPassword,   "defBankOptions", "password",             TSettingType::Text,    0},
  {TSetting::DefBankCounterId,  "defBankOptions", "moneyCounterId",       TSettingType::Text,    0},
  {TSetting::Kx22Dino,          "KX22DINO",       "enabled",              TSettingType::Switch,  0},
  {TSetting::Kx22Pluxee,        "KX22PLUXEE",     "enabled",              TSettingType::Switch,  0},
  {TSetting::Kx22DinoOld,       "KX22",           "dinoVouchers",         TSettingType::Switch,  0},
  {TSetting::Kx22PluxeeOld,     "KX22",           "pluxeeVouchers",       TSettingType::Switch,  0},
  {TSetting::ReconnectMaxSeconds, "COM",          "reconnectMaxSeconds",  TSettingType::Integer, 10},
  {TSetting::DatabaseEngine,    "DATABASE",       "engine",               TSettingType::Text,    0},
  {TSetting::DatabaseHost,      "DATABASE",       "host",                 TSettingType::Text,    0},
  {TSetting::DatabasePort,      "DATABASE",       "port",                 TSettingType::Integer, 5432},
  {TSetting::DatabaseName,      "DATABASE",       "dbname",               TSettingType::Text,    0},
  {TSetting::DatabaseUser,      "DATABASE",       "user",                 TSettingType::Text,    0},
  {TSetting::DatabasePassword,  "DATABASE",       "password",             TSettingType::Text,    0},
  {TSetting::DatabaseSslMode,   "DATABASE",       "sslmode",              TSettingType::Text,    0},
  {TSetting::LastDialogFolder,  "dialogs",        "lastFolder",           TSettingType::Text,    0},
};
// clang-format on

// The row of a key.
constexpr const TSettingKey& SettingKey(TSetting setting) {
  return kSettingKeys[static_cast<int>(setting)];
}

static_assert(
    [] {
      for (size_t i = 0; i < std::size(kSettingKeys); ++i) {
        if (static_cast<size_t>(kSettingKeys[i].setting) != i) return false;
      }
      return true;
    }(),
    "kSettingKeys must list the keys in the order of TSetting");

// Section DATABASE: which database the program stores into. The password comes back in clear.
struct TDatabaseSettings {
  bool postgres = false;    // engine=postgresql; otherwise the data folder's SQLite file
  std::string engineError;  // an engine value neither sqlite nor postgresql, named here
  std::string host;
  int port = 5432;
  std::string dbname;
  std::string user;
  std::string password;
  // As configured, or verify-full for a host reached over the network and prefer for a Unix
  // socket folder (a path) or no host at all.
  std::string sslmode;
};

class TConfiguration {
 public:
  // Reads ConfigFilePath().
  TConfiguration();
  // Reads filePath. A missing file gives all defaults and is created by the first save; a file
  // that cannot be read or is not UTF-8 text gives all defaults and a logged error.
  explicit TConfiguration(std::filesystem::path filePath);
  ~TConfiguration();
  TConfiguration(const TConfiguration&) = delete;
  TConfiguration& operator=(const TConfiguration&) = delete;

  const std::filesystem::path& FilePath() const { return FFilePath; }

  // GENERAL/port and GENERAL/device; the savers go through SaveSettings.
  std::string GetComPort() const;
  bool SaveComPort(const std::string& port);
  std::string GetDeviceId() const;
  bool SaveDeviceId(const std::string& deviceId);

  // The four texts of section defBankOptions, "" when missing. The password comes back in clear;
  // a protected value that cannot be read gives "" and a logged error.
  void getDefBankParameters(std::string& host, std::string& user, std::string& moneyCounterId,
                            std::string& password) const;

  // Section DATABASE. A protected password that cannot be read gives "" and a logged error.
  TDatabaseSettings DatabaseSettings() const;

  // Sets the key and writes the whole document to the file (through a temporary file, so the
  // file is always either the old or the new one; readable by the user only). defBankOptions/
  // password and DATABASE/password are stored protected.
  // A failure is logged with the key name and gives false; other keys keep their new values.
  bool SaveSettings(std::string_view section, std::string_view option, std::string_view value);
  bool SaveSettings(TSetting setting, std::string_view value);

  // Called at start: a password written into the file in clear (by hand, or by an older
  // version) is written back protected at once, also on a desk that never saves its settings.
  // False, with the reason logged, when that was needed and failed.
  bool ProtectPlainPasswordsInFile();

  // Device and port chosen, no autoconnect, background reading and general/enableBackgroundMode
  // on; otherwise false, with the reason logged as a warning.
  bool BackgroundModeEnabled() const;
  bool RsAutoConnect() const;
  bool SIDLoginEnabled() const;
  bool NoeServerActive() const;
  // integration/noeport; 32332 when missing or not a port number (1..65535).
  int NoeServerTcpPort() const;
  // integration/noeMaxConnections: NOE clients served at once; 16 when missing or below 1.
  int NoeMaxConnections() const;
  // integration/noeAllowedClients: IPv4 addresses and prefixes (a.b.c.d/n) that may connect to
  // the NOE server, separated by commas; empty: any client.
  std::string NoeAllowedClients() const;
  bool SoftNetActive() const;
  std::string SoftNetPath() const;
  bool SoftNetUserIdEnabled() const;
  bool DefBankIntegrationActive() const;
  // KX22DINO/enabled, defaulting to the older KX22/dinoVouchers; the same for Pluxee.
  bool Kx22DinoVouchersEnabled() const;
  bool Kx22PluxeeVouchersEnabled() const;

  // COM/reconnectMaxSeconds: the longest pause between two tries to open a lost serial line
  // again; 10 when missing or not a number of seconds from 1 to 3600.
  int ReconnectMaxSeconds() const;

  // GENERAL/task. Setting it changes the document only; the next SaveSettings writes it.
  bool RsPortAsTask() const;
  void SetRsPortAsTask(bool on);

  // sofnetOptions/lastUserId; setting it saves at once.
  std::string SoftNetLastUserId() const;
  bool SetSoftNetLastUserId(const std::string& userId);

  // dialogs/lastFolder: the folder of the file the user last chose in a file dialog (empty
  // when none yet); setting it saves at once.
  std::filesystem::path LastDialogFolder() const;
  bool SetLastDialogFolder(const std::filesystem::path& folder);

  // Raw reads by the rules of the file: text "" (or fallback) when missing; an integer that is
  // missing, empty or not a decimal integer gives fallback; a switch is on only at 1.
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view fallback = "") const;
  int ReadInteger(std::string_view section, std::string_view key, int fallback) const;
  bool ReadSwitch(std::string_view section, std::string_view key) const;
  // The same by a key of the table, with the table's fallback.
  std::string ReadString(TSetting setting) const;
  int ReadInteger(TSetting setting) const;
  bool ReadSwitch(TSetting setting) const;

 private:
  struct TIni;
  void Load();
  void ProtectPlainPasswords(const char* source);
  bool HasPlainPassword() const;
  void WriteDocument();
  std::string ReadPassword(TSetting setting, const char* source) const;

  std::filesystem::path FFilePath;
  std::unique_ptr<TIni> FIni;
};

}  // namespace vk
