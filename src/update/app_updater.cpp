/*
 * Looks for a newer program version on the update server and, if the user agrees or the manifest
 * makes it mandatory, downloads the installer, checks its SHA-256 sum and starts it.
 * CheckForUpdates is the way in: it keeps out a second run and turns failures into log lines and a
 * message. Run does the steps in order, from FetchManifest through the version comparison and the
 * download to the start, and any failed step leaves it by an exception. The program is asked to
 * shut down only after the installer has started.
 */
#include "update/app_updater.h"

#include <openssl/evp.h>

#include <cctype>
#include <fstream>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <vector>

#include "base/ascii_case.h"
#include "base/log.h"
#include "platform/private_file.h"
#include "platform/program.h"
#include "update/installer_file.h"
#include "update/update_download.h"

#ifndef VK_UPDATE_HOST
#define VK_UPDATE_HOST "https://update.varnel-kasjer.example"
#endif

namespace vk {

namespace {

constexpr const char* kSource = "TAppUpdater.CheckForUpdates";
constexpr const char* kCrLf = "\r\n";

// A failure with the text the user is shown after the common first line.
class EUpdateFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Removes control characters as well as spaces. The cast matters: where char is signed, the bytes
// of Polish letters in UTF-8 would be negative and be trimmed as well.
std::string Trim(const std::string& s) {
  size_t begin = 0;
  size_t end = s.size();
  while (begin < end && static_cast<unsigned char>(s[begin]) <= ' ') ++begin;
  while (end > begin && static_cast<unsigned char>(s[end - 1]) <= ' ') --end;
  return s.substr(begin, end - begin);
}

// A string member, trimmed; anything else (missing, a number, null) counts as empty.
std::string StringMember(const nlohmann::json& object, const char* name) {
  const auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return "";
  return Trim(it->get<std::string>());
}

// Several spaces in a row give no empty parts, so the installer gets no empty parameters.
std::vector<std::string> SplitAtBlanks(const std::string& s) {
  std::vector<std::string> parts;
  size_t begin = 0;
  while (begin < s.size()) {
    size_t end = s.find(' ', begin);
    if (end == std::string::npos) end = s.size();
    if (end > begin) parts.push_back(s.substr(begin, end - begin));
    begin = end + 1;
  }
  return parts;
}

// The JSON parser is handed text without the byte-order mark; rfind from position 0 tests only the
// start of the text.
std::string WithoutBom(std::string text) {
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
  return text;
}

}  // namespace

TAppUpdater::TAppUpdater(IUpdateUi& ui) : FUi(ui), FBaseUrl(VK_UPDATE_HOST) {}

void TAppUpdater::SetServerForTests(const std::string& baseUrl) {
  FBaseUrl = baseUrl;
  FNoProxy = true;
}
void TAppUpdater::SetCaFileForTests(const std::string& caFile) {
  FCaFile = caFile;
}
void TAppUpdater::SetTempFolderForTests(const std::filesystem::path& folder) {
  FTempFolder = folder;
}
void TAppUpdater::SetOwnVersionForTests(const std::string& version) {
  FOwnVersion = version;
}
void TAppUpdater::SetTimeoutsForTests(long connectMs, long manifestReadMs, long installerReadMs) {
  FConnectTimeoutMs = connectMs;
  FManifestReadTimeoutMs = manifestReadMs;
  FInstallerReadTimeoutMs = installerReadMs;
}

// Skips index dots and reads the digits that follow. In "4.12.7" index 1 gives 12 and index 3,
// which is missing, gives 0; in "2.5beta" index 1 gives 5, as reading stops at the first other
// character.
int TAppUpdater::VersionPart(const std::string& version, int index) {
  if (index < 0) return 0;
  size_t begin = 0;
  for (int i = 0; i < index; ++i) {
    const size_t dot = version.find('.', begin);
    if (dot == std::string::npos) return 0;
    begin = dot + 1;
  }
  int value = 0;
  for (size_t i = begin; i < version.size() && std::isdigit(static_cast<unsigned char>(version[i]));
       ++i) {
    // With 214748364 read so far, a next digit 7 still fits and gives 2147483647; for an 8 the
    // bound is 214748363, so the largest int is returned before the multiplication could overflow.
    const int digit = version[i] - '0';
    // A part too long for an int is still "very large", not a wrapped-around number.
    if (value > (std::numeric_limits<int>::max() - digit) / 10)
      return std::numeric_limits<int>::max();
    value = value * 10 + digit;
  }
  return value;
}

bool TAppUpdater::IsNewerVersion(const std::string& offered, const std::string& own) {
  for (int i = 0; i < 4; ++i) {
    const int a = VersionPart(offered, i);
    const int b = VersionPart(own, i);
    if (a > b) return true;
    if (a < b) return false;
  }
  return false;
}

std::string TAppUpdater::FileSha256(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("Cannot open the file " + file.string());
  // The smart pointer frees the digest context on each way out, including the throws below.
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 is not available");
  }
  std::vector<char> buffer(1 << 16);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    // The last block is usually shorter than the buffer and read then sets the stream's fail
    // state, so the bytes counted here must be hashed before the loop tests the stream again.
    const std::streamsize n = in.gcount();
    if (n > 0 && EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<size_t>(n)) != 1) {
      throw std::runtime_error("SHA-256 failed");
    }
  }
  // The loop ends on a read error just as it does at the end of the file; without this test the
  // sum of a partly read file would be returned.
  if (in.bad()) throw std::runtime_error("Cannot read the file " + file.string());
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1)
    throw std::runtime_error("SHA-256 failed");
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) {
    // High half of the byte first, then the low one: 0xA7 becomes "A7". The letters are upper
    // case, which is why FetchManifest raises the manifest's sum to upper case too.
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0x0F];
  }
  return out;
}

