/*
 * Renders the cash summary as an HTML page, either into memory or straight into a file.
 * THtmlSummaryWriter does both, and an empty path selects memory. Its calls must come in the order
 * Begin, Row for each report, End, because each continues the markup the previous one left open.
 * Text gathers in FText, which file mode empties to disk whenever it grows large. BuildHtml
 * returns the page without a byte-order mark; the mark is added where a file is written, in Begin
 * or SaveHtmlToTemp.
 */
#include "reports/summary_html.h"

#include <charconv>
#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <utility>

#include "reports/summary_stream.h"
#include "reports/summary_time.h"

namespace vk {

TAmount SignedAmount(const TCalculating& report) {
  return SignedAmount(report.direction, report.data);
}

// A pay-out is subtracted from a zero amount, so 150 becomes -150.
TAmount SignedAmount(int32_t direction, const TCalculatingData& data) {
  const TAmount amount = data.TotalAmmount();
  if (direction == kDirectionPayOut) return TAmount{} - amount;
  return amount;
}

// Each input character is looked at once, so the "&" of an entity just written is not escaped
// again. Bytes of multi-byte UTF-8 characters match no case and pass through unchanged.
void AppendEscapedHtml(std::string& out, std::string_view text) {
  // One pass gives the same result as replacing "&" first and then the others.
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
}

std::string LeftOutText(int64_t leftOut) {
  return "Pominięto raportów bez rodzaju operacji (wpłata/wypłata): " + std::to_string(leftOut);
}

std::string EscapeHtml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendEscapedHtml(out, text);
  return out;
}

namespace {

// Begin writes these one per line. The print rule hides the button, so it does not appear on paper
// or in the PDF.
constexpr const char* kStyleLines[] = {
    "@page{size:A4 landscape;margin:14mm}",
    "body{font-family:Arial,sans-serif;margin:24px;color:#111;font-size:12px}",
    ".print-button{margin:0 0 18px;padding:6px 12px}",
    ".report{max-width:980px;margin:0 auto}",
    "h1{font-size:26px;font-weight:400;text-align:center;margin:6px 0 8px}",
    "h2{font-size:26px;font-weight:400;text-align:center;margin:0 0 52px}",
    ".meta{margin:0 0 26px 6px;line-height:1.8}",
    ".meta-label{display:inline-block;width:180px;text-align:right;margin-right:14px}",
    "table{border-collapse:collapse;width:100%;font-size:12px}",
    "th,td{padding:3px 4px;text-align:right;vertical-align:middle}",
    "thead th{border:1px solid #333;font-weight:400}",
    "tbody td{border:0}",
    "tbody tr:last-child td{border-bottom:1px solid #333}",
    "td.left,th.left{text-align:left}",
    "td.center,th.center{text-align:center}",
    "tfoot td{font-weight:700;font-size:16px;padding-top:8px;border:0}",
    "tfoot td.total-label{text-align:right;text-decoration:underline}",
    "@media print{body{margin:0}.print-button{display:none}.report{max-width:none}}",
};

}  // namespace

namespace {

// Writes the page into a text, and into the file (when there is one) whenever the text has
// grown past a few hundred kilobytes, so a page of any length needs only that much memory.
class THtmlSummaryWriter : public ISummaryWriter {
 public:
  // Only stores the path; the file is created, or an old one emptied, in Begin.
  explicit THtmlSummaryWriter(std::filesystem::path file) : FFile(std::move(file)) {}
  // A file still open here means End did not finish, for instance because a row threw, so the
  // partial page is deleted. It is closed first because Windows does not delete a file this stream
  // holds open. The error_code overload keeps a failed removal from throwing out of a destructor.
  ~THtmlSummaryWriter() override {
    if (FComplete || !FOut.is_open()) return;
    FOut.close();
    std::error_code ec;
    std::filesystem::remove(FFile, ec);
  }

