#include "reports/ui/summary_pdf.h"

#include <QBuffer>
#include <QFont>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QHash>
#include <QList>
#include <QLocale>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPointF>
#include <QRawFont>
#include <QStringList>
#include <QTextLayout>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "base/ui/qt_text.h"
#include "model/amount.h"
#include "reports/ui/pdf_document.h"

namespace vk {

namespace {

// Qt's PDF writer takes two buffers of 16 MB for every page it compresses and touches only a few
// kilobytes of them, and the batches of rows handed from the reading thread to the drawing one
// are megabytes each. Mapping and unmapping them again and again (or trimming the heap after
// each) costs more than the drawing; kept in the heap, they cost only what is touched. Set once
// per process, before the first page, for the window's summaries as for the tool's.
void KeepPageBuffersInHeap() {
#ifdef __GLIBC__
  static std::once_flag once;
  std::call_once(once, [] {
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
  });
#endif
}

// The layout works in points with the origin at the bottom-left corner of a landscape A4 page
// and y growing upwards; the painter's origin is the top-left corner, so y is turned over.
constexpr double kPageWidth = 842;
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
// The lowest a total line of a currency may stand; the next goes on a new page.
constexpr int kLowestTotal = 30;

QString PathText(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return QString::fromUtf8(reinterpret_cast<const char*>(text.data()), qsizetype(text.size()));
}

// The glyphs of one font, worked out once so that the thousands of texts of a long summary
// need no text layout each. Texts made only of the characters rows consist of (digits, signs,
// separators, blank) are placed from each character's advance and the kerning of each pair, both
// read from the layout the painter itself would make; any other text (an operator's name, a
// currency) is laid out once and kept. Either way the glyphs land where the painter's own
// drawText puts them.
class TGlyphCache {
 public:
  TGlyphCache(const QFont& font, QPaintDevice& device);

  // The glyph runs of text, positioned from a baseline origin at (0, 0).
  const QList<QGlyphRun>& Runs(const QString& text);
  // The same for a UTF-8 text: the rows' texts need no QString of their own this way.
  const QList<QGlyphRun>& Runs(std::string_view text);
  // Whether a UTF-8 text is made only of the plain characters, and then the glyphs of it placed
  // from a baseline origin, appended straight to the lists of a run in the plain font.
  bool IsPlain(std::string_view text) const;
  void AppendPlain(std::string_view text, QPointF origin, QList<quint32>& glyphs,
                   QList<QPointF>& positions) const;
  const QRawFont& PlainFont() const { return FRaw; }

 private:
  static constexpr char16_t kPlain[] = u"0123456789-.,: ";
  static constexpr size_t kLaidOutLimit = 4096;

  static int PlainIndex(char16_t c) {
    for (int i = 0; kPlain[i]; ++i)
      if (kPlain[i] == c) return i;
    return -1;
  }
  QList<QGlyphRun> LayOut(const QString& text) const;
  // The run of a text made only of plain characters, given by their indexes.
  template <typename TIndexAt>
  const QList<QGlyphRun>& PlainRun(qsizetype size, TIndexAt indexAt);

