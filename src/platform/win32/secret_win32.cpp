// Secrets are sealed with the Windows data protection API under the current user's key, so
// only the same user (on the same machine, or with a roaming profile) can read them back.
// clang-format off
#include <windows.h>
#include <wincrypt.h>
// clang-format on

#include <string>

#include "platform/secret.h"

namespace vk::platform {

namespace {

// Binds the blob to this program, so another program of the same user does not read it by
// accident with an empty entropy.
const char kEntropy[] = "VarnelKasjer.defBank";

DATA_BLOB Blob(const void* data, size_t size) {
  DATA_BLOB b;
  b.pbData = static_cast<BYTE*>(const_cast<void*>(data));
  b.cbData = static_cast<DWORD>(size);
  return b;
}

std::string Base64Encode(const BYTE* data, DWORD size) {
  DWORD len = 0;
  const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
  if (size == 0) return {};
  if (!CryptBinaryToStringA(data, size, flags, nullptr, &len))
    throw ESecretError("the secret could not be encoded");
  std::string out(len, '\0');
  if (!CryptBinaryToStringA(data, size, flags, out.data(), &len))
    throw ESecretError("the secret could not be encoded");
  out.resize(len);
  return out;
}

bool Base64Decode(std::string_view text, std::string& out) {
  DWORD len = 0;
  if (!CryptStringToBinaryA(text.data(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64,
                            nullptr, &len, nullptr, nullptr))
    return false;
  out.assign(len, '\0');
  if (!CryptStringToBinaryA(text.data(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64,
                            reinterpret_cast<BYTE*>(out.data()), &len, nullptr, nullptr))
    return false;
  out.resize(len);
  return true;
}

}  // namespace

std::string ProtectSecret(std::string_view clear) {
  DATA_BLOB in = Blob(clear.data(), clear.size());
  DATA_BLOB entropy = Blob(kEntropy, sizeof kEntropy - 1);
  DATA_BLOB out{};
  if (!CryptProtectData(&in, L"VarnelKasjer", &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                        &out))
    throw ESecretError("the secret could not be protected (error " +
                       std::to_string(GetLastError()) + ")");
  std::string stored;
  try {
    stored = std::string(kSecretPrefixDpapi) + Base64Encode(out.pbData, out.cbData);
  } catch (...) {
    LocalFree(out.pbData);
    throw;
  }
  LocalFree(out.pbData);
  return stored;
}

std::string UnprotectSecret(std::string_view stored) {
  if (!stored.starts_with(kSecretPrefixDpapi))
    throw ESecretError("the value is not protected in a form this system can read");
  std::string blob;
  if (!Base64Decode(stored.substr(kSecretPrefixDpapi.size()), blob) || blob.empty())
    throw ESecretError("the protected value is damaged");
  DATA_BLOB in = Blob(blob.data(), blob.size());
  DATA_BLOB entropy = Blob(kEntropy, sizeof kEntropy - 1);
  DATA_BLOB out{};
  if (!CryptUnprotectData(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                          &out))
    throw ESecretError("the protected value does not belong to this user or was altered (error " +
                       std::to_string(GetLastError()) + ")");
  std::string clear(reinterpret_cast<const char*>(out.pbData), out.cbData);
  SecureZeroMemory(out.pbData, out.cbData);
  LocalFree(out.pbData);
  return clear;
}

// The key is the user's own Windows key; there is no folder to choose.
void SetSecretStoreFolder(const std::filesystem::path&) {}
std::filesystem::path SecretStoreFolder() {
  return {};
}

}  // namespace vk::platform
