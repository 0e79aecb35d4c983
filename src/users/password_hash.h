// The password hash kept in the users table: SHA-512 of the password's UTF-8 bytes, written as
// 128 upper-case hexadecimal digits. Existing databases hold exactly this form, so it cannot
// change without migrating every account.
#pragma once

#include <string>
#include <string_view>

namespace vk {

std::string PasswordHash(std::string_view password);

// Compares two hash texts in time that does not depend on where they differ.
bool PasswordHashEquals(std::string_view a, std::string_view b);

}  // namespace vk