  QFont FFont;
  QPaintDevice& FDevice;
  QRawFont FRaw;
  static constexpr int kPlainCount = sizeof(kPlain) / sizeof(kPlain[0]) - 1;
  quint32 FGlyph[kPlainCount] = {};
  // How far the next character starts after one of the plain characters, by the next one.
  qreal FStep[kPlainCount][kPlainCount] = {};
  bool FPlainReady = false;
  QHash<QString, QList<QGlyphRun>> FLaidOut;
  // Looked up by the row's own text, without making a key of it.
  struct TTextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  std::unordered_map<std::string, QList<QGlyphRun>, TTextHash, std::equal_to<>> FLaidOutUtf8;
  QList<QGlyphRun> FScratch{QGlyphRun()};
  QList<quint32> FScratchGlyphs;
  QList<QPointF> FScratchPositions;
};

TGlyphCache::TGlyphCache(const QFont& font, QPaintDevice& device)
    : FFont(font, &device), FDevice(device) {
  // Each plain character's glyph, and where its neighbour starts in a layout of the pair.
  for (int a = 0; a < kPlainCount; ++a) {
    const QList<QGlyphRun> one = LayOut(QString(QChar(kPlain[a])));
    if (one.size() != 1 || one[0].glyphIndexes().size() != 1) return;
    FGlyph[a] = one[0].glyphIndexes()[0];
    if (a == 0)
      FRaw = one[0].rawFont();
    else if (one[0].rawFont() != FRaw)
      return;
  }
  for (int a = 0; a < kPlainCount; ++a)
    for (int b = 0; b < kPlainCount; ++b) {
      const QList<QGlyphRun> pair = LayOut(QString(QChar(kPlain[a])) + QChar(kPlain[b]));
      if (pair.size() != 1 || pair[0].positions().size() != 2) return;
      const QList<QPointF> at = pair[0].positions();
      if (at[0].y() != at[1].y()) return;
      FStep[a][b] = at[1].x() - at[0].x();
    }
  FPlainReady = true;
}

QList<QGlyphRun> TGlyphCache::LayOut(const QString& text) const {
  QTextLayout layout(text, FFont, &FDevice);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  layout.endLayout();
  QList<QGlyphRun> runs = layout.glyphRuns();
  // The layout puts the baseline at the line's ascent; the runs want it at 0.
  const qreal baseline = line.ascent();
  for (QGlyphRun& run : runs) {
    QList<QPointF> positions = run.positions();
    for (QPointF& p : positions) p.ry() -= baseline;
    run.setPositions(positions);
  }
  return runs;
}

template <typename TIndexAt>
const QList<QGlyphRun>& TGlyphCache::PlainRun(qsizetype size, TIndexAt indexAt) {
  FScratchGlyphs.resize(size);
  FScratchPositions.resize(size);
  qreal x = 0;
  for (qsizetype i = 0; i < size; ++i) {
    const int a = indexAt(i);
    FScratchGlyphs[i] = FGlyph[a];
    FScratchPositions[i] = QPointF(x, 0);
    if (i + 1 < size) x += FStep[a][indexAt(i + 1)];
  }
  QGlyphRun& run = FScratch[0];
  run.setRawFont(FRaw);
  run.setGlyphIndexes(FScratchGlyphs);
  run.setPositions(FScratchPositions);
  return FScratch;
}

const QList<QGlyphRun>& TGlyphCache::Runs(const QString& text) {
  bool plain = FPlainReady && !text.isEmpty();
  for (qsizetype i = 0; plain && i < text.size(); ++i) plain = PlainIndex(text[i].unicode()) >= 0;
  if (plain)
    return PlainRun(text.size(), [&text](qsizetype i) { return PlainIndex(text[i].unicode()); });
  auto found = FLaidOut.constFind(text);
  if (found != FLaidOut.constEnd()) return *found;
  // Names and currencies repeat; a summary of many different ones must not grow without end.
  if (FLaidOut.size() >= qsizetype(kLaidOutLimit)) FLaidOut.clear();
  return *FLaidOut.insert(text, LayOut(text));
}

bool TGlyphCache::IsPlain(std::string_view text) const {
  bool plain = FPlainReady && !text.empty();
  for (size_t i = 0; plain && i < text.size(); ++i)
    plain = PlainIndex(static_cast<unsigned char>(text[i])) >= 0;
  return plain;
}

void TGlyphCache::AppendPlain(std::string_view text, QPointF origin, QList<quint32>& glyphs,
                              QList<QPointF>& positions) const {
  // The same steps as PlainRun, so the glyphs land where a run of the text puts them.
  qreal x = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const int a = PlainIndex(static_cast<unsigned char>(text[i]));
    glyphs.append(FGlyph[a]);
    positions.append(origin + QPointF(x, 0));
    if (i + 1 < text.size()) x += FStep[a][PlainIndex(static_cast<unsigned char>(text[i + 1]))];
  }
}

const QList<QGlyphRun>& TGlyphCache::Runs(std::string_view text) {
  if (IsPlain(text)) {
    return PlainRun(qsizetype(text.size()), [text](qsizetype i) {
      return PlainIndex(static_cast<unsigned char>(text[size_t(i)]));
    });
  }
  auto found = FLaidOutUtf8.find(text);
  if (found != FLaidOutUtf8.end()) return found->second;
  if (FLaidOutUtf8.size() >= kLaidOutLimit) FLaidOutUtf8.clear();
  return FLaidOutUtf8.emplace(std::string(text), LayOut(Q(text))).first->second;
}

// Where the summary is drawn: the summary's own PDF document (glyphs worked out once per font),
// or a painter on Qt's PDF writer that lays out every text itself (the measure the document is
// checked against).
class TPdfCanvas {
 public:
  // layoutWriter makes the writer that draws the summary instead when a text needs a font the
  // document cannot embed.
  TPdfCanvas(QPaintDevice& layoutDevice, QPainter& painter, TPdfDocument* document,
             TSummaryWriterFactory layoutWriter)
      : FLayoutDevice(layoutDevice),
        FPainter(painter),
        FDocument(document),
        FFamily(SummaryPdfFontFamily()),
        FLayoutWriter(std::move(layoutWriter)) {}

