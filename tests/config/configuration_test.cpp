/*
 * Exercises TConfiguration against real INI files in a temporary folder: what the getters return
 * for missing, malformed or differently cased entries, what a save leaves on disk, and how
 * passwords are stored. A test writes raw bytes to the file, builds a TConfiguration on that path
 * and compares its getters, the resulting file bytes and the captured log. Building a second
 * TConfiguration on the same path stands for a restart, since it can know only what reached the
 * disk. Protected passwords depend on a key folder that the fixture sets before the test body runs
 * and resets after it.
 */
#include "config/configuration.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <optional>

#include "base/log.h"
#include "platform/secret.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace vk {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;
using ::testing::HasSubstr;
using ::testing::Not;

// The settings file is not created here, so a test starts without one until it calls Write or
// saves.
class ConfigurationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(file_.parent_path());
    // The keys lie beside the settings folder, not in it, so StrayFiles does not count them.
    platform::SetSecretStoreFolder(dir_.path() / "keys");
    log_.emplace();
  }
  void TearDown() override {
    log_.reset();
    // The key folder is set through a free function, not on the fixture, so it would outlive this
    // test if it were not reset.
    platform::SetSecretStoreFolder({});
  }
  void Write(const std::string& ini) { WriteFileBytes(file_, ini); }
  std::vector<std::string> Logged(int level) { return log_->Texts(level); }
  // Joins the entries without filtering by level, so a check that a password is absent covers
  // warnings and other messages as well as errors.
  std::string AllLogText() {
    std::string all;
    for (const auto& e : log_->Entries()) all += e.text + "\n";
    return all;
  }
  void ClearLog() { log_->Clear(); }
  // getDefBankParameters fills four strings in one call; only the last, the password in clear, is
  // of use here.
  std::string Password(const TConfiguration& c) {
    std::string host, user, id, password;
    c.getDefBankParameters(host, user, id, password);
    return password;
  }
  // Files in the configuration's folder other than the configuration itself.
  int StrayFiles() {
    int n = 0;
    for (const auto& e : fs::directory_iterator(file_.parent_path()))
      if (e.path() != file_) ++n;
    return n;
  }

  // Must stay declared before file_, whose initializer calls dir_.path(): members are initialized
  // in the order of their declaration.
  TempDir dir_;
  fs::path file_ = dir_.path() / "Baza" / "tallomat3.ini";
  // Optional so that SetUp and TearDown decide when capturing starts and stops, rather than the
  // fixture's construction.
  std::optional<test::TLogCapture> log_;
};

TEST_F(ConfigurationTest, MissingFileGivesDefaultsAndIsNotCreated) {
  TConfiguration c(file_);
  EXPECT_EQ(c.GetComPort(), "");
  EXPECT_EQ(c.GetDeviceId(), "");
  EXPECT_FALSE(c.RsPortAsTask());
  EXPECT_FALSE(c.RsAutoConnect());
  EXPECT_FALSE(c.SIDLoginEnabled());
  EXPECT_FALSE(c.NoeServerActive());
  EXPECT_EQ(c.NoeServerTcpPort(), 32332);
  EXPECT_EQ(c.ReconnectMaxSeconds(), 10);
  EXPECT_FALSE(c.SoftNetActive());
  EXPECT_EQ(c.SoftNetPath(), "");
  EXPECT_FALSE(c.SoftNetUserIdEnabled());
  EXPECT_EQ(c.SoftNetLastUserId(), "");
  EXPECT_FALSE(c.DefBankIntegrationActive());
  EXPECT_FALSE(c.Kx22DinoVouchersEnabled());
  EXPECT_FALSE(c.Kx22PluxeeVouchersEnabled());
  // Filled with "x" so that the check fails if the call leaves its arguments untouched instead of
  // setting them to empty strings.
  std::string host = "x", user = "x", id = "x", password = "x";
  c.getDefBankParameters(host, user, id, password);
  EXPECT_EQ(host + user + id + password, "");
  EXPECT_FALSE(c.BackgroundModeEnabled());
  // A file that does not exist is a normal first start and logs no error, unlike a folder in its
  // place or garbled content, which log one each.
  EXPECT_TRUE(Logged(llError).empty());
  EXPECT_FALSE(fs::exists(file_));
}

