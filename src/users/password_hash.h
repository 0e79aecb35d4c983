// The password hash kept in the users table. New hashes are salted PBKDF2-HMAC-SHA512 with the
// iteration count stored beside them:
//     "pbkdf2-sha512$<iterations>$<salt, Base64>$<derived key, Base64>"
// Older databases hold the unsalted form (SHA-512 of the UTF-8 bytes as 128 upper-case
// hexadecimal digits); it still verifies, and the users module replaces it at the next
// successful login.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vk {

// The iteration count new hashes get (the current recommendation for PBKDF2-HMAC-SHA512).
inline constexpr uint32_t kPasswordIterations = 210000;

// A new salted hash of password, in the stored form above.
std::string PasswordHash(std::string_view password, uint32_t iterations = kPasswordIterations);

// The unsalted form of older databases.
std::string LegacyPasswordHash(std::string_view password);

// Whether password matches stored (either form; a text of neither form matches nothing).
bool PasswordVerify(std::string_view password, std::string_view stored);

// Whether stored should be replaced by a new hash after a successful login: the unsalted form,
// or fewer iterations than new hashes get.
bool PasswordNeedsRehash(std::string_view stored, uint32_t iterations = kPasswordIterations);

// Compares two hash texts in time that does not depend on where they differ.
bool PasswordHashEquals(std::string_view a, std::string_view b);

}  // namespace vk
