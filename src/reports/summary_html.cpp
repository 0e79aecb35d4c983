#include "reports/summary_html.h"

#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <utility>

#include "reports/summary_time.h"

namespace vk {

TAmount SignedAmount(const TCalculating& report) {
  const TAmount amount = report.data.TotalAmmount();
  if (report.direction == kDirectionPayOut) return TAmount{} - amount;
  return amount;
}

std::string EscapeHtml(std::string_view text) {
  // One pass gives the same result as replacing "&" first and then the others.
  std::string out;
  out.reserve(text.size());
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
  return out;
}

namespace {

class TPage {
 public:
  explicit TPage(size_t expected) { text_.reserve(expected); }
  // One line of the page.
  void Line(std::string_view a) {
    text_ += a;
    text_ += "\r\n";
  }
  void Line(std::string_view a, std::string_view b, std::string_view c) {
    text_ += a;
    text_ += b;
    text_ += c;
    text_ += "\r\n";
  }
  std::string Take() { return std::move(text_); }

 private:
  std::string text_;
};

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

std::string BuildHtml(const TSummaryHeading& heading, const TCalculatingRptList& reports) {
  // About 250 bytes a row; reserving keeps a large summary from copying itself while it grows.
  TPage page(4096 + reports.Count() * 260);
  page.Line("<!doctype html>");
  page.Line("<html><head><meta charset=\"utf-8\">");
  page.Line("<title>Raport operacji kasowej</title>");
  page.Line("<style>");
  for (const char* line : kStyleLines) page.Line(line);
  page.Line("</style></head><body>");
  page.Line(
      "<button class=\"print-button\" onclick=\"window.print()\">Drukuj / zapisz jako "
      "PDF</button>");
  page.Line("<div class=\"report\">");
  page.Line("<h1>Raport operacji kasowej</h1>");
  page.Line("<h2>", heading.titleWord, "</h2>");
  page.Line("<div class=\"meta\">");
  page.Line("<div><span class=\"meta-label\">Data wygenerowania raportu:</span>",
            FormatDateTimeSeconds(heading.generatedAt), "</div>");
  page.Line("<div><span class=\"meta-label\">Pozycji na raporcie:</span>",
            std::to_string(reports.Count()), "</div>");
  page.Line("<div><span class=\"meta-label\">Waluta raportu:</span>", EscapeHtml(heading.currency),
            "</div>");
  page.Line("</div>");
  page.Line("<table><thead><tr>");
  page.Line(
      "<th rowspan=\"2\" class=\"center\">Data operacji</th><th rowspan=\"2\" "
      "class=\"center\">Operator</th><th rowspan=\"2\" class=\"center\">Kwota</th><th "
      "rowspan=\"2\" class=\"center\">Waluta</th>");
  page.Line("<th colspan=\"6\" class=\"center\">Nomina&#322;y</th>");
  page.Line("</tr><tr>");
  for (const char* denom : kSummaryDenoms) page.Line("<th class=\"center\">", denom, "</th>");
  page.Line("</tr></thead><tbody>");

  TAmount total;
  int64_t counters[kSummaryDenoms.size()] = {};
  for (const TCalculatingRpt& entry : reports) {
    const TCalculating& report = *entry.Calculating;
    const TAmount amount = SignedAmount(report);
    total += amount;
    page.Line("<tr>");
    page.Line("<td class=\"left\">", EscapeHtml(FormatDateTimeMinutes(entry.ComputerDate)),
              "</td>");
    page.Line("<td class=\"left\">", EscapeHtml(entry.OperatorName), "</td>");
    page.Line("<td>", FormatAmount(amount, 0), "</td>");
    page.Line("<td class=\"center\">", EscapeHtml(report.data.currency), "</td>");
    for (size_t i = 0; i < kSummaryDenoms.size(); ++i) {
      const int64_t count = DenomFitCount(report.data, kSummaryDenoms[i]);
      counters[i] += count;
      page.Line("<td>", std::to_string(count), "</td>");
    }
    page.Line("</tr>");
  }

  page.Line("</tbody><tfoot><tr>");
  page.Line("<td colspan=\"2\" class=\"total-label\">&#321;&#260;CZNIE:</td>");
  page.Line("<td>", FormatAmount(total, 0), "</td>");
  page.Line("<td></td>");
  for (int64_t counter : counters) page.Line("<td>", std::to_string(counter), "</td>");
  page.Line("</tr></tfoot></table>");
  page.Line("</div>");
  page.Line("</body></html>");
  return page.Take();
}

std::filesystem::path SaveHtmlToTemp(const std::string& page, const std::filesystem::path& folder,
                                     TLocalDateTime moment) {
  const std::filesystem::path path = CreateSummaryFile(folder, moment, ".html");
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot create file " + path.string());
  out.write("\xEF\xBB\xBF", 3);
  out.write(page.data(), static_cast<std::streamsize>(page.size()));
  out.close();
  if (!out) throw std::runtime_error("cannot write file " + path.string());
  return path;
}

}  // namespace vk