// A switch is on when its value, without surrounding blanks, is an integer equal to 1. So "01" and
// "+1" turn it on, while "2" is a valid integer but not 1, and "1.0", "1a" and "0x1" are not
// accepted as integers at all.
TEST_F(ConfigurationTest, OnlyTheInteger1TurnsASwitchOn) {
  struct Case {
    const char* value;
    bool on;
  } cases[] = {{"1", true},   {" 1 ", true},   {"01", true},   {"+1", true},  {"0", false},
               {"2", false},  {"-1", false},   {"yes", false}, {"", false},   {"1.0", false},
               {"1a", false}, {"true", false}, {"0x1", false}, {"+-1", false}};
  for (const auto& c : cases) {
    // The same value goes into four switches spread over three sections, so each pass checks that
    // their getters share one rule.
    Write(std::string("[GENERAL]\ntask=") + c.value + "\nautoconnect=" + c.value +
          "\n[integration]\nnoeactive=" + c.value + "\n[defBankOptions]\nactive=" + c.value + "\n");
    TConfiguration config(file_);
    EXPECT_EQ(config.RsPortAsTask(), c.on) << "'" << c.value << "'";
    EXPECT_EQ(config.RsAutoConnect(), c.on) << "'" << c.value << "'";
    EXPECT_EQ(config.NoeServerActive(), c.on) << "'" << c.value << "'";
    EXPECT_EQ(config.DefBankIntegrationActive(), c.on) << "'" << c.value << "'";
  }
}

TEST_F(ConfigurationTest, SectionAndKeyNamesIgnoreLetterCase) {
  Write(
      "[general]\r\nPORT=COM3\r\nDevice=8\r\n[INTEGRATION]\r\nNoePort=4000\r\n"
      "[SOFNETOPTIONS]\r\nenableuserid=1\r\n");
  TConfiguration c(file_);
  EXPECT_EQ(c.GetComPort(), "COM3");
  EXPECT_EQ(c.GetDeviceId(), "8");
  EXPECT_EQ(c.NoeServerTcpPort(), 4000);
  EXPECT_TRUE(c.SoftNetUserIdEnabled());
  ASSERT_TRUE(c.SaveComPort("COM4"));
  std::string text = ReadFileBytes(file_);
  // Saving finds the existing PORT key whatever its case and replaces only the value, so the file
  // keeps its own spelling of the name.
  EXPECT_THAT(text, HasSubstr("PORT=COM4"));
  // HasSubstr is case-sensitive: the file has "general", so "GENERAL" could only come from a
  // second section added by the save.
  EXPECT_THAT(text, Not(HasSubstr("GENERAL"))) << "the existing section is reused";
  EXPECT_EQ(TConfiguration(file_).GetComPort(), "COM4");
}

// Numbers outside their range count as unreadable too and are not clamped: a port must lie in 1 to
// 65535, so 65536 gives 32332 and not 65535. 99999999999 does not even fit a 32-bit int and gives
// the default as well.
TEST_F(ConfigurationTest, ValuesOfTheWrongTypeReadAsTheirDefault) {
  struct Case {
    const char* noeport;
    int expected;
  } cases[] = {{"4000", 4000},   {"abc", 32332},   {"", 32332},   {"0", 32332},
               {"65535", 65535}, {"65536", 32332}, {"-5", 32332}, {"99999999999", 32332}};
  for (const auto& c : cases) {
    Write(std::string("[integration]\nnoeport=") + c.noeport + "\n");
    EXPECT_EQ(TConfiguration(file_).NoeServerTcpPort(), c.expected) << c.noeport;
  }
  // The accepted range is 1 to 3600, both ends included; 0, 3601 and text give 10.
  struct Seconds {
    const char* value;
    int expected;
  } seconds[] = {{"3", 3},   {"1", 1},     {"3600", 3600}, {"0", 10},
                 {"-2", 10}, {"3601", 10}, {"x", 10}};
  for (const auto& c : seconds) {
    Write(std::string("[com]\nReconnectMaxSeconds=") + c.value + "\n");
    EXPECT_EQ(TConfiguration(file_).ReconnectMaxSeconds(), c.expected) << c.value;
  }
}

