// Per-user protection of a secret kept in a settings file (the defBank password): only the same
// user on the same machine can turn the stored form back into the secret, and the stored form
// is told apart from a value somebody typed into the file by hand by its prefix.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vk::platform {

class ESecretError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Prefixes of the stored forms: "enc1:" (AES-256-GCM with a per-user key file, POSIX) and
// "dpapi1:" (the Windows data protection API). Both are recognised everywhere, so that a value
// protected on the other system is never mistaken for a clear password.
inline constexpr std::string_view kSecretPrefixAes = "enc1:";
inline constexpr std::string_view kSecretPrefixDpapi = "dpapi1:";

inline bool IsProtectedSecret(std::string_view stored) {
  return stored.starts_with(kSecretPrefixAes) || stored.starts_with(kSecretPrefixDpapi);
}

// The stored form of clear. On POSIX the user's key is created on first use. Raises
// ESecretError; its message never holds the secret.
std::string ProtectSecret(std::string_view clear);

// The secret a stored form stands for. Raises ESecretError when the value is not in a protected
// form of this system, the key is missing or the value was protected by someone else or altered.
std::string UnprotectSecret(std::string_view stored);

// The folder of the per-user key (POSIX): the folder set here, else $VK_SECRET_DIR, else
// $XDG_CONFIG_HOME/VarnelKasjer, else ~/.config/VarnelKasjer. An empty path restores the
// default; tests point it at a temporary folder. Without meaning on Windows.
void SetSecretStoreFolder(const std::filesystem::path& folder);
std::filesystem::path SecretStoreFolder();

}  // namespace vk::platform
