/*
 * Builds the serial number search window and runs its search, result list, report opening and CSV
 * export. Attach supplies the connection and callbacks; a search then gathers the fields, passes
 * them to SearchSerials and hands the result to ShowHits. The hits are kept in FHits in table
 * order, and both opening a report and exporting read from there, not from the table's cells. Bad
 * input and database errors end in message boxes instead of leaving Search as exceptions.
 */
#include "reports/ui/serial_search_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTableWidget>
#include <QVBoxLayout>
#include <stdexcept>

#include "app/app_ui.h"
#include "base/log.h"
#include "base/ui/qt_text.h"
#include "storage/dao.h"
#include "storage/dao_sqlite.h"
#include "storage/sql.h"

namespace vk {

namespace {

constexpr const char* kSource = "TfrmSerialSearch.Search";
// Shown while the pattern is being typed and again under the result count.
constexpr const char* kSlowNote =
    "Wzorzec zaczyna się od * lub ?: przeszukiwane są wszystkie numery, na dużej bazie może to "
    "potrwać.";

// Goes through UTF-8 and u8string so that Polish letters in a file name survive whatever the
// system's narrow code page is.
std::filesystem::path ToPath(const QString& file) {
  const QByteArray utf8 = file.toUtf8();
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

}  // namespace

TfrmSerialSearch::TfrmSerialSearch(IAppDialogs& dialogs, QWidget* parent)
    : QDialog(parent), FDialogs(dialogs) {
  BuildLayout();
}

TfrmSerialSearch::~TfrmSerialSearch() = default;

// The widgets get this window as parent, so Qt deletes them with it and the raw pointers need no
// cleanup.
void TfrmSerialSearch::BuildLayout() {
  setObjectName(QStringLiteral("frmSerialSearch"));
  setWindowTitle(QStringLiteral("Szukaj numeru seryjnego"));
  resize(900, 560);
  auto* root = new QVBoxLayout(this);

  auto* fields = new QGridLayout();
  edPattern = new QLineEdit(this);
  edPattern->setObjectName(QStringLiteral("edPattern"));
  edPattern->setPlaceholderText(QStringLiteral("np. AB1234567, AB12*, A?1234*"));
  auto* lbPattern = new QLabel(QStringLiteral("&Numer lub wzorzec:"), this);
  lbPattern->setBuddy(edPattern);
  fields->addWidget(lbPattern, 0, 0);
  fields->addWidget(edPattern, 0, 1, 1, 3);

  cbCurrency = new QComboBox(this);
  cbCurrency->setObjectName(QStringLiteral("cbCurrency"));
  // Editable, so a currency missing from the filled list can still be typed.
  cbCurrency->setEditable(true);
  auto* lbCurrency = new QLabel(QStringLiteral("&Waluta:"), this);
  lbCurrency->setBuddy(cbCurrency);
  fields->addWidget(lbCurrency, 1, 0);
  fields->addWidget(cbCurrency, 1, 1);

  const QDate today = QDate::currentDate();
  chFrom = new QCheckBox(QStringLiteral("&Od:"), this);
  chFrom->setObjectName(QStringLiteral("chFrom"));
  deFrom = new QDateEdit(today.addMonths(-1), this);
  deFrom->setObjectName(QStringLiteral("deFrom"));
  chTo = new QCheckBox(QStringLiteral("&Do:"), this);
  chTo->setObjectName(QStringLiteral("chTo"));
  deTo = new QDateEdit(today, this);
  deTo->setObjectName(QStringLiteral("deTo"));
  // Both dates start disabled to match the unchecked boxes: toggled fires only on a change, so the
  // connections below would not set this first state.
  for (QDateEdit* d : {deFrom, deTo}) {
    d->setCalendarPopup(true);
    d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    d->setEnabled(false);
  }
  connect(chFrom, &QCheckBox::toggled, deFrom, &QWidget::setEnabled);
  connect(chTo, &QCheckBox::toggled, deTo, &QWidget::setEnabled);
  auto* dates = new QHBoxLayout();
  dates->addWidget(chFrom);
  dates->addWidget(deFrom);
  dates->addWidget(chTo);
  dates->addWidget(deTo);
  dates->addStretch(1);
  fields->addLayout(dates, 1, 2, 1, 2);

  btSearch = new QPushButton(QStringLiteral("&Szukaj"), this);
  btSearch->setObjectName(QStringLiteral("btSearch"));
  btSearch->setDefault(true);
  fields->addWidget(btSearch, 0, 4, 2, 1);
  root->addLayout(fields);

  lbInfo = new QLabel(this);
  lbInfo->setObjectName(QStringLiteral("lbInfo"));
  lbInfo->setWordWrap(true);
  root->addWidget(lbInfo);

  gdResults = new QTableWidget(0, 7, this);
  gdResults->setObjectName(QStringLiteral("gdResults"));
  gdResults->setHorizontalHeaderLabels(
      {QStringLiteral("Data i godzina"), QStringLiteral("Operator"), QStringLiteral("Urządzenie"),
       QStringLiteral("Raport"), QStringLiteral("Waluta"), QStringLiteral("Nominał"),
       QStringLiteral("Numer seryjny")});
  // A double-click opens the report, so it must not start editing a cell.
  gdResults->setEditTriggers(QAbstractItemView::NoEditTriggers);
  gdResults->setSelectionBehavior(QAbstractItemView::SelectRows);
  gdResults->setSelectionMode(QAbstractItemView::SingleSelection);
  gdResults->verticalHeader()->setVisible(false);
  gdResults->horizontalHeader()->setStretchLastSection(true);
  gdResults->setColumnWidth(0, 140);
  gdResults->setColumnWidth(1, 150);
  root->addWidget(gdResults, 1);

  auto* buttons = new QHBoxLayout();
  btExport = new QPushButton(QStringLiteral("&Eksport CSV"), this);
  btExport->setObjectName(QStringLiteral("btExport"));
  // A button with autoDefault takes over Enter when it gets the focus; switching it off here and
  // on btClose leaves btSearch as the dialog's default.
  btExport->setAutoDefault(false);
  // Stays disabled until ShowHits has something to export.
  btExport->setEnabled(false);
  btClose = new QPushButton(QStringLiteral("Zamknij"), this);
  btClose->setObjectName(QStringLiteral("btClose"));
  btClose->setAutoDefault(false);
  buttons->addWidget(btExport);
  buttons->addStretch(1);
  buttons->addWidget(btClose);
  root->addLayout(buttons);

  connect(btSearch, &QPushButton::clicked, this, [this] { Search(); });
  connect(edPattern, &QLineEdit::returnPressed, this, [this] { Search(); });
  connect(edPattern, &QLineEdit::textChanged, this, [this] { UpdatePatternNote(); });
  connect(btExport, &QPushButton::clicked, this, [this] { ExportResults(); });
  connect(btClose, &QPushButton::clicked, this, &QDialog::reject);
  connect(gdResults, &QTableWidget::cellDoubleClicked, this,
          [this](int row, int) { OpenRow(row); });
  // Enter on a selected hit opens it, as the double-click does.
  auto* open = new QShortcut(QKeySequence(Qt::Key_Return), gdResults);
  // Limits the shortcut to the moments when the table itself has the focus; with a wider context,
  // Enter in the pattern field could be taken as opening a hit.
  open->setContext(Qt::WidgetShortcut);
  connect(open, &QShortcut::activated, this, [this] { OpenRow(gdResults->currentRow()); });
}

// Stores the connection as a plain pointer, so it must stay valid while attached. Null is
// accepted: the currency list then holds just its empty entry, and Search reports an error.
void TfrmSerialSearch::Attach(TSqlConnection* connection, TOnlyUserId onlyUserId,
                              TOpenReport openReport) {
  FConnection = connection;
  FOnlyUserId = std::move(onlyUserId);
  FOpenReport = std::move(openReport);
}

void TfrmSerialSearch::showEvent(QShowEvent* event) {
  FillCurrencies();
  edPattern->setFocus();
  // Selects the previous pattern so that typing replaces it.
  edPattern->selectAll();
  QDialog::showEvent(event);
}

// Refills the list at each show event. The empty first entry stands for no currency limit. A
// database error is only logged, since the window remains usable with a typed currency.
void TfrmSerialSearch::FillCurrencies() {
  // Read before clear(), which also empties the edit field.
  const QString current = cbCurrency->currentText();
  cbCurrency->clear();
  cbCurrency->addItem(QString());
  if (!FConnection) return;
  try {
    TSqlQuery q(*FConnection);
    for (q.Open(TDao(q).getCurrencues()); !q.Eof(); q.Next()) cbCurrency->addItem(Q(q.AsString(0)));
  } catch (const std::exception& e) {
    AddToLog(llError, "TfrmSerialSearch.FillCurrencies", e.what());
  }
  // In an editable box this sets the text even when no entry matches it, so a typed currency
  // survives the refill.
  cbCurrency->setCurrentText(current);
}

// Runs at each change of the text, so a pattern that does not parse yet merely clears the note; a
// message box here would interrupt typing.
void TfrmSerialSearch::UpdatePatternNote() {
  try {
    const TSerialPattern p = ParseSerialPattern(S(edPattern->text()));
    lbInfo->setText(p.scansAll() ? QString::fromUtf8(kSlowNote) : QString());
  } catch (const std::invalid_argument&) {
    lbInfo->clear();
  }
}

bool TfrmSerialSearch::Search() {
  TSerialSearch search;
  search.pattern = S(edPattern->text());
  search.currency = S(cbCurrency->currentText().trimmed());
  // An unchecked box leaves its date empty, which means no limit on that side.
  if (chFrom->isChecked()) search.dateFrom = S(deFrom->date().toString(Qt::ISODate));
  if (chTo->isChecked()) search.dateTo = S(deTo->date().toString(Qt::ISODate));
  // Asked anew for each search, so a change of user takes effect without another Attach. With no
  // callback set, the search covers every report.
  search.onlyUserId = FOnlyUserId ? FOnlyUserId() : -1;
  try {
    if (!FConnection) throw std::runtime_error("database connection is unassigned");
    // ISO dates have a fixed width with the year first, so comparing the strings compares the
    // days: "2024-02-01" > "2024-01-31" is rejected, while equal dates pass as a one-day range.
    if (!search.dateFrom.empty() && !search.dateTo.empty() && search.dateFrom > search.dateTo)
      throw std::invalid_argument("Data „od” jest późniejsza niż data „do”.");
    // ShowHits runs only after SearchSerials has returned, so a search that throws leaves the
    // earlier hits and table in place.
    ShowHits(SearchSerials(*FConnection, search));
    return true;
  } catch (const std::invalid_argument& e) {
    // This handler must precede the std::exception one, which would otherwise catch
    // invalid_argument too. Input mistakes get a warning and no log entry.
    FDialogs.ShowMessage(TMsgKind::Warning, e.what(), TMsgButtons::Ok, TMsgAnswer::Ok);
  } catch (const std::exception& e) {
    AddToLog(llError, kSource, e.what());
    FDialogs.ShowMessage(TMsgKind::Error, std::string("Wyszukiwanie nie powiodło się: ") + e.what(),
                         TMsgButtons::Ok, TMsgAnswer::Ok);
  }
  return false;
}

// Row n of the table must stay FHits[n], because OpenRow uses the row number as an index; letting
// the table sort itself would open the wrong reports.
void TfrmSerialSearch::ShowHits(const TSerialSearchResult& result) {
  FHits = result.hits;
  // Going through zero rows drops the old items and the old current cell before the new rows are
  // made.
  gdResults->setRowCount(0);
  gdResults->setRowCount(static_cast<int>(FHits.size()));
  for (int row = 0; row < static_cast<int>(FHits.size()); ++row) {
    const TSerialHit& h = FHits[row];
    // The order must follow the header labels set in BuildLayout, and the count must match the 7
    // columns.
    const QString cells[] = {
        Q(h.dateTime), Q(h.operatorName), Q(h.device),  QString::number(h.reportId),
        Q(h.currency), Q(h.denom),        Q(h.serialNo)};
    for (int col = 0; col < 7; ++col)
      gdResults->setItem(row, col, new QTableWidgetItem(cells[col]));
  }
  QString info = QStringLiteral("Znaleziono: %1").arg(FHits.size());
  if (result.truncated)
    info += QStringLiteral(" (pokazano tylko pierwsze wyniki, zawęź wyszukiwanie)");
  // The count is about to replace the text UpdatePatternNote left in lbInfo, so the slow-search
  // note is worked out again and added.
  const TSerialPattern p = ParseSerialPattern(S(edPattern->text()));
  if (p.scansAll()) info += QStringLiteral("\n") + QString::fromUtf8(kSlowNote);
  lbInfo->setText(info);
  btExport->setEnabled(!FHits.empty());
  // Gives the Enter shortcut a row to open as soon as the table gets the focus.
  if (!FHits.empty()) gdResults->setCurrentCell(0, 0);
}

void TfrmSerialSearch::OpenRow(int row) {
  // currentRow() is -1 when nothing is current; with 3 hits, rows 0 to 2 pass.
  if (row < 0 || row >= static_cast<int>(FHits.size()) || !FOpenReport) return;
  FOpenReport(FHits[row].reportId);
}

// Writes the hits of the last list shown, even if the fields have been edited since. Returns false
// without a message of its own when there are no hits or SaveSerialHits returns false.
bool TfrmSerialSearch::ExportResults() {
  if (FHits.empty()) return false;
  // A copy, so the defaults filled in below last for this export only and the start folder is
  // asked for again next time. A folder or askFileName given through SetExportEnv takes
  // precedence.
  TSerialExportEnv env = FExportEnv;
  if (env.initialFolder.empty() && FDialogFolder.start) env.initialFolder = FDialogFolder.start();
  if (!env.askFileName) {
    env.askFileName = [this](const TSaveFileRequest& r) -> std::optional<std::filesystem::path> {
      const std::filesystem::path proposed = r.folder.empty()
                                                 ? std::filesystem::path(r.proposedFileName)
                                                 : r.folder / r.proposedFileName;
      const QString chosen = QFileDialog::getSaveFileName(this, QString(), QFromPath(proposed),
                                                          QStringLiteral("Plik CSV (*.csv)"));
      // An empty name means the dialog was cancelled.
      if (chosen.isEmpty()) return std::nullopt;
      // Reported as soon as the file is picked, before anything is written, so the choice is
      // passed on even if saving then fails.
      if (FDialogFolder.chosen) FDialogFolder.chosen(ToPath(chosen));
      return ToPath(chosen);
    };
  }
  if (!SaveSerialHits(FHits, env)) return false;
  FDialogs.ShowMessage(TMsgKind::Information, "Wyniki zostały zapisane do pliku.", TMsgButtons::Ok,
                       TMsgAnswer::Ok);
  return true;
}

}  // namespace vk
