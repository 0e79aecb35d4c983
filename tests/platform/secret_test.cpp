// The stored form of a secret: what comes back, what is refused, and (POSIX) the per-user key
// file it rests on; on Windows the key is the user's own data protection key.
#include "platform/secret.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <cstdlib>

#include "support/temp_dir.h"

namespace vk::platform {
namespace {

namespace fs = std::filesystem;

// Each test gets its own store folder inside a temporary directory, so the user's real key is
// neither read nor changed. TearDown clears the setting, which is global and would otherwise reach
// later tests.
class SecretTest : public ::testing::Test {
 protected:
  void SetUp() override { SetSecretStoreFolder(folder_); }
  void TearDown() override { SetSecretStoreFolder({}); }
  fs::path keyFile() const { return folder_ / "secret.key"; }

  test::TempDir dir_;
  // Must stay declared after dir_, whose path it is built from. Nothing creates this folder here;
  // the first ProtectSecret has to.
  fs::path folder_ = dir_.path() / "config" / "VarnelKasjer";
};

// The prefix of what this system stores, and that of the other system.
#ifdef _WIN32
constexpr std::string_view kOwnPrefix = kSecretPrefixDpapi;
constexpr std::string_view kOtherPrefix = kSecretPrefixAes;
#else
constexpr std::string_view kOwnPrefix = kSecretPrefixAes;
constexpr std::string_view kOtherPrefix = kSecretPrefixDpapi;
#endif

#ifndef _WIN32
// Permission bits only: the mask drops the file type, so results compare directly with values such
// as 0600.
mode_t Mode(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}
#endif

// The samples cover non-ASCII letters, spaces at either end, an empty secret and one of 300
// characters, so trimming or a length limit would show up.
TEST_F(SecretTest, RoundTripKeepsTheSecretExactlyAndNeverShowsIt) {
  for (std::string clear :
       {std::string("Hasło zażółć "), std::string(" x"), std::string(), std::string(300, 'p')}) {
    std::string stored = ProtectSecret(clear);
    EXPECT_TRUE(stored.starts_with(kOwnPrefix)) << stored;
    EXPECT_TRUE(IsProtectedSecret(stored));
    // An empty string is found at position 0 of any text, so this check would fail for the empty
    // secret.
    if (!clear.empty()) {
      EXPECT_EQ(stored.find(clear), std::string::npos);
    }
    EXPECT_EQ(UnprotectSecret(stored), clear);
    EXPECT_NE(ProtectSecret(clear), stored) << "every protection takes a fresh nonce";
  }
}

#ifndef _WIN32
// The key file is POSIX's: Windows keeps the user's key itself.
TEST_F(SecretTest, KeyIsCreatedOnFirstUseReadableOnlyByTheUser) {
  // The folder must be missing at first, or the modes below would not prove that ProtectSecret
  // sets them itself.
  EXPECT_FALSE(fs::exists(folder_));
  ProtectSecret("s");
  EXPECT_EQ(Mode(folder_), 0700);
  EXPECT_EQ(Mode(keyFile()), 0600);
  EXPECT_EQ(fs::file_size(keyFile()), 32u);
  // The same key serves later calls.
  std::string key = test::ReadFileBytes(keyFile());
  ProtectSecret("t");
  EXPECT_EQ(test::ReadFileBytes(keyFile()), key);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1)
      << "no temporary files are left behind";
}
#endif

TEST_F(SecretTest, DamagedForeignOrUnreadableValuesAreRefused) {
  std::string stored = ProtectSecret("Tajne123");
  std::string flipped = stored;
  // Index 10 lies behind both prefixes, "enc1:" with 5 characters and "dpapi1:" with 7, so only
  // the payload is damaged. Choosing between A and B makes sure the character really changes.
  flipped[10] = flipped[10] == 'A' ? 'B' : 'A';
  const std::string own(kOwnPrefix), other(kOtherPrefix);
  // A value protected on the other system is refused, never taken for a clear password.
  const std::string foreign = other + stored.substr(own.size());
  // In order: a changed character, a cut-off end, a prefix alone, a payload of invalid characters,
  // two values with the other system's prefix, and a clear password without any prefix.
  for (const std::string& bad : {flipped, stored.substr(0, stored.size() - 4), own, own + "@@@@",
                                 other + "AAAA", foreign, std::string("Tajne123")}) {
    try {
      UnprotectSecret(bad);
      ADD_FAILURE() << "accepted " << bad;
    } catch (const ESecretError& e) {
      // The error text may end up in front of others, so it must not repeat the secret, even when
      // the clear password itself was the input.
      EXPECT_EQ(std::string(e.what()).find("Tajne123"), std::string::npos) << e.what();
    }
  }

#ifndef _WIN32
  // Another key (another user, another machine) cannot read it.
  fs::remove(keyFile());
  EXPECT_THROW(UnprotectSecret(stored), ESecretError);
  // Has to come before the next ProtectSecret, which makes a new key file.
  EXPECT_FALSE(fs::exists(keyFile())) << "reading never makes a key";
  ProtectSecret("new key");
  // A key exists again but is a different one, so the old value stays unreadable. Losing the key
  // file means losing the secrets stored under it.
  EXPECT_THROW(UnprotectSecret(stored), ESecretError);
#endif
}

#ifndef _WIN32
// The mode is checked on writing as well as on reading. A refusal leaves the key file in place:
// once the mode is back to 0600, the value stored before still opens.
TEST_F(SecretTest, KeyOthersCanReadIsNotTrusted) {
  std::string stored = ProtectSecret("secret");
  fs::permissions(keyFile(),
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_THROW(UnprotectSecret(stored), ESecretError);
  EXPECT_THROW(ProtectSecret("x"), ESecretError);
  fs::permissions(keyFile(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(UnprotectSecret(stored), "secret");
  // Five bytes where a key has 32: a wrong length is refused as well.
  test::WriteFileBytes(keyFile(), "short");
  EXPECT_THROW(UnprotectSecret(stored), ESecretError);
}
#endif

// Only the prefix decides, and its letter case counts. The payload is not examined, so a true
// result does not promise that UnprotectSecret will succeed.
TEST(SecretPrefix, TellsProtectedFromPlainValues) {
  EXPECT_TRUE(IsProtectedSecret("enc1:AAAA"));
  EXPECT_TRUE(IsProtectedSecret("dpapi1:AAAA"));
  EXPECT_FALSE(IsProtectedSecret(""));
  EXPECT_FALSE(IsProtectedSecret("Haslo1"));
  EXPECT_FALSE(IsProtectedSecret("ENC1:AAAA"));
}

#ifdef _WIN32
// Setting a folder is accepted without effect: the reported folder stays empty and secrets still
// make the round trip.
TEST(SecretFolder, HasNoMeaningOnWindows) {
  test::TempDir dir;
  SetSecretStoreFolder(dir.path());
  EXPECT_EQ(SecretStoreFolder(), fs::path());
  const std::string stored = ProtectSecret("s");
  EXPECT_EQ(UnprotectSecret(stored), "s");
  EXPECT_TRUE(fs::is_empty(dir.path())) << "no key file";
  SetSecretStoreFolder({});
}
#else
// Walks down the order of precedence. VK_SECRET_DIR is taken as it stands, while XDG_CONFIG_HOME
// and then HOME get the program's subfolder added. A folder set in code goes before HOME.
TEST(SecretFolder, ComesFromTheEnvironmentUnlessSet) {
  test::TempDir dir;
  // An empty path removes the override, so that the environment decides.
  SetSecretStoreFolder({});
  // Copied into a string because the setenv below may invalidate the pointer that getenv returns.
  std::string oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
  ::setenv("VK_SECRET_DIR", (dir.path() / "s").c_str(), 1);
  EXPECT_EQ(SecretStoreFolder(), dir.path() / "s");
  ::unsetenv("VK_SECRET_DIR");
  ::setenv("XDG_CONFIG_HOME", (dir.path() / "xdg").c_str(), 1);
  EXPECT_EQ(SecretStoreFolder(), dir.path() / "xdg" / "VarnelKasjer");
  ::setenv("XDG_CONFIG_HOME", "relative", 1);
  ::setenv("HOME", dir.path().c_str(), 1);
  // A relative XDG_CONFIG_HOME is passed over, so the store never depends on the current directory
  // through it.
  EXPECT_EQ(SecretStoreFolder(), dir.path() / ".config" / "VarnelKasjer");
  SetSecretStoreFolder(dir.path() / "set");
  EXPECT_EQ(SecretStoreFolder(), dir.path() / "set");
  SetSecretStoreFolder({});
  ::unsetenv("XDG_CONFIG_HOME");
  ::setenv("HOME", oldHome.c_str(), 1);
}
#endif

}  // namespace
}  // namespace vk::platform