// Five conditions must hold together: a device, a port, autoconnect off, task on and
// enableBackgroundMode on. The first row meets them all and each later row breaks exactly one. The
// reason shows the switches as they were parsed, not their raw text, so task=2 appears as
// rsPortTask=False.
TEST_F(ConfigurationTest, BackgroundModeNeedsDeviceAndPortAndTaskWithoutAutoconnect) {
  struct Case {
    const char* device;
    const char* port;
    const char* autoconnect;
    const char* task;
    const char* enable;
    const char* reason;  // nullptr: available
  } cases[] = {
      {"8", "COM3", "0", "1", "1", nullptr},
      {"8", "COM3", "1", "1", "1",
       "devId=8, comPort=COM3, rsAutoConnect=True, rsPortTask=True, backgroundMode=True"},
      {"", "COM3", "0", "1", "1",
       "devId=, comPort=COM3, rsAutoConnect=False, rsPortTask=True, backgroundMode=True"},
      {"8", "", "0", "1", "1",
       "devId=8, comPort=, rsAutoConnect=False, rsPortTask=True, backgroundMode=True"},
      {"8", "COM3", "0", "2", "1",
       "devId=8, comPort=COM3, rsAutoConnect=False, rsPortTask=False, backgroundMode=True"},
      {"8", "COM3", "0", "1", "yes",
       "devId=8, comPort=COM3, rsAutoConnect=False, rsPortTask=True, backgroundMode=False"},
  };
  for (const auto& c : cases) {
    // The last key sits under a second header that differs from the first only in letter case, so
    // the reader has to treat both parts as one section.
    Write(std::string("[GENERAL]\ndevice=") + c.device + "\nport=" + c.port +
          "\nautoconnect=" + c.autoconnect + "\ntask=" + c.task +
          "\n[general]\nenableBackgroundMode=" + c.enable + "\n");
    // ElementsAre below demands exactly one warning, so those of the previous row must go first.
    ClearLog();
    TConfiguration config(file_);
    EXPECT_EQ(config.BackgroundModeEnabled(), c.reason == nullptr);
    if (c.reason)
      EXPECT_THAT(
          Logged(llWarning),
          ::testing::ElementsAre(std::string("TConfiguration.getBackgroundMode - background mode "
                                             "unavailable, reason: ") +
                                 c.reason));
    else
      EXPECT_TRUE(Logged(llWarning).empty());
  }
}

// The newer "enabled" key decides whenever it holds an integer, even 0 against an older 1. If it
// is absent or unreadable, the older key in [KX22] decides: enabled=abc with dinoVouchers=1 gives
// on.
TEST_F(ConfigurationTest, Kx22VoucherSwitchesFallBackToTheOlderKeys) {
  struct Case {
    const char* ini;
    bool dino, pluxee;
  } cases[] = {
      {"", false, false},
      {"[KX22]\ndinoVouchers=1\n", true, false},
      {"[KX22]\ndinoVouchers=1\n[KX22DINO]\nenabled=0\n", false, false},
      {"[KX22]\ndinoVouchers=0\n[KX22DINO]\nenabled=1\n", true, false},
      {"[KX22]\ndinoVouchers=1\n[KX22DINO]\nenabled=abc\n", true, false},
      {"[KX22]\npluxeeVouchers=1\n", false, true},
      {"[KX22]\npluxeeVouchers=1\n[KX22PLUXEE]\nenabled=0\n", false, false},
      {"[KX22PLUXEE]\nenabled=1\n[kx22dino]\nENABLED=1\n", true, true},
  };
  for (const auto& c : cases) {
    Write(c.ini);
    TConfiguration config(file_);
    EXPECT_EQ(config.Kx22DinoVouchersEnabled(), c.dino) << c.ini;
    EXPECT_EQ(config.Kx22PluxeeVouchersEnabled(), c.pluxee) << c.ini;
  }
}

