/*
 * Runs the updater against a local HTTPS server and checks what the user sees, what is logged,
 * which addresses are requested and which files remain. A check fetches the manifest, compares
 * versions, asks or informs the user, downloads the installer, verifies its SHA-256, starts it and
 * requests the shutdown; the tests stop that road at its different stages. The fixture joins the
 * server, its certificate authority, the temporary folders, the captured log and a fake window
 * that records every call. An updater must be configured with the server address and CA file
 * before a check is run. Version comparison, file digests and the switch given after an update are
 * tested directly, without a server.
 */
#include "update/app_updater.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"
#include "support/environment.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/test_ca.h"
#include "support/update_server.h"
#include "support/wait_until.h"

namespace vk {
namespace {

using json = nlohmann::json;
using test::ReadFileBytes;
using test::TempDir;
using test::TestCa;
using test::TestCertificateOptions;
using test::WriteFileBytes;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// The opening of every failure message. The reason follows directly after the line break, so tests
// build the full text as kFailure plus a sentence.
constexpr char kFailure[] = "Nie udało się sprawdzić lub zainstalować aktualizacji.\r\n";
constexpr char kUntrusted[] =
    "Certyfikat serwera jest nieprawidłowy lub niezaufany. Połączenie zostało przerwane.";
constexpr char kNoTls[] = "Nie udało się nawiązać bezpiecznego połączenia (TLS) z serwerem.";
constexpr char kStartDownload[] =
    "Rozpoczynam pobieranie aktualizacji 1.4.0.0.\r\n"
    "Po pobraniu program zostanie zamknięty i zaktualizowany.";
constexpr char kDownloaded[] =
    "Aktualizacja została pobrana i sprawdzona poprawnie.\r\n"
    "Program zostanie teraz zamknięty, zaktualizowany i uruchomiony ponownie.";
// The updater is given just the server's base address and adds this path itself, so the manifest
// must be served exactly here.
constexpr char kManifestPath[] = "/release/varnel-kasjer.json";
constexpr char kInstallerPath[] = "/files/setup.exe";

// Answers like a user would and remembers everything it was shown.
class FakeUi : public IUpdateUi {
 public:
  void ShowMessage(const std::string& title, const std::string& text) override {
    titles.push_back(title);
    messages.push_back(text);
  }
  // Questions are kept apart from messages, which lets a test tell being asked from being
  // informed.
  bool AskYesNo(const std::string& title, const std::string& text) override {
    titles.push_back(title);
    questions.push_back(text);
    return answer;
  }
  // Returning false cancels the download. The counter is raised before onProgress is called, so
  // the callback sees its own call already counted; the cancel test relies on that.
  bool DownloadProgress(bool installer, int64_t received, int64_t total) override {
    ++(installer ? installerProgress : manifestProgress);
    if (installer) lastInstallerReceived = received;
    return onProgress ? onProgress(installer, received, total) : true;
  }
  // The request is just counted, so the test process lives on after an update that succeeded.
  void RequestShutdown() override { ++shutdowns; }

  bool answer = true;
  std::function<bool(bool, int64_t, int64_t)> onProgress;
  std::vector<std::string> titles, messages, questions;
  int manifestProgress = 0, installerProgress = 0, shutdowns = 0;
  // Stays at -1 until the first installer progress call, which tells "no call" from "0 bytes
  // received".
  int64_t lastInstallerReceived = -1;
};

// Declaration order matters here: server_ is built from ca_ and updater_ from ui_, so each must
// come after the member it uses.
class AppUpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log_.emplace(false);
    Configure(updater_, server_.Url(), ca_);
    // The started installer writes this file, so its existence proves that the installer ran.
    record_ = work_.path() / "arguments.txt";
#ifdef _WIN32
    // Windows starts a program, not a script: the test installer program, told where to write.
    installer_ = ReadFileBytes(std::filesystem::path(VK_BIN_DIR) / "varnel-test-installer.exe");
    ASSERT_FALSE(installer_.empty());
    test::SetEnvironment("VK_TEST_INSTALLER_RECORD", record_.string());
#else
    // The script writes its working folder and then each argument on a line of its own. It writes
    // to a ".part" file and renames it at the end, so a test waiting for the record cannot read
    // half of it.
    installer_ = "#!/bin/sh\n{ pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > '" +
                 record_.string() + ".part' && mv '" + record_.string() + ".part' '" +
                 record_.string() + "'\n";
#endif
    server_.Serve(kInstallerPath, installer_);
  }
  void TearDown() override {
    log_.reset();
    // Every title the user saw was the update's.
    for (const auto& t : ui_.titles) EXPECT_EQ(t, "Aktualizacja");
  }

