// Secrets are sealed with AES-256-GCM under a random key that only the user can read: the key
// file is what the Windows data protection API's per-user master key is on Windows.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/secret.h"

namespace vk::platform {

namespace {

namespace fs = std::filesystem;

constexpr size_t kKeySize = 32;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
constexpr const char* kKeyFileName = "secret.key";

// Wiped when it goes, so the key does not linger in freed memory.
struct TKey {
  std::array<unsigned char, kKeySize> bytes{};
  ~TKey() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

// Guards the folder override and the whole look-up-or-create of the key. It is not recursive, so
// code that already holds it calls FolderLocked and not SecretStoreFolder.
std::mutex& StoreMutex() {
  static std::mutex m;
  return m;
}

fs::path& FolderOverride() {
  static fs::path p;
  return p;
}

std::string SystemError(const std::string& what, int err) {
  return what + ": " + std::strerror(err);
}

fs::path DefaultFolder() {
  // Taken as it stands, with no program folder added, unlike the choices below. A variable that is
  // set but empty counts as unset.
  if (const char* dir = std::getenv("VK_SECRET_DIR"); dir && *dir) return dir;
  // A relative XDG_CONFIG_HOME is invalid and must be ignored.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/')
    return fs::path(xdg) / "VarnelKasjer";
  if (const char* home = std::getenv("HOME"); home && *home)
    return fs::path(home) / ".config" / "VarnelKasjer";
  // Without HOME the account database decides, asked for the effective user, the same id that
  // ReadKey demands as the key file's owner.
  struct passwd pwd {};
  struct passwd* res = nullptr;
  char buf[4096];
  if (getpwuid_r(geteuid(), &pwd, buf, sizeof buf, &res) == 0 && res && res->pw_dir)
    return fs::path(res->pw_dir) / ".config" / "VarnelKasjer";
  throw ESecretError("no home folder for the secret key");
}

// The caller must hold StoreMutex. An empty override means the default, so setting an empty folder
// goes back to it.
fs::path FolderLocked() {
  return FolderOverride().empty() ? DefaultFolder() : FolderOverride();
}

// Closes the descriptor on every way out, including the throws in ReadKey and CreateKey; -1 means
// there is nothing to close.
struct TFd {
  int fd = -1;
  ~TFd() {
    if (fd >= 0) ::close(fd);
  }
};

// A read may deliver only part, so it goes on until n bytes are in. End of file before that is a
// failure, not a short success.
bool ReadAll(int fd, unsigned char* p, size_t n) {
  while (n > 0) {
    ssize_t r = ::read(fd, p, n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

bool WriteAll(int fd, const unsigned char* p, size_t n) {
  while (n > 0) {
    ssize_t r = ::write(fd, p, n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

// Reads the key; a key file that others can read, that belongs to someone else or that is not
// exactly one key long is refused rather than trusted.
bool ReadKey(const fs::path& file, TKey& key) {
  TFd f;
  // O_NOFOLLOW makes a link in the last place of the path fail, which ends in the throw below.
  // Only ENOENT returns false, so LoadKey never makes a new key because an existing one could not
  // be opened.
  f.fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (f.fd < 0) {
    if (errno == ENOENT) return false;
    throw ESecretError(SystemError("cannot open the secret key " + file.string(), errno));
  }
  // Examines the open descriptor, not the path, so the checks and the read concern the same file
  // even if the name is replaced in between.
  struct stat st {};
  if (::fstat(f.fd, &st) != 0)
    throw ESecretError(SystemError("cannot examine the secret key " + file.string(), errno));
  if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
    throw ESecretError("the secret key " + file.string() + " does not belong to this user");
  // 0600 passes; 0640 leaves 040 under the mask and is refused.
  if ((st.st_mode & 077) != 0)
    throw ESecretError("the secret key " + file.string() + " can be read by other users");
  if (st.st_size != static_cast<off_t>(kKeySize) || !ReadAll(f.fd, key.bytes.data(), kKeySize))
    throw ESecretError("the secret key " + file.string() + " is damaged");
  return true;
}

void MakeFolder(const fs::path& folder) {
  std::error_code ec;
  if (fs::is_directory(folder, ec)) return;
  if (folder.has_parent_path()) fs::create_directories(folder.parent_path(), ec);
  // Only the last folder gets 0700 here; its parents are made with the usual rights. EEXIST is
  // accepted because another process may have made the folder since the check above.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    throw ESecretError(SystemError("cannot create the folder " + folder.string(), errno));
}

// A new key is written to a private temporary file and linked into place, so a reader never
// sees half a key and two processes creating it at once agree on the first one.
void CreateKey(const fs::path& folder, const fs::path& file) {
  MakeFolder(folder);
  // The temporary file sits in the key's own folder because a hard link cannot cross file systems.
  // mkstemp writes the real name over the six X's, so tmpl is the path to link and unlink
  // afterwards.
  std::string tmpl = (folder / (std::string(kKeyFileName) + ".XXXXXX")).string();
  TFd f;
  f.fd = ::mkstemp(tmpl.data());
  if (f.fd < 0)
    throw ESecretError(SystemError("cannot create the secret key " + file.string(), errno));
  ::fchmod(f.fd, 0600);
  TKey key;
  bool ok = RAND_bytes(key.bytes.data(), kKeySize) == 1 &&
            WriteAll(f.fd, key.bytes.data(), kKeySize) && ::fsync(f.fd) == 0;
  // Kept now, because the unlink below may change errno before the message is built.
  int err = errno;
  // link never replaces an existing name, as rename would. EEXIST therefore means another process
  // was first: its key stays, this one is dropped, and the call still succeeds.
  if (ok && ::link(tmpl.c_str(), file.c_str()) != 0 && errno != EEXIST) {
    ok = false;
    err = errno;
  }
  ::unlink(tmpl.c_str());
  if (!ok) throw ESecretError(SystemError("cannot create the secret key " + file.string(), err));
}

// Only sealing passes create as true: a fresh key could not open a value sealed earlier, so
// unsealing reports the missing file instead.
void LoadKey(bool create, TKey& key) {
  std::lock_guard lock(StoreMutex());
  fs::path folder = FolderLocked();
  fs::path file = folder / kKeyFileName;
  if (ReadKey(file, key)) return;
  if (!create) throw ESecretError("the secret key " + file.string() + " is missing");
  CreateKey(folder, file);
  // Reads back what is on disk rather than using the key just generated, since the file may hold
  // the key of a process that won the race.
  if (!ReadKey(file, key)) throw ESecretError("the secret key " + file.string() + " is missing");
}

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string Base64Encode(const unsigned char* p, size_t n) {
  std::string out;
  out.reserve((n + 2) / 3 * 4);
  // Three bytes become four characters of six bits each. The two bytes "Ma" give v = 0x4D6100,
  // hence T, W, E and one "=" for the absent third byte.
  for (size_t i = 0; i < n; i += 3) {
    uint32_t v = p[i] << 16;
    if (i + 1 < n) v |= p[i + 1] << 8;
    if (i + 2 < n) v |= p[i + 2];
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < n ? kAlphabet[(v >> 6) & 63] : '=';
    out += i + 2 < n ? kAlphabet[v & 63] : '=';
  }
  return out;
}

// Strict: no line breaks or spaces, and padding only at the very end. An empty input succeeds with
// an empty result. After false, out may hold a part of the data.
bool Base64Decode(std::string_view s, std::string& out) {
  if (s.size() % 4 != 0) return false;
  out.clear();
  for (size_t i = 0; i < s.size(); i += 4) {
    uint32_t v = 0;
    int pad = 0;
    for (size_t j = 0; j < 4; ++j) {
      char c = s[i + j];
      // strchr also finds the zero that ends the alphabet, so a zero character must be ruled out
      // first or it would decode as index 64.
      const char* at = c ? std::strchr(kAlphabet, c) : nullptr;
      if (c == '=' && i + 4 == s.size() && j >= 2) {
        ++pad;
        v <<= 6;
        continue;
      }
      // The test on pad refuses a character after padding, as in "TW=E".
      if (!at || pad) return false;
      v = (v << 6) | static_cast<uint32_t>(at - kAlphabet);
    }
    out += static_cast<char>((v >> 16) & 0xFF);
    // "TWE=" has one pad and yields two bytes; "TQ==" has two and yields one.
    if (pad < 2) out += static_cast<char>((v >> 8) & 0xFF);
    if (pad < 1) out += static_cast<char>(v & 0xFF);
  }
  return true;
}

// ctx is null when the allocation fails, so both users test it before the first cipher call.
struct TCipherCtx {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  ~TCipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

// The prefix is authenticated too, so a value cannot be moved to another scheme.
const unsigned char* Aad() {
  return reinterpret_cast<const unsigned char*>(kSecretPrefixAes.data());
}
int AadSize() {
  return static_cast<int>(kSecretPrefixAes.size());
}

}  // namespace

std::string ProtectSecret(std::string_view clear) {
  TKey key;
  LoadKey(true, key);
  // Layout: nonce, encrypted text, tag. GCM keeps the text's length, so "abc" takes 12 + 3 + 16 =
  // 31 bytes, or 44 characters after the prefix.
  std::string blob(kNonceSize + clear.size() + kTagSize, '\0');
  auto* out = reinterpret_cast<unsigned char*>(blob.data());
  // A new nonce for every value: repeating one under the same key would break GCM. It also makes
  // equal texts seal to different values.
  if (RAND_bytes(out, kNonceSize) != 1) throw ESecretError("no random numbers for the secret");
  TCipherCtx c;
  int len = 0, fin = 0;
  // The order matters: cipher, nonce length, then key and nonce. The update without an output
  // buffer feeds the prefix in as authenticated data and must precede the text; the tag exists
  // only after the final call.
  bool ok = c.ctx && EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
            EVP_EncryptInit_ex(c.ctx, nullptr, nullptr, key.bytes.data(), out) == 1 &&
            EVP_EncryptUpdate(c.ctx, nullptr, &len, Aad(), AadSize()) == 1 &&
            EVP_EncryptUpdate(c.ctx, out + kNonceSize, &len,
                              reinterpret_cast<const unsigned char*>(clear.data()),
                              static_cast<int>(clear.size())) == 1 &&
            EVP_EncryptFinal_ex(c.ctx, out + kNonceSize + len, &fin) == 1 &&
            EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, kTagSize,
                                out + kNonceSize + clear.size()) == 1;
  std::string stored =
      ok ? std::string(kSecretPrefixAes) + Base64Encode(out, blob.size()) : std::string();
  OPENSSL_cleanse(blob.data(), blob.size());
  if (!ok) throw ESecretError("the secret could not be encrypted");
  return stored;
}

std::string UnprotectSecret(std::string_view stored) {
  if (!stored.starts_with(kSecretPrefixAes))
    throw ESecretError("the value is not protected in a form this system can read");
  std::string blob;
  // The shortest valid blob is 28 bytes, an empty text. Anything shorter would make the textSize
  // subtraction below wrap around.
  if (!Base64Decode(stored.substr(kSecretPrefixAes.size()), blob) ||
      blob.size() < kNonceSize + kTagSize)
    throw ESecretError("the protected value is damaged");
  TKey key;
  LoadKey(false, key);
  const auto* in = reinterpret_cast<unsigned char*>(blob.data());
  size_t textSize = blob.size() - kNonceSize - kTagSize;
  std::string clear(textSize, '\0');
  auto* out = reinterpret_cast<unsigned char*>(clear.data());
  TCipherCtx c;
  int len = 0, fin = 0;
  unsigned char tag[kTagSize];
  std::memcpy(tag, in + kNonceSize + textSize, kTagSize);
  // Repeats the steps of ProtectSecret with the same prefix, and hands over the tag before the
  // final call, which compares it. Until that call succeeds the decrypted text is unproven, so a
  // failure wipes it and returns none of it.
  bool ok = c.ctx && EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
            EVP_DecryptInit_ex(c.ctx, nullptr, nullptr, key.bytes.data(), in) == 1 &&
            EVP_DecryptUpdate(c.ctx, nullptr, &len, Aad(), AadSize()) == 1 &&
            EVP_DecryptUpdate(c.ctx, out, &len, in + kNonceSize, static_cast<int>(textSize)) == 1 &&
            EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, kTagSize, tag) == 1 &&
            EVP_DecryptFinal_ex(c.ctx, out + len, &fin) == 1;
  if (!ok) {
    OPENSSL_cleanse(clear.data(), clear.size());
    throw ESecretError("the protected value does not belong to this user's key or was altered");
  }
  return clear;
}

// Takes effect at the next call, as the key is read from disk each time. Values sealed under the
// former folder's key open only with that key.
void SetSecretStoreFolder(const std::filesystem::path& folder) {
  std::lock_guard lock(StoreMutex());
  FolderOverride() = folder;
}

std::filesystem::path SecretStoreFolder() {
  std::lock_guard lock(StoreMutex());
  return FolderLocked();
}

}  // namespace vk::platform