TEST_F(ConfigurationTest, SaveRewritesTheWholeFileAndPolishLettersSurviveAReload) {
  // The comment and the two keys are there to be carried along: the saves below write other
  // values, and whatever they did not touch must still be in the file.
  Write("; kept comment\n[GENERAL]\nport=COM1\ndevice=3\n");
  const std::string folder = "C:\\Wymiana\\Zażółć gęślą jaźń ŁÓDŹ";
  {
    TConfiguration c(file_);
    // This setter changes memory only. The value reaches the disk with the next SaveSettings,
    // which writes the whole configuration and not just its own key; the reload at the end finds
    // it there.
    c.SetRsPortAsTask(true);
    EXPECT_EQ(ReadFileBytes(file_).find("task"), std::string::npos) << "only in memory";
    EXPECT_TRUE(c.RsPortAsTask());
    ASSERT_TRUE(c.SaveSettings("integration", "softnetpath", folder));
    ASSERT_TRUE(c.SaveDeviceId("8"));
    ASSERT_TRUE(c.SetSoftNetLastUserId("Kasjer-ż"));
    EXPECT_EQ(c.SoftNetPath(), folder) << "later reads see the new value";
  }
  std::string text = ReadFileBytes(file_);
  // EF BB BF is the UTF-8 byte order mark; the saved file starts directly with its text.
  EXPECT_FALSE(text.starts_with("\xEF\xBB\xBF"));
  EXPECT_THAT(text, HasSubstr("softnetpath=" + folder));
  EXPECT_THAT(text, HasSubstr("; kept comment"));
  TConfiguration again(file_);
  EXPECT_EQ(again.SoftNetPath(), folder);
  EXPECT_EQ(again.GetComPort(), "COM1");
  EXPECT_EQ(again.GetDeviceId(), "8");
  EXPECT_TRUE(again.RsPortAsTask());
  EXPECT_EQ(again.SoftNetLastUserId(), "Kasjer-ż");
  EXPECT_EQ(StrayFiles(), 0) << "no temporary file is left beside the configuration";
}

// The file holds the protected passwords and the settings of the desk: another user of the
// computer reads neither, whatever the folder and an older file allowed.
TEST_F(ConfigurationTest, SaveWritesTheFileForTheUserOnly) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows files have no POSIX mode bits";
#endif
  // Mode 0600: read and write for the owner, nothing for group and others.
  const fs::perms userOnly = fs::perms::owner_read | fs::perms::owner_write;
  TConfiguration c(file_);
  ASSERT_TRUE(c.SaveComPort("COM2"));
  EXPECT_EQ(TConfiguration(file_).GetComPort(), "COM2");
  EXPECT_EQ(fs::status(file_).permissions(), userOnly);
  // Widens the file to 0644. The next save must narrow it again, so it may not simply take over
  // the mode of the file it replaces.
  fs::permissions(file_, userOnly | fs::perms::group_read | fs::perms::others_read);
  ASSERT_TRUE(c.SaveComPort("COM5"));
  EXPECT_EQ(fs::status(file_).permissions(), userOnly);
}

TEST_F(ConfigurationTest, FailedSaveIsLoggedWithTheKeyAndKeepsTheValueInMemory) {
  fs::create_directory(file_);  // a folder where the file should be
  TConfiguration c(file_);
  // The constructor logs the first error and the failed save adds the second, which is why the
  // save's message is looked up at index 1 below.
  EXPECT_EQ(Logged(llError).size(), 1u) << "a path that is not a file is reported";
  EXPECT_FALSE(c.SaveComPort("COM7"));
  auto errors = Logged(llError);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_THAT(errors[1], ::testing::StartsWith("TConfiguration.SaveSettings - "));
  EXPECT_THAT(errors[1], ::testing::EndsWith(" for option: port"));
  // The new value stays in use although SaveSettings failed, so false means "not on disk", not
  // "not changed".
  EXPECT_EQ(c.GetComPort(), "COM7");
  // The folder in the file's place has the configuration's own path and is not counted; a
  // temporary file left by the failed save would be.
  EXPECT_EQ(StrayFiles(), 0);
}

TEST_F(ConfigurationTest, LineBreakInAValueIsRefused) {
  Write("[GENERAL]\nport=COM1\n");
  TConfiguration c(file_);
  // Written as it is, this value would end its line and add another [GENERAL] section with
  // port=COM9. The save is refused as a whole, so neither the file nor the port in memory changes.
  EXPECT_FALSE(c.SaveSettings("integration", "softnetpath", "x\n[GENERAL]\nport=COM9"));
  EXPECT_THAT(Logged(llError).back(), HasSubstr(" for option: softnetpath"));
  EXPECT_EQ(ReadFileBytes(file_), "[GENERAL]\nport=COM1\n");
  EXPECT_EQ(c.GetComPort(), "COM1");
}