  void Configure(TAppUpdater& updater, const std::string& url, const TestCa& ca) {
    updater.SetServerForTests(url);
    updater.SetCaFileForTests(ca.CaCertFile().string());
    updater.SetTempFolderForTests(temp_.path());
    updater.SetOwnVersionForTests("1.3.9.9");
    // The values are in milliseconds, and the first one limits connecting, including the TLS
    // greeting.
    updater.SetTimeoutsForTests(3000, 3000, 3000);
  }

  // The digest is that of installer_, which SetUp serves. A test that serves other bytes must
  // replace "sha256" as well, or the check ends at the digest.
  json Manifest(const std::string& version = "1.4.0.0") {
    return {{"version", version},
            {"installerUrl", server_.Url() + kInstallerPath},
            {"sha256", test::Sha256Hex(installer_)},
            {"notes", "Poprawki."}};
  }
  void ServeManifest(const json& manifest) {
    server_.Serve(kManifestPath, manifest.dump());
  }

  std::vector<std::string> Errors() {
    return log_->Capture().Errors();
  }
  // The file name is fixed, so whatever already lies there, such as an old installer or a link,
  // has to be replaced.
  std::filesystem::path Target() const {
    return temp_.path() / "VarnelKasjer-update.exe";
  }
  // True when neither the installer nor a partial download is left behind.
  bool TempFolderEmpty() const {
    return std::filesystem::is_empty(temp_.path());
  }
  // The failure message was shown once and logged as an error with the updater's source.
  void ExpectFailure(const std::string& text) {
    // The list is matched as a whole, so the failure must be the only message. A test whose
    // download had already started has to remove that message first.
    EXPECT_THAT(ui_.messages, ElementsAre(kFailure + text));
    EXPECT_THAT(Errors(), ElementsAre("TAppUpdater.CheckForUpdates - " + text));
    EXPECT_EQ(ui_.shutdowns, 0);
  }

  TempDir temp_, work_;
  std::filesystem::path record_;
  std::string installer_;
  std::optional<test::TTestLog> log_;
  TestCa ca_;
  test::TUpdateServer server_{ca_};
  FakeUi ui_;
  TAppUpdater updater_{ui_};
};

// A part is the number at the start of its piece between dots. A missing piece, or one that does
// not begin with a digit, counts as 0, and a number too large for an int stops at 2147483647. So
// "1,2.3" gives 1 and 3, while "v1.2" gives 0 and 2.
TEST(AppUpdaterVersion, ComparesPartByPartAsNumbers) {
  struct Case {
    const char* version;
    int parts[4];
  } parts[] = {
      {"1.4.0.0", {1, 4, 0, 0}},
      {"1.3", {1, 3, 0, 0}},
      {"1.10.0.0", {1, 10, 0, 0}},
      {"1.2.3-beta", {1, 2, 3, 0}},
      {"1.2.b3.4", {1, 2, 0, 4}},
      {"", {0, 0, 0, 0}},
      {"1..2", {1, 0, 2, 0}},
      {"v1.2", {0, 2, 0, 0}},
      {" 1.2", {0, 2, 0, 0}},
      {"1,2.3", {1, 3, 0, 0}},
      {"1.99999999999999999999", {1, 2147483647, 0, 0}},
  };
  for (const auto& c : parts) {
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(TAppUpdater::VersionPart(c.version, i), c.parts[i]) << c.version << " part " << i;
    }
  }
  struct Newer {
    const char* offered;
    const char* own;
    bool newer;
  } newer[] = {
      {"1.4.0.0", "1.3.9.9", true},     {"1.3", "1.3.0.0", false},
      {"1.3.0.0", "1.3", false},        {"1.10.0.0", "1.9.0.0", true},
      {"1.9.0.0", "1.10.0.0", false},   {"1.3.9.9", "1.3.9.9", false},
      {"1.3.9.10", "1.3.9.9", true},    {"1.2.3-beta", "1.2.2.9", true},
      {"1.2.3-beta", "1.2.3.0", false}, {"2", "1.99.99.99", true},
      {"1.3.9.9.9", "1.3.9.9", false},  {"garbage", "0.0.0.0", false},
  };
  for (const auto& c : newer) {
    EXPECT_EQ(TAppUpdater::IsNewerVersion(c.offered, c.own), c.newer)
        << c.offered << " vs " << c.own;
  }
}