  void AddPage() {
    Flush();
    if (FDocument) {
      FDocument->NewPage();
      return;
    }
    // The writer starts with one page of its own.
    if (FPages++ > 0) static_cast<QPdfWriter&>(FLayoutDevice).newPage();
  }
  void Font(int pointSize, bool bold) {
    Flush();
    QFont font(FFamily);
    font.setPointSize(pointSize);
    font.setBold(bold);
    font.setHintingPreference(QFont::PreferNoHinting);
    if (!FDocument) {
      FPainter.setFont(font);
      return;
    }
    auto& cache = FGlyphs[pointSize * 2 + (bold ? 1 : 0)];
    if (!cache) cache = std::make_unique<TGlyphCache>(font, FLayoutDevice);
    FCurrent = cache.get();
  }
  // Text placed by the start of its baseline. Glyphs of one font are gathered and drawn
  // together, so a row costs the PDF writer one text object instead of one per cell.
  void Text(int x, int y, const QString& text) {
    const QPointF origin(x, kPageHeight - y);
    if (!FCurrent) {
      FPainter.drawText(origin, text);
      return;
    }
    Add(x, y, FCurrent->Runs(text));
  }
  void Text(int x, int y, std::string_view text) {
    if (!FCurrent) {
      FPainter.drawText(QPointF(x, kPageHeight - y), Q(text));
      return;
    }
    // Most texts of a row are numbers: their glyphs go straight to the pending run.
    if (FCurrent->IsPlain(text)) {
      if (!FPendingGlyphs.isEmpty() && FCurrent->PlainFont() != FPendingFont) Flush();
      FPendingFont = FCurrent->PlainFont();
      FCurrent->AppendPlain(text, QPointF(x, kPageHeight - y), FPendingGlyphs, FPendingPositions);
      return;
    }
    Add(x, y, FCurrent->Runs(text));
  }
  // A horizontal rule.
  void Line(int x1, int x2, int y) {
    Flush();
    if (FDocument) {
      FDocument->Rule(x1, x2, kPageHeight - y);
      return;
    }
    FPainter.drawLine(QPointF(x1, kPageHeight - y), QPointF(x2, kPageHeight - y));
  }
  void Flush() {
    if (FPendingGlyphs.isEmpty()) return;
    try {
      FDocument->Glyphs(FPendingFont, FPendingGlyphs, FPendingPositions);
    } catch (const EPdfFontNotEmbeddable& e) {
      // A character the summary's font lacks, found by Qt in a font of other outlines: Qt's
      // writer draws such a font.
      throw ESummaryWriterUnfit(e.what(), FLayoutWriter);
    } catch (const std::runtime_error& e) {
      throw ESummaryError(e.what());
    }
    FPendingGlyphs.clear();
    FPendingPositions.clear();
  }

 private:
  void Add(int x, int y, const QList<QGlyphRun>& runs) {
    const QPointF origin(x, kPageHeight - y);
    for (const QGlyphRun& run : runs) {
      if (!FPendingGlyphs.isEmpty() && run.rawFont() != FPendingFont) Flush();
      FPendingFont = run.rawFont();
      FPendingGlyphs += run.glyphIndexes();
      for (const QPointF& p : run.positions()) FPendingPositions.append(origin + p);
    }
  }

  QPaintDevice& FLayoutDevice;
  QPainter& FPainter;
  TPdfDocument* FDocument;
  QString FFamily;
  TSummaryWriterFactory FLayoutWriter;
  std::map<int, std::unique_ptr<TGlyphCache>> FGlyphs;  // by size and weight
  TGlyphCache* FCurrent = nullptr;
  QRawFont FPendingFont;
  QList<quint32> FPendingGlyphs;
  QList<QPointF> FPendingPositions;
  int FPages = 0;
};

bool FamilyHasTrueTypeOutlines() {
  for (const bool bold : {false, true}) {
    QFont font(SummaryPdfFontFamily());
    font.setBold(bold);
    if (!TPdfDocument::HasTrueTypeOutlines(QRawFont::fromFont(font))) return false;
  }
  return true;
}

// Draws the summary page by page as the rows come. Rows go down by 18 points; the row at 68 is
// the last of a page, and the next page repeats the title and the column headers.
class TPdfSummaryWriter : public ISummaryWriter {
 public:
  TPdfSummaryWriter(std::filesystem::path file, char decimalSeparator, TPdfTextDrawing drawing)
      : FFile(std::move(file)), FSeparator(decimalSeparator), FDrawing(drawing) {}
  ~TPdfSummaryWriter() override;

