// Writing the serial numbers of one report into a CSV file the user picks: currency,
// denomination and number per line for banknotes, the bare number per line for vouchers.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/calculating.h"
#include "model/calculating_rpt.h"
#include "storage/serial_index.h"

namespace vk {

// What the save dialog is opened with.
struct TSaveFileRequest {
  // "description|pattern" pairs separated by "|", e.g. "Plik CSV|*.csv".
  std::string filter;
  // The file name the dialog proposes, without a folder.
  std::string proposedFileName;
  // The folder the dialog starts in; empty means the dialog's own choice.
  std::filesystem::path folder;
};

// Shows the save dialog; the chosen path, or nothing when the user cancelled.
using TAskSaveFileName =
    std::function<std::optional<std::filesystem::path>(const TSaveFileRequest&)>;
// The local wall-clock time the proposed file name is stamped with.
using TExportClock = std::function<TLocalDateTime()>;

// How an exporter reaches the user and the clock. An unset askFileName counts as a cancelled
// dialog; an unset clock means the current local time.
struct TSerialExportEnv {
  TAskSaveFileName askFileName;
  TExportClock clock;
  std::filesystem::path initialFolder;
};

// The 14-digit stamp of the proposed file names: yyyymmddhhnnss.
std::string SerialExportTimeStamp(TLocalDateTime moment);

class TExportSerialNoBase {
 public:
  explicit TExportSerialNoBase(TSerialExportEnv env) : FEnv(std::move(env)) {}
  virtual ~TExportSerialNoBase() = default;

  // Asks for a file and writes the list into it (CR LF after every line, Windows-1250, no byte
  // order mark, values unquoted), replacing a file already there. True only when the file was
  // written; false for a missing list, a cancelled dialog or an error (logged).
  virtual bool SaveToFileSerialNo(const std::vector<TCalculatingSerialNo>* serials);

 protected:
  // The lines of the file, without line ends.
  virtual std::vector<std::string> BuildLines(
      const std::vector<TCalculatingSerialNo>& serials) const = 0;
  virtual std::string FileNamePrefix() const = 0;
  // The log source: "<class>.SaveToFileSerialNo".
  virtual std::string LogSource() const = 0;

 private:
  TSerialExportEnv FEnv;
};

// Banknotes: the header "waluta;nominal;numer_seryjny", then currency;denomination;number.
class TExportSerialNo : public TExportSerialNoBase {
 public:
  using TExportSerialNoBase::TExportSerialNoBase;

 protected:
  std::vector<std::string> BuildLines(
      const std::vector<TCalculatingSerialNo>& serials) const override;
  std::string FileNamePrefix() const override { return "raport_numeryseryjne_"; }
  std::string LogSource() const override { return "TExportSerialNo.SaveToFileSerialNo"; }
};

// Vouchers: one voucher number per line, no header.
class TExportSodexoSerialNo : public TExportSerialNoBase {
 public:
  using TExportSerialNoBase::TExportSerialNoBase;

 protected:
  std::vector<std::string> BuildLines(
      const std::vector<TCalculatingSerialNo>& serials) const override;
  std::string FileNamePrefix() const override { return "raport_pluxee_sn_"; }
  std::string LogSource() const override { return "TExportSodexoSerialNo.SaveToFileSerialNo"; }
};

// The hits of a serial-number search in the same form: a header line, then one line per hit
// (date and time, operator, machine, report id, currency, denomination, number), Windows-1250,
// CR LF, separated by ";".
std::vector<std::string> SerialHitLines(const std::vector<TSerialHit>& hits);
// Asks for a file (proposed "wyszukiwanie_numeryseryjne_<stamp>.csv") and writes the lines. True
// only when the file was written; errors are logged.
bool SaveSerialHits(const std::vector<TSerialHit>& hits, const TSerialExportEnv& env);

}  // namespace vk