void TAppUpdater::ShowUpdateMessage(const std::string& text) {
  FUi.ShowMessage(kTitle, text);
}

bool TAppUpdater::AskUpdateQuestion(const std::string& text) {
  return FUi.AskYesNo(kTitle, text);
}

TAppUpdater::TManifest TAppUpdater::FetchManifest() {
  TDownloadSettings settings;
  settings.connectTimeoutMs = FConnectTimeoutMs;
  settings.readTimeoutMs = FManifestReadTimeoutMs;
  // A server that drips bytes slowly must not hold the check beyond its time-outs either.
  settings.totalTimeoutMs = FConnectTimeoutMs + FManifestReadTimeoutMs;
  settings.maxBytes = kMaxManifestBytes;
  settings.caFile = FCaFile;
  settings.noProxy = FNoProxy;
  // Trailing slashes go, so that a base address given with or without one leads to the same
  // manifest address.
  std::string base = FBaseUrl;
  while (!base.empty() && base.back() == '/') base.pop_back();
  const std::string text = WithoutBom(
      DownloadText(base + kManifestPath, settings, [this](int64_t received, int64_t total) {
        return FUi.DownloadProgress(false, received, total);
      }));

  nlohmann::json document;
  try {
    document = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception&) {
    throw EUpdateFailure("Serwer zwrócił nieprawidłowy manifest aktualizacji.");
  }
  if (!document.is_object()) {
    throw EUpdateFailure("Serwer zwrócił nieprawidłowy manifest aktualizacji.");
  }
  TManifest m;
  m.version = StringMember(document, "version");
  m.installerUrl = StringMember(document, "installerUrl");
  m.sha256 = UpperAscii(StringMember(document, "sha256"));
  m.notes = StringMember(document, "notes");
  const auto mandatory = document.find("mandatory");
  // Only a JSON true makes the update mandatory; the text "true", the number 1 or a missing member
  // leaves the choice to the user.
  m.mandatory = mandatory != document.end() && mandatory->is_boolean() && mandatory->get<bool>();
  if (m.version.empty() || m.installerUrl.empty() || m.sha256.empty()) {
    throw EUpdateFailure("Manifest aktualizacji nie zawiera wymaganych danych.");
  }
  if (!StartsWithNoCaseAscii(m.installerUrl, "https://")) {
    throw EUpdateFailure("Instalator aktualizacji nie korzysta z bezpiecznego adresu HTTPS.");
  }
  return m;
}

