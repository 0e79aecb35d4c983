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
#include <memory>
#include <utility>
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

QString PathText(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return QString::fromUtf8(reinterpret_cast<const char*>(text.data()), qsizetype(text.size()));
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

// Draws the summary page by page as the rows come. Rows go down by 18 points; the row at 68 is
// the last of a page, and the next page repeats the title and the column headers.
class TPdfSummaryWriter : public ISummaryWriter {
 public:
  TPdfSummaryWriter(std::filesystem::path file, char decimalSeparator)
      : FFile(std::move(file)), FSeparator(decimalSeparator) {}
  ~TPdfSummaryWriter() override;

  void Begin(const TSummaryHeading& heading, int64_t rowCount) override;
  void Row(const TSummaryRow& row) override;
  void End(const TSummaryTotals& totals) override;
  const std::filesystem::path& File() const override { return FFile; }

 private:
  void DrawPdfPageHeader();

  std::filesystem::path FFile;
  char FSeparator;
  std::unique_ptr<QPdfWriter> FWriter;
  QPainter FPainter;
  std::unique_ptr<TPdfCanvas> FCanvas;
  QString FTitle, FGenerated, FCount, FCurrency;  // the same on every page
  int FY = 0;
  bool FComplete = false;
};

TPdfSummaryWriter::~TPdfSummaryWriter() {
  if (FComplete) return;
  if (FPainter.isActive()) FPainter.end();
  FWriter.reset();
  // A summary that failed or was cancelled half-way is not left behind looking like a finished
  // one.
  std::error_code ec;
  std::filesystem::remove(FFile, ec);
}

void TPdfSummaryWriter::Begin(const TSummaryHeading& heading, int64_t rowCount) {
  FWriter = std::make_unique<QPdfWriter>(PathText(FFile));
  FWriter->setResolution(72);  // one device unit is one point
  FWriter->setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape,
                                     QMarginsF(0, 0, 0, 0), QPageLayout::Point));
  FWriter->setCreator(QStringLiteral("Varnel kasjer"));
  FWriter->setTitle(QStringLiteral("Raport operacji kasowej"));
  if (!FPainter.begin(FWriter.get())) throw ESummaryError("cannot create file " + FFile.string());
  FCanvas = std::make_unique<TPdfCanvas>(*FWriter, FPainter);
  FTitle = Q("Raport operacji kasowej - " + heading.titleWord);
  FGenerated = Q("Data wygenerowania: " + FormatDateTimeSeconds(heading.generatedAt));
  FCount = Q("Pozycji: " + std::to_string(rowCount));
  FCurrency = Q("Waluta: " + heading.currency);
  DrawPdfPageHeader();
}

void TPdfSummaryWriter::DrawPdfPageHeader() {
  TPdfCanvas& canvas = *FCanvas;
  canvas.AddPage();
  canvas.Font(18, true);
  canvas.Text(54, 555, FTitle);
  canvas.Font(9, false);
  canvas.Text(54, 532, FGenerated);
  canvas.Text(300, 532, FCount);
  canvas.Text(410, 532, FCurrency);

  FY = 500;
  canvas.Font(8, true);
  canvas.Text(kColDate, FY, QStringLiteral("Data operacji"));
  canvas.Text(kColOperator, FY, QStringLiteral("Operator"));
  canvas.Text(kColAmount, FY, QStringLiteral("Kwota"));
  canvas.Text(kColCurrency, FY, QStringLiteral("Waluta"));
  for (size_t i = 0; i < kColDenoms.size(); ++i)
    canvas.Text(kColDenoms[i], FY, QString::fromLatin1(kSummaryDenoms[i]));
  canvas.Line(kRuleLeft, FY - 5, kRuleRight, FY - 5);
  FY -= kRowStep;
  canvas.Font(8, false);
}

void TPdfSummaryWriter::Row(const TSummaryRow& row) {
  if (FY < kLowestRow) DrawPdfPageHeader();
  TPdfCanvas& canvas = *FCanvas;
  const TCalculatingRpt& entry = *row.entry;
  canvas.Text(kColDate, FY, Q(FormatDateTimeMinutes(entry.ComputerDate)));
  canvas.Text(kColOperator, FY, Q(entry.OperatorName));
  canvas.Text(kColAmount, FY, Q(FormatAmount(row.amount, 2, FSeparator)));
  canvas.Text(kColCurrency, FY, Q(entry.Calculating->data.currency));
  for (size_t i = 0; i < kColDenoms.size(); ++i)
    canvas.Text(kColDenoms[i], FY,
                row.counts[i] == 0 ? QStringLiteral("-") : QString::number(row.counts[i]));
  FY -= kRowStep;
}

void TPdfSummaryWriter::End(const TSummaryTotals& totals) {
  TPdfCanvas& canvas = *FCanvas;
  // The totals follow the last row even when that row was the last one of its page.
  canvas.Line(kRuleLeft, FY + 8, kRuleRight, FY + 8);
  canvas.Font(11, true);
  canvas.Text(kColDate, FY - 10, QStringLiteral("ŁĄCZNIE"));
  canvas.Text(kColAmount, FY - 10, Q(FormatAmount(totals.total, 2, FSeparator)));
  canvas.Font(9, true);
  for (size_t i = 0; i < kColDenoms.size(); ++i)
    canvas.Text(kColDenoms[i], FY - 10, QString::number(totals.counters[i]));
  if (!FPainter.end()) throw ESummaryError("cannot write file " + FFile.string());
  FWriter.reset();
  FComplete = true;
}

char SystemDecimalSeparator() {
  const QString point = QLocale::system().decimalPoint();
  if (point.size() == 1 && point[0].unicode() < 0x80) return static_cast<char>(point[0].unicode());
  return '.';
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

std::unique_ptr<ISummaryWriter> CreatePdfSummaryWriter(const std::filesystem::path& file,
                                                       char decimalSeparator) {
  return std::make_unique<TPdfSummaryWriter>(file, decimalSeparator);
}

std::unique_ptr<ISummaryWriter> CreatePdfSummaryWriter(const std::filesystem::path& file) {
  return CreatePdfSummaryWriter(file, SystemDecimalSeparator());
}

std::filesystem::path BuildPdf(const TSummaryDocument& document, char decimalSeparator) {
  if (!document.reports) throw ESummaryError("no reports for the summary");
  auto writer = CreatePdfSummaryWriter(
      SummaryFilePath(document.folder, document.heading.generatedAt, ".pdf"), decimalSeparator);
  WriteSummaryList(*writer, document.heading, *document.reports);
  return writer->File();
}

std::filesystem::path BuildPdf(const TSummaryDocument& document) {
  return BuildPdf(document, SystemDecimalSeparator());
}

}  // namespace vk