TEST(AppUpdaterSha256, UpperCaseHexOfTheWholeFile) {
  TempDir dir;
  const auto file = dir.path() / "f";
  WriteFileBytes(file, "abc");
  // The known digest of "abc", in upper case; the digest of an empty file follows below.
  EXPECT_EQ(TAppUpdater::FileSha256(file),
            "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD");
  WriteFileBytes(file, "");
  EXPECT_EQ(TAppUpdater::FileSha256(file),
            "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855");
  const std::string big(200000, 'x');  // more than one read buffer
  WriteFileBytes(file, big);
  EXPECT_EQ(TAppUpdater::FileSha256(file), test::Sha256Hex(big, true));
  // A file that cannot be read throws instead of yielding the digest of nothing.
  EXPECT_THROW(TAppUpdater::FileSha256(dir.path() / "missing"), std::runtime_error);
}

// The whole argument must match, in any letter case and at any position. The slash is part of it,
// so neither "UPDATED" nor "-UPDATED" counts.
TEST(AppUpdaterSwitch, UpdatedSwitchAndMessage) {
  EXPECT_TRUE(HasUpdatedSwitch({"/UPDATED"}));
  EXPECT_TRUE(HasUpdatedSwitch({"/silent", "/updated"}));
  EXPECT_FALSE(HasUpdatedSwitch({}));
  EXPECT_FALSE(HasUpdatedSwitch({"UPDATED", "-UPDATED", "/UPDATED2"}));
  EXPECT_EQ(UpdatedMessage("1.4.0.0"),
            "Program został pomyślnie zaktualizowany do wersji 1.4.0.0.");
}

TEST_F(AppUpdaterTest, OlderOrEqualVersionSaysUpToDate) {
  // The cases also cover what may surround the data: a byte order mark before the JSON and blanks
  // around the version.
  struct Case {
    std::string offered, own;
    bool bom;
  } cases[] = {
      {"1.3.9.9", "1.3.9.9", false}, {"1.3", "1.3.0.0", true}, {"  1.2.99.99  ", "1.3.9.9", true}};
  for (const auto& c : cases) {
    FakeUi ui;
    TAppUpdater updater(ui);
    Configure(updater, server_.Url(), ca_);
    updater.SetOwnVersionForTests(c.own);
    json manifest = Manifest(c.offered);
    // The address is valid HTTPS, so the manifest is accepted, but leads nowhere. A download
    // attempted by mistake would show up as a failure message.
    manifest["installerUrl"] = "https://127.0.0.1:1/never";
    server_.Serve(kManifestPath, (c.bom ? "\xEF\xBB\xBF" : "") + manifest.dump(2));
    updater.CheckForUpdates();
    // The message names the program's own version, not the one offered.
    EXPECT_THAT(ui.messages, ElementsAre("Masz najnowszą wersję programu (" + c.own + ")."))
        << c.offered;
    EXPECT_THAT(ui.titles, ElementsAre("Aktualizacja"));
    EXPECT_THAT(ui.questions, IsEmpty());
    EXPECT_EQ(ui.shutdowns, 0);
  }
  EXPECT_THAT(server_.Paths(), ElementsAre(kManifestPath, kManifestPath, kManifestPath));
  // The connection must settle on TLS 1.2 each time.
  for (int v : server_.TlsVersions()) EXPECT_EQ(v, TLS1_2_VERSION);
  EXPECT_TRUE(TempFolderEmpty());
  EXPECT_THAT(Errors(), IsEmpty());
}