TEST_F(ConfigurationTest, UnreadableOrGarbledFileGivesDefaultsWithALoggedError) {
  // The lengths are passed because both literals hold NUL bytes, at which a conversion from a
  // plain C string would stop. The second is six bytes: FF FE, then '[' and 'G', each followed by
  // a zero byte.
  const std::string cases[] = {
      "[GENERAL]\nport=COM3\n" + std::string("\0\0\x01\x02", 4),
      std::string("\xFF\xFE[\0G\0", 6),  // UTF-16
  };
  for (const auto& bytes : cases) {
    Write(bytes);
    ClearLog();
    TConfiguration c(file_);
    // The first case has a readable port=COM3 before the binary bytes, yet the default is
    // returned: a garbled file is dropped as a whole, not used up to the damage.
    EXPECT_EQ(c.GetComPort(), "");
    auto errors = Logged(llError);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_THAT(errors[0], ::testing::StartsWith("TConfiguration.Create - "));
  }
#ifndef _WIN32
  // Windows knows no "no permissions" mode bits.
  if (::geteuid() != 0) {  // root reads anything
    Write("[GENERAL]\nport=COM3\n");
    fs::permissions(file_, fs::perms::none);
    ClearLog();
    TConfiguration c(file_);
    EXPECT_EQ(c.GetComPort(), "");
    EXPECT_EQ(Logged(llError).size(), 1u);
    fs::permissions(file_, fs::perms::owner_all);
  }
#endif
}

TEST_F(ConfigurationTest, FileInTheWindowsCodePageIsReadAndSavedAsUtf8) {
  // The bytes A3, F3 and 9F are Ł, ó and ź in Windows-1250. The literal is split before the "d"
  // because a hex escape takes all hex digits that follow, so \xF3d would be read as one overlong
  // escape.
  Write(
      "[GENERAL]\r\nport=COM3\r\n[integration]\r\nsoftnetpath=C:\\\xA3\xF3"
      "d\x9F\r\n");
  TConfiguration c(file_);
  EXPECT_EQ(c.GetComPort(), "COM3");
  EXPECT_EQ(c.SoftNetPath(), "C:\\Łódź");
  EXPECT_TRUE(Logged(llError).empty());
  // Falling back to the code page is worth a warning but is no error, since no value was lost.
  EXPECT_EQ(Logged(llWarning).size(), 1u);
  // Saving an unrelated key converts the whole file, so the path is UTF-8 on disk from then on.
  ASSERT_TRUE(c.SaveComPort("COM4"));
  EXPECT_THAT(ReadFileBytes(file_), HasSubstr("softnetpath=C:\\Łódź"));
}

TEST_F(ConfigurationTest, DefBankPasswordIsStoredProtectedAndReadBackInClear) {
  // The blanks at both ends are part of the password. Blanks around plain INI values are ignored,
  // as " 1 " shows above, so they must survive inside the protected form.
  const std::string clear = "  Tajne hasło ";
  {
    TConfiguration c(file_);
    ASSERT_TRUE(c.SaveSettings("defBankOptions", "host", "https://bank.example:8443"));
    ASSERT_TRUE(c.SaveSettings("defBankOptions", "user", "kasa1"));
    ASSERT_TRUE(c.SaveSettings("defBankOptions", "password", clear));
    ASSERT_TRUE(c.SaveSettings("defBankOptions", "moneyCounterId", "KX-1"));
    // The same object gives the clear text back after the save, so callers never handle the
    // protected form.
    EXPECT_EQ(Password(c), clear);
  }
  std::string text = ReadFileBytes(file_);
#ifdef _WIN32
  EXPECT_THAT(text, HasSubstr("password=dpapi1:"));
#else
  EXPECT_THAT(text, HasSubstr("password=enc1:"));
#endif
  EXPECT_THAT(text, Not(HasSubstr("Tajne")));
  TConfiguration again(file_);
  std::string host, user, id, password;
  again.getDefBankParameters(host, user, id, password);
  EXPECT_EQ(host, "https://bank.example:8443");
  EXPECT_EQ(user, "kasa1");
  EXPECT_EQ(id, "KX-1");
  EXPECT_EQ(password, clear);
  // An empty password needs no protection.
  ASSERT_TRUE(again.SaveSettings("DEFBANKOPTIONS", "Password", ""));
  EXPECT_EQ(Password(TConfiguration(file_)), "");
  EXPECT_THAT(AllLogText(), Not(HasSubstr("Tajne")));
}