void TAppUpdater::Run() {
  const std::string own = FOwnVersion.empty() ? platform::ProgramVersion() : FOwnVersion;
  const TManifest m = FetchManifest();
  AddToLog(llInfo, kSource, "offered version %s, own version %s%s",
           {m.version, own, m.mandatory ? std::string(", mandatory") : std::string()});

  // Comes before the mandatory flag is looked at, so a mandatory manifest with the same or an
  // older version installs nothing.
  if (!IsNewerVersion(m.version, own)) {
    ShowUpdateMessage("Masz najnowszą wersję programu (" + own + ").");
    return;
  }
  if (m.mandatory) {
    ShowUpdateMessage("Dostępna jest wymagana aktualizacja do wersji " + m.version + "." + kCrLf +
                      kCrLf + m.notes);
  } else if (!AskUpdateQuestion("Dostępna jest nowa wersja " + m.version + "." + kCrLf + kCrLf +
                                m.notes + kCrLf + kCrLf +
                                "Czy pobrać i zainstalować aktualizację?")) {
    AddToLog(llInfo, kSource, "update declined by the user");
    return;
  }
  ShowUpdateMessage("Rozpoczynam pobieranie aktualizacji " + m.version + "." + kCrLf +
                    "Po pobraniu program zostanie zamknięty i zaktualizowany.");

  // The user's own folder: in a shared one, anybody could hold the name and block every update.
  const std::filesystem::path folder =
      FTempFolder.empty() ? platform::PrivateTempFolder() : FTempFolder;
  const std::filesystem::path target = folder / kInstallerFileName;
  std::error_code ec;
  // A file left by an earlier update is removed first. That none is there is no error; ec is set
  // only when an existing one cannot be deleted.
  std::filesystem::remove(target, ec);
  if (ec) throw EUpdateFailure("Cannot delete the file " + target.string() + ": " + ec.message());

  TDownloadSettings settings;
  settings.connectTimeoutMs = FConnectTimeoutMs;
  // The installer has its own read time-out and size limit. No total time is set here, unlike for
  // the manifest.
  settings.readTimeoutMs = FInstallerReadTimeoutMs;
  settings.maxBytes = kMaxInstallerBytes;
  settings.caFile = FCaFile;
  settings.noProxy = FNoProxy;
  DownloadFile(m.installerUrl, target, settings, [this](int64_t received, int64_t total) {
    return FUi.DownloadProgress(true, received, total);
  });

  // Deletes the file both when it cannot be read and when its sum differs, so a rejected installer
  // does not stay in the folder. The deletion reports through ec rather than throwing, which keeps
  // the first error as the one raised.
  const auto verify = [&] {
    std::string digest;
    try {
      digest = FileSha256(target);
    } catch (...) {
      std::filesystem::remove(target, ec);
      throw;
    }
    if (digest != m.sha256) {
      std::filesystem::remove(target, ec);
      throw EUpdateFailure("Suma kontrolna pobranego instalatora jest nieprawidłowa.");
    }
  };
  verify();
  AddToLog(llInfo, kSource, "installer downloaded and verified: %s", {target.string()});
  ShowUpdateMessage(std::string("Aktualizacja została pobrana i sprawdzona poprawnie.") + kCrLf +
                    "Program zostanie teraz zamknięty, zaktualizowany i uruchomiony ponownie.");

  // The message box may have stood open for a long time: what is started is checked again.
  verify();
  std::string error;
  try {
    MakeInstallerExecutable(target);
  } catch (const std::exception& e) {
    error = e.what();
  }
  // An error from the step above stops the condition early, so StartInstaller is not called for a
  // file that could not be made executable. Otherwise StartInstaller gets error to fill in for the
  // log.
  if (!error.empty() ||
      !StartInstaller(target, SplitAtBlanks(kInstallerParameters), folder, error)) {
    AddToLog(llWarning, kSource, error);
    throw EUpdateFailure("Nie udało się uruchomić instalatora aktualizacji.");
  }
  AddToLog(llInfo, kSource, "installer started, ending the program");
  FUi.RequestShutdown();
}

void TAppUpdater::CheckForUpdates() {
  if (FRunning) return;
  FRunning = true;
  // The destructor clears the flag however the function is left; otherwise one failed check would
  // block later ones until the program is restarted.
  struct TReset {
    bool& flag;
    ~TReset() { flag = false; }
  } reset{FRunning};
  try {
    Run();
  } catch (const EUpdateCancelled& e) {
    // This handler must stand before the general one. A cancelled update is logged as information
    // and brings up no failure message.
    AddToLog(llInfo, kSource, e.what());
  } catch (const std::exception& e) {
    // The log keeps the library's own words; the user reads a Polish sentence where there is one.
    AddToLog(llError, kSource, e.what());
    // The cast gives null for errors other than a download's, such as EUpdateFailure, and the user
    // then reads what() itself.
    const auto* download = dynamic_cast<const EUpdateDownload*>(&e);
    const std::string reason =
        download && !download->Polish().empty() ? download->Polish() : std::string(e.what());
    try {
      ShowUpdateMessage(std::string("Nie udało się sprawdzić lub zainstalować aktualizacji.") +
                        kCrLf + reason);
    } catch (const std::exception& shown) {
      // Showing the message can fail too; that is only logged, so that it does not reach the
      // caller.
      AddToLog(llError, kSource, shown.what());
    }
  } catch (...) {
    AddToLog(llError, kSource, "unknown error");
  }
}

// Compares whole arguments without regard to case: "/updated" counts, "/updated=1" does not.
bool HasUpdatedSwitch(const std::vector<std::string>& args) {
  for (const auto& a : args) {
    if (UpperAscii(a) == "/UPDATED") return true;
  }
  return false;
}

std::string UpdatedMessage(const std::string& programVersion) {
  return "Program został pomyślnie zaktualizowany do wersji " + programVersion + ".";
}

}  // namespace vk