// The whole road: question, download over a redirect, digest in lower case, the installer
// started with its switches in the temporary folder, then the shutdown.
TEST_F(AppUpdaterTest, AgreedUpdateIsDownloadedVerifiedAndStarted) {
  json manifest = Manifest();
  manifest["installerUrl"] = "HTTPS://127.0.0.1:" + server_.Url().substr(18) + "/files/old.exe";
  // Blanks around the notes are trimmed, while the line break inside them is kept, as the question
  // below shows.
  manifest["notes"] = "  Nowy wygląd okna.\nPoprawki.  ";
  manifest["sha256"] = "  " + test::Sha256Hex(installer_) + " ";
  // A field the updater does not know must not make it refuse the manifest.
  manifest["extra"] = {1, 2, 3};
  ServeManifest(manifest);
  server_.SetRoute("/files/old.exe", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(kInstallerPath);
  });
  // Left over from an earlier check, this file must be replaced by the new download, not appended
  // to or run.
  WriteFileBytes(Target(), "stale installer of an earlier check");

  updater_.CheckForUpdates();

  EXPECT_THAT(ui_.questions,
              ElementsAre("Dostępna jest nowa wersja 1.4.0.0.\r\n\r\nNowy wygląd okna.\nPoprawki."
                          "\r\n\r\nCzy pobrać i zainstalować aktualizację?"));
  EXPECT_THAT(ui_.messages, ElementsAre(kStartDownload, kDownloaded));
  EXPECT_THAT(Errors(), IsEmpty());
  EXPECT_EQ(ui_.shutdowns, 1);
  EXPECT_THAT(server_.Paths(), ElementsAre(kManifestPath, "/files/old.exe", kInstallerPath));
  // The file has to stay in place after the check, because the installer is run from it.
  EXPECT_EQ(ReadFileBytes(Target()), installer_);
  // The last progress call must report the full size, so that the window ends on a complete
  // download.
  EXPECT_EQ(ui_.lastInstallerReceived, static_cast<int64_t>(installer_.size()));

  // The installer is a process of its own and may still be working when the check returns, so its
  // record is waited for.
  ASSERT_TRUE(test::WaitUntil([&] { return std::filesystem::exists(record_); }));
  const std::string record = ReadFileBytes(record_);
  const size_t folderEnd = record.find('\n');
  ASSERT_NE(folderEnd, std::string::npos) << record;
  // The folders are compared as file system objects, since the same folder can be spelled in more
  // than one way, for example through a link.
  EXPECT_TRUE(std::filesystem::equivalent(record.substr(0, folderEnd), temp_.path())) << record;
  // The text begins with the line break that ends the folder line, so this compares all the
  // switches, their order and the absence of others.
  EXPECT_EQ(record.substr(folderEnd), "\n/SILENT\n/SP-\n/NOICONS\n/CLOSEAPPLICATIONS\n");
}