TEST_F(ConfigurationTest, PlainPasswordIsReadAndProtectedAtTheNextSave) {
  // Two ways to reach the next save: storing the password itself, and storing an unrelated key. In
  // both the whole file is rewritten, and the clear password must not be written back as it was.
  for (const char* key : {"password", "port"}) {
    Write("[defBankOptions]\npassword=Stare123\n[GENERAL]\nport=COM1\n");
    {
      TConfiguration c(file_);
      EXPECT_EQ(Password(c), "Stare123");
      if (std::string(key) == "password")
        ASSERT_TRUE(c.SaveSettings("defBankOptions", "password", Password(c)));
      else
        ASSERT_TRUE(c.SaveComPort("COM2"));
    }
    EXPECT_THAT(ReadFileBytes(file_), Not(HasSubstr("Stare123"))) << key;
    EXPECT_EQ(Password(TConfiguration(file_)), "Stare123") << key;
  }
  EXPECT_THAT(AllLogText(), Not(HasSubstr("Stare123")));
}

// At start, without any save: both passwords written in clear by hand are written back
// protected, the file for the user only; a file without one is left as it is.
TEST_F(ConfigurationTest, PlainPasswordsAreProtectedAtStart) {
  Write(
      "[DATABASE]\nengine=postgresql\npassword=Baza-Tajne\n"
      "[defBankOptions]\npassword=Bank-Tajne\n");
  fs::permissions(file_, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                             fs::perms::others_read);
  // Returns true when it protected something and also when there was nothing to do, as the second
  // call below shows.
  EXPECT_TRUE(TConfiguration(file_).ProtectPlainPasswordsInFile());
  const std::string stored = ReadFileBytes(file_);
  EXPECT_THAT(stored, Not(HasSubstr("Tajne")));
  TConfiguration again(file_);
  EXPECT_EQ(again.DatabaseSettings().password, "Baza-Tajne");
  EXPECT_EQ(Password(again), "Bank-Tajne");
#ifndef _WIN32
  EXPECT_EQ(fs::status(file_).permissions(), fs::perms::owner_read | fs::perms::owner_write);
#endif
  EXPECT_TRUE(again.ProtectPlainPasswordsInFile());
  EXPECT_EQ(ReadFileBytes(file_), stored) << "nothing left to protect, nothing rewritten";
  EXPECT_THAT(AllLogText(), Not(HasSubstr("Tajne")));
}

