// Who is at the computer: the security identifier of the account the process runs under, used to
// link an application account to it for automatic login.
#pragma once

#include <stdexcept>
#include <string>

namespace vk::platform {

// Raised when the account's identifier cannot be read or written as text; the message carries the
// operating system's error text.
class EUserIdentityError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The standard text form of the identifier of the user running the process: "S-1-5-21-..." on
// Windows, and on POSIX systems the form Windows gives Unix users, "S-1-22-1-" followed by the
// numeric user id. Never empty; raises EUserIdentityError on failure.
std::string CurrentUserSid();

}  // namespace vk::platform