// The installer is never written through a link planted at its name, and without a folder set
// it goes to the user's private folder, where nobody else can hold the name.
TEST_F(AppUpdaterTest, TheInstallerFileIsTheUsersOwn) {
#ifdef _WIN32
  // The user's temporary folder is the user's own on Windows; there the file goes without a
  // folder set.
  TempDir temp;
  const char* old = std::getenv("TMP");
  const std::string saved = old ? old : "";
  test::SetEnvironment("TMP", temp.path().string());
  TAppUpdater updater(ui_);
  Configure(updater, server_.Url(), ca_);
  // An empty path takes back the folder set by Configure, so the updater must choose one from the
  // environment.
  updater.SetTempFolderForTests({});
  ServeManifest(Manifest());
  updater.CheckForUpdates();
  test::SetEnvironment("TMP", saved);
  EXPECT_THAT(Errors(), IsEmpty());
  EXPECT_EQ(ReadFileBytes(temp.path() / "VarnelKasjer" / "VarnelKasjer-update.exe"), installer_);
  EXPECT_EQ(ui_.shutdowns, 1);
  EXPECT_TRUE(test::WaitUntil([&] { return std::filesystem::exists(record_); }));
#else
  WriteFileBytes(work_.path() / "victim", "the user's own file");
  // Writing through this link would overwrite the user's file. The link itself must be replaced by
  // a regular file and its target left as it was.
  std::filesystem::create_symlink(work_.path() / "victim", Target());
  ServeManifest(Manifest());
  updater_.CheckForUpdates();
  EXPECT_THAT(Errors(), IsEmpty());
  EXPECT_EQ(ReadFileBytes(work_.path() / "victim"), "the user's own file");
  EXPECT_FALSE(std::filesystem::is_symlink(Target()));
  EXPECT_EQ(ReadFileBytes(Target()), installer_);

  TempDir runtime;
  const char* old = std::getenv("XDG_RUNTIME_DIR");
  const std::string saved = old ? old : "";
  ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  // This second updater shares ui_ with the first, so its shutdown request adds to the earlier one
  // and the final count is 2.
  TAppUpdater updater(ui_);
  Configure(updater, server_.Url(), ca_);
  updater.SetTempFolderForTests({});
  updater.CheckForUpdates();
  // The environment belongs to the whole process, so it is restored before the checks. A variable
  // that was not set is removed again, because an empty value is not the same as none.
  if (old)
    ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  else
    ::unsetenv("XDG_RUNTIME_DIR");
  const auto folder = runtime.path() / "varnel-kasjer";
  EXPECT_EQ(ReadFileBytes(folder / "VarnelKasjer-update.exe"), installer_);
  // Only the owner may read, write or enter the folder that holds the installer.
  EXPECT_EQ(std::filesystem::status(folder).permissions(), std::filesystem::perms::owner_all);
  EXPECT_EQ(ui_.shutdowns, 2);
#endif
}

TEST_F(AppUpdaterTest, MandatoryUpdateAsksNothing) {
  json manifest = Manifest();
  manifest["mandatory"] = true;
  ServeManifest(manifest);
  updater_.CheckForUpdates();
  EXPECT_THAT(ui_.questions, IsEmpty());
  // A notice takes the place of the question, and the download follows without waiting for an
  // answer.
  EXPECT_THAT(ui_.messages,
              ElementsAre("Dostępna jest wymagana aktualizacja do wersji 1.4.0.0.\r\n\r\nPoprawki.",
                          kStartDownload, kDownloaded));
  EXPECT_EQ(ui_.shutdowns, 1);
  EXPECT_TRUE(test::WaitUntil([&] { return std::filesystem::exists(record_); }));
}

TEST_F(AppUpdaterTest, AnsweringNoStopsWithoutFileOrMessage) {
  json manifest = Manifest();
  manifest["mandatory"] = "true";  // not a boolean: counts as not mandatory
  manifest.erase("notes");
  ServeManifest(manifest);
  ui_.answer = false;
  updater_.CheckForUpdates();
  // Without notes their place in the text stays empty, which leaves the two pairs of line breaks
  // next to each other.
  EXPECT_THAT(ui_.questions, ElementsAre("Dostępna jest nowa wersja 1.4.0.0.\r\n\r\n\r\n\r\n"
                                         "Czy pobrać i zainstalować aktualizację?"));
  EXPECT_THAT(ui_.messages, IsEmpty());
  // The installer must not be requested before the user has agreed.
  EXPECT_THAT(server_.Paths(), ElementsAre(kManifestPath));
  EXPECT_TRUE(TempFolderEmpty());
  EXPECT_EQ(ui_.shutdowns, 0);
}

TEST_F(AppUpdaterTest, WrongDigestDeletesTheFileAndStartsNothing) {
  json manifest = Manifest();
  // The digest of the same bytes plus one space: well formed, but not that of the served file.
  manifest["sha256"] = test::Sha256Hex(installer_ + " ");
  ServeManifest(manifest);
  updater_.CheckForUpdates();
  EXPECT_EQ(ui_.messages.size(), 2u);
  EXPECT_EQ(ui_.messages.front(), kStartDownload);
  // The start message was checked above and is taken out, because ExpectFailure accepts the
  // failure message alone.
  ui_.messages.erase(ui_.messages.begin());
  ExpectFailure("Suma kontrolna pobranego instalatora jest nieprawidłowa.");
  EXPECT_THAT(server_.Paths(), ElementsAre(kManifestPath, kInstallerPath));
  EXPECT_TRUE(TempFolderEmpty());
  EXPECT_FALSE(std::filesystem::exists(record_));
}

