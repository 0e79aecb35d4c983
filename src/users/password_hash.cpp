/*
 * Turns a password into text that can be stored, and checks a typed password against such text. A
 * new hash is the prefix, the iteration count, the Base64 salt and the Base64 key, with '$'
 * between them, so the text carries what is needed to derive the key again. Checking parses that
 * text, derives a key with the stored salt and count, and compares the two keys. The older form, a
 * bare SHA-512 in hex, is still accepted and is reported as due for replacement. The functions
 * share no mutable state.
 */
#include "users/password_hash.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <charconv>
#include <optional>
#include <stdexcept>
#include <vector>

namespace vk {

namespace {

constexpr std::string_view kPrefix = "pbkdf2-sha512$";
constexpr size_t kSaltBytes = 16;
constexpr size_t kKeyBytes = 64;
// A stored count above this is not one this program wrote; refusing it keeps a damaged or
// planted row from holding the login for minutes.
constexpr uint32_t kMaxIterations = 10'000'000;

std::string Base64(const unsigned char* data, size_t size) {
  // Four characters for every three bytes begun: the 16-byte salt gives 24, the 64-byte key 88.
  // EVP_EncodeBlock also writes a closing zero, which lands on the string's own terminator.
  std::string out(4 * ((size + 2) / 3), '\0');
  const int n =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(size));
  out.resize(static_cast<size_t>(n));
  return out;
}

std::optional<std::vector<unsigned char>> FromBase64(std::string_view text) {
  if (text.empty() || text.size() % 4 != 0) return std::nullopt;
  std::vector<unsigned char> out(text.size() / 4 * 3);
  const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  // EVP_DecodeBlock counts the padding as zero bytes.
  size_t size = static_cast<size_t>(n);
  // A 64-byte key is 88 characters ending in "==": the decoder reports 66 bytes, and taking off 2
  // gives 64 back. Without this the key size check in Parse would refuse it.
  if (text.ends_with("=="))
    size -= 2;
  else if (text.ends_with('='))
    size -= 1;
  out.resize(size);
  return out;
}

std::vector<unsigned char> Derive(std::string_view password, const std::vector<unsigned char>& salt,
                                  uint32_t iterations, size_t keyBytes) {
  std::vector<unsigned char> key(keyBytes);
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                        static_cast<int>(salt.size()), static_cast<int>(iterations), EVP_sha512(),
                        static_cast<int>(key.size()), key.data()) != 1) {
    throw std::runtime_error("PBKDF2 derivation failed");
  }
  return key;
}

struct TParsed {
  uint32_t iterations = 0;
  std::vector<unsigned char> salt;
  std::vector<unsigned char> key;
};

std::optional<TParsed> Parse(std::string_view stored) {
  if (!stored.starts_with(kPrefix)) return std::nullopt;
  stored.remove_prefix(kPrefix.size());
  const size_t first = stored.find('$');
  if (first == std::string_view::npos) return std::nullopt;
  const size_t second = stored.find('$', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  TParsed parsed;
  const std::string_view count = stored.substr(0, first);
  // The number must fill the whole field: "1000x" stops before the end, and an empty or
  // overflowing count sets ec, so each is refused.
  auto [ptr, ec] = std::from_chars(count.data(), count.data() + count.size(), parsed.iterations);
  if (ec != std::errc() || ptr != count.data() + count.size() || parsed.iterations == 0 ||
      parsed.iterations > kMaxIterations)
    return std::nullopt;
  auto salt = FromBase64(stored.substr(first + 1, second - first - 1));
  auto key = FromBase64(stored.substr(second + 1));
  // A shorter key would be a prefix of the full one and verify as well: only whole keys count.
  if (!salt || !key || salt->empty() || key->size() != kKeyBytes) return std::nullopt;
  parsed.salt = std::move(*salt);
  parsed.key = std::move(*key);
  return parsed;
}

// Upper-case digits only, exactly as LegacyPasswordHash writes them. The '$' signs keep a text of
// the new form from matching.
bool IsLegacy(std::string_view stored) {
  return stored.size() == 128 && stored.find_first_not_of("0123456789ABCDEF") == std::string::npos;
}

}  // namespace

std::string PasswordHash(std::string_view password, uint32_t iterations) {
  // The same limits as in Parse, so a hash made here can be read back.
  if (iterations == 0 || iterations > kMaxIterations)
    throw std::invalid_argument("iteration count out of range");
  // A fresh salt gives the same password a different text each time, so hashes must be checked
  // with PasswordVerify, not by comparing texts.
  std::vector<unsigned char> salt(kSaltBytes);
  if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1)
    throw std::runtime_error("no random salt available");
  const std::vector<unsigned char> key = Derive(password, salt, iterations, kKeyBytes);
  return std::string(kPrefix) + std::to_string(iterations) + "$" +
         Base64(salt.data(), salt.size()) + "$" + Base64(key.data(), key.size());
}

std::string LegacyPasswordHash(std::string_view password) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(password.data(), password.size(), digest, &length, EVP_sha512(), nullptr) != 1 ||
      length != 64) {
    throw std::runtime_error("SHA-512 digest failed");
  }
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  hex.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    // High half first: the byte 0x3F becomes "3F".
    hex += kDigits[digest[i] >> 4];
    hex += kDigits[digest[i] & 0x0F];
  }
  return hex;
}

// Text in neither form gives false, while a failed derivation or digest throws.
bool PasswordVerify(std::string_view password, std::string_view stored) {
  if (IsLegacy(stored)) return PasswordHashEquals(LegacyPasswordHash(password), stored);
  const std::optional<TParsed> parsed = Parse(stored);
  if (!parsed) return false;
  const std::vector<unsigned char> key =
      Derive(password, parsed->salt, parsed->iterations, parsed->key.size());
  return CRYPTO_memcmp(key.data(), parsed->key.data(), key.size()) == 0;
}

// True for the older form too, since Parse refuses it. A count above the wanted one is kept: 2000
// stored against 1000 gives false.
bool PasswordNeedsRehash(std::string_view stored, uint32_t iterations) {
  const std::optional<TParsed> parsed = Parse(stored);
  return !parsed || parsed->iterations < iterations;
}

bool PasswordHashEquals(std::string_view a, std::string_view b) {
  // The length of a hash is public; only the content must not leak through timing.
  if (a.size() != b.size()) return false;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace vk
