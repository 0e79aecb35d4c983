#include "integration/softnet_controller.h"

#include <filesystem>
#include <stdexcept>
#include <string_view>

#include "base/ascii_case.h"
#include "base/codepage.h"
#include "base/format.h"
#include "base/log.h"
#include "model/amount.h"
#include "platform/atomic_file.h"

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

// The cashier id comes from a typed user setting and the currency from the machine's text; both
// become part of a file name, so neither may name another folder or carry control characters.
// An empty currency is harmless: several models print none (see SoftNetFileName).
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

// "NOM", the cashier id and "." with the currency. Windows drops the dots and blanks a file
// name ends in, so a report without a currency was always written as "NOM<cashier>": the name
// is that one on every system, and the log names the file that is really there.
std::string SoftNetFileName(const std::string& cashier, const std::string& currency) {
  std::string name = Format("%s%s.%s", {"NOM", cashier, currency});
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
  return name;
}

fs::path PathFromUtf8(const std::string& s) {
  return fs::path(std::u8string(s.begin(), s.end()));
}

}  // namespace

TSoftNetController::TSoftNetController(const std::string& filePath)
    : FFilePath(TrimBlanks(filePath)) {
  if (FFilePath.empty() || !IsSeparator(FFilePath.back())) FFilePath += kSeparator;
  // A write cut short by a kill leaves its temporary file; SoftNet ignores it, but nobody else
  // would ever remove it.
  std::string names;
  for (const std::string& name : platform::RemoveLeftoverTemporaryFiles(PathFromUtf8(FFilePath)))
    names += (names.empty() ? "" : ", ") + name;
  if (!names.empty())
    AddToLog(llInfo, "TSoftNetController.Create", "removed leftover temporary files: %s", {names});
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
    const std::string path = FFilePath + SoftNetFileName(cashier, currency);

    platform::WriteFileAtomically(PathFromUtf8(path), EncodeCp1250("CASH\r\n" + dataLine + "\r\n"));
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