  void Begin(const TSummaryHeading& heading, int64_t rowCount) override;
  void Row(const TSummaryRow& row) override;
  void End(const TSummaryTotals& totals) override;
  const std::filesystem::path& File() const override { return FFile; }

  // Moves the page out, so call it once, after End, and only in memory mode; in file mode the text
  // has already gone to disk.
  std::string TakeText() { return std::move(FText); }

 private:
  // Checked after a whole row, so FText can pass 262144 bytes by part of a row; the extra 4096
  // reserved in Begin leaves room for that.
  static constexpr size_t kFlushSize = 256 * 1024;

  void Line(std::string_view a) {
    FText += a;
    FText += "\r\n";
  }
  void Line(std::string_view a, std::string_view b, std::string_view c) {
    FText += a;
    FText += b;
    FText += c;
    FText += "\r\n";
  }
  // Does nothing in memory mode, where FText keeps growing until TakeText. The text is cleared
  // only after the stream accepted it.
  void Flush() {
    if (FFile.empty()) return;
    FOut.write(FText.data(), static_cast<std::streamsize>(FText.size()));
    if (!FOut) throw std::runtime_error("cannot write file " + FFile.string());
    FText.clear();
  }

  std::filesystem::path FFile;  // empty: the page stays in FText
  std::ofstream FOut;
  std::string FText;
  // Set as the last step of End; tells the destructor to keep the file.
  bool FComplete = false;
};

void THtmlSummaryWriter::Begin(const TSummaryHeading& heading, int64_t rowCount) {
  if (!FFile.empty()) {
    FOut.open(FFile, std::ios::binary | std::ios::trunc);
    if (!FOut) throw std::runtime_error("cannot create file " + FFile.string());
    FText.reserve(kFlushSize + 4096);
    // The mark goes into the buffer ahead of any markup, so the first flush puts it at the very
    // start of the file.
    FText = "\xEF\xBB\xBF";
  }
  Line("<!doctype html>");
  Line("<html><head><meta charset=\"utf-8\">");
  Line("<title>Raport operacji kasowej</title>");
  Line("<style>");
  for (const char* line : kStyleLines) Line(line);
  Line("</style></head><body>");
  Line(
      "<button class=\"print-button\" onclick=\"window.print()\">Drukuj / zapisz jako "
      "PDF</button>");
  Line("<div class=\"report\">");
  Line("<h1>Raport operacji kasowej</h1>");
  Line("<h2>", heading.titleWord, "</h2>");
  Line("<div class=\"meta\">");
  Line("<div><span class=\"meta-label\">Data wygenerowania raportu:</span>",
       FormatDateTimeSeconds(heading.generatedAt), "</div>");
  Line("<div><span class=\"meta-label\">Pozycji na raporcie:</span>", std::to_string(rowCount),
       "</div>");
  Line("<div><span class=\"meta-label\">Waluta raportu:</span>", EscapeHtml(heading.currency),
       "</div>");
  if (heading.leftOut > 0) Line("<div class=\"left-out\">", LeftOutText(heading.leftOut), "</div>");
  Line("</div>");
  Line("<table><thead><tr>");
  // These four cells span both header rows, so the second row holds only the denominations.
  Line(
      "<th rowspan=\"2\" class=\"center\">Data operacji</th><th rowspan=\"2\" "
      "class=\"center\">Operator</th><th rowspan=\"2\" class=\"center\">Kwota</th><th "
      "rowspan=\"2\" class=\"center\">Waluta</th>");
  // The 6 must equal the size of kSummaryDenoms. With the four cells before it the table has 10
  // columns, which the cells in Row and End have to fill in the same order.
  Line("<th colspan=\"6\" class=\"center\">Nomina&#322;y</th>");
  Line("</tr><tr>");
  for (const char* denom : kSummaryDenoms) Line("<th class=\"center\">", denom, "</th>");
  Line("</tr></thead><tbody>");
}

void THtmlSummaryWriter::Row(const TSummaryRow& row) {
  // Appended piece by piece: a million rows must not cost a million temporary texts each.
  char buf[32];
  FText += "<tr>\r\n<td class=\"left\">";
  FText.append(buf, FormatDateTimeMinutes(row.date, buf));
  FText += "</td>\r\n<td class=\"left\">";
  AppendEscapedHtml(FText, row.operatorName);
  FText += "</td>\r\n<td>";
  FText += FormatAmount(row.amount, 0);
  FText += "</td>\r\n<td class=\"center\">";
  AppendEscapedHtml(FText, row.currency);
  FText += "</td>\r\n";
  for (int64_t count : row.counts) {
    FText += "<td>";
    // to_chars writes no closing null, so the length comes from its end pointer: 42 ends at buf +
    // 2 and two characters are appended. An int64_t needs at most 20 characters, so 32 suffice.
    FText.append(buf, static_cast<size_t>(std::to_chars(buf, buf + sizeof buf, count).ptr - buf));
    FText += "</td>\r\n";
  }
  FText += "</tr>\r\n";
  if (FText.size() >= kFlushSize) Flush();
}

void THtmlSummaryWriter::End(const TSummaryTotals& totals) {
  Line("</tbody><tfoot><tr>");
  // When currencies are mixed, each gets its own line from byCurrency and the overall total is not
  // shown.
  if (totals.Mixed()) {
    // One total line per currency, named in the currency column.
    bool first = true;
    for (const auto& [currency, own] : totals.byCurrency) {
      // The first row was opened together with tfoot and the last is closed after the loop, so
      // this break belongs only between currencies: two currencies give one break.
      if (!first) Line("</tr><tr>");
      first = false;
      // Spans the date and operator columns, which puts the total under the amounts.
      Line("<td colspan=\"2\" class=\"total-label\">&#321;&#260;CZNIE:</td>");
      Line("<td>", FormatAmount(own.total, 0), "</td>");
      Line("<td class=\"center\">", EscapeHtml(currency), "</td>");
      for (int64_t counter : own.counters) Line("<td>", std::to_string(counter), "</td>");
    }
  } else {
    Line("<td colspan=\"2\" class=\"total-label\">&#321;&#260;CZNIE:</td>");
    Line("<td>", FormatAmount(totals.total, 0), "</td>");
    // The empty currency cell keeps the counters under their denominations.
    Line("<td></td>");
    for (int64_t counter : totals.counters) Line("<td>", std::to_string(counter), "</td>");
  }
  Line("</tr></tfoot></table>");
  Line("</div>");
  Line("</body></html>");
  if (FFile.empty()) {
    FComplete = true;
    return;
  }
  // Writes what is left below the flush threshold. The stream is checked again after close, since
  // buffered bytes may fail only then.
  Flush();
  FOut.close();
  if (!FOut) throw std::runtime_error("cannot write file " + FFile.string());
  FComplete = true;
}

}  // namespace

std::string BuildHtml(const TSummaryHeading& heading, const TCalculatingRptList& reports) {
  // The empty path keeps the whole page in memory, ready for TakeText.
  THtmlSummaryWriter writer{std::filesystem::path()};
  WriteSummaryList(writer, heading, reports);
  return writer.TakeText();
}

std::unique_ptr<ISummaryWriter> CreateHtmlSummaryWriter(const std::filesystem::path& file) {
  return std::make_unique<THtmlSummaryWriter>(file);
}

// Expects a page without a byte-order mark, as BuildHtml returns it; otherwise the file would
// start with two.
std::filesystem::path SaveHtmlToTemp(const std::string& page, const std::filesystem::path& folder,
                                     TLocalDateTime moment) {
  std::filesystem::path path = CreateSummaryFile(folder, moment, ".html");
  // Binary mode, because the page already carries CR LF line ends.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot create file " + path.string());
  out.write("\xEF\xBB\xBF", 3);
  out.write(page.data(), static_cast<std::streamsize>(page.size()));
  out.close();
  if (!out) throw std::runtime_error("cannot write file " + path.string());
  return path;
}

}  // namespace vk
