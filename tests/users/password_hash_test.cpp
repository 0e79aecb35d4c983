// The stored password forms: the unsalted one of older databases (SHA-512 of the UTF-8 bytes,
// 128 upper-case hexadecimal digits) and the salted PBKDF2 one new hashes take.
#include "users/password_hash.h"

#include <gtest/gtest.h>

#include <string>

namespace vk {
namespace {

// Checks how password hashes are made, compared and verified. LegacyPasswordHash gives the same
// text for the same password, so its results are compared with known digests, while PasswordHash
// salts each result and can be checked through PasswordVerify alone. PasswordVerify has to
// recognise by itself which of the two stored forms it was given and refuse whatever is neither.
// PasswordNeedsRehash then tells whether a stored hash should be replaced by a stronger one.
struct HashCase {
  const char* label;
  std::string password;
  const char* expected;
};

TEST(PasswordHashTest, KnownDigestsInUpperCaseHex) {
  const HashCase cases[] = {
      {"empty", "",
       "CF83E1357EEFB8BDF1542850D66D8007D620E4050B5715DC83F4A921D36CE9CE"
       "47D0D13C5D85F2B0FF8318D2877EEC2F63B931BD47417A81A538327AF927DA3E"},
      {"ascii", "abc",
       "DDAF35A193617ABACC417349AE20413112E6FA4E89A97EA20A9EEEE64B55D39A"
       "2192992A274FC1A836BA3C23A3FEEBBD454D4423643CE80E2A9AC94FA54CA49F"},
      // Hashed over UTF-8, not over a Windows-1250 or UTF-16 form of the letters.
      {"polish", "Zażółć gęślą jaźń",
       "6F673AE59F6015566D87BB6C8A69897778A76E13AB5EB863D07363FA479E590D"
       "158E0A50690A0049C8D1B371ED0F5E719025A404FF92EF1571EC268EB816FCEA"},
      {"polish upper", "ZAŻÓŁĆ GĘŚLĄ JAŹŃ",
       "E5ACB252A58FBEC9C579B470E333C1D55035EF8F09FDC8EC7A805EC3DC5B13DE"
       "4047EA2C4313AAE4BCCC2F5AE26796300C65A80CE5DBAA16D12157E6BF5D335F"},
      // A zero byte is part of the password, not its end.
      {"embedded zero", std::string("a\0b", 3), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string hash = LegacyPasswordHash(c.password);
    ASSERT_EQ(hash.size(), 128u);
    EXPECT_EQ(hash.find_first_not_of("0123456789ABCDEF"), std::string::npos) << hash;
    // A case without a known digest is checked for its length and its digits alone.
    if (c.expected) {
      EXPECT_EQ(hash, c.expected);
    }
  }
  // If the hash stopped at the zero byte, both calls would hash the single letter "a" and agree.
  // The explicit length 3 is what keeps the zero and the "b" in the string.
  EXPECT_NE(LegacyPasswordHash(std::string("a\0b", 3)), LegacyPasswordHash("a"));
}

TEST(PasswordHashTest, LetterCaseOfThePasswordMatters) {
  EXPECT_NE(LegacyPasswordHash("Hasło1"), LegacyPasswordHash("hasło1"));
  EXPECT_NE(LegacyPasswordHash("Zażółć gęślą jaźń"), LegacyPasswordHash("ZAŻÓŁĆ GĘŚLĄ JAŹŃ"));
}

TEST(PasswordHashTest, EqualsIsExactAndCaseSensitive) {
  // Compares the stored texts themselves: a hash in lower case denotes the same bytes but does not
  // count as equal.
  const std::string hash = LegacyPasswordHash("abc");
  std::string lower = hash;
  // The cast to unsigned char is needed because tolower is undefined for negative values other
  // than EOF.
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  EXPECT_TRUE(PasswordHashEquals(hash, LegacyPasswordHash("abc")));
  EXPECT_FALSE(PasswordHashEquals(hash, lower));
  // 127 of the 128 digits agree, so a comparison that stopped at the shorter text would wrongly
  // succeed.
  EXPECT_FALSE(PasswordHashEquals(hash, hash.substr(0, 127)));
  EXPECT_FALSE(PasswordHashEquals(hash, ""));
  // Two empty texts are equal here. That an empty stored hash admits nobody is ensured by
  // PasswordVerify, as its "empty" case further down shows.
  EXPECT_TRUE(PasswordHashEquals("", ""));
}

TEST(PasswordHashTest, SaltedHashesVerifyAndDifferForEqualPasswords) {
  const std::string a = PasswordHash("Zażółć gęślą jaźń", 1000);
  const std::string b = PasswordHash("Zażółć gęślą jaźń", 1000);
  EXPECT_NE(a, b);  // each has its own salt
  // The iteration count is part of the stored text. PasswordVerify is given no count, so a hash
  // stays verifiable after the count for new ones has changed.
  EXPECT_TRUE(a.starts_with("pbkdf2-sha512$1000$")) << a;
  for (const std::string& hash : {a, b}) {
    EXPECT_TRUE(PasswordVerify("Zażółć gęślą jaźń", hash));
    EXPECT_FALSE(PasswordVerify("ZAŻÓŁĆ GĘŚLĄ JAŹŃ", hash));
    EXPECT_FALSE(PasswordVerify("", hash));
  }
  // The count in the hash is held against the wanted one: 1000 meets 1000 but falls short of 2000.
  EXPECT_FALSE(PasswordNeedsRehash(a, 1000));
  EXPECT_TRUE(PasswordNeedsRehash(a, 2000));
}

TEST(PasswordHashTest, BothStoredFormsVerifyAndNothingElseDoes) {
  const std::string salted = PasswordHash("abc", 1000);
  struct Case {
    const char* label;
    std::string stored;
    bool matches;
  };
  // The damaged forms must yield false rather than throw. "pbkdf2-sha512" has 13 characters, so
  // substr(13) keeps the count, salt and digest and changes nothing but the algorithm's name.
  const Case cases[] = {
      {"old unsalted form", LegacyPasswordHash("abc"), true},
      {"old form in lower case (never stored so)",
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
       "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f",
       false},
      {"salted form", salted, true},
      {"empty", "", false},
      {"plain text", "abc", false},
      {"no iterations", "pbkdf2-sha512$$AAAA$AAAA", false},
      {"iterations out of range", "pbkdf2-sha512$99999999999$AAAA$AAAA", false},
      {"cut short", salted.substr(0, salted.size() - 8), false},
      {"other algorithm", "pbkdf2-sha256" + salted.substr(13), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(PasswordVerify("abc", c.stored), c.matches);
  }
  // An unsalted hash is due for replacement even though no iteration count is passed.
  EXPECT_TRUE(PasswordNeedsRehash(LegacyPasswordHash("abc")));
}

}  // namespace
}  // namespace vk