  void Begin(const TSummaryHeading& heading, int64_t rowCount) override;
  void Row(const TSummaryRow& row) override;
  void End(const TSummaryTotals& totals) override;
  const std::filesystem::path& File() const override { return FFile; }

 private:
  void DrawPdfPageHeader();
  void DrawCurrencyTotals(const TSummaryTotals& totals);

  std::filesystem::path FFile;
  char FSeparator;
  TPdfTextDrawing FDrawing;
  // Qt's writer draws the plain way; with the summary's own document it only lays out texts,
  // into a buffer nobody reads.
  QBuffer FLayoutBuffer;
  std::unique_ptr<QPdfWriter> FWriter;
  QPainter FPainter;
  std::unique_ptr<TPdfDocument> FDocument;
  std::unique_ptr<TPdfCanvas> FCanvas;
  QString FTitle, FGenerated, FCount, FCurrency, FLeftOut;  // the same on every page
  int FY = 0;
  bool FComplete = false;
};

TPdfSummaryWriter::~TPdfSummaryWriter() {
  if (FComplete) return;
  if (FPainter.isActive()) FPainter.end();
  FWriter.reset();
  FDocument.reset();
  // A summary that failed or was cancelled half-way is not left behind looking like a finished
  // one.
  std::error_code ec;
  std::filesystem::remove(FFile, ec);
}

void TPdfSummaryWriter::Begin(const TSummaryHeading& heading, int64_t rowCount) {
  // The summary's own writer embeds TrueType outlines only; a family made of other outlines
  // is left to Qt's writer.
  const bool own = FDrawing == TPdfTextDrawing::Glyphs && FamilyHasTrueTypeOutlines();
  KeepPageBuffersInHeap();
  FWriter = own ? std::make_unique<QPdfWriter>(&FLayoutBuffer)
                : std::make_unique<QPdfWriter>(PathText(FFile));
  FWriter->setResolution(72);  // one device unit is one point
  FWriter->setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape,
                                     QMarginsF(0, 0, 0, 0), QPageLayout::Point));
  FWriter->setCreator(QStringLiteral("Varnel kasjer"));
  FWriter->setTitle(QStringLiteral("Raport operacji kasowej"));
  if (own) {
    try {
      FDocument = std::make_unique<TPdfDocument>(FFile, kPageWidth, kPageHeight);
    } catch (const std::exception& e) {
      throw ESummaryError(e.what());
    }
    FDocument->SetInfo("Raport operacji kasowej", "Varnel kasjer");
  } else if (!FPainter.begin(FWriter.get())) {
    throw ESummaryError("cannot create file " + FFile.string());
  }
  FCanvas = std::make_unique<TPdfCanvas>(*FWriter, FPainter, FDocument.get(),
                                         [separator = FSeparator](const std::filesystem::path& f) {
                                           return CreatePdfSummaryWriter(f, separator,
                                                                         TPdfTextDrawing::Layout);
                                         });
  FTitle = Q("Raport operacji kasowej - " + heading.titleWord);
  FGenerated = Q("Data wygenerowania: " + FormatDateTimeSeconds(heading.generatedAt));
  FCount = Q("Pozycji: " + std::to_string(rowCount));
  FCurrency = Q("Waluta: " + heading.currency);
  if (heading.leftOut > 0) FLeftOut = Q(LeftOutText(heading.leftOut));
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
  if (!FLeftOut.isEmpty()) canvas.Text(54, 518, FLeftOut);

  FY = 500;
  canvas.Font(8, true);
  canvas.Text(kColDate, FY, QStringLiteral("Data operacji"));
  canvas.Text(kColOperator, FY, QStringLiteral("Operator"));
  canvas.Text(kColAmount, FY, QStringLiteral("Kwota"));
  canvas.Text(kColCurrency, FY, QStringLiteral("Waluta"));
  for (size_t i = 0; i < kColDenoms.size(); ++i)
    canvas.Text(kColDenoms[i], FY, QString::fromLatin1(kSummaryDenoms[i]));
  canvas.Line(kRuleLeft, kRuleRight, FY - 5);
  FY -= kRowStep;
  canvas.Font(8, false);
}

