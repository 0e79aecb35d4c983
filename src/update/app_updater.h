// The update check: fetch the maker's manifest, compare versions, download and verify the
// installer, start it and end the program so that it can be replaced.
//
// Threads. CheckForUpdates runs on the thread that calls it, normally the user-interface thread
// from the menu action, and does not return before the check is over. The downloads do not
// block that thread for long stretches: while a transfer runs, IUpdateUi::DownloadProgress is
// called about every 50 ms (also while the server sends nothing), so the window's
// implementation can show the bytes received in a progress dialog and process pending events
// there, and offers the user a way to cancel. This keeps the window alive without a second
// thread and without handing the updater's state between threads; the check touches nothing but
// its own members and the interface, so a UI may also run it on a worker thread and pass each
// interface call to its own thread (RunOnUiThreadAndWait) if it prefers. A call made while a
// check is already running (the menu reached again through the pumped events) returns at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vk {

// What the check needs from the user interface; the main window implements it, tests fake it.
class IUpdateUi {
 public:
  virtual ~IUpdateUi() = default;
  // An information box with one OK button. The window sets the application title to title while
  // the box is open and restores it afterwards. text comes partly from the update server (the
  // release notes): show it as plain text, never as markup.
  virtual void ShowMessage(const std::string& title, const std::string& text) = 0;
  // A confirmation box with the buttons Yes and No; true for Yes. Same title handling.
  virtual bool AskYesNo(const std::string& title, const std::string& text) = 0;
  // While a download runs: bytes received so far and the announced size (-1 when unknown).
  // installer is false for the manifest, true for the installer. Return false to cancel.
  virtual bool DownloadProgress(bool installer, int64_t received, int64_t total) = 0;
  // The installer has started: end the program the normal way, without asking whether to close
  // (the installer waits for the program to go).
  virtual void RequestShutdown() = 0;
};

class TAppUpdater {
 public:
  static constexpr const char* kTitle = "Aktualizacja";
  static constexpr const char* kManifestPath = "/release/varnel-kasjer.json";
  static constexpr const char* kInstallerFileName = "VarnelKasjer-update.exe";
  static constexpr const char* kInstallerParameters = "/SILENT /SP- /NOICONS /CLOSEAPPLICATIONS";
  // Nothing bigger is a manifest or an installer of this program.
  static constexpr int64_t kMaxManifestBytes = 1 << 20;
  static constexpr int64_t kMaxInstallerBytes = int64_t{512} << 20;

  explicit TAppUpdater(IUpdateUi& ui);

  // The whole check; every outcome ends in a message, a silent stop (the user said No or
  // cancelled a download), or the started installer and RequestShutdown. Never raises.
  void CheckForUpdates();

  // The number at the start of part index (0-3) of a dotted version; 0 when missing or not
  // starting with a digit.
  static int VersionPart(const std::string& version, int index);
  // True when offered is newer than own, part by part as numbers.
  static bool IsNewerVersion(const std::string& offered, const std::string& own);
  // SHA-256 of the whole file as 64 upper-case hexadecimal digits. Raises std::runtime_error.
  static std::string FileSha256(const std::filesystem::path& file);

  // Test hooks: another server (scheme, host and port), its trusted root, the temporary folder,
  // the program's own version and shorter time-outs.
  void SetServerForTests(const std::string& baseUrl);
  void SetCaFileForTests(const std::string& caFile);
  void SetTempFolderForTests(const std::filesystem::path& folder);
  void SetOwnVersionForTests(const std::string& version);
  void SetTimeoutsForTests(long connectMs, long manifestReadMs, long installerReadMs);

 private:
  struct TManifest {
    std::string version;
    std::string installerUrl;
    std::string sha256;
    std::string notes;
    bool mandatory = false;
  };

  void Run();
  TManifest FetchManifest();
  void ShowUpdateMessage(const std::string& text);
  bool AskUpdateQuestion(const std::string& text);

  IUpdateUi& FUi;
  std::string FBaseUrl;
  std::string FCaFile;
  bool FNoProxy = false;
  std::filesystem::path FTempFolder;
  std::string FOwnVersion;
  long FConnectTimeoutMs = 10000;
  long FManifestReadTimeoutMs = 30000;
  long FInstallerReadTimeoutMs = 120000;
  bool FRunning = false;
};

// The start switch the installer passes to the program it restarts: "/UPDATED", letter case
// ignored. args are the command-line arguments without the program name.
bool HasUpdatedSwitch(const std::vector<std::string>& args);
// The message shown after such a start.
std::string UpdatedMessage(const std::string& programVersion);

}  // namespace vk
