// Varnel KX-22: banknotes ("Autowaluta") and two kinds of meal vouchers (DINO, Pluxee/Sodexo).
// The counting mode named in the report decides how its table and numbers are read; a voucher
// kind that the configuration switched off is refused. A Pluxee report gives only the voucher
// count and value, so the parser works out which of the printed voucher numbers make them up.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "device/device_types.h"
#include "device/json_text.h"

namespace vk {

class TKX22 : public TDevModel<8> {
 public:
  // Map from denomination text ("10", "50") to a number of notes or vouchers.
  using TDenomCounts = std::map<std::string, int32_t>;

  struct TVoucherTotals {
    bool found = false;
    int32_t count = 0;
    std::string amount = "0";  // as printed, decimals kept
  };

  TKX22(bool dinoVouchersEnabled, bool pluxeeVouchersEnabled)
      : FDinoVouchersEnabled(dinoVouchersEnabled), FPluxeeVouchersEnabled(pluxeeVouchersEnabled) {}

  // Raises std::runtime_error with the Polish refusal text for a report without a supported
  // counting mode or in a switched-off voucher mode, and EConvertError for a number that does
  // not fit 32 bits.
  std::string LoadData(const std::string& devProtocolData) override;

  // As the KX-36: control characters and "," removed.
  static std::string CleanText(std::string_view text);
  static bool IsStandardReport(const std::string& text);
  static bool IsDinoReport(const std::string& text);
  static bool IsPluxeeReport(const std::string& text);

  // The first line made of exactly two numbers: voucher count and value.
  static TVoucherTotals ReadVoucherTotals(const std::string& text);
  // Table lines "denomination count amount" whose amount is denomination x count.
  static TDenomCounts CountDenominations(const std::string& text);
  // How many vouchers of each value to accept so that count vouchers make up total, given the
  // distinct Pluxee numbers in the text; empty when no choice adds up.
  static TDenomCounts PluxeeDenominationBudget(const std::string& text, int32_t count,
                                               int32_t total);
  // The search behind PluxeeDenominationBudget over observed numbers of 100, 50, 20 and 10
  // vouchers (in that order): the first solution of a depth-first search that takes the
  // largest denomination first and, per denomination, the largest possible number first.
  static TDenomCounts SearchPluxeeBudget(const std::array<int64_t, 4>& observed, int64_t count,
                                         int64_t total);
  // A Pluxee value rounded to whole units, halves to the even neighbour.
  static int32_t RoundVoucherAmount(const std::string& amount);

  std::string ParseHeader(const std::string& text);
  std::string ParseTitle(const std::string& text);
  std::string ParseData(const std::string& text);
  std::string ParseSummary(const std::string& text);
  std::string ParseSerialNumbers(const std::string& text);

  bool DinoVouchersEnabled() const { return FDinoVouchersEnabled; }
  bool PluxeeVouchersEnabled() const { return FPluxeeVouchersEnabled; }
  // The modes found in the report that LoadData parses (or parsed last).
  bool CurrentReportIsStandard() const { return FCurrentReportIsStandard; }
  bool CurrentReportIsDino() const { return FCurrentReportIsDino; }
  bool CurrentReportIsPluxee() const { return FCurrentReportIsPluxee; }

 protected:
  void registerSections() override;

 private:
  // The banknote table of a standard or DINO report, with a badly printed line restored from
  // the sum line.
  static void AddBanknoteItems(const std::string& text, TJsonText& items);

  bool FDinoVouchersEnabled = false;
  bool FPluxeeVouchersEnabled = false;
  bool FCurrentReportIsStandard = false;
  bool FCurrentReportIsDino = false;
  bool FCurrentReportIsPluxee = false;
  // What the last ParseData and ParseSerialNumbers gave, for LoadData's log entry.
  std::string FLastItemsText = "[]";
  size_t FLastSerialNumberCount = 0;
};

inline constexpr const char* kKx22NoModeMessage =
    "Raport KX-22 nie zawiera obsługiwanego trybu liczenia bonów";
inline constexpr const char* kKx22DinoDisabledMessage =
    "Obsługa bonów DINO dla KX-22 jest wyłączona w konfiguracji";
inline constexpr const char* kKx22PluxeeDisabledMessage =
    "Obsługa bonów Pluxee dla KX-22 jest wyłączona w konfiguracji";

// The factory of the device type table: the KX-22 takes the two voucher switches.
std::unique_ptr<TDevController> MakeKX22Controller(const std::string& port, bool asTask, bool dino,
                                                   bool pluxee);

}  // namespace vk
