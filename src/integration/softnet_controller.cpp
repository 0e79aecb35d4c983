#include "integration/softnet_controller.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string_view>

#include "app/format.h"
#include "app/log.h"
#include "model/amount.h"
#include "platform/codepage.h"

#ifdef _WIN32
#include <fstream>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vk {

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
constexpr char kSeparator = '\\';
bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}
#else
constexpr char kSeparator = '/';
bool IsSeparator(char c) {
  return c == '/';
}
#endif

// Blanks in the sense of the configuration texts: every character up to the space.
std::string TrimBlanks(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return std::string(s.substr(b, e - b));
}

std::string UpperAscii(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

// The cashier id comes from a typed user setting and the currency from the machine's text; both
// become part of a file name, so neither may name another folder or carry control characters.
// An empty part is harmless: several models print no currency, and their reports are exported
// as "NOM<cashier>." all the same.
bool IsSafeNamePart(std::string_view s) {
  if (s.find("..") != std::string_view::npos) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) return false;
    // U+0080..U+009F, the C1 controls, in UTF-8.
    if (c == 0xC2 && i + 1 < s.size()) {
      const auto next = static_cast<unsigned char>(s[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return false;
    }
  }
  return true;
}

fs::path PathFromUtf8(const std::string& s) {
  return fs::path(std::u8string(s.begin(), s.end()));
}

std::string SystemError(const std::string& what, int err) {
  return what + ": " + std::strerror(err);
}

// SoftNet may pick a file up the moment it appears, so the text is written to a temporary file
// in the same folder and renamed over the target: the folder only ever holds the old file or the
// new one whole. The temporary name does not begin with "NOM", so it matches no export name.
void WriteFileAtomically(const fs::path& file, const std::string& data) {
  static std::atomic<unsigned> counter{0};
  const fs::path folder = file.parent_path();
#ifndef _WIN32
  int fd = -1;
  fs::path tmp;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    tmp = folder / (".vk-" + file.filename().string() + "." + std::to_string(::getpid()) + "-" +
                    std::to_string(counter++) + ".tmp");
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    throw std::runtime_error(SystemError("cannot create a file in " + folder.string(), errno));
  }
  const char* p = data.data();
  size_t left = data.size();
  int err = 0;
  while (left > 0 && err == 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      err = errno;
    } else {
      p += n;
      left -= static_cast<size_t>(n);
    }
  }
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && ::rename(tmp.c_str(), file.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(tmp.c_str());
    throw std::runtime_error(SystemError("cannot write " + file.string(), err));
  }
#else
  fs::path tmp =
      folder / (L".vk-" + file.filename().wstring() + L"." + std::to_wstring(counter++) + L".tmp");
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    out.flush();
    if (!out) {
      std::error_code ec;
      fs::remove(tmp, ec);
      throw std::runtime_error("cannot write " + file.string());
    }
  }
  std::error_code ec;
  fs::rename(tmp, file, ec);
  if (ec) {
    fs::remove(tmp, ec);
    throw std::runtime_error("cannot write " + file.string() + ": " + ec.message());
  }
#endif
}

}  // namespace

TSoftNetController::TSoftNetController(const std::string& AFilePath)
    : FFilePath(TrimBlanks(AFilePath)) {
  if (FFilePath.empty() || !IsSeparator(FFilePath.back())) FFilePath += kSeparator;
}

std::string TSoftNetController::CashierName() const {
  std::string name = TrimBlanks(FCashierName);
  return name.empty() ? "000" : name;
}

bool TSoftNetController::SaveReport(const TCalculating* report) {
  try {
    if (report == nullptr) throw std::runtime_error("report object is not assigned");

    // Whole units toward zero; SoftNet takes the amount with two decimals all the same.
    const int64_t units = report->data.TotalAmmount().tenThousandths / TAmount::kScale;
    std::string dataLine = std::to_string(units) + ".00 ";
    for (const auto& item : report->data.items) {
      if (StrToInt(item.fit) <= 0) continue;
      dataLine += Format("%sx%s;", {item.denom, item.fit});
    }
    if (!dataLine.empty() && dataLine.back() == ';') dataLine.pop_back();
    AddToLog(llDebug, "TSoftNetController.SaveReport", "data line: %s", {dataLine});

    const std::string cashier = CashierName();
    const std::string currency = UpperAscii(report->data.currency);
    if (!IsSafeNamePart(cashier)) {
      throw std::runtime_error(
          Format("the cashier id '%s' cannot be part of a file name", {cashier}));
    }
    if (!IsSafeNamePart(currency)) {
      throw std::runtime_error(
          Format("the currency '%s' cannot be part of a file name", {currency}));
    }
    const std::string path = FFilePath + Format("%s%s.%s", {"NOM", cashier, currency});

    WriteFileAtomically(PathFromUtf8(path), platform::EncodeCp1250("CASH\r\n" + dataLine + "\r\n"));
    AddToLog(llInfo, "TSoftNetController.SaveReport", "saved file to " + path);
    return true;
  } catch (const std::exception& e) {
    AddToLog(llError, "TSoftNetController.SaveReport", e.what());
  } catch (...) {
    AddToLog(llError, "TSoftNetController.SaveReport", "unknown error");
  }
  return false;
}

std::string SoftNetCashierId(const std::string& lastUserId, int32_t currentUserId) {
  std::string id = TrimBlanks(lastUserId);
  if (!id.empty()) return id;
  id = Format("%3d", {currentUserId});
  for (char& c : id) {
    if (c == ' ') c = '0';
  }
  return id;
}

}  // namespace vk
