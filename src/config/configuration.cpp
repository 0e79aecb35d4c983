/*
 * Reads the program's settings from an INI file, writes them back and keeps the passwords in
 * protected form. Load fills a document in memory once, at construction; every later read is
 * answered from that document and not from the file. The typed getters go through ReadString and
 * ReadInteger, which supply the fallbacks, and some then check the range. SaveSettings changes the
 * document and rewrites the whole file from it, so changes made earlier in memory are written
 * along with it. A file that cannot be used is logged and leaves the defaults in force; a failed
 * save is logged and returns false.
 */
#include "config/configuration.h"

// ConvertUTF (the library's wide-character converter) is not shipped; the file is handled as
// UTF-8 bytes and only ASCII letters in names are folded, which is all that is needed.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION  // this packaging keeps the template bodies behind it
#include <SimpleIni.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "base/ascii_case.h"
#include "base/codepage.h"
#include "base/format.h"
#include "base/log.h"
#include "base/text_utf.h"
#include "config/paths.h"
#include "platform/atomic_file.h"
#include "platform/secret.h"

namespace vk {

namespace fs = std::filesystem;

// A key that occurs twice in a section counts with its last value, and a value cannot run over
// several lines. SetSpaces(false) writes "key=value" without blanks around the sign.
struct TConfiguration::TIni {
  CSimpleIniA doc{/*utf8*/ true, /*multiKey*/ false, /*multiLine*/ false};
  TIni() { doc.SetSpaces(false); }
};

namespace {

// The keys whose values the file holds only in protected form.
constexpr TSetting kPasswords[] = {TSetting::DefBankPassword, TSetting::DatabasePassword};

// What a password is for, as log entries name it.
const char* PasswordOwner(TSetting setting) {
  // Anything but the first is named "database", so a further entry in kPasswords needs its own
  // case here.
  return setting == TSetting::DefBankPassword ? "defBank" : "database";
}

// Letter case is ignored because the document ignores it in names as well: a save under a
// differently cased name reaches the same entry and has to be protected too.
bool IsPasswordKey(std::string_view section, std::string_view key) {
  for (TSetting setting : kPasswords) {
    const TSettingKey& k = SettingKey(setting);
    if (EqualsNoCaseAscii(section, k.section) && EqualsNoCaseAscii(key, k.key)) return true;
  }
  return false;
}

// Takes the whole text or nothing: "12" and "+12" give 12, while "", "12a", "12 " and a number too
// large for int give nullopt. from_chars does not accept a leading plus, so it is removed first,
// and a second sign after it ("++5", "+-5") is refused.
std::optional<int> ParseDecimal(std::string_view s) {
  bool plus = !s.empty() && s.front() == '+';
  if (plus) s.remove_prefix(1);
  if (s.empty() || s.front() == '+' || (plus && s.front() == '-')) return std::nullopt;
  int value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

}  // namespace

TConfiguration::TConfiguration() : TConfiguration(ConfigFilePath()) {}

TConfiguration::TConfiguration(fs::path filePath)
    : FFilePath(std::move(filePath)), FIni(std::make_unique<TIni>()) {
  Load();
}

// Defined here, where TIni is complete, because deleting it through the unique_ptr needs the full
// type.
TConfiguration::~TConfiguration() = default;

// The first problem found is kept in problem and stops the later steps, so that every failure ends
// in the one log entry at the bottom.
void TConfiguration::Load() {
  std::error_code ec;
  auto status = fs::status(FFilePath, ec);
  // A missing file is no error: the fallbacks apply and nothing is logged. This is tested before
  // ec, which can be set for a missing file as well.
  if (status.type() == fs::file_type::not_found) return;
  std::string problem;
  std::string text;
  if (ec) {
    problem = ec.message();
  } else if (status.type() != fs::file_type::regular) {
    // A folder or a pipe is turned down before it is opened; reading from a pipe could wait
    // without end.
    problem = "not a file";
  } else {
    try {
      std::ifstream in(FFilePath, std::ios::binary);
      if (!in) {
        problem = std::strerror(errno);
      } else {
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (in.bad()) problem = "read error";
      }
    } catch (const std::exception& e) {
      problem = e.what();
    }
  }
  if (problem.empty()) {
    std::string_view body(text);
    // The byte order mark is not part of the text; left in, the Windows-1250 branch would turn it
    // into three characters.
    if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
    // Declared outside the branch because body may come to point into it and is still read by
    // LoadData.
    std::string decoded;
    // Has to come before the UTF-8 check, which accepts a zero byte. UTF-16 text with Latin
    // letters is caught here.
    if (body.find('\0') != std::string_view::npos) {
      problem = "not a text file";
    } else if (!IsValidUtf8(body)) {
      // Written in the Windows code page by an earlier installation; saved as UTF-8 from now on.
      decoded = DecodeCp1250(body);
      body = decoded;
      AddToLog(llWarning, "TConfiguration.Create",
               Format("configuration file \"%s\" is not UTF-8, read as Windows-1250",
                      {FFilePath.string()}));
    }
    if (problem.empty() && FIni->doc.LoadData(body.data(), body.size()) < 0)
      problem = "cannot be parsed";
  }
  if (!problem.empty()) {
    // Drops whatever was parsed before the failure, so the settings are not a mixture of file and
    // defaults.
    FIni->doc.Reset();
    AddToLog(llError, "TConfiguration.Create",
             Format("configuration file \"%s\" ignored, defaults used: %s",
                    {FFilePath.string(), problem}));
  }
}

// The fallback stands in for a missing key only; a key present with nothing after the sign gives
// an empty string. The names are copied because a string_view need not end in a zero byte, which
// GetValue relies on.
std::string TConfiguration::ReadString(std::string_view section, std::string_view key,
                                       std::string_view fallback) const {
  const char* v =
      FIni->doc.GetValue(std::string(section).c_str(), std::string(key).c_str(), nullptr);
  return v ? std::string(v) : std::string(fallback);
}

int TConfiguration::ReadInteger(std::string_view section, std::string_view key,
                                int fallback) const {
  const char* v =
      FIni->doc.GetValue(std::string(section).c_str(), std::string(key).c_str(), nullptr);
  if (!v) return fallback;
  // A value that is not a whole decimal number counts like a missing one.
  return ParseDecimal(v).value_or(fallback);
}

bool TConfiguration::ReadSwitch(std::string_view section, std::string_view key) const {
  // Only the number 1 switches on; "true", "yes" or "2" mean off.
  return ReadInteger(section, key, 0) == 1;
}

// The TSetting overloads take section and key from the SettingKey table. For text there is no
// fallback from the table: a missing key gives an empty string.
std::string TConfiguration::ReadString(TSetting setting) const {
  const TSettingKey& k = SettingKey(setting);
  return ReadString(k.section, k.key);
}
int TConfiguration::ReadInteger(TSetting setting) const {
  const TSettingKey& k = SettingKey(setting);
  return ReadInteger(k.section, k.key, k.fallback);
}
bool TConfiguration::ReadSwitch(TSetting setting) const {
  // Unlike the overload by names, a missing key here follows the table's fallback, which decides
  // whether the switch is on.
  return ReadInteger(setting) == 1;
}
bool TConfiguration::SaveSettings(TSetting setting, std::string_view value) {
  const TSettingKey& k = SettingKey(setting);
  return SaveSettings(k.section, k.key, value);
}

std::string TConfiguration::GetComPort() const {
  return ReadString(TSetting::ComPort);
}
bool TConfiguration::SaveComPort(const std::string& port) {
  return SaveSettings(TSetting::ComPort, port);
}
std::string TConfiguration::GetDeviceId() const {
  return ReadString(TSetting::DeviceId);
}
bool TConfiguration::SaveDeviceId(const std::string& deviceId) {
  return SaveSettings(TSetting::DeviceId, deviceId);
}

void TConfiguration::getDefBankParameters(std::string& host, std::string& user,
                                          std::string& moneyCounterId,
                                          std::string& password) const {
  host = ReadString(TSetting::DefBankHost);
  user = ReadString(TSetting::DefBankUser);
  moneyCounterId = ReadString(TSetting::DefBankCounterId);
  // Comes back empty when the stored form cannot be unprotected; the other three values are filled
  // all the same.
  password = ReadPassword(TSetting::DefBankPassword, "TConfiguration.getDefBankParameters");
}

// source is the name under which a failure is logged, so the entry points to the public method
// that was called.
std::string TConfiguration::ReadPassword(TSetting setting, const char* source) const {
  std::string password = ReadString(setting);
  if (!platform::IsProtectedSecret(password)) return password;  // an older plain value
  try {
    return platform::UnprotectSecret(password);
  } catch (const std::exception& e) {
    // Never hand the stored form over as if it were the password.
    AddToLog(llError, source,
             Format("stored %s password cannot be read: %s", {PasswordOwner(setting), e.what()}));
    return {};
  }
}

TDatabaseSettings TConfiguration::DatabaseSettings() const {
  TDatabaseSettings s;
  const std::string engine = LowerAscii(ReadString(TSetting::DatabaseEngine));
  s.postgres = engine == "postgresql";
  // An empty name means SQLite. Any other unknown name, say "mysql", leaves postgres false as
  // SQLite does, so a caller can tell the two apart only by engineError.
  if (!s.postgres && !engine.empty() && engine != "sqlite") s.engineError = engine;
  s.host = ReadString(TSetting::DatabaseHost);
  s.port = ReadInteger(TSetting::DatabasePort);
  // ReadInteger has already replaced text that is no number; this catches numbers that cannot be a
  // port, such as 0 or 70000.
  if (s.port < 1 || s.port > 65535) s.port = SettingKey(TSetting::DatabasePort).fallback;
  s.dbname = ReadString(TSetting::DatabaseName);
  s.user = ReadString(TSetting::DatabaseUser);
  s.password = ReadPassword(TSetting::DatabasePassword, "TConfiguration.DatabaseSettings");
  s.sslmode = ReadString(TSetting::DatabaseSslMode);
  if (s.sslmode.empty()) {
    // libpq takes a host that starts with "/" or "@" as a Unix socket, where TLS is not used and
    // demanding it would fail. Over the network the default checks the server's certificate and
    // its host name. A mode given in the file is passed on unchanged.
    const bool socket = s.host.empty() || s.host.front() == '/' || s.host.front() == '@';
    s.sslmode = socket ? "prefer" : "verify-full";
  }
  return s;
}

// Looks at the document in memory, so after ProtectPlainPasswords it tells whether any password
// failed to be protected.
bool TConfiguration::HasPlainPassword() const {
  for (TSetting setting : kPasswords) {
    const std::string stored = ReadString(setting);
    if (!stored.empty() && !platform::IsProtectedSecret(stored)) return true;
  }
  return false;
}

// Changes the document only; the caller has to call WriteDocument for the file to follow. Each
// password has its own try block, so a failure with one does not keep the other from being
// protected.
void TConfiguration::ProtectPlainPasswords(const char* source) {
  for (TSetting setting : kPasswords) {
    const TSettingKey& k = SettingKey(setting);
    std::string stored = ReadString(setting);
    // A value already protected must not go through again, or reading it once would yield the
    // protected form instead of the password.
    if (stored.empty() || platform::IsProtectedSecret(stored)) continue;
    try {
      std::string protectedForm = platform::ProtectSecret(stored);
      FIni->doc.SetValue(k.section, k.key, protectedForm.c_str());
    } catch (const std::exception& e) {
      // The file keeps the plain value it already had; nothing new is revealed.
      AddToLog(
          llError, source,
          Format("plain %s password left unprotected: %s", {PasswordOwner(setting), e.what()}));
    }
  }
}

// The order matters: the text is checked and a password protected before the document is touched,
// so a failure in either leaves the old value in place. Once SetValue has succeeded, the new value
// stays in memory even if writing the file fails and false is returned.
bool TConfiguration::SaveSettings(std::string_view section, std::string_view option,
                                  std::string_view value) {
  try {
    // A line break would end the line early and let the rest pose as other keys.
    if (section.find_first_of("\r\n") != std::string_view::npos ||
        option.find_first_of("\r\n") != std::string_view::npos ||
        value.find_first_of("\r\n") != std::string_view::npos)
      throw std::runtime_error("line break in the value");
    std::string stored(value);
    // An empty password is stored empty, which reads back as no password.
    if (IsPasswordKey(section, option) && !stored.empty()) stored = platform::ProtectSecret(value);
    if (FIni->doc.SetValue(std::string(section).c_str(), std::string(option).c_str(),
                           stored.c_str()) < 0)
      throw std::runtime_error("out of memory");
    // The whole file is about to be rewritten, so passwords still plain from an older file are
    // protected at the same time.
    ProtectPlainPasswords("TConfiguration.SaveSettings");
    WriteDocument();
    return true;
  } catch (const std::exception& e) {
    // Names the option but not its value, which may be a password.
    AddToLog(llError, "TConfiguration.SaveSettings",
             std::string(e.what()) + " for option: " + std::string(option));
    return false;
  }
}

// True means that no plain password is left, also when there was none to begin with; in that case
// the file is not rewritten.
bool TConfiguration::ProtectPlainPasswordsInFile() {
  constexpr const char* kSource = "TConfiguration.ProtectPlainPasswordsInFile";
  if (!HasPlainPassword()) return true;
  ProtectPlainPasswords(kSource);
  // A password that could not be protected is already logged; the file stays as it was.
  if (HasPlainPassword()) return false;
  try {
    WriteDocument();
    AddToLog(llInfo, kSource, "plain password in the configuration file protected");
    return true;
  } catch (const std::exception& e) {
    AddToLog(llError, kSource, e.what());
    return false;
  }
}

// The file holds protected passwords and the program's settings: the user's only, whatever
// the folder allows.
void TConfiguration::WriteDocument() {
  std::string text;
  // The full text is built in memory first, so a failure here raises before the file is touched.
  // Both callers catch it and return false.
  if (FIni->doc.Save(text) < 0) throw std::runtime_error("cannot build the file text");
  platform::WritePrivateFileAtomically(FFilePath, text);
}

// Needs a device, a port, the port run as a task and the mode switched on, but automatic
// connection off. All five are read before the test so that the warning can show each of them.
// Every call that returns false writes that warning.
bool TConfiguration::BackgroundModeEnabled() const {
  std::string device = GetDeviceId();
  std::string port = GetComPort();
  bool autoConnect = RsAutoConnect();
  bool task = RsPortAsTask();
  bool allowed = ReadSwitch(TSetting::BackgroundMode);
  if (!device.empty() && !port.empty() && !autoConnect && task && allowed) return true;
  auto word = [](bool b) { return b ? "True" : "False"; };
  AddToLog(llWarning, "TConfiguration.getBackgroundMode",
           "background mode unavailable, reason: devId=%s, comPort=%s, rsAutoConnect=%s, "
           "rsPortTask=%s, backgroundMode=%s",
           {device, port, word(autoConnect), word(task), word(allowed)});
  return false;
}

bool TConfiguration::RsAutoConnect() const {
  return ReadSwitch(TSetting::AutoConnect);
}
bool TConfiguration::SIDLoginEnabled() const {
  return ReadSwitch(TSetting::SidLogin);
}
bool TConfiguration::NoeServerActive() const {
  return ReadSwitch(TSetting::NoeActive);
}

int TConfiguration::NoeServerTcpPort() const {
  int port = ReadInteger(TSetting::NoePort);
  // Outside the range of a port number the value would wrap into some unrelated port.
  return port >= 1 && port <= 65535 ? port : SettingKey(TSetting::NoePort).fallback;
}

int TConfiguration::NoeMaxConnections() const {
  const int n = ReadInteger(TSetting::NoeMaxConnections);
  // Zero and negative numbers give the fallback; there is no upper limit here.
  return n >= 1 ? n : SettingKey(TSetting::NoeMaxConnections).fallback;
}

std::string TConfiguration::NoeAllowedClients() const {
  return ReadString(TSetting::NoeAllowedClients);
}

bool TConfiguration::SoftNetActive() const {
  return ReadSwitch(TSetting::SoftNetActive);
}
std::string TConfiguration::SoftNetPath() const {
  return ReadString(TSetting::SoftNetPath);
}
bool TConfiguration::SoftNetUserIdEnabled() const {
  return ReadSwitch(TSetting::SoftNetUserId);
}
bool TConfiguration::DefBankIntegrationActive() const {
  return ReadSwitch(TSetting::DefBankActive);
}

bool TConfiguration::Kx22DinoVouchersEnabled() const {
  const TSettingKey& k = SettingKey(TSetting::Kx22Dino);
  // The old key counts only while the new one is missing or not a number: a new key of 0 keeps the
  // vouchers off even if the old one says 1.
  return ReadInteger(k.section, k.key, ReadInteger(TSetting::Kx22DinoOld)) == 1;
}
bool TConfiguration::Kx22PluxeeVouchersEnabled() const {
  const TSettingKey& k = SettingKey(TSetting::Kx22Pluxee);
  // The same precedence as for the Dino vouchers: new key, then old key, then the old key's
  // fallback.
  return ReadInteger(k.section, k.key, ReadInteger(TSetting::Kx22PluxeeOld)) == 1;
}

int TConfiguration::ReconnectMaxSeconds() const {
  constexpr int kDefaultSeconds = 10;
  // Read by its names, with the default kept here and not in the SettingKey table. 3600 is
  // accepted, while 0 and 3601 both give 10.
  const int seconds = ReadInteger("COM", "reconnectMaxSeconds", kDefaultSeconds);
  // Zero or less would retry without a pause; hours would leave the line dead for the day.
  return seconds >= 1 && seconds <= 3600 ? seconds : kDefaultSeconds;
}

bool TConfiguration::RsPortAsTask() const {
  return ReadSwitch(TSetting::PortAsTask);
}
// Changes the document without writing the file. RsPortAsTask and BackgroundModeEnabled see the
// new value at once, and the next successful SaveSettings of any option carries it to disk.
void TConfiguration::SetRsPortAsTask(bool on) {
  const TSettingKey& k = SettingKey(TSetting::PortAsTask);
  FIni->doc.SetValue(k.section, k.key, on ? "1" : "0");
}

std::string TConfiguration::SoftNetLastUserId() const {
  return ReadString(TSetting::SoftNetLastUserId);
}
bool TConfiguration::SetSoftNetLastUserId(const std::string& userId) {
  return SaveSettings(TSetting::SoftNetLastUserId, userId);
}

std::filesystem::path TConfiguration::LastDialogFolder() const {
  const std::string text = ReadString(TSetting::LastDialogFolder);
  // Goes through u8string because a path made from plain char would be read in the system's code
  // page on Windows and spoil letters beyond ASCII. A missing key gives an empty path.
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

// Stores the folder as UTF-8, the form LastDialogFolder reads back. A folder name with a line
// break in it is refused by SaveSettings and gives false.
bool TConfiguration::SetLastDialogFolder(const std::filesystem::path& folder) {
  const std::u8string text = folder.u8string();
  return SaveSettings(TSetting::LastDialogFolder, std::string(text.begin(), text.end()));
}

}  // namespace vk