// A downloaded file the system cannot execute is an error; it is never handed to a shell, which
// would run this text as commands.
TEST_F(AppUpdaterTest, InstallerThatCannotBeStartedIsReported) {
  // Without a "#!" line the system refuses to execute this text. A shell would run it and create
  // the record, which is how a fallback to one would be noticed.
  const std::string notExecutable = "touch '" + record_.string() + "'\n";
  server_.Serve(kInstallerPath, notExecutable);
  json manifest = Manifest();
  // The digest matches, so the check gets past verification and fails at the start of the
  // installer. That is why three messages are expected: start, downloaded and failure.
  manifest["sha256"] = test::Sha256Hex(notExecutable, true);
  ServeManifest(manifest);
  updater_.CheckForUpdates();
  ASSERT_EQ(ui_.messages.size(), 3u);
  EXPECT_EQ(ui_.messages[2],
            std::string(kFailure) + "Nie udało się uruchomić instalatora aktualizacji.");
  EXPECT_EQ(ui_.shutdowns, 0);
  EXPECT_FALSE(std::filesystem::exists(record_));
}

TEST_F(AppUpdaterTest, RefusedManifests) {
  // The brackets are balanced, but a manifest must be an object. Nesting this deep has to end in
  // the ordinary refusal, without exhausting the stack.
  const std::string deep = std::string(300000, '[') + std::string(300000, ']');
  json noVersion = Manifest();
  noVersion.erase("version");
  json noUrl = Manifest();
  noUrl.erase("installerUrl");
  json blankDigest = Manifest();
  // A digest of nothing but blanks counts as missing.
  blankDigest["sha256"] = " \t ";
  json numericVersion = Manifest();
  // A version given as a number is not converted to text; it too counts as missing.
  numericVersion["version"] = 2;
  json plainHttp = Manifest();
  plainHttp["installerUrl"] = "HTTP://127.0.0.1/files/setup.exe";
  // This version is older than the program's, yet the address is still refused: it is checked
  // before the versions are compared.
  json olderPlainHttp = Manifest("1.0.0.0");
  olderPlainHttp["installerUrl"] = "http://127.0.0.1/files/setup.exe";
  json otherScheme = Manifest();
  otherScheme["installerUrl"] = "ftp://127.0.0.1/files/setup.exe";

  const std::string invalid = "Serwer zwrócił nieprawidłowy manifest aktualizacji.";
  const std::string incomplete = "Manifest aktualizacji nie zawiera wymaganych danych.";
  const std::string notHttps = "Instalator aktualizacji nie korzysta z bezpiecznego adresu HTTPS.";
  struct Case {
    std::string body, text;
  } cases[] = {
      {"<html>Not found</html>", invalid},
      {"", invalid},
      {"[1, 2]", invalid},
      {deep, invalid},
      {"{\"version\": \"1.4.0.0\", \"notes\": \"\xC3\x28\"}", invalid},  // not UTF-8
      {noVersion.dump(), incomplete},
      {noUrl.dump(), incomplete},
      {blankDigest.dump(), incomplete},
      {numericVersion.dump(), incomplete},
      {plainHttp.dump(), notHttps},
      {olderPlainHttp.dump(), notHttps},
      {otherScheme.dump(), notHttps},
  };
  for (const auto& c : cases) {
    FakeUi ui;
    TAppUpdater updater(ui);
    Configure(updater, server_.Url(), ca_);
    server_.Serve(kManifestPath, c.body);
    updater.CheckForUpdates();
    EXPECT_THAT(ui.messages, ElementsAre(kFailure + c.text)) << c.body.substr(0, 80);
    EXPECT_THAT(ui.questions, IsEmpty());
  }
  // The log is shared by all the cases, so one error for each case is expected in total.
  EXPECT_EQ(Errors().size(), std::size(cases));
  for (const auto& p : server_.Paths()) EXPECT_EQ(p, kManifestPath);
  EXPECT_TRUE(TempFolderEmpty());
}

