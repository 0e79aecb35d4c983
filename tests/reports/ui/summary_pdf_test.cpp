// The PDF summary checked through the text and positions a PDF reader extracts from it, and the
// rules drawn on its pages through a rendering of the page.
#include <QDir>
#include <QFile>
#include <QFont>
#include <QGlyphRun>
#include <QProcess>
#include <QRawFont>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QTextLayout>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "reports/summary_fixture.h"
#include "reports/summary_report.h"
#include "reports/ui/summary_pdf.h"
#include "support/temp_dir.h"

namespace vk {

namespace fs = std::filesystem;

namespace {

constexpr double kPageHeight = 595;

// One word as the reader places it, turned back into page points from the bottom-left corner:
// x of its left edge and y of its baseline.
struct TWord {
  int page = 0;
  QString text;
  double x = 0;
  double y = 0;
};

QString Unescape(QString s) {
  return s.replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", "\"").replace("&amp;", "&");
}

QString PathText(const fs::path& path) {
  return QString::fromStdString(path.string());
}

bool HaveTool(const char* name) {
  return !QStandardPaths::findExecutable(name).isEmpty();
}

struct TExtracted {
  int pages = 0;
  double width = 0;
  double height = 0;
  std::vector<TWord> words;

  // Words on that page whose text is text, in reading order.
  std::vector<TWord> Find(int page, const QString& text) const {
    std::vector<TWord> found;
    for (const TWord& w : words)
      if (w.page == page && w.text == text) found.push_back(w);
    return found;
  }
  // The first word of that text on that page, or a word at (-1, -1).
  TWord First(int page, const QString& text) const {
    const auto found = Find(page, text);
    return found.empty() ? TWord{page, text, -1, -1} : found.front();
  }
};

TExtracted Extract(const fs::path& pdf) {
  QProcess p;
  p.start("pdftotext", {"-bbox", PathText(pdf), "-"});
  TExtracted result;
  if (!p.waitForFinished(60000)) return result;
  const QString out = QString::fromUtf8(p.readAllStandardOutput());
  static const QRegularExpression pageRe(R"re(<page width="([\d.]+)" height="([\d.]+)">)re");
  static const QRegularExpression wordRe(
      R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
  qsizetype pos = 0;
  while (true) {
    const auto pm = pageRe.match(out, pos);
    const auto wm = wordRe.match(out, pos);
    if (!pm.hasMatch() && !wm.hasMatch()) break;
    if (pm.hasMatch() && (!wm.hasMatch() || pm.capturedStart() < wm.capturedStart())) {
      ++result.pages;
      result.width = pm.captured(1).toDouble();
      result.height = pm.captured(2).toDouble();
      pos = pm.capturedEnd();
      continue;
    }
    const double yMin = wm.captured(2).toDouble();
    const double yMax = wm.captured(4).toDouble();
    // The reader's box reaches from the font's ascent to its descent; for Liberation Sans (and
    // Arial) the descent is 0.212 of the 1.117 em the box spans.
    const double baselineFromTop = yMax - (yMax - yMin) * 0.212 / 1.117;
    result.words.push_back({result.pages, Unescape(wm.captured(5)), wm.captured(1).toDouble(),
                            kPageHeight - baselineFromTop});
    pos = wm.capturedEnd();
  }
  return result;
}

// The pages and word boxes exactly as the reader gives them (the header, which carries the
// file's creation time, left out).
QStringList BoxLines(const fs::path& pdf) {
  QProcess p;
  p.start("pdftotext", {"-bbox", PathText(pdf), "-"});
  p.waitForFinished(60000);
  QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split('\n');
  lines.removeIf([](const QString& line) {
    return !line.contains(QStringLiteral("<word ")) && !line.contains(QStringLiteral("<page "));
  });
  return lines;
}

// One page of the file as a reader draws it at two pixels per point, in grey levels.
QByteArray Render(const fs::path& pdf, int page, const fs::path& prefix) {
  QProcess p;
  p.start("pdftoppm", {"-r", "144", "-gray", "-f", QString::number(page), "-l",
                       QString::number(page), "-singlefile", PathText(pdf), PathText(prefix)});
  if (!p.waitForFinished(60000)) return {};
  QFile f(PathText(prefix) + ".pgm");
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

// The y (from the bottom) of every horizontal rule across the table on that page, found in a
// rendering at one pixel per point.
std::vector<double> Rules(const fs::path& pdf, int page, const fs::path& scratch) {
  const QString prefix = PathText(scratch / "page");
  QProcess p;
  p.start("pdftoppm", {"-r", "72", "-gray", "-f", QString::number(page), "-l",
                       QString::number(page), "-singlefile", PathText(pdf), prefix});
  if (!p.waitForFinished(60000)) return {};
  QFile f(prefix + ".pgm");
  if (!f.open(QIODevice::ReadOnly)) return {};
  const QByteArray data = f.readAll();
  // "P5\n<width> <height>\n255\n" then one byte a pixel.
  const QList<QByteArray> head = data.left(64).split('\n');
  if (head.size() < 3 || head[0] != "P5") return {};
  const QList<QByteArray> size = head[1].split(' ');
  const int width = size[0].toInt();
  const int height = size[1].toInt();
  const qsizetype offset = head[0].size() + head[1].size() + head[2].size() + 3;
  std::vector<double> rules;
  int runStart = -1;
  for (int row = 0; row <= height; ++row) {
    int dark = 0;
    if (row < height)
      for (int x = 60; x < 650 && x < width; ++x)
        if (static_cast<unsigned char>(data[offset + qsizetype(row) * width + x]) < 240) ++dark;
    const bool isRule = dark > 560;
    if (isRule && runStart < 0) runStart = row;
    if (!isRule && runStart >= 0) {
      // A rule one point thick centred on a pixel edge covers the two rows around that edge.
      const double centre = (runStart + row) / 2.0;
      rules.push_back(kPageHeight - centre);
      runStart = -1;
    }
  }
  return rules;
}

// A character that Qt draws from a font without TrueType outlines when the summary's font lacks
// it (a ligature found in an OpenType font of other outlines); empty when every candidate has
// a TrueType font here.
QString CharacterWithoutTrueTypeFont() {
  QFont font(SummaryPdfFontFamily());
  font.setPointSize(8);
  for (const char* candidate : {"\xef\xac\x80", "\xef\xac\x81", "\xe4\xb8\xad", "\xea\xb0\x80"}) {
    const QString text = QString::fromUtf8(candidate);
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    for (const QGlyphRun& run : layout.glyphRuns()) {
      if (!run.glyphIndexes().isEmpty() && run.glyphIndexes().front() != 0 &&
          run.rawFont().fontTable("glyf").isEmpty())
        return text;
    }
  }
  return {};
}

const TLocalDateTime kGenerated = *ParseDbDateTime("2026-03-06 08:09:10");
const TLocalDateTime kStored = *ParseDbDateTime("2026-03-05 09:15:00");

}  // namespace

class SummaryPdfTest : public QObject {
  Q_OBJECT

  test::TempDir* dir_ = nullptr;
  TCalculatingRptList reports_;

  fs::path Build(const std::string& title, char separator = '.') {
    TSummaryDocument doc{{title, "Wszystkie", kGenerated}, &reports_, dir_->path()};
    return BuildPdf(doc, separator);
  }
  void AddReports(int n, int32_t direction = 0) {
    for (int i = 0; i < n; ++i)
      reports_.Add(std::make_unique<TCalculating>(
                       test::BanknoteReport(direction, "PLN", {{"100", "5"}, {"50", "4"}})),
                   "Jan Kos", kStored);
  }

 private slots:
  void initTestCase() {
    if (!HaveTool("pdftotext") || !HaveTool("pdftoppm")) QSKIP("poppler-utils are not installed");
  }
  void init() {
    dir_ = new test::TempDir;
    reports_.Clear();
  }
  void cleanup() {
    delete dir_;
    dir_ = nullptr;
  }

  void oneReportPlacesEveryTextAndRule() {
    reports_.Add(
        std::make_unique<TCalculating>(test::BanknoteReport(0, "PLN", {{"100", "5"}, {"50", "4"}})),
        "Ewa & <Lis>", kStored);
    const fs::path pdf = Build("WYPŁATA");
    QCOMPARE(pdf, dir_->path() / "varnel_raport_20260306_080910.pdf");
    const TExtracted t = Extract(pdf);
    QCOMPARE(t.pages, 1);
    QCOMPARE(t.width, 842.0);
    QCOMPARE(t.height, 595.0);

    struct Expect {
      const char* text;
      double x, y;
    };
    const Expect expected[] = {
        {"Raport", 54, 555},     {"WYPŁATA", -1, 555},
        {"Data", 54, 532},       {"wygenerowania:", -1, 532},
        {"2026-03-06", -1, 532}, {"08:09:10", -1, 532},
        {"Pozycji:", 300, 532},  {"Waluta:", 410, 532},
        {"Operator", 159, 500},  {"Kwota", 284, 500},
        {"Waluta", 349, 500},    {"10", 404, 500},
        {"20", 446, 500},        {"50", 488, 500},
        {"100", 530, 500},       {"200", 572, 500},
        {"500", 614, 500},       {"2026-03-05", 54, 482},
        {"09:15", -1, 482},      {"Ewa", 159, 482},
        {"&", -1, 482},          {"<Lis>", -1, 482},
        {"700.00", 284, 482},    {"PLN", 349, 482},
        {"ŁĄCZNIE", 54, 454},
    };
    for (const Expect& e : expected) {
      const TWord w = t.First(1, QString::fromUtf8(e.text));
      QVERIFY2(w.y >= 0, e.text);
      if (e.x >= 0) QVERIFY2(std::abs(w.x - e.x) < 0.5, e.text);
      QVERIFY2(std::abs(w.y - e.y) < 0.5, qPrintable(QString("%1 at %2").arg(e.text).arg(w.y)));
    }
    QVERIFY(std::abs(t.First(1, "1").x - 333.47) < 0.01);  // the count follows "Pozycji: "
    QVERIFY(std::abs(t.First(1, "Wszystkie").y - 532) < 0.5);
    QCOMPARE(t.Find(1, "700.00").size(), size_t(2));  // row and total

    // The row shows "-" where a denomination has no notes; the totals show 0.
    const double denomX[] = {404, 446, 488, 530, 572, 614};
    const char* rowText[] = {"-", "-", "4", "5", "-", "-"};
    const char* totalText[] = {"0", "0", "4", "5", "0", "0"};
    for (int i = 0; i < 6; ++i) {
      bool rowSeen = false, totalSeen = false;
      for (const TWord& w : t.words) {
        if (std::abs(w.x - denomX[i]) > 0.5) continue;
        if (std::abs(w.y - 482) < 0.5) rowSeen = w.text == rowText[i];
        if (std::abs(w.y - 454) < 0.5) totalSeen = w.text == totalText[i];
      }
      QVERIFY2(rowSeen && totalSeen, rowText[i]);
    }

    const std::vector<double> rules = Rules(pdf, 1, dir_->path());
    QCOMPARE(rules.size(), size_t(2));
    QVERIFY2(std::abs(rules[0] - 495) < 0.6, qPrintable(QString::number(rules[0])));
    QVERIFY2(std::abs(rules[1] - 472) < 0.6, qPrintable(QString::number(rules[1])));
  }

  // More than one currency: a total line of its own for each, 18 points apart, its currency in
  // the currency column; the sentence on reports left out stands under the page's heading.
  void everyCurrencyHasItsOwnTotalLineAndTheLeftOutAreSaid() {
    reports_.Add(std::make_unique<TCalculating>(test::BanknoteReport(0, "PLN", {{"100", "5"}})),
                 "Jan Kos", kStored);
    reports_.Add(std::make_unique<TCalculating>(test::BanknoteReport(1, "EUR", {{"20", "3"}})),
                 "Jan Kos", kStored);
    TSummaryDocument doc{{"BILANS", "Wszystkie", kGenerated, 2}, &reports_, dir_->path()};
    const TExtracted t = Extract(BuildPdf(doc, '.'));
    QCOMPARE(t.Find(1, QStringLiteral("ŁĄCZNIE")).size(), size_t(2));
    struct Expect {
      const char* text;
      double x, y;
    };
    // Rows at 482 and 464; the totals at 446 - 10 = 436 (EUR first) and 418.
    const Expect expected[] = {{"-60.00", 284, 436},  {"EUR", 349, 436}, {"3", 446, 436},
                               {"500.00", 284, 418},  {"PLN", 349, 418}, {"5", 530, 418},
                               {"Pominięto", 54, 518}};
    for (const Expect& e : expected) {
      bool seen = false;
      for (const TWord& w : t.Find(1, QString::fromUtf8(e.text)))
        seen = seen || (std::abs(w.x - e.x) < 0.5 && std::abs(w.y - e.y) < 0.5);
      QVERIFY2(seen, e.text);
    }
    // One currency: the one total line, and no sentence when nothing was left out.
    reports_.Clear();
    AddReports(2);
    const TExtracted single = Extract(Build("BILANS"));
    QCOMPARE(single.Find(1, QStringLiteral("ŁĄCZNIE")).size(), size_t(1));
    QVERIFY(single.Find(1, QStringLiteral("Pominięto")).empty());
  }

  void twentyFourRowsFillAPageAndTheTwentyFifthStartsTheNext() {
    AddReports(24);
    const fs::path full = Build("BILANS");
    TExtracted t = Extract(full);
    QCOMPARE(t.pages, 1);
    std::vector<TWord> dates = t.Find(1, "2026-03-05");
    QCOMPARE(dates.size(), size_t(24));
    for (size_t i = 0; i < dates.size(); ++i)
      QVERIFY(std::abs(dates[i].y - (482 - 18.0 * i)) < 0.5);
    QVERIFY(std::abs(t.First(1, "ŁĄCZNIE").y - 40) < 0.5);
    const std::vector<double> fullRules = Rules(full, 1, dir_->path());
    QCOMPARE(fullRules.size(), size_t(2));
    QVERIFY(std::abs(fullRules[1] - 58) < 0.6);

    AddReports(1);
    const fs::path pdf = Build("BILANS");
    t = Extract(pdf);
    QCOMPARE(t.pages, 2);
    QCOMPARE(t.Find(1, "2026-03-05").size(), size_t(24));
    QVERIFY(t.Find(1, "ŁĄCZNIE").empty());
    // The new page starts with the full heading, then the one row and the totals.
    QVERIFY(std::abs(t.First(2, "Raport").y - 555) < 0.5);
    QVERIFY(std::abs(t.First(2, "Kwota").y - 500) < 0.5);
    QVERIFY(std::abs(t.First(2, "25").x - 333.47) < 0.01);  // "Pozycji: " counts the whole list
    dates = t.Find(2, "2026-03-05");
    QCOMPARE(dates.size(), size_t(1));
    QVERIFY(std::abs(dates[0].y - 482) < 0.5);
    QVERIFY(std::abs(t.First(2, "ŁĄCZNIE").y - 454) < 0.5);
    QCOMPARE(t.First(2, "17500.00").x, 284.0);
    QCOMPARE(t.First(2, "125").x, 530.0);

    const std::vector<double> rules = Rules(pdf, 2, dir_->path());
    QCOMPARE(rules.size(), size_t(2));
    QVERIFY(std::abs(rules[1] - 472) < 0.6);
  }

  void cashOutIsNegativeWithTheGivenSeparator() {
    AddReports(1, kDirectionPayOut);
    AddReports(1, kDirectionPayIn);
    TExtracted t = Extract(Build("BILANS", ','));
    QCOMPARE(t.First(1, "-700,00").y, t.First(1, "2026-03-05").y);
    QCOMPARE(t.First(1, "0,00").x, 284.0);  // the balance
    t = Extract(Build("WYPŁATA", '.'));
    QVERIFY(t.First(1, "-700.00").y > 0);
  }

  // The summary draws its texts from glyphs it works out once; the painter's own layout of each
  // text is the measure: every word must land exactly where the layout puts it, on every page.
  void glyphsLandWhereThePainterLaysThemOut() {
    const char* names[] = {"Jan Kos", "Piotr Wróbel", "Anna Żak & Syn", "AVA Tatow", "Łucja Ćwik"};
    const char* dates[] = {"2011-11-11 11:11:00", "2026-03-05 09:15:00", "2017-07-17 07:47:00"};
    for (int i = 0; i < 60; ++i) {
      TCalculating r =
          i % 9 == 8 ? test::VoucherReport(i % 2, "Pluxee", "1111.11")
                     : test::BanknoteReport(
                           i % 2, i % 4 ? "PLN" : "EUR",
                           {{"10", "11"}, {"20", i % 3 ? "17" : "0"}, {"100", "1"}, {"500", "47"}});
      reports_.Add(std::make_unique<TCalculating>(std::move(r)), names[i % 5],
                   *ParseDbDateTime(dates[i % 3]));
    }
    const auto words = [](const fs::path& pdf) {
      QProcess p;
      p.start("pdftotext", {"-bbox", PathText(pdf), "-"});
      p.waitForFinished(60000);
      // Only the word boxes: the header carries the file's creation time, which may differ.
      return QString::fromUtf8(p.readAllStandardOutput())
          .split('\n')
          .filter(QStringLiteral("<word "));
    };
    TSummaryDocument doc{{"BILANS", "Wszystkie", kGenerated}, &reports_, dir_->path()};
    const fs::path glyphs = BuildPdf(doc, ',', TPdfTextDrawing::Glyphs);
    fs::rename(glyphs, dir_->path() / "glyphs.pdf");
    const fs::path layout = BuildPdf(doc, ',', TPdfTextDrawing::Layout);
    const QStringList expected = words(layout);
    const QStringList actual = words(dir_->path() / "glyphs.pdf");
    QVERIFY(expected.size() > 60 * 10);
    QCOMPARE(actual.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) QCOMPARE(actual[i], expected[i]);
  }

  // The summary's own file, drawn by a reader, looks as the painter's: the embedded glyphs
  // (letters made of parts, as Ł and Ż, among them), the rules and the page.
  void pagesLookAsThePainterDrawsThem() {
    const char* names[] = {"Łucja Ćwik", "Anna Żak & Syn", "Piotr Wróbel"};
    for (int i = 0; i < 30; ++i)
      reports_.Add(std::make_unique<TCalculating>(test::BanknoteReport(
                       i % 2, i % 4 ? "PLN" : "EUR", {{"10", "11"}, {"100", "1"}, {"500", "47"}})),
                   names[i % 3], kStored);
    TSummaryDocument doc{{"WYPŁATA", "Wszystkie", kGenerated}, &reports_, dir_->path()};
    const fs::path own = dir_->path() / "own.pdf";
    fs::rename(BuildPdf(doc, ',', TPdfTextDrawing::Glyphs), own);
    const fs::path painted = BuildPdf(doc, ',', TPdfTextDrawing::Layout);
    for (int page : {1, 2}) {
      const QByteArray a = Render(own, page, dir_->path() / "a");
      const QByteArray b = Render(painted, page, dir_->path() / "b");
      QVERIFY(!a.isEmpty());
      QCOMPARE(a.size(), b.size());
      qsizetype differ = 0, ink = 0;
      for (qsizetype i = 0; i < a.size(); ++i) {
        differ += std::abs(int(uchar(a[i])) - int(uchar(b[i]))) > 32;
        ink += uchar(b[i]) < 128;
      }
      QVERIFY(ink > 5000);
      QVERIFY2(differ == 0, qPrintable(QString("page %1: %2 pixels differ").arg(page).arg(differ)));
    }
  }

  // The streamed summary (read on one thread, drawn on another, documents read only in part)
  // against the list of whole report objects, over several batches of every kind of report:
  // every word in the same place.
  void streamedDocumentIsTheDocumentOfTheWholeList() {
    test::TSummaryDatabase db(dir_->path());
    const int32_t jan = db.AddUser("Jan", "Kos");
    const int32_t ola = db.AddUser("Ola", "O'Brien & <Syn>");
    test::FillVariedReports(db, 1100, {jan, ola});
    TSummaryChoices choices;
    choices.dateFrom = choices.dateTo = test::Day(2026, 3, 5);
    choices.reportFormat = kFormatPdf;
    TSummaryOutputs outputs;
    outputs.file = dir_->path() / "streamed.pdf";
    outputs.clock = [] { return kGenerated; };
    outputs.makePdf = [](const fs::path& file) { return CreatePdfSummaryWriter(file, ','); };
    outputs.open = [](const std::string&) { return true; };
    TSummaryRun run(db.Query(), choices, outputs);
    QCOMPARE(int(run.RunToEnd().box), int(TSummaryBox::None));
    QVERIFY(loadDataFromDB(db.Query(), choices, -1, reports_) > 1000);
    TSummaryDocument doc{{"BILANS", "Wszystkie", kGenerated}, &reports_, dir_->path()};
    const QStringList expected = BoxLines(BuildPdf(doc, ','));
    const QStringList actual = BoxLines(outputs.file);
    QVERIFY(expected.size() > 1000 * 10);
    QCOMPARE(actual.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) QCOMPARE(actual[i], expected[i]);
  }

  // A name with a character the summary's font lacks, which Qt finds in a font the summary's
  // own writer cannot embed: Qt's writer draws the whole summary instead, both from a list and
  // streamed, and the file begun by the own writer is not left behind.
  void aCharacterOutsideTheFontIsDrawnByQtsWriter() {
    const QString odd = CharacterWithoutTrueTypeFont();
    if (odd.isEmpty()) QSKIP("every candidate character has a TrueType font here");
    const std::string name = "Jan Ko" + odd.toStdString() + "ski";
    AddReports(45);
    reports_.Add(std::make_unique<TCalculating>(test::BanknoteReport(0, "PLN", {{"100", "5"}})),
                 name, kStored);
    TSummaryDocument doc{{"BILANS", "Wszystkie", kGenerated}, &reports_, dir_->path()};
    const fs::path own = BuildPdf(doc, ',', TPdfTextDrawing::Glyphs);
    fs::rename(own, dir_->path() / "own.pdf");
    QVERIFY(fs::is_empty(dir_->path() / "own.pdf") == false);
    const QStringList expected = BoxLines(BuildPdf(doc, ',', TPdfTextDrawing::Layout));
    QCOMPARE(BoxLines(dir_->path() / "own.pdf"), expected);
    // The reader may give a ligature back as its letters.
    static const QRegularExpression drawn(QStringLiteral(">Ko[^<]+ski<"));
    QVERIFY(expected.join('\n').contains(drawn));
    fs::remove_all(dir_->path());
    fs::create_directories(dir_->path());

    test::TSummaryDatabase db(dir_->path());
    const int32_t jan = db.AddUser("Jan", "Kos");
    const int32_t odder = db.AddUser("Ola", "Ko" + odd.toStdString() + "ska");
    test::FillVariedReports(db, 600, {jan, odder});
    TSummaryChoices choices;
    choices.dateFrom = choices.dateTo = test::Day(2026, 3, 5);
    choices.reportFormat = kFormatPdf;
    TSummaryOutputs outputs;
    outputs.folder = dir_->path() / "out";
    fs::create_directories(outputs.folder);
    outputs.clock = [] { return kGenerated; };
    outputs.makePdf = [](const fs::path& file) { return CreatePdfSummaryWriter(file, ','); };
    outputs.open = [](const std::string&) { return true; };
    TSummaryRun run(db.Query(), choices, outputs);
    const TSummaryOutcome& outcome = run.RunToEnd();
    QCOMPARE(int(outcome.box), int(TSummaryBox::None));
    QCOMPARE(std::distance(fs::directory_iterator(outputs.folder), fs::directory_iterator()), 1);
    reports_.Clear();
    QVERIFY(loadDataFromDB(db.Query(), choices, -1, reports_) > 500);
    const QStringList streamed = BoxLines(outcome.file);
    QCOMPARE(streamed, BoxLines(BuildPdf(doc, ',', TPdfTextDrawing::Layout)));
  }

  void anUnreadableReportLeavesNoFile() {
    AddReports(30);
    auto bad = std::make_unique<TCalculating>(test::BanknoteReport(0, "PLN", {{"100", "x"}}));
    reports_.Add(std::move(bad), "Jan Kos", kStored);
    QVERIFY_THROWS_EXCEPTION(EReportError, Build("BILANS"));
    QVERIFY(fs::is_empty(dir_->path()));

    // A folder that does not exist cannot take the file.
    reports_.Clear();
    AddReports(1);
    TSummaryDocument doc{{"BILANS", "PLN", kGenerated}, &reports_, dir_->path() / "missing"};
    QVERIFY_THROWS_EXCEPTION(ESummaryError, BuildPdf(doc, '.'));
  }
};

}  // namespace vk

QTEST_MAIN(vk::SummaryPdfTest)
#include "summary_pdf_test.moc"
