/*
 * Shows the list of suspect serial numbers and lets the user add, remove and import entries,
 * working on the TSuspectList handed over by Attach; without one the actions return at once. The
 * table is only a picture of that list: after a change Refresh clears it and reads everything
 * again. An import that added numbers goes one step further and runs the optional check of stored
 * reports, whose hits fill a second table that is hidden otherwise. Exceptions from the list or
 * the check are caught here and do not leave the form.
 */
#include "reports/ui/suspect_list_form.h"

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
#include "base/format.h"
#include "base/log.h"
#include "reports/ui/run_with_progress.h"
#include "storage/suspect_list.h"

namespace vk {

namespace {

// Bad lines listed in the import message; the rest only counted, so the box stays readable.
constexpr size_t kListedErrors = 15;

QString Q(const std::string& text) {
  return QString::fromStdString(text);
}

// Trims as well as converts, so a field holding only spaces reaches the list as an empty string.
std::string S(const QString& text) {
  return text.trimmed().toStdString();
}

// Goes through char8_t because a path built from plain char would be read in the system code page
// on Windows, which breaks Polish letters in file names.
std::filesystem::path ToPath(const QString& file) {
  const QByteArray utf8 = file.toUtf8();
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

QString FromPath(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return QString::fromUtf8(reinterpret_cast<const char*>(text.data()), qsizetype(text.size()));
}

// Builds the message from the counts. With 20 bad lines it gives the total 20, lists the first 15
// and ends with an ellipsis; with exactly 15 all are listed and no ellipsis follows.
std::string ImportSummary(const TImportResult& r) {
  std::string text = Format("Dodano numerów: %d.", {r.added});
  if (r.duplicates > 0) text += Format(" Pominięto powtórzone: %d.", {r.duplicates});
  if (!r.errors.empty()) {
    text += Format("\nPominięto błędne wiersze: %d", {static_cast<int64_t>(r.errors.size())});
    for (size_t i = 0; i < r.errors.size() && i < kListedErrors; ++i) {
      text += Format("\nwiersz %d: %s", {r.errors[i].line, r.errors[i].message});
    }
    if (r.errors.size() > kListedErrors) text += "\n…";
  }
  return text;
}

}  // namespace

TfrmSuspectList::TfrmSuspectList(IAppDialogs& dialogs, QWidget* parent)
    : QDialog(parent), FDialogs(dialogs) {
  BuildLayout();
}

TfrmSuspectList::~TfrmSuspectList() = default;

void TfrmSuspectList::BuildLayout() {
  setObjectName(QStringLiteral("frmSuspectList"));
  setWindowTitle(QStringLiteral("Lista numerów zastrzeżonych"));
  resize(860, 560);
  auto* root = new QVBoxLayout(this);

  gdList = new QTableWidget(0, 6, this);
  gdList->setObjectName(QStringLiteral("gdList"));
  // The column order must match the cells array in Refresh, and the serial number must stay in
  // column 0, where RemoveSelected reads it.
  gdList->setHorizontalHeaderLabels({QStringLiteral("Numer seryjny"), QStringLiteral("Waluta"),
                                     QStringLiteral("Nominał"), QStringLiteral("Uwagi"),
                                     QStringLiteral("Dodano"), QStringLiteral("Dodał")});
  // Read-only, because text typed into a cell would never reach the list.
  gdList->setEditTriggers(QAbstractItemView::NoEditTriggers);
  gdList->setSelectionBehavior(QAbstractItemView::SelectRows);
  gdList->setSelectionMode(QAbstractItemView::ExtendedSelection);
  gdList->verticalHeader()->setVisible(false);
  gdList->setColumnWidth(0, 150);
  gdList->setColumnWidth(3, 220);
  gdList->setColumnWidth(4, 140);
  gdList->horizontalHeader()->setStretchLastSection(true);
  root->addWidget(gdList, 1);
  lbCount = new QLabel(this);
  lbCount->setObjectName(QStringLiteral("lbCount"));
  root->addWidget(lbCount);

  auto* add = new QGridLayout();
  // Puts a caption in row 0 and its edit box in row 1 of the given column. The buddy link makes
  // the caption's & letter move the focus to the box, so these letters must differ from each other
  // and from those of the buttons.
  const auto field = [&](int col, const char* caption, const char* name) {
    auto* edit = new QLineEdit(this);
    edit->setObjectName(QLatin1String(name));
    auto* label = new QLabel(QString::fromUtf8(caption), this);
    label->setBuddy(edit);
    add->addWidget(label, 0, col);
    add->addWidget(edit, 1, col);
    return edit;
  };
  edSerial = field(0, "&Numer seryjny:", "edSerial");
  edCurrency = field(1, "&Waluta:", "edCurrency");
  edDenom = field(2, "N&ominał:", "edDenom");
  edNote = field(3, "&Uwagi:", "edNote");
  add->setColumnStretch(3, 1);
  btAdd = new QPushButton(QStringLiteral("&Dodaj"), this);
  btAdd->setObjectName(QStringLiteral("btAdd"));
  add->addWidget(btAdd, 1, 4);
  root->addLayout(add);

  lbMatches = new QLabel(this);
  lbMatches->setObjectName(QStringLiteral("lbMatches"));
  lbMatches->setStyleSheet(QStringLiteral("color: #b71c1c; font-weight: bold;"));
  lbMatches->setVisible(false);
  root->addWidget(lbMatches);
  gdMatches = new QTableWidget(0, 5, this);
  gdMatches->setObjectName(QStringLiteral("gdMatches"));
  gdMatches->setHorizontalHeaderLabels({QStringLiteral("Raport"), QStringLiteral("Data"),
                                        QStringLiteral("Operator"), QStringLiteral("Stanowisko"),
                                        QStringLiteral("Numer seryjny")});
  gdMatches->setEditTriggers(QAbstractItemView::NoEditTriggers);
  gdMatches->setSelectionBehavior(QAbstractItemView::SelectRows);
  gdMatches->verticalHeader()->setVisible(false);
  gdMatches->horizontalHeader()->setStretchLastSection(true);
  gdMatches->setMaximumHeight(160);
  gdMatches->setVisible(false);
  root->addWidget(gdMatches);

  auto* buttons = new QHBoxLayout();
  btImport = new QPushButton(QStringLiteral("&Importuj z pliku…"), this);
  btImport->setObjectName(QStringLiteral("btImport"));
  btRemove = new QPushButton(QStringLiteral("U&suń zaznaczone"), this);
  btRemove->setObjectName(QStringLiteral("btRemove"));
  btClose = new QPushButton(QStringLiteral("Zamknij"), this);
  btClose->setObjectName(QStringLiteral("btClose"));
  // Buttons in a QDialog are auto-default unless told otherwise. Enter in an edit box would then
  // also click one of them, on top of the returnPressed handler below, and could run AddEntry
  // twice.
  for (QPushButton* b : {btAdd, btImport, btRemove, btClose}) b->setAutoDefault(false);
  buttons->addWidget(btImport);
  buttons->addWidget(btRemove);
  buttons->addStretch(1);
  buttons->addWidget(btClose);
  root->addLayout(buttons);

  connect(btAdd, &QPushButton::clicked, this, [this] { AddEntry(); });
  for (QLineEdit* e : {edSerial, edCurrency, edDenom, edNote})
    connect(e, &QLineEdit::returnPressed, this, [this] { AddEntry(); });
  connect(btRemove, &QPushButton::clicked, this, [this] { RemoveSelected(); });
  connect(btImport, &QPushButton::clicked, this, [this] { ImportFile(); });
  // Closing as rejected undoes nothing: additions, removals and imports have already gone to the
  // list.
  connect(btClose, &QPushButton::clicked, this, &QDialog::reject);
  auto* del = new QShortcut(QKeySequence::Delete, gdList);
  // Delete acts only while the table itself has the focus; the default context would cover the
  // whole window.
  del->setContext(Qt::WidgetShortcut);
  connect(del, &QShortcut::activated, this, [this] { RemoveSelected(); });
}

// The list is used through this pointer, so it must outlive its use here. The table is not filled
// until the next show or Refresh. currentUserId may be empty; otherwise it is called anew for each
// addition or import.
void TfrmSuspectList::Attach(TSuspectList* list, TCurrentUserId currentUserId) {
  FList = list;
  FCurrentUserId = std::move(currentUserId);
}

// Rereads the list on each show, so changes made elsewhere while the form was hidden appear.
void TfrmSuspectList::showEvent(QShowEvent* event) {
  Refresh();
  edSerial->setFocus();
  QDialog::showEvent(event);
}

// kind carries a TMsgKind value as an int and is cast back unchecked, so pass only values of that
// enum.
void TfrmSuspectList::Tell(int kind, const std::string& text) {
  FDialogs.ShowMessage(static_cast<TMsgKind>(kind), text, TMsgButtons::Ok, TMsgAnswer::Ok);
}

void TfrmSuspectList::Refresh() {
  gdList->setRowCount(0);
  if (!FList) return;
  try {
    const std::vector<TSuspectEntry> entries = FList->List();
    // Rows must exist before the cells are set, since setItem ignores a row out of range. Sorting
    // has to stay off during the fill, or rows would move between two setItem calls.
    gdList->setRowCount(static_cast<int>(entries.size()));
    for (int row = 0; row < static_cast<int>(entries.size()); ++row) {
      const TSuspectEntry& e = entries[row];
      const QString cells[] = {Q(e.serialNo), Q(e.currency),  Q(e.denom),
                               Q(e.note),     Q(e.dateAdded), Q(e.addedBy)};
      for (int col = 0; col < 6; ++col) gdList->setItem(row, col, new QTableWidgetItem(cells[col]));
    }
    lbCount->setText(QStringLiteral("Numerów na liście: %1").arg(entries.size()));
  } catch (const std::exception& e) {
    // Logged without a message box, unlike failures of the user's own actions.
    AddToLog(llError, "TfrmSuspectList.Refresh", e.what());
  }
}

bool TfrmSuspectList::AddEntry() {
  if (!FList) return false;
  TSuspectEntry entry;
  entry.serialNo = S(edSerial->text());
  entry.currency = S(edCurrency->text());
  entry.denom = S(edDenom->text());
  entry.note = S(edNote->text());
  try {
    FList->Add(entry, FCurrentUserId ? FCurrentUserId() : kSuspectNoUser);
  } catch (const std::invalid_argument& e) {
    // Rejected input is shown as a warning and not logged. This handler must come before the
    // general one, which would otherwise catch invalid_argument too.
    Tell(static_cast<int>(TMsgKind::Warning), std::string("Nie dodano numeru: ") + e.what());
    return false;
  } catch (const std::exception& e) {
    AddToLog(llError, "TfrmSuspectList.AddEntry", e.what());
    Tell(static_cast<int>(TMsgKind::Error), std::string("Nie dodano numeru: ") + e.what());
    return false;
  }
  AddToLog(llInfo, "TfrmSuspectList.AddEntry", "added suspect serial number %s", {entry.serialNo});
  // Currency and denomination stay for entering several notes of one kind in a row. After a
  // failure no field is cleared, so the input can be corrected.
  for (QLineEdit* e : {edSerial, edNote}) e->clear();
  Refresh();
  edSerial->setFocus();
  return true;
}

bool TfrmSuspectList::RemoveSelected() {
  if (!FList) return false;
  QStringList serials;
  // The serial numbers are copied out before the question and the removals, so later steps do not
  // depend on row positions.
  for (const QModelIndex& index : gdList->selectionModel()->selectedRows()) {
    if (const QTableWidgetItem* item = gdList->item(index.row(), 0)) serials << item->text();
  }
  if (serials.isEmpty()) return false;
  const std::string question =
      serials.size() == 1 ? Format("Usunąć numer %s z listy zastrzeżonych?", {S(serials[0])})
                          : Format("Usunąć z listy zastrzeżonych zaznaczone numery (%d)?",
                                   {static_cast<int64_t>(serials.size())});
  // No is the preset answer, and anything except Yes leaves the list alone.
  if (FDialogs.ShowMessage(TMsgKind::Confirmation, question, TMsgButtons::YesNo, TMsgAnswer::No) !=
      TMsgAnswer::Yes)
    return false;
  try {
    for (const QString& s : serials) {
      // Entries go one by one: if the third of five throws, the first two are already removed and
      // the last two are not tried. Refresh therefore runs after a failure as well.
      FList->Remove(S(s));
      AddToLog(llInfo, "TfrmSuspectList.RemoveSelected", "removed suspect serial number %s",
               {S(s)});
    }
  } catch (const std::exception& e) {
    AddToLog(llError, "TfrmSuspectList.RemoveSelected", e.what());
    Tell(static_cast<int>(TMsgKind::Error), std::string("Nie usunięto numeru: ") + e.what());
  }
  Refresh();
  return true;
}

bool TfrmSuspectList::ImportFile() {
  if (!FList) return false;
  std::optional<std::filesystem::path> file;
  // A set FChooseFile replaces the file dialog entirely, and FDialogFolder is then neither asked
  // nor told.
  if (FChooseFile) {
    file = FChooseFile();
  } else {
    const QString chosen = QFileDialog::getOpenFileName(
        this, QStringLiteral("Import listy numerów zastrzeżonych"),
        FDialogFolder.start ? FromPath(FDialogFolder.start()) : QString(),
        QStringLiteral("Pliki tekstowe i CSV (*.txt *.csv);;Wszystkie pliki (*)"));
    // Cancelling gives an empty name, which leaves file without a value and ends the import
    // silently.
    if (!chosen.isEmpty()) {
      file = ToPath(chosen);
      if (FDialogFolder.chosen) FDialogFolder.chosen(*file);
    }
  }
  if (!file) return false;
  TImportResult result;
  try {
    result = FList->ImportFile(*file, FCurrentUserId ? FCurrentUserId() : kSuspectNoUser);
  } catch (const std::exception& e) {
    AddToLog(llError, "TfrmSuspectList.ImportFile", e.what());
    // This text holds only as long as the list's ImportFile changes nothing before it throws.
    Tell(static_cast<int>(TMsgKind::Error),
         std::string("Import nie powiódł się, lista nie została zmieniona: ") + e.what());
    return false;
  }
  AddToLog(llInfo, "TfrmSuspectList.ImportFile",
           "imported suspect serial numbers: %d, duplicates: %d, bad lines: %d",
           {result.added, result.duplicates, static_cast<int64_t>(result.errors.size())});
  Refresh();
  // Runs before the message so that one box reports both results. A file with 0 new numbers and 40
  // duplicates skips the check.
  const std::string found = result.added > 0 ? CheckStoredReports() : std::string();
  // A non-empty found means hits or a failed check; either one, like any bad line, raises the
  // message to a warning.
  Tell(static_cast<int>(result.errors.empty() && found.empty() ? TMsgKind::Information
                                                               : TMsgKind::Warning),
       ImportSummary(result) + found);
  // False also covers an import that went through but brought only duplicates or bad lines.
  return result.added > 0;
}

// Returns text to append to the import message, starting with a line break, or an empty string
// when no check is set or nothing was found.
std::string TfrmSuspectList::CheckStoredReports() {
  if (!FRetroCheck) return {};
  std::vector<TStoredSuspect> found;
  try {
    TProgressWindow window;
    window.label = QStringLiteral("Sprawdzanie zapisanych raportów…");
    // The callback fills found by reference, so found is read only after RunWithProgress has
    // returned.
    RunWithProgress(this, window,
                    [&](const TWorkProgress& progress) { found = FRetroCheck(progress); });
  } catch (const std::exception& e) {
    AddToLog(llError, "TfrmSuspectList.CheckStoredReports", e.what());
    // A failed check does not fail the import, since the numbers are already on the list.
    return "\nNie udało się sprawdzić zapisanych raportów (szczegóły w dzienniku programu).";
  }
  gdMatches->setRowCount(0);
  gdMatches->setRowCount(static_cast<int>(found.size()));
  int row = 0;
  for (const TStoredSuspect& s : found) {
    // Each hit also goes to the log, where it remains after the next check replaces the table.
    AddToLog(llWarning, "TfrmSuspectList.CheckStoredReports",
             "stored report %d of %s (%s, %s) holds the suspect note %s",
             {s.reportId, s.date, s.operatorName, s.workstation, s.serialNo});
    const QString cells[] = {QString::number(s.reportId), Q(s.date), Q(s.operatorName),
                             Q(s.workstation), Q(s.serialNo)};
    for (int col = 0; col < 5; ++col)
      gdMatches->setItem(row, col, new QTableWidgetItem(cells[col]));
    ++row;
  }
  // Set both ways, so a check without hits hides the results of an earlier one.
  gdMatches->setVisible(!found.empty());
  lbMatches->setVisible(!found.empty());
  if (found.empty()) return {};
  const std::string sentence =
      Format("Numery z listy w zapisanych raportach: %d.", {static_cast<int64_t>(found.size())});
  lbMatches->setText(Q(sentence));
  return "\n" + sentence;
}

}  // namespace vk