// Answers that are not a usable manifest or installer end in the failure message within the
// time-outs, and leave no file behind.
TEST_F(AppUpdaterTest, BadAnswersFailWithTheirReason) {
  updater_.SetTimeoutsForTests(3000, 400, 400);
  // One byte over the limit is the smallest manifest that must be refused.
  const std::string huge(TAppUpdater::kMaxManifestBytes + 1, ' ');
  struct Case {
    const char* name;
    bool installer;  // the fault is in the installer's answer, not the manifest's
    // Runs after the loop has put back the default routes, so it just has to change what its case
    // needs. The first case changes nothing, since the loop has already removed the manifest.
    std::function<void()> arrange;
    const char* reason;
  } cases[] = {
      {"manifest 404", false, [&] {}, "404"},
      {"manifest too large", false, [&] { server_.Serve(kManifestPath, huge); }, "larger than"},
      {"manifest stalls", false, [&] { server_.Stall(kManifestPath); },
       "Serwer nie odpowiedział w wyznaczonym czasie."},
      {"manifest redirected to http", false,
       [&] {
         server_.SetRoute(kManifestPath, [](const httplib::Request&, httplib::Response& res) {
           res.set_redirect("http://127.0.0.1:1/release/varnel-kasjer.json");
         });
       },
       "http"},
      {"installer 404", true, [&] { server_.SetRoute(kInstallerPath, nullptr); }, "404"},
      {"installer stalls", true, [&] { server_.Stall(kInstallerPath); },
       "Serwer nie odpowiedział w wyznaczonym czasie."},
      {"installer announces more than allowed", true,
       [&] {
         server_.SetRoute(kInstallerPath, [](const httplib::Request&, httplib::Response& res) {
           // The answer announces one byte more than allowed and then sends nothing. The updater
           // has to give up on the announced length, without first receiving that much.
           res.set_content_provider(static_cast<size_t>(TAppUpdater::kMaxInstallerBytes) + 1,
                                    "application/octet-stream",
                                    [](size_t, size_t, httplib::DataSink&) { return false; });
         });
       },
       "larger than"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeUi ui;
    TAppUpdater updater(ui);
    Configure(updater, server_.Url(), ca_);
    updater.SetTimeoutsForTests(3000, 400, 400);
    server_.SetRoute(kManifestPath, nullptr);
    server_.Serve(kInstallerPath, installer_);
    if (c.installer) {
      json manifest = Manifest();
      // A mandatory update needs no answer, so the check goes straight on to the installer whose
      // answer is being tested.
      manifest["mandatory"] = true;
      ServeManifest(manifest);
    }
    c.arrange();
    const auto start = std::chrono::steady_clock::now();
    updater.CheckForUpdates();
    // A stalled server must not hold the check beyond its time-outs of 400 ms; the bound is wide
    // to allow for slow machines.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
    ASSERT_FALSE(ui.messages.empty());
    EXPECT_THAT(ui.messages.back(), StartsWith(kFailure));
    EXPECT_THAT(ui.messages.back(), HasSubstr(c.reason));
    // When the installer fails, the mandatory notice and the start message come before the
    // failure. When the manifest fails, there is just the failure.
    EXPECT_EQ(ui.messages.size(), c.installer ? 3u : 1u);
    EXPECT_EQ(ui.shutdowns, 0);
    EXPECT_TRUE(TempFolderEmpty());
  }
}

// While a download waits for data the window still gets its progress calls, so it can stay
// responsive and offer a way out; cancelling stops quietly and removes the partial file.
TEST_F(AppUpdaterTest, ProgressKeepsComingAndCancelStopsQuietly) {
  json manifest = Manifest();
  manifest["mandatory"] = true;
  ServeManifest(manifest);
  server_.Stall(kInstallerPath);
  bool nestedChecked = false;
  ui_.onProgress = [&](bool installer, int64_t received, int64_t) {
    // The nested call is made while the manifest is still loading. Had it run, the server would
    // have seen a second manifest request, which the list of paths at the end rules out.
    if (!installer) {
      // A second check started from the pumped events is not run on top of the first.
      if (!nestedChecked) updater_.CheckForUpdates();
      nestedChecked = true;
      return true;
    }
    // The current call is already counted, so calls 1 to 9 continue and the tenth cancels. That is
    // why the counter ends at exactly 10.
    return ui_.installerProgress < 10;
  };
  updater_.CheckForUpdates();
  EXPECT_TRUE(nestedChecked);
  EXPECT_EQ(ui_.installerProgress, 10);
  // The mandatory notice and the start message are all the user sees: cancelling is not a failure
  // and is not logged as an error.
  EXPECT_THAT(ui_.messages, ElementsAre(testing::_, kStartDownload));
  EXPECT_THAT(Errors(), IsEmpty());
  EXPECT_EQ(ui_.shutdowns, 0);
  EXPECT_TRUE(TempFolderEmpty());
  EXPECT_THAT(server_.Paths(), ElementsAre(kManifestPath, kInstallerPath));
}

// A server the program cannot trust, or cannot speak TLS 1.2 with, is refused.
TEST_F(AppUpdaterTest, UntrustedServersAreRefused) {
  TestCertificateOptions selfSigned;
  selfSigned.selfSigned = true;
  TestCertificateOptions otherName;
  otherName.dnsNames = {"update.example.org"};
  otherName.ipAddresses = {"127.0.0.2"};
  otherName.commonName = "update.example.org";
  TestCertificateOptions expired;
  // Valid from two hours ago until one hour ago.
  expired.notBeforeSeconds = -7200;
  expired.notAfterSeconds = -3600;
  struct Case {
    const char* name;
    TestCertificateOptions options;
    int minTlsVersion;
    const char* reason;    // as OpenSSL and libcurl put it, kept in the log
    const char* sentence;  // what the user reads
  } cases[] = {
      {"self-signed", selfSigned, 0, "self-signed", kUntrusted},
      {"other host name", otherName, 0, "host name", kUntrusted},
      {"expired", expired, 0, "expired", kUntrusted},
      {"TLS 1.3 only", {}, TLS1_3_VERSION, "protocol version", kNoTls},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has its own authority and server, and the updater is given that case's CA file, so
    // the refusal comes from the fault under test and not from a mismatch with the fixture's
    // authority.
    TestCa ca(c.options);
    test::TUpdateServer server(ca, c.minTlsVersion);
    server.Serve(kManifestPath, Manifest().dump());
    FakeUi ui;
    TAppUpdater updater(ui);
    Configure(updater, server.Url(), ca);
    updater.CheckForUpdates();
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0], kFailure + std::string(c.sentence));
    ASSERT_FALSE(Errors().empty());
    // Errors from the earlier cases are still in the log, so the last entry is the one that
    // belongs to this case.
    EXPECT_THAT(Errors().back(), HasSubstr(c.reason));
    // No request may reach the server: the connection has to be dropped before the manifest is
    // asked for.
    EXPECT_THAT(server.Paths(), IsEmpty());
  }
}

