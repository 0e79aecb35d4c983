#include "reports/ui/summary_pdf.h"

#include <QFont>
#include <QFontDatabase>
#include <QLocale>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPointF>
#include <QStringList>
#include <array>
#include <cstdint>
#include <exception>
#include <system_error>

#include "model/amount.h"

namespace vk {

namespace {

// The layout works in points with the origin at the bottom-left corner of a landscape A4 page
// and y growing upwards; the painter's origin is the top-left corner, so y is turned over.
constexpr double kPageHeight = 595;

constexpr int kColDate = 54;
constexpr int kColOperator = kColDate + 105;
constexpr int kColAmount = kColOperator + 125;
constexpr int kColCurrency = kColAmount + 65;
constexpr std::array<int, 6> kColDenoms = {404, 446, 488, 530, 572, 614};
static_assert(kColDenoms.size() == kSummaryDenoms.size());
static_assert(kColDenoms[0] == kColCurrency + 55);

constexpr int kRuleLeft = 52;
constexpr int kRuleRight = 657;
constexpr int kRowStep = 18;
// A row is drawn only at or above this line; below it the next page starts.
constexpr int kLowestRow = 55;

QString Q(const std::string& text) {
  return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

class TPdfCanvas {
 public:
  TPdfCanvas(QPdfWriter& writer, QPainter& painter)
      : writer_(writer), painter_(painter), family_(SummaryPdfFontFamily()) {}

  void AddPage() {
    // The writer starts with one page of its own.
    if (pages_++ > 0) writer_.newPage();
  }
  void Font(int pointSize, bool bold) {
    QFont font(family_);
    font.setPointSize(pointSize);
    font.setBold(bold);
    font.setHintingPreference(QFont::PreferNoHinting);
    painter_.setFont(font);
  }
  // Text placed by the start of its baseline.
  void Text(int x, int y, const QString& text) {
    painter_.drawText(QPointF(x, kPageHeight - y), text);
  }
  void Line(int x1, int y1, int x2, int y2) {
    painter_.drawLine(QPointF(x1, kPageHeight - y1), QPointF(x2, kPageHeight - y2));
  }

 private:
  QPdfWriter& writer_;
  QPainter& painter_;
  QString family_;
  int pages_ = 0;
};

struct TPdfState {
  int y = 0;
  std::array<int64_t, 6> counters{};
  TAmount total;
};

void DrawPdfPageHeader(TPdfCanvas& canvas, const TSummaryDocument& document, TPdfState& state) {
  canvas.AddPage();
  canvas.Font(18, true);
  canvas.Text(54, 555, Q("Raport operacji kasowej - " + document.heading.titleWord));
  canvas.Font(9, false);
  canvas.Text(54, 532,
              Q("Data wygenerowania: " + FormatDateTimeSeconds(document.heading.generatedAt)));
  canvas.Text(300, 532, Q("Pozycji: " + std::to_string(document.reports->Count())));
  canvas.Text(410, 532, Q("Waluta: " + document.heading.currency));

  state.y = 500;
  canvas.Font(8, true);
  canvas.Text(kColDate, state.y, QStringLiteral("Data operacji"));
  canvas.Text(kColOperator, state.y, QStringLiteral("Operator"));
  canvas.Text(kColAmount, state.y, QStringLiteral("Kwota"));
  canvas.Text(kColCurrency, state.y, QStringLiteral("Waluta"));
  for (size_t i = 0; i < kColDenoms.size(); ++i)
    canvas.Text(kColDenoms[i], state.y, QString::fromLatin1(kSummaryDenoms[i]));
  canvas.Line(kRuleLeft, state.y - 5, kRuleRight, state.y - 5);
  state.y -= kRowStep;
  canvas.Font(8, false);
}

void DrawPdf(TPdfCanvas& canvas, const TSummaryDocument& document, char decimalSeparator) {
  TPdfState state;
  DrawPdfPageHeader(canvas, document, state);
  for (const TCalculatingRpt& entry : *document.reports) {
    if (state.y < kLowestRow) DrawPdfPageHeader(canvas, document, state);
    const TCalculating& report = *entry.Calculating;
    const TAmount amount = SignedAmount(report);
    state.total += amount;
    canvas.Text(kColDate, state.y, Q(FormatDateTimeMinutes(entry.ComputerDate)));
    canvas.Text(kColOperator, state.y, Q(entry.OperatorName));
    canvas.Text(kColAmount, state.y, Q(FormatAmount(amount, 2, decimalSeparator)));
    canvas.Text(kColCurrency, state.y, Q(report.data.currency));
    for (size_t i = 0; i < kColDenoms.size(); ++i) {
      const int64_t count = DenomFitCount(report.data, kSummaryDenoms[i]);
      state.counters[i] += count;
      canvas.Text(kColDenoms[i], state.y,
                  count == 0 ? QStringLiteral("-") : QString::number(count));
    }
    state.y -= kRowStep;
  }

  // The totals follow the last row even when that row was the last one of its page.
  canvas.Line(kRuleLeft, state.y + 8, kRuleRight, state.y + 8);
  canvas.Font(11, true);
  canvas.Text(kColDate, state.y - 10, QStringLiteral("ŁĄCZNIE"));
  canvas.Text(kColAmount, state.y - 10, Q(FormatAmount(state.total, 2, decimalSeparator)));
  canvas.Font(9, true);
  for (size_t i = 0; i < kColDenoms.size(); ++i)
    canvas.Text(kColDenoms[i], state.y - 10, QString::number(state.counters[i]));
}

char SystemDecimalSeparator() {
  const QString point = QLocale::system().decimalPoint();
  if (point.size() == 1 && point[0].unicode() < 0x80) return static_cast<char>(point[0].unicode());
  return '.';
}

QString PathText(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return QString::fromUtf8(reinterpret_cast<const char*>(text.data()), qsizetype(text.size()));
}

}  // namespace

QString SummaryPdfFontFamily() {
  static const QString family = [] {
    const QStringList families = QFontDatabase::families();
    if (families.contains(QStringLiteral("Arial"))) return QStringLiteral("Arial");
    const QString twin = QStringLiteral("Liberation Sans");
#ifndef _WIN32
    if (!families.contains(twin)) {
      for (const char* file : {"LiberationSans-Regular.ttf", "LiberationSans-Bold.ttf"})
        QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/fonts/truetype/liberation/") +
                                          QString::fromLatin1(file));
    }
#endif
    return twin;
  }();
  return family;
}

std::filesystem::path BuildPdf(const TSummaryDocument& document, char decimalSeparator) {
  if (!document.reports) throw ESummaryError("no reports for the summary");
  std::filesystem::path path;
  try {
    path = CreateSummaryFile(document.folder, document.heading.generatedAt, ".pdf");
  } catch (const std::exception& e) {
    throw ESummaryError(e.what());
  }

  QPdfWriter writer(PathText(path));
  writer.setResolution(72);  // one device unit is one point
  writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape,
                                   QMarginsF(0, 0, 0, 0), QPageLayout::Point));
  writer.setCreator(QStringLiteral("Varnel kasjer"));
  writer.setTitle(QStringLiteral("Raport operacji kasowej"));

  QPainter painter;
  if (!painter.begin(&writer)) throw ESummaryError("cannot create file " + path.string());
  try {
    TPdfCanvas canvas(writer, painter);
    DrawPdf(canvas, document, decimalSeparator);
    if (!painter.end()) throw ESummaryError("cannot write file " + path.string());
  } catch (...) {
    if (painter.isActive()) painter.end();
    // A summary that failed half-way is not left behind looking like a finished one.
    std::error_code ec;
    std::filesystem::remove(path, ec);
    throw;
  }
  return path;
}

std::filesystem::path BuildPdf(const TSummaryDocument& document) {
  return BuildPdf(document, SystemDecimalSeparator());
}

}  // namespace vk
