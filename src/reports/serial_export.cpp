/*
 * Turns serial numbers, either those of one report or the hits of a search, into a CSV file at a
 * path obtained through a callback. Both entry points take the same path: stamp a proposed name,
 * ask for the file, build the lines, then encode and write them in one go. For reports the base
 * class runs these steps and the derived classes supply the lines, the name prefix and the log
 * source. Lines are built only once a path is chosen, so a cancel creates no file.
 */
#include "reports/serial_export.h"

#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "base/codepage.h"
#include "base/format.h"
#include "base/log.h"
#include "reports/summary_time.h"

namespace vk {

namespace {

constexpr const char* kCsvFilter = "Plik CSV|*.csv";
constexpr const char* kLineEnd = "\r\n";

// In C++20 u8string() returns char8_t text, so its bytes are copied into a plain string. The
// result is UTF-8 whatever the system code page, for use in messages and the log.
std::string PathText(const std::filesystem::path& file) {
  const std::u8string text = file.u8string();
  return std::string(text.begin(), text.end());
}

// Everything is encoded before the file is opened, so an exception while encoding leaves an
// existing file as it was. Binary mode keeps the CR LF from becoming CR CR LF on Windows. An empty
// list gives a file of zero bytes.
void WriteLines(const std::filesystem::path& file, const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) {
    bytes += EncodeCp1250(line);
    bytes += kLineEnd;
  }
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("Cannot create file \"" + PathText(file) + "\"");
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the stream's buffer, so a full disk may show only now; the check has to come
  // after it.
  out.close();
  if (!out) throw std::runtime_error("Cannot write file \"" + PathText(file) + "\"");
}

}  // namespace

std::string SerialExportTimeStamp(TLocalDateTime moment) {
  using namespace std::chrono;
  // Splits the moment at midnight: 2024-03-05 14:07:09 leaves 50829 seconds after dayStart, which
  // hms splits into 14, 7 and 9, giving "20240305140709". floor rounds to the earlier day even
  // before 1970, so the remainder is never negative.
  const auto dayStart = floor<days>(moment);
  const year_month_day ymd{dayStart};
  const hh_mm_ss<seconds> hms{moment - dayStart};
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d%02u%02u%02d%02d%02d", static_cast<int>(ymd.year()),
                unsigned(ymd.month()), unsigned(ymd.day()), static_cast<int>(hms.hours().count()),
                static_cast<int>(hms.minutes().count()), static_cast<int>(hms.seconds().count()));
  return buf;
}

bool TExportSerialNoBase::SaveToFileSerialNo(const std::vector<TCalculatingSerialNo>* serials) {
  const std::string source = LogSource();
  if (!serials) {
    AddToLog(llWarning, source, "serials parameter not assigned");
    return false;
  }
  // Set only after WriteLines has returned, so a cancel or an exception leaves it false.
  bool written = false;
  try {
    TSaveFileRequest request;
    request.filter = kCsvFilter;
    request.proposedFileName =
        FileNamePrefix() + SerialExportTimeStamp(FEnv.clock ? FEnv.clock() : LocalNow()) + ".csv";
    request.folder = FEnv.initialFolder;

    const std::optional<std::filesystem::path> chosen =
        FEnv.askFileName ? FEnv.askFileName(request) : std::nullopt;
    std::vector<std::string> lines;
    if (chosen) {
      lines = BuildLines(*serials);
      WriteLines(*chosen, lines);
      written = true;
    }
    // After a cancel the dialog still holds the name it proposed.
    const std::string fileName = chosen ? PathText(*chosen) : request.proposedFileName;
    // Also reached after a cancel, when lines is still empty and the count logged is 0.
    AddToLog(llDebug, source, "exported %d serial no to file %s",
             {static_cast<int64_t>(lines.size()), fileName});
  } catch (const std::exception& e) {
    AddToLog(llError, source, e.what());
  } catch (...) {
    AddToLog(llError, source, "unknown error");
  }
  return written;
}

// An empty list still gives the header line. Values are joined as they are, so a ";" inside one
// would shift the columns after it.
std::vector<std::string> TExportSerialNo::BuildLines(
    const std::vector<TCalculatingSerialNo>& serials) const {
  std::vector<std::string> lines;
  lines.reserve(serials.size() + 1);
  lines.emplace_back("waluta;nominal;numer_seryjny");
  for (const TCalculatingSerialNo& s : serials) {
    lines.push_back(s.currency + ";" + s.denom + ";" + s.serialNo);
  }
  return lines;
}

std::vector<std::string> TExportSodexoSerialNo::BuildLines(
    const std::vector<TCalculatingSerialNo>& serials) const {
  std::vector<std::string> lines;
  lines.reserve(serials.size());
  for (const TCalculatingSerialNo& s : serials) lines.push_back(s.serialNo);
  return lines;
}

std::vector<std::string> SerialHitLines(const std::vector<TSerialHit>& hits) {
  std::vector<std::string> lines;
  lines.reserve(hits.size() + 1);
  lines.emplace_back("data;operator;urzadzenie;raport;waluta;nominal;numer_seryjny");
  for (const TSerialHit& h : hits) {
    lines.push_back(h.dateTime + ";" + h.operatorName + ";" + h.device + ";" +
                    std::to_string(h.reportId) + ";" + h.currency + ";" + h.denom + ";" +
                    h.serialNo);
  }
  return lines;
}

// Unlike SaveToFileSerialNo, a cancel returns at once and logs nothing. With no hits the file
// holds the header alone.
bool SaveSerialHits(const std::vector<TSerialHit>& hits, const TSerialExportEnv& env) {
  constexpr const char* kSource = "TfrmSerialSearch.SaveSerialHits";
  try {
    TSaveFileRequest request;
    request.filter = kCsvFilter;
    request.proposedFileName = "wyszukiwanie_numeryseryjne_" +
                               SerialExportTimeStamp(env.clock ? env.clock() : LocalNow()) + ".csv";
    request.folder = env.initialFolder;
    const std::optional<std::filesystem::path> chosen =
        env.askFileName ? env.askFileName(request) : std::nullopt;
    if (!chosen) return false;
    WriteLines(*chosen, SerialHitLines(hits));
    AddToLog(llDebug, kSource, "exported %d serial no to file %s",
             {static_cast<int64_t>(hits.size()), PathText(*chosen)});
    return true;
  } catch (const std::exception& e) {
    AddToLog(llError, kSource, e.what());
  }
  return false;
}

}  // namespace vk
