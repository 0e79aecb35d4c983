// windows.h must come first: sddl.h relies on its types.
// clang-format off
#include <windows.h>
#include <sddl.h>
// clang-format on

#include <memory>
#include <string>
#include <vector>

#include "platform/user_identity.h"

namespace vk::platform {

namespace {

// With -1 the count includes the closing null: "S-1" gives len 4 and a string of 3, and the second
// call writes its null over the string's own terminator. A len of 1 means empty text and 0 a
// failure; both return an empty string.
std::string Utf8(const wchar_t* text) {
  const int len = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (len <= 1) return {};
  std::string out(static_cast<size_t>(len - 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), len, nullptr, nullptr);
  return out;
}

[[noreturn]] void RaiseLastError(const char* what) {
  // Read first, because the calls below may overwrite the thread's last error.
  const DWORD code = GetLastError();
  wchar_t* buffer = nullptr;
  // The system allocates the text and stores its address in buffer, hence the cast and the
  // LocalFree. On failure buffer stays null and the message ends with the code.
  FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string message = std::string(what) + ": " + std::to_string(code);
  if (buffer) {
    message += ' ';
    message += Utf8(buffer);
    LocalFree(buffer);
  }
  throw EUserIdentityError(message);
}

struct HandleCloser {
  void operator()(HANDLE h) const { CloseHandle(h); }
};

}  // namespace

std::string CurrentUserSid() {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) RaiseLastError("OpenProcessToken");
  std::unique_ptr<void, HandleCloser> token(raw);

  DWORD size = 0;
  // Expected to fail: without a buffer it only reports the size needed.
  GetTokenInformation(raw, TokenUser, nullptr, 0, &size);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) RaiseLastError("GetTokenInformation");
  std::vector<unsigned char> buffer(size);
  if (!GetTokenInformation(raw, TokenUser, buffer.data(), size, &size))
    RaiseLastError("GetTokenInformation");

  // User.Sid points into buffer, so buffer must outlive the conversion below.
  const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(user->User.Sid, &text)) RaiseLastError("ConvertSidToStringSid");
  std::string sid = Utf8(text);
  LocalFree(text);
  if (sid.empty()) throw EUserIdentityError("ConvertSidToStringSid: empty text");
  return sid;
}

}  // namespace vk::platform
