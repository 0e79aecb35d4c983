// The program's settings: one INI file (UTF-8, section and key names without regard to letter
// case), read once at start and rewritten whole by every save. A switch is on only when its
// value is the integer 1. The defBank password is kept in the file only in protected form.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace vk {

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

  // Sets the key and writes the whole document to the file (through a temporary file, so the
  // file is always either the old or the new one). defBankOptions/password is stored protected.
  // A failure is logged with the key name and gives false; other keys keep their new values.
  bool SaveSettings(std::string_view section, std::string_view option, std::string_view value);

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
  bool SoftNetActive() const;
  std::string SoftNetPath() const;
  bool SoftNetUserIdEnabled() const;
  bool DefBankIntegrationActive() const;
  // KX22DINO/enabled, defaulting to the older KX22/dinoVouchers; the same for Pluxee.
  bool Kx22DinoVouchersEnabled() const;
  bool Kx22PluxeeVouchersEnabled() const;

  // GENERAL/task. Setting it changes the document only; the next SaveSettings writes it.
  bool RsPortAsTask() const;
  void SetRsPortAsTask(bool on);

  // sofnetOptions/lastUserId; setting it saves at once.
  std::string SoftNetLastUserId() const;
  bool SetSoftNetLastUserId(const std::string& userId);

  // Raw reads by the rules of the file: text "" (or fallback) when missing; an integer that is
  // missing, empty or not a decimal integer gives fallback; a switch is on only at 1.
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view fallback = "") const;
  int ReadInteger(std::string_view section, std::string_view key, int fallback) const;
  bool ReadSwitch(std::string_view section, std::string_view key) const;

 private:
  struct TIni;
  void Load();
  void ProtectPlainPassword();

  std::filesystem::path FFilePath;
  std::unique_ptr<TIni> FIni;
};

}  // namespace vk