void TPdfSummaryWriter::Row(const TSummaryRow& row) {
  if (FY < kLowestRow) DrawPdfPageHeader();
  TPdfCanvas& canvas = *FCanvas;
  char buf[32];
  canvas.Text(kColDate, FY, std::string_view(buf, FormatDateTimeMinutes(row.date, buf)));
  canvas.Text(kColOperator, FY, std::string_view(row.operatorName));
  canvas.Text(kColAmount, FY, std::string_view(FormatAmount(row.amount, 2, FSeparator)));
  canvas.Text(kColCurrency, FY, std::string_view(row.currency));
  for (size_t i = 0; i < kColDenoms.size(); ++i) {
    const int64_t count = row.counts[i];
    const char* end =
        count == 0 ? std::copy_n("-", 1, buf) : std::to_chars(buf, buf + sizeof buf, count).ptr;
    canvas.Text(kColDenoms[i], FY, std::string_view(buf, size_t(end - buf)));
  }
  FY -= kRowStep;
}

void TPdfSummaryWriter::End(const TSummaryTotals& totals) {
  TPdfCanvas& canvas = *FCanvas;
  // The totals follow the last row even when that row was the last one of its page.
  canvas.Line(kRuleLeft, kRuleRight, FY + 8);
  if (totals.Mixed()) {
    DrawCurrencyTotals(totals);
  } else {
    canvas.Font(11, true);
    canvas.Text(kColDate, FY - 10, QStringLiteral("ŁĄCZNIE"));
    canvas.Text(kColAmount, FY - 10, Q(FormatAmount(totals.total, 2, FSeparator)));
    canvas.Font(9, true);
    for (size_t i = 0; i < kColDenoms.size(); ++i)
      canvas.Text(kColDenoms[i], FY - 10, QString::number(totals.counters[i]));
  }
  canvas.Flush();
  if (FDocument) {
    try {
      FDocument->Finish();
    } catch (const std::exception&) {
      throw ESummaryError("cannot write file " + FFile.string());
    }
  } else if (!FPainter.end()) {
    throw ESummaryError("cannot write file " + FFile.string());
  }
  FWriter.reset();
  FComplete = true;
}

void TPdfSummaryWriter::DrawCurrencyTotals(const TSummaryTotals& totals) {
  // One line per currency, each named in the currency column; a list that would run off the
  // page goes on on the next one.
  for (const auto& [currency, own] : totals.byCurrency) {
    if (FY - 10 < kLowestTotal) DrawPdfPageHeader();
    TPdfCanvas& canvas = *FCanvas;
    canvas.Font(11, true);
    canvas.Text(kColDate, FY - 10, QStringLiteral("ŁĄCZNIE"));
    canvas.Text(kColAmount, FY - 10, Q(FormatAmount(own.total, 2, FSeparator)));
    canvas.Text(kColCurrency, FY - 10, Q(currency));
    canvas.Font(9, true);
    for (size_t i = 0; i < kColDenoms.size(); ++i)
      canvas.Text(kColDenoms[i], FY - 10, QString::number(own.counters[i]));
    FY -= kRowStep;
  }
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
    QString twin = QStringLiteral("Liberation Sans");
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
                                                       char decimalSeparator,
                                                       TPdfTextDrawing drawing) {
  // The font is looked up on the calling thread, which may be the only one allowed to add an
  // application font; the writer may draw on another.
  SummaryPdfFontFamily();
  return std::make_unique<TPdfSummaryWriter>(file, decimalSeparator, drawing);
}

std::unique_ptr<ISummaryWriter> CreatePdfSummaryWriter(const std::filesystem::path& file) {
  return CreatePdfSummaryWriter(file, SystemDecimalSeparator());
}

std::filesystem::path BuildPdf(const TSummaryDocument& document, char decimalSeparator,
                               TPdfTextDrawing drawing) {
  if (!document.reports) throw ESummaryError("no reports for the summary");
  std::filesystem::path path;
  try {
    path = CreateSummaryFile(document.folder, document.heading.generatedAt, ".pdf");
  } catch (const std::exception& e) {
    throw ESummaryError(e.what());
  }
  auto writer = CreatePdfSummaryWriter(path, decimalSeparator, drawing);
  try {
    WriteSummaryList(*writer, document.heading, *document.reports);
  } catch (const ESummaryWriterUnfit& e) {
    const TSummaryWriterFactory replacement = e.Replacement();
    writer.reset();  // removes the file begun
    if (!replacement) throw;
    try {
      path = CreateSummaryFile(document.folder, document.heading.generatedAt, ".pdf");
    } catch (const std::exception& error) {
      throw ESummaryError(error.what());
    }
    writer = replacement(path);
    WriteSummaryList(*writer, document.heading, *document.reports);
  }
  return writer->File();
}

std::filesystem::path BuildPdf(const TSummaryDocument& document) {
  return BuildPdf(document, SystemDecimalSeparator());
}

}  // namespace vk