TEST_F(ConfigurationTest, DatabaseSettingsDefaultToSqliteAndProtectTheServerPassword) {
  {
    const TDatabaseSettings none = TConfiguration(file_).DatabaseSettings();
    EXPECT_FALSE(none.postgres);
    EXPECT_EQ(none.engineError, "");
    EXPECT_EQ(none.port, 5432);
  }
  {
    TConfiguration c(file_);
    // The engine name is matched without regard to case: "PostgreSQL" here and "postgresql"
    // further down both select the server.
    ASSERT_TRUE(c.SaveSettings("DATABASE", "engine", "PostgreSQL"));
    ASSERT_TRUE(c.SaveSettings("DATABASE", "host", "baza.oddzial.example"));
    ASSERT_TRUE(c.SaveSettings("DATABASE", "dbname", "kasa"));
    ASSERT_TRUE(c.SaveSettings("DATABASE", "user", "kasjer"));
    ASSERT_TRUE(c.SaveSettings("database", "Password", "Serwer hasło 1"));
  }
  const std::string text = ReadFileBytes(file_);
  EXPECT_THAT(text, Not(HasSubstr("Serwer")));
#ifndef _WIN32
  // The key did not exist before, so it is written with the capital letter the caller used.
  EXPECT_THAT(text, HasSubstr("Password=enc1:"));
#endif
  TDatabaseSettings s = TConfiguration(file_).DatabaseSettings();
  EXPECT_TRUE(s.postgres);
  EXPECT_EQ(s.host, "baza.oddzial.example");
  // No port was saved, so the default applies also when the server is selected.
  EXPECT_EQ(s.port, 5432);
  EXPECT_EQ(s.dbname, "kasa");
  EXPECT_EQ(s.user, "kasjer");
  EXPECT_EQ(s.password, "Serwer hasło 1");
  EXPECT_EQ(s.sslmode, "verify-full");  // a server over the network is verified by default

  // A plain password written by hand is protected at the next save, as the defBank one is.
  Write("[DATABASE]\nengine=postgresql\nhost=/var/run/postgresql\nport=6543\npassword=Jawne1\n");
  {
    TConfiguration c(file_);
    s = c.DatabaseSettings();
    EXPECT_EQ(s.password, "Jawne1");
    EXPECT_EQ(s.port, 6543);
    EXPECT_EQ(s.sslmode, "prefer");  // a Unix socket
    ASSERT_TRUE(c.SaveComPort("COM3"));
  }
  EXPECT_THAT(ReadFileBytes(file_), Not(HasSubstr("Jawne1")));
  EXPECT_EQ(TConfiguration(file_).DatabaseSettings().password, "Jawne1");

  // An engine that is not known leaves postgres false and hands its name back in engineError. Port
  // 99999 is above 65535 and gives 5432, while an explicit sslmode is taken over the default
  // derived from the host.
  Write("[DATABASE]\nengine=oracle\nsslmode=disable\nport=99999\n");
  s = TConfiguration(file_).DatabaseSettings();
  EXPECT_FALSE(s.postgres);
  EXPECT_EQ(s.engineError, "oracle");
  EXPECT_EQ(s.sslmode, "disable");
  EXPECT_EQ(s.port, 5432);
  EXPECT_THAT(AllLogText(), Not(HasSubstr("Serwer hasło")));
  EXPECT_THAT(AllLogText(), Not(HasSubstr("Jawne1")));
}

TEST_F(ConfigurationTest, PasswordThatCannotBeDecryptedReadsAsEmpty) {
#ifdef _WIN32
  GTEST_SKIP() << "the per-user key is the system's (DPAPI): there is no key folder to take away";
#endif
  {
    TConfiguration c(file_);
    ASSERT_TRUE(c.SaveSettings("defBankOptions", "password", "Tajne1"));
  }
  std::string stored = ReadFileBytes(file_);
  // Another user's key (or none at all) cannot read the value.
  fs::remove_all(dir_.path() / "keys");
  // The first text is a real protected value whose key is gone, the second a hand-written one that
  // was never made with a key. Both must end the same way: an empty password and one error.
  for (const std::string& ini :
       {stored, std::string("[defBankOptions]\npassword=enc1:bm90IGEgc2VjcmV0\n")}) {
    Write(ini);
    ClearLog();
    TConfiguration c(file_);
    EXPECT_EQ(Password(c), "");
    // Exactly one error, and it names getDefBankParameters: loading the file succeeds, and
    // decryption fails only when the password is read.
    auto errors = Logged(llError);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_THAT(errors[0], ::testing::StartsWith("TConfiguration.getDefBankParameters - "));
    EXPECT_THAT(errors[0], Not(HasSubstr("enc1:")));
  }
  EXPECT_THAT(AllLogText(), Not(HasSubstr("Tajne1")));
}

TEST_F(ConfigurationTest, PasswordIsNotSavedWhenItCannotBeProtected) {
#ifdef _WIN32
  GTEST_SKIP() << "the per-user key is the system's (DPAPI): there is no key folder to block";
#endif
  Write("[GENERAL]\nport=COM1\n");
  // A plain file at this path keeps the key folder from being created, so there is no key to
  // protect the password with.
  WriteFileBytes(dir_.path() / "keys", "a file where the key folder should be");
  TConfiguration c(file_);
  // The save has to fail here; falling back to clear text would put the password in the file.
  EXPECT_FALSE(c.SaveSettings("defBankOptions", "password", "Tajne2"));
  EXPECT_THAT(Logged(llError).back(), ::testing::EndsWith(" for option: password"));
  EXPECT_THAT(ReadFileBytes(file_), Not(HasSubstr("Tajne2")));
  EXPECT_THAT(AllLogText(), Not(HasSubstr("Tajne2")));
}

}  // namespace
}  // namespace vk