TEST_F(AppUpdaterTest, UnreachableServerEndsInTheFailureMessage) {
  // A bound socket that does not listen refuses every connection.
  test::TSilentPort port;
  const std::string url = "https://127.0.0.1:" + std::to_string(port.Port());
  Configure(updater_, url, ca_);
  updater_.CheckForUpdates();
  ASSERT_EQ(ui_.messages.size(), 1u);
  EXPECT_EQ(ui_.messages[0],
            kFailure + std::string("Nie można połączyć się z serwerem. Sprawdź "
                                   "połączenie z internetem lub zaporę sieciową."));
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_THAT(Errors()[0], StartsWith("TAppUpdater.CheckForUpdates - "));
  // The first letter is left out so that both "Connect" and "connect" match.
  EXPECT_THAT(Errors()[0], HasSubstr("onnect"));  // the library's own text

  // Listening without ever answering the TLS greeting: the connect time-out ends it.
  port.Listen();
  FakeUi ui;
  TAppUpdater silent(ui);
  Configure(silent, url, ca_);
  // Just the connect time-out is short. Finishing in under 3 seconds therefore shows that it
  // covers the TLS greeting too, and that the others, at 3000 ms, were not what ended the wait.
  silent.SetTimeoutsForTests(300, 3000, 3000);
  const auto start = std::chrono::steady_clock::now();
  silent.CheckForUpdates();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_THAT(ui.messages[0], StartsWith(kFailure));
}

}  // namespace
}  // namespace vk
