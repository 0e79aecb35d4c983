/*
 * Shows one counting report in a modal window where its counts, serial numbers, direction and
 * remark can be corrected, and describes each correction as a line of text for the caller.
 * ShowReportDetails takes the caller's report, keeps a copy of a stored one for comparison, fills
 * the grids and runs the dialog. Edited counts and the direction go into the caller's report at
 * once; serial numbers and the remark follow on OK, when BuildChangeList compares report and copy
 * and the caller's confirm function may still refuse. FFilling is shared by whatever writes cells,
 * so that the program's own writes are not taken for the user's. History rows come separately,
 * through SetHistoryRows or LoadHistory.
 */
#include "reports/ui/report_edit_form.h"

#include <QBrush>
#include <QColor>
#include <QCoreApplication>
#include <QDateTime>
#include <QFileDialog>
#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QResizeEvent>
#include <QScreen>
#include <QShowEvent>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>
#include <stdexcept>

#include "app/app_ui.h"
#include "base/format.h"
#include "base/log.h"
#include "base/ui/qt_text.h"
#include "model/amount.h"
#include "storage/dao.h"
#include "storage/dao_sqlite.h"
#include "storage/sql.h"

namespace vk {

namespace {

// Column numbers of the denomination grid. They must match the order of its header labels in
// BuildLayout; the item handler in FormCreate lets only the two count columns through to
// hndOnSetValue.
constexpr int kColDenom = 0;
constexpr int kColFit = 1;
constexpr int kColUnfit = 2;
constexpr int kColAmount = 3;

// Drops the CR of each CR LF pair, so "a\r\nb" becomes "a\nb". After the erase the search goes on
// from the LF now standing at the same place; a CR without an LF after it stays.
std::string UnixLineEnds(std::string text) {
  size_t at = 0;
  while ((at = text.find("\r\n", at)) != std::string::npos) text.erase(at, 1);
  return text;
}

// Compares as QString rather than byte by byte, so case is ignored for letters outside ASCII too,
// such as "Ł" and "ł".
bool SameText(const std::string& a, const std::string& b) {
  return Q(a).compare(Q(b), Qt::CaseInsensitive) == 0;
}

// A grid's cell editor that Tab and Shift+Tab leave: the value is kept and the focus goes on to
// the next control of the window, as from the grid itself, instead of to the next cell (which
// wraps around, so the keyboard could never leave the grid).
class TLeaveOnTabDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  // Catches the key before the base class does, which would answer Tab by opening the editor of
  // the next cell.
  bool eventFilter(QObject* object, QEvent* event) override {
    auto* editor = qobject_cast<QWidget*>(object);
    if (editor && event->type() == QEvent::KeyPress) {
      const auto* key = static_cast<QKeyEvent*>(event);
      if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
        // The order matters: the value has to reach the model while the editor still holds it.
        // NoHint then closes the editor without asking the view to edit another cell.
        emit commitData(editor);
        emit closeEditor(editor, QAbstractItemDelegate::NoHint);
        // The grid, focused again, passes the key on to the window's focus chain.
        if (auto* view = qobject_cast<QWidget*>(parent()))
          QCoreApplication::postEvent(
              view, new QKeyEvent(QEvent::KeyPress, key->key(), key->modifiers()));
        // The key is used up here. Handing it to the base class as well would make it move on to a
        // neighbouring cell after all.
        return true;
      }
    }
    return QStyledItemDelegate::eventFilter(object, event);
  }
};

// The counts take an optional minus sign and digits only, so letters never reach a count; what
// the validator lets through but is no number (an empty cell, a lone "-") becomes 0 afterwards.
class TCountDelegate : public TLeaveOnTabDelegate {
 public:
  using TLeaveOnTabDelegate::TLeaveOnTabDelegate;
  // Lets the base class choose the editor and only adds the validator when that is a line edit.
  // The validator is a child of the line edit and goes away with it.
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override {
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    if (auto* line = qobject_cast<QLineEdit*>(editor)) {
      line->setValidator(
          new QRegularExpressionValidator(QRegularExpression(QStringLiteral("-?[0-9]*")), line));
    }
    return editor;
  }
};

// The computer's time of the report: for a stored one the moment it was received (its
// document's local time stamp), not the moment it is looked at again; for a new one, now.
QString ComputerTime(const TCalculating& report) {
  // The same pattern serves both branches, so a stored and a new report show their time alike.
  const QString format = QStringLiteral("dd-MM-yyyy hh:mm:ss");
  // An id of 0 marks a report not stored yet. For a stored one the first 19 characters are read,
  // which cuts off fractions and a zone: "2024-05-06T07:08:09.123" gives "06-05-2024 07:08:09". A
  // time that cannot be read falls through to the current time.
  if (report.id != 0) {
    const QDateTime received =
        QDateTime::fromString(Q(report.time).left(19), QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    if (received.isValid()) return received.toString(format);
  }
  return QDateTime::currentDateTime().toString(format);
}

// Tab moves between the window's controls; the arrow keys move between the cells.
void LeaveOnTab(QTableWidget* grid) {
  // With the grid's own Tab handling off, an unhandled Tab reaches the window's focus chain. The
  // delegate relies on this when it posts the key back to the grid.
  grid->setTabKeyNavigation(false);
  // The grid does not take ownership of a delegate, so the parent given here is what frees it. The
  // same parent is how eventFilter finds the grid to send the key to.
  grid->setItemDelegate(new TLeaveOnTabDelegate(grid));
}

// The pressed direction button must be told from the other at a glance.
// Both states are styled alike but for their colours, so the pressed one is no wider than the
// other and its caption is never cut.
constexpr const char* kDirectionStyle =
    "QPushButton { background: #f4f4f4; color: #202020; border: 2px solid #9e9e9e; "
    "border-radius: 4px; padding: 6px 14px; }"
    "QPushButton:checked { background: #1565c0; color: white; border-color: #0d47a1; }"
    "QPushButton:disabled { color: #808080; }"
    "QPushButton:checked:disabled { background: #90a4c8; color: white; }"
    "QPushButton:focus { border-color: #f9a825; }";

// "Plik CSV|*.csv" as Qt writes filters: "Plik CSV (*.csv)".
QString QtFilter(const std::string& filter) {
  // The parts come in pairs of caption and masks, and several masks are parted by semicolons,
  // where Qt wants spaces: "Dane|*.csv;*.txt" becomes "Dane (*.csv *.txt)". A last part without a
  // partner is left out by the loop's condition.
  const QStringList parts = Q(filter).split(QLatin1Char('|'));
  QStringList out;
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    out << QStringLiteral("%1 (%2)").arg(parts[i], QString(parts[i + 1]).replace(';', ' '));
  }
  return out.join(QStringLiteral(";;"));
}

// Goes through char8_t so that the path takes the bytes as UTF-8. A plain char string would be
// read in the system's code page on Windows and spoil Polish letters in a file name.
std::filesystem::path ToPath(const QString& file) {
  const QByteArray utf8 = file.toUtf8();
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

}  // namespace

// The layout has to come first: FormCreate connects to the denomination grid and measures the
// finished layout.
TfrmReportEdit::TfrmReportEdit(IAppDialogs* dialogs, QWidget* parent)
    : QDialog(parent), FDialogs(dialogs) {
  BuildLayout();
  FormCreate();
}

TfrmReportEdit::~TfrmReportEdit() = default;

void TfrmReportEdit::BuildLayout() {
  setObjectName(QStringLiteral("frmReportEdit"));
  setWindowTitle(QStringLiteral("Edycja raportu"));
  setModal(true);
  resize(900, kDesignHeight);

  auto* root = new QVBoxLayout(this);

  lbTitle = new QLabel(this);
  lbTitle->setObjectName(QStringLiteral("lbTitle"));
  lbTitle->setAlignment(Qt::AlignCenter);
  lbTitle->setWordWrap(true);
  QFont titleFont(QStringLiteral("Segoe UI Emoji"));
  // The point size arrays are indexed by the compact flag: 0 is the roomy size used from the
  // start, 1 the one SetCompact changes to on a low screen.
  titleFont.setPointSize(kTitlePoints[0]);
  lbTitle->setFont(titleFont);
  root->addWidget(lbTitle);

  lbSuspects = new QLabel(this);
  lbSuspects->setObjectName(QStringLiteral("lbSuspects"));
  lbSuspects->setAlignment(Qt::AlignCenter);
  lbSuspects->setStyleSheet(QStringLiteral(
      "QLabel { background: #c62828; color: white; font-weight: bold; padding: 6px; }"));
  // Hidden until MarkSuspectRows finds a listed note, so that it takes no height in the usual
  // case.
  lbSuspects->setVisible(false);
  root->addWidget(lbSuspects);

  lbStoreError = new QLabel(this);
  lbStoreError->setObjectName(QStringLiteral("lbStoreError"));
  lbStoreError->setAlignment(Qt::AlignCenter);
  lbStoreError->setWordWrap(true);
  lbStoreError->setStyleSheet(QStringLiteral("color: #b00020; font-weight: bold;"));
  // Shown by btOkClick with the reason when the confirm function refuses, and emptied again at the
  // start of the next ShowReportDetails.
  lbStoreError->setVisible(false);
  root->addWidget(lbStoreError);

  auto* gbDevice = new QGroupBox(QStringLiteral("Dane z urządzenia "), this);
  auto* deviceGrid = new QGridLayout(gbDevice);
  // Builds a caption with its field. Each logical column takes two columns of the layout, so (1,
  // 1) puts the caption in column 2 and the field in column 3. The fields are disabled because the
  // device's data is only shown here, not edited.
  auto addEdit = [&](int row, int col, const char* caption, const char* name) {
    auto* edit = new QLineEdit(gbDevice);
    edit->setObjectName(QLatin1String(name));
    edit->setEnabled(false);
    auto* label = new QLabel(QString::fromUtf8(caption), gbDevice);
    label->setBuddy(edit);
    deviceGrid->addWidget(label, row, col * 2);
    deviceGrid->addWidget(edit, row, col * 2 + 1);
    return edit;
  };
  edDevId = addEdit(0, 0, "Numer urządzenia:", "edDevId");
  edDevOperator = addEdit(0, 1, "Numer operatora:", "edDevOperator");
  edDevDate = addEdit(1, 0, "Data z urządzenia:", "edDevDate");
  edDevTime = addEdit(1, 1, "Czas z urządzenia:", "edDevTime");
  // The device's data and the direction share one row, leaving the height to the counts.
  // On a narrow screen, or with a wide font, the direction goes below them instead (FitInto).
  auto* deviceAndDirection = new QHBoxLayout();
  // Kept as a member because FitInto turns the row into a column when the screen is too narrow.
  FDeviceAndDirection = deviceAndDirection;
  deviceAndDirection->addWidget(gbDevice, 3);
  root->addLayout(deviceAndDirection);

  auto* gbDirection = new QGroupBox(QStringLiteral("Rodzaj operacji "), this);
  auto* directionRow = new QHBoxLayout(gbDirection);
  // The two buttons are checkable but in no button group, so nothing in Qt keeps them exclusive;
  // SetDirection does that by setting both.
  auto makeToggle = [&](const QString& caption, const char* name) {
    auto* button = new QPushButton(caption, gbDirection);
    button->setObjectName(QLatin1String(name));
    button->setCheckable(true);
    // In a dialog push buttons are auto-default, and one with the focus would take Enter for
    // itself. Turning that off here and on the other buttons leaves Enter to btOk.
    button->setAutoDefault(false);
    button->setStyleSheet(QLatin1String(kDirectionStyle));
    QFont f = button->font();
    f.setPointSize(kTogglePoints[0]);
    button->setFont(f);
    directionRow->addWidget(button);
    return button;
  };
  btPayIn = makeToggle(QStringLiteral("Wpłata gotówki"), "btPayIn");
  btPayOff = makeToggle(QStringLiteral("Wypłata gotówki"), "btPayOff");
  deviceAndDirection->addWidget(gbDirection, 2);

  // A bar right above the counts, where the cashier looks when nothing reacts.
  lbReadOnlyInfo =
      new QLabel(QStringLiteral("Tryb tylko do odczytu. Zmiany nie zostaną zapisane."), this);
  lbReadOnlyInfo->setObjectName(QStringLiteral("lbReadOnlyInfo"));
  lbReadOnlyInfo->setAlignment(Qt::AlignCenter);
  lbReadOnlyInfo->setAutoFillBackground(true);
  lbReadOnlyInfo->setStyleSheet(QStringLiteral(
      "QLabel { background: #fff3c4; color: #5c4400; border: 1px solid #e0c060; padding: 6px; "
      "font-weight: bold; }"));
  lbReadOnlyInfo->setVisible(false);
  // Never the line that makes the window wider than the screen.
  lbReadOnlyInfo->setWordWrap(true);
  root->addWidget(lbReadOnlyInfo);

  pcTabs = new QTabWidget(this);
  pcTabs->setObjectName(QStringLiteral("pcTabs"));
  gdDenoms = new QTableWidget(0, 4, pcTabs);
  gdDenoms->setObjectName(QStringLiteral("gdDenoms"));
  gdDenoms->setHorizontalHeaderLabels({QStringLiteral("Nominał"), QStringLiteral("Przeliczone"),
                                       QStringLiteral("Odrzuty"), QStringLiteral("Kwota")});
  LeaveOnTab(gdDenoms);
  // A column's delegate goes before the grid's own, so the counts get the validator while the
  // remaining columns keep the plain one. Both kinds leave the cell on Tab.
  gdDenoms->setItemDelegateForColumn(kColFit, new TCountDelegate(gdDenoms));
  gdDenoms->setItemDelegateForColumn(kColUnfit, new TCountDelegate(gdDenoms));
  gdDenoms->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  gdDenoms->verticalHeader()->setVisible(false);
  // Rows as low as the text allows: the eight denominations of a currency fit without scrolling.
  gdDenoms->verticalHeader()->setDefaultSectionSize(gdDenoms->fontMetrics().height() + 8);
  // Fixed only stops the user from dragging the row borders; SetCompact can still set the heights
  // from code.
  gdDenoms->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  pcTabs->addTab(gdDenoms, QStringLiteral("Nominały"));

  // The column order of currency, denomination and serial number is relied on by FillGrids, which
  // writes the cells, and by btOkClick, which reads them back by number.
  gdSerialNo = new QTableWidget(0, 3, pcTabs);
  gdSerialNo->setObjectName(QStringLiteral("gdSerialNo"));
  gdSerialNo->setHorizontalHeaderLabels(
      {QStringLiteral("Waluta"), QStringLiteral("Nominał"), QStringLiteral("Numer seryjny")});
  gdSerialNo->horizontalHeader()->setStretchLastSection(true);
  gdSerialNo->verticalHeader()->setVisible(false);
  LeaveOnTab(gdSerialNo);
  pcTabs->addTab(gdSerialNo, QStringLiteral("Numery seryjne"));

  dbgHistory = new QTableWidget(0, 3, pcTabs);
  dbgHistory->setObjectName(QStringLiteral("dbgHistory"));
  dbgHistory->setHorizontalHeaderLabels(
      {QStringLiteral("Data"), QStringLiteral("Operator"), QStringLiteral("Zmiana")});
  // The history is a record to read, so this grid has no editors and needs no delegate; switching
  // off its Tab handling is enough for the keyboard to leave it.
  dbgHistory->setEditTriggers(QAbstractItemView::NoEditTriggers);
  dbgHistory->setSelectionBehavior(QAbstractItemView::SelectRows);
  dbgHistory->verticalHeader()->setVisible(false);
  dbgHistory->setTabKeyNavigation(false);
  // The change text takes the width the date and the operator leave, from the first show on.
  dbgHistory->setWordWrap(false);
  dbgHistory->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  dbgHistory->horizontalHeader()->setStretchLastSection(true);
  // HistoryDateWidth measures with this grid's font, so it can be called only once the grid
  // exists.
  dbgHistory->setColumnWidth(0, HistoryDateWidth());
  dbgHistory->setColumnWidth(1, 130);
  pcTabs->addTab(dbgHistory, QStringLiteral("Historia zmian"));
  // The lists give way first when the screen is low.
  pcTabs->setMinimumHeight(120);
  root->addWidget(pcTabs, 1);

  auto* gbNote = new QGroupBox(QStringLiteral("Uwagi "), this);
  auto* noteLayout = new QVBoxLayout(gbNote);
  mmNote = new QPlainTextEdit(gbNote);
  mmNote->setObjectName(QStringLiteral("mmNote"));
  // Without this, Tab would put a tab character into the remark and the keyboard could not leave
  // the box that way.
  mmNote->setTabChangesFocus(true);
  // The upper limit of the roomy layout. SetCompact replaces it with the height of about three
  // lines and puts it back.
  mmNote->setMaximumHeight(kNoteHeight);
  mmNote->setMinimumHeight(40);
  noteLayout->addWidget(mmNote);
  root->addWidget(gbNote);

  // One row for the amount and every button: the counts keep the height.
  auto* bottomBar = new QHBoxLayout();
  lbSummary = new QLabel(this);
  lbSummary->setObjectName(QStringLiteral("lbSummary"));
  QFont summaryFont = lbSummary->font();
  summaryFont.setPointSize(kSummaryPoints[0]);
  lbSummary->setFont(summaryFont);
  bottomBar->addWidget(lbSummary, 1);
  btExportSerialNo = new QPushButton(QStringLiteral("Eksport numerów seryjnych"), this);
  btExportSerialNo->setObjectName(QStringLiteral("btExportSerialNo"));
  btExportSerialNo->setAutoDefault(false);
  bottomBar->addWidget(btExportSerialNo);
  bottomBar->addSpacing(16);
  btOk = new QPushButton(QStringLiteral("Zatwierdź"), this);
  btOk->setObjectName(QStringLiteral("btOk"));
  btOk->setDefault(true);
  btCancel = new QPushButton(QStringLiteral("Anuluj"), this);
  btCancel->setObjectName(QStringLiteral("btCancel"));
  btCancel->setAutoDefault(false);
  bottomBar->addWidget(btOk);
  bottomBar->addWidget(btCancel);
  root->addLayout(bottomBar);

  // Connected to clicked and not to toggled: setChecked calls in SetDirection and FillGrids then
  // do not come back here as if the user had pressed a button.
  connect(btPayIn, &QPushButton::clicked, this, [this] { btPayInClick(); });
  connect(btPayOff, &QPushButton::clicked, this, [this] { btPayOffClick(); });
  connect(btCancel, &QPushButton::clicked, this, [this] { btCancelClick(); });
  connect(btExportSerialNo, &QPushButton::clicked, this, [this] { btExportSerialNoClick(); });
  // The connection is kept because SetReadOnlyMode cuts it and makes it again.
  FOkConnection = connect(btOk, &QPushButton::clicked, this, [this] { btOkClick(); });
  // itemChanged also fires for changes made by code, colours included; hndOnSerialNoChanged tells
  // them apart by FFilling.
  connect(gdSerialNo, &QTableWidget::itemChanged, this, [this] { hndOnSerialNoChanged(); });
}

void TfrmReportEdit::FormCreate() {
  try {
    // Only the user's edits of the two count columns go on to hndOnSetValue. That method writes
    // cells itself, but through SetCellText, which raises FFilling, so its writes stop at the
    // first check and do not call it again.
    connect(gdDenoms, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
      if (FFilling || !item) return;
      if (item->column() != kColFit && item->column() != kColUnfit) return;
      hndOnSetValue(item->column(), item->row(), item->text());
    });
    // A window taller than the work area would hide its buttons below the task bar.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
      FitInto(screen->availableGeometry());
  } catch (const std::exception& e) {
    AddToLog(llError, "TfrmReportEdit.FormCreate", e.what());
  }
}

// ---------------------------------------------------------------------------------------------

std::string TfrmReportEdit::TitleWithMode(const std::string& title, const std::string& mode) {
  // Adds the mode unless the title already names it in any case: "Raport A" with "Mix" gives
  // "Raport A / Mix", while "Raport MIX" with "Mix" stays as it is. When either text is empty the
  // other is returned alone, without the slash.
  if (mode.empty()) return title;
  if (title.empty()) return mode;
  if (Q(title).toUpper().contains(Q(mode).toUpper())) return title;
  return title + " / " + mode;
}

void TfrmReportEdit::ShowInfo(TMsg kind, const std::string& text, bool yesButton) {
  // The application's dialogs are used when they were given to the constructor; otherwise Qt's own
  // boxes stand in, with their default button whatever yesButton says. The answer is not passed
  // on, so this can inform but not ask.
  if (FDialogs) {
    FDialogs->ShowMessage(kind == TMsg::Warning ? TMsgKind::Warning : TMsgKind::Information, text,
                          yesButton ? TMsgButtons::Yes : TMsgButtons::Ok,
                          yesButton ? TMsgAnswer::Yes : TMsgAnswer::Ok);
    return;
  }
  if (kind == TMsg::Warning) {
    QMessageBox::warning(this, windowTitle(), Q(text));
  } else {
    QMessageBox::information(this, windowTitle(), Q(text));
  }
}

void TfrmReportEdit::SetCellText(QTableWidget* grid, int row, int col, const std::string& text,
                                 bool editable) {
  // The earlier value is put back at the end instead of false. FillGrids calls this many times
  // with the flag already raised, and lowering it after the first cell would make the following
  // writes look like edits.
  const bool wasFilling = FFilling;
  FFilling = true;
  // An existing item is reused, so what else was set on it, such as the colours from
  // MarkSuspectRows, outlives a change of text. A new item belongs to the grid once it is set.
  QTableWidgetItem* item = grid->item(row, col);
  if (!item) {
    item = new QTableWidgetItem();
    grid->setItem(row, col, item);
  }
  item->setText(Q(text));
  if (grid == gdDenoms && col == kColAmount)
    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
  Qt::ItemFlags flags = item->flags();
  // Only the editable flag is changed; the item stays selectable and enabled either way.
  item->setFlags(editable ? (flags | Qt::ItemIsEditable) : (flags & ~Qt::ItemIsEditable));
  FFilling = wasFilling;
}

// ---------------------------------------------------------------------------------------------

int TfrmReportEdit::ShowReportDetails(TCalculating* report, bool readOnly,
                                      std::vector<std::string>* ChangesList, TConfirm confirm) {
  // Kept only while the dialog runs: btOkClick calls it, and it is dropped again after exec.
  FConfirm = std::move(confirm);
  lbStoreError->clear();
  lbStoreError->setVisible(false);
  reportBkp.reset();
  FDenomsDiff.reset();
  // Nothing of the previous report may be kept for this one.
  reportRef = nullptr;
  changesListRef = nullptr;
  try {
    // Done before the report is looked at, so the controls' state never depends on what the last
    // report left behind.
    SetReadOnlyMode(readOnly);
    serialNoWasEdited = false;
    // A missing report goes the same way as any other failure to fill the window: it is logged and
    // mrNone is returned without the dialog having been opened.
    if (!report) throw std::runtime_error("report object is unassigned");
    reportRef = report;
    changesListRef = ChangesList;

    if (report->id != 0) {
      setWindowTitle(QStringLiteral("Edycja raportu"));
      // The trip through JSON gives a copy that shares nothing with the caller's report, which the
      // user is about to change. It has to be taken before any edit, since BuildChangeList
      // compares against it. A new report has no earlier state and gets no copy.
      reportBkp = ReportFromJson(ReportToJson(*report));
    } else {
      setWindowTitle(QStringLiteral("Dodawanie nowego raportu"));
    }

    FillGrids();
    // Needs the serial number rows that FillGrids has just made, as it colours existing items
    // only.
    MarkSuspectRows();
    // Vouchers are no cash: the direction buttons name what is counted.
    const bool vouchers = IsVoucherMode(report->data);
    btPayIn->setText(vouchers ? QStringLiteral("Wpłata bonów") : QStringLiteral("Wpłata gotówki"));
    btPayOff->setText(vouchers ? QStringLiteral("Wypłata bonów")
                               : QStringLiteral("Wypłata gotówki"));

    lbTitle->setText(QStringLiteral("RAPORT\n") +
                     Q(TitleWithMode(report->title.title, report->data.mode)) +
                     QStringLiteral("\nData komputera: ") + ComputerTime(*report));

    edDevId->setText(Q(report->header.machineId));
    edDevOperator->setText(Q(report->header.user));
    edDevDate->setText(Q(report->header.date));
    edDevTime->setText(Q(report->header.time));
    UpdateAmountLabel();
    mmNote->setPlainText(Q(report->note));
  } catch (const std::exception& e) {
    AddToLog(llError, "TfrmReportEdit.ShowReportDetails", e.what());
    // The half-shown report is let go, so that later clicks find no report and do nothing.
    reportRef = nullptr;
    changesListRef = nullptr;
    return mrNone;
  }
  // The screen may have changed since the last report (another monitor, a lower resolution).
  const QWidget* anchor = parentWidget() ? parentWidget() : this;
  if (const QScreen* screen = anchor->screen()) {
    // Fitted again only when the window no longer lies wholly on the screen; otherwise the size
    // and place the user gave it are kept.
    if (!screen->availableGeometry().contains(frameGeometry()))
      FitInto(screen->availableGeometry());
  }
  const int result = exec();
  FConfirm = nullptr;
  // The caller gets mrOk or mrCancel and nothing else from a dialog that was shown. mrNone is left
  // to mean that it never opened.
  return result == mrOk || result == mrCancel ? result : mrCancel;
}

// Fills both grids from the report and starts a new record of count changes. FFilling stays raised
// throughout, or each cell written would count as an edit and mark the serial numbers as edited.
void TfrmReportEdit::FillGrids() {
  FFilling = true;
  try {
    // Going through zero rows drops the old items with their colours and flags, so no cell of the
    // previous report is reused.
    gdDenoms->setRowCount(0);
    gdDenoms->setRowCount(static_cast<int>(reportRef->data.items.size()));
    switch (reportRef->direction) {
      case kDirectionPayIn:
        SetDirection(TDirection::PayIn);
        break;
      case kDirectionPayOut:
        SetDirection(TDirection::PayOff);
        break;
      // With no known direction neither button is pressed, and btOkClick will not go on until the
      // user has chosen one.
      default:
        btPayIn->setChecked(false);
        btPayOff->setChecked(false);
        break;
    }

    FDenomsDiff = std::make_unique<TDenomsDiff>();
    int row = 0;
    for (const TCalculatingDenomItem& item : reportRef->data.items) {
      SetCellText(gdDenoms, row, kColDenom, item.denom, false);
      SetCellText(gdDenoms, row, kColFit, item.fit, true);
      SetCellText(gdDenoms, row, kColUnfit, item.unfit, true);
      SetCellText(gdDenoms, row, kColAmount, FormatMoneyText(item.amount), false);
      // Notes the counts as they were before editing. hndOnSetValue adds the later ones, and
      // BuildChangeList asks for the differences.
      FDenomsDiff->AddBeforeValue(item.denom, item.fit, item.unfit);
      ++row;
    }

    gdSerialNo->setRowCount(0);
    gdSerialNo->setRowCount(static_cast<int>(reportRef->serialNo.size()));
    row = 0;
    for (const TCalculatingSerialNo& sn : reportRef->serialNo) {
      SetCellText(gdSerialNo, row, 0, sn.currency, true);
      SetCellText(gdSerialNo, row, 1, sn.denom, true);
      SetCellText(gdSerialNo, row, 2, sn.serialNo, true);
      ++row;
    }
    // Each report starts at its first row, wherever the previous one was left.
    for (QTableWidget* grid : {gdDenoms, gdSerialNo}) {
      grid->scrollToTop();
      // The denomination column cannot be edited, so the first grid starts at its fit count, where
      // typing can begin at once.
      if (grid->rowCount() > 0) grid->setCurrentCell(0, grid == gdDenoms ? kColFit : 0);
    }
  } catch (...) {
    // The flag must come down on failure too. Left raised, it would make the window ignore the
    // user's edits from then on.
    FFilling = false;
    throw;
  }
  FFilling = false;
}

QString TfrmReportEdit::SuspectBannerText(int count) {
  return QStringLiteral("Uwaga: %1 banknot(y) z listy zastrzeżonych").arg(count);
}

void TfrmReportEdit::MarkSuspectRows() {
  FSuspectRows = 0;
  // Marks go by position, one for each serial number of the report. A list that is empty, because
  // there is no check or it failed, or that is too short leaves the remaining rows unmarked.
  std::vector<bool> marks;
  try {
    if (FSuspectCheck) marks = FSuspectCheck(reportRef->serialNo);
  } catch (const std::exception& e) {
    // The report is shown unmarked rather than not at all.
    AddToLog(llError, "TfrmReportEdit.MarkSuspectRows", e.what());
  }
  // Setting colours fires itemChanged just as new text does. Without the flag, marking a row would
  // set serialNoWasEdited and btOkClick would rebuild the list for nothing.
  const bool wasFilling = FFilling;
  FFilling = true;
  for (int row = 0; row < gdSerialNo->rowCount(); ++row) {
    const bool suspect = row < static_cast<int>(marks.size()) && marks[row];
    if (suspect) ++FSuspectRows;
    for (int col = 0; col < gdSerialNo->columnCount(); ++col) {
      QTableWidgetItem* item = gdSerialNo->item(row, col);
      if (!item) continue;
      // An empty brush brings back the grid's own colour, so a row that is not suspect loses an
      // earlier mark.
      item->setBackground(suspect ? QBrush(QColor(0xFF, 0xCD, 0xD2)) : QBrush());
      item->setForeground(suspect ? QBrush(QColor(0xB7, 0x1C, 0x1C)) : QBrush());
    }
  }
  FFilling = wasFilling;
  lbSuspects->setText(SuspectBannerText(FSuspectRows));
  lbSuspects->setVisible(FSuspectRows > 0);
}

// Switches the whole form between viewing and editing. Exporting the serial numbers is left
// available in both, since it does not change them.
void TfrmReportEdit::SetReadOnlyMode(bool readOnly) {
  lbReadOnlyInfo->setVisible(readOnly);
  btOk->setEnabled(!readOnly);
  // Nothing may look changeable that is not saved: counts, serial numbers, direction, remark.
  const auto triggers = readOnly
                            ? QAbstractItemView::NoEditTriggers
                            : QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                  QAbstractItemView::AnyKeyPressed;
  gdDenoms->setEditTriggers(triggers);
  gdSerialNo->setEditTriggers(triggers);
  btPayIn->setEnabled(!readOnly);
  btPayOff->setEnabled(!readOnly);
  mmNote->setReadOnly(readOnly);
  // OK is cut off from its handler as well as disabled. Connecting only when there is no
  // connection matters: a second one would run btOkClick twice for a single click.
  if (readOnly) {
    if (FOkConnection) disconnect(FOkConnection);
    FOkConnection = {};
  } else if (!FOkConnection) {
    FOkConnection = connect(btOk, &QPushButton::clicked, this, [this] { btOkClick(); });
  }
}

// Sets both buttons and the report's direction together, so the screen and the report agree.
// FillGrids uses it too, to show a stored direction.
void TfrmReportEdit::SetDirection(TDirection direction) {
  if (!reportRef) return;
  if (direction == TDirection::PayIn) {
    btPayIn->setChecked(true);
    btPayOff->setChecked(false);
    reportRef->direction = kDirectionPayIn;
  } else {
    reportRef->direction = kDirectionPayOut;
    btPayIn->setChecked(false);
    btPayOff->setChecked(true);
  }
}

void TfrmReportEdit::btPayInClick() {
  // A click on the button already pressed releases it. Then nothing is set here, neither button is
  // pressed, and btOkClick asks for a choice.
  if (btPayIn->isChecked()) SetDirection(TDirection::PayIn);
}

void TfrmReportEdit::btPayOffClick() {
  if (btPayOff->isChecked()) SetDirection(TDirection::PayOff);
}

void TfrmReportEdit::UpdateAmountLabel() {
  if (!reportRef) return;
  // The same money format as the grid and the report list, whatever the system's locale.
  lbSummary->setText(QStringLiteral("Kwota operacji: ") +
                     Q(FormatMoney(reportRef->data.TotalAmmount())));
}

void TfrmReportEdit::hndOnSetValue(int col, int row, const QString& value) {
  try {
    if (!reportRef) throw std::runtime_error("report object is unassigned");
    // A text that is no number within range, such as an empty cell or a lone "-", is replaced by 0
    // in the grid first. The cells are read only after that, so the 0 is what gets counted.
    if (!TryStrToInt(S(value))) SetCellText(gdDenoms, row, col, "0", true);

    auto cell = [this, row](int column) {
      const QTableWidgetItem* item = gdDenoms->item(row, column);
      return item ? S(item->text()) : std::string();
    };
    const std::optional<int32_t> fit = TryStrToInt(cell(kColFit));
    // Each value is read only if the one before it was good, so one failure leaves the later ones
    // empty and the check below catches it.
    const std::optional<int32_t> unfit = fit ? TryStrToInt(cell(kColUnfit)) : std::nullopt;
    const std::optional<int32_t> denom = unfit ? TryStrToInt(cell(kColDenom)) : std::nullopt;
    if (!fit || !unfit || !denom) {
      ShowInfo(TMsg::Warning, "Sprawdź poprawność wprowadzonych wartości");
      RestoreCounts(row);
    } else {
      // 64-bit, as the report total is computed: a large run of high notes passes 2^31.
      const int64_t amount = static_cast<int64_t>(*denom) * *fit;
      const std::string amountText = std::to_string(amount);
      SetCellText(gdDenoms, row, kColAmount, FormatMoneyText(amountText), false);

      const std::string denomText = std::to_string(*denom);
      // Finds the report's item by its denomination and updates it at once, so the total below
      // already includes the new count. The after value replaces nothing in the copy kept for
      // comparison; it goes to FDenomsDiff alone.
      for (TCalculatingDenomItem& item : reportRef->data.items) {
        if (!SameText(item.denom, denomText)) continue;
        item.fit = std::to_string(*fit);
        item.unfit = std::to_string(*unfit);
        item.amount = amountText;
        if (FDenomsDiff) FDenomsDiff->AddAfterValue(item.denom, item.fit, item.unfit);
        break;
      }
    }
  } catch (const std::exception& e) {
    AddToLog(llError, "TfrmReportEdit.hndOnSetValue", e.what());
  }
  // Kept apart from the block above so that the total is refreshed even when handling the cell
  // failed.
  try {
    UpdateAmountLabel();
  } catch (const std::exception& e) {
    AddToLog(llError, "TfrmReportEdit.hndOnSetValue", e.what());
  }
}

void TfrmReportEdit::RestoreCounts(int row) {
  // The rows are the report's items in order. A refused count must not stay on the screen as
  // if taken: the amount and the stored report still hold the item's counts.
  if (!reportRef || row < 0 || row >= static_cast<int>(reportRef->data.items.size())) return;
  // Looked up by row and not by denomination, because the denomination's text may be the very
  // value that could not be read.
  const TCalculatingDenomItem& item = reportRef->data.items[static_cast<size_t>(row)];
  SetCellText(gdDenoms, row, kColFit, item.fit, true);
  SetCellText(gdDenoms, row, kColUnfit, item.unfit, true);
}

void TfrmReportEdit::hndOnSerialNoChanged() {
  if (!FFilling) serialNoWasEdited = true;
}

// ---------------------------------------------------------------------------------------------

void TfrmReportEdit::btOkClick() {
  if (!reportRef) return;
  // Both buttons can be up, for a new report or after a pressed one was clicked again. The dialog
  // stays open until one is chosen.
  if (!btPayIn->isChecked() && !btPayOff->isChecked()) {
    ShowInfo(TMsg::Information, "Zaznacz typ operacji - wpłata lub wypłata.", true);
    return;
  }
  reportRef->direction = btPayIn->isChecked() ? kDirectionPayIn : kDirectionPayOut;

  // The list is rebuilt from the grid only after an edit; otherwise the report keeps its serial
  // numbers untouched. A cell without an item is read as empty text.
  if (serialNoWasEdited) {
    reportRef->serialNo.clear();
    for (int row = 0; row < gdSerialNo->rowCount(); ++row) {
      auto cell = [this, row](int col) {
        const QTableWidgetItem* item = gdSerialNo->item(row, col);
        return item ? S(item->text()) : std::string();
      };
      TCalculatingSerialNo sn;
      sn.currency = cell(0);
      sn.denom = cell(1);
      sn.serialNo = cell(2);
      reportRef->serialNo.push_back(std::move(sn));
    }
  }
  reportRef->note = S(mmNote->toPlainText());
  // The list may already hold lines, such as one about an export. With 1 line before and 2 added
  // by BuildChangeList, a refusal cuts the list from 3 back to 1, so the export stays recorded.
  const size_t linesBefore = changesListRef ? changesListRef->size() : 0;
  // Must follow the writing of direction and remark above, as it compares the report itself and
  // not the controls.
  BuildChangeList();
  if (FConfirm) {
    // An empty text means accepted. Any other is the reason for refusing: it is shown in the
    // window and in a message, and the dialog stays open with the user's edits in place.
    const std::string refusal = FConfirm();
    if (!refusal.empty()) {
      // The next OK describes the edit again, from the same starting point.
      if (changesListRef && changesListRef->size() > linesBefore)
        changesListRef->resize(linesBefore);
      lbStoreError->setText(Q(refusal));
      lbStoreError->setVisible(true);
      ShowInfo(TMsg::Warning, refusal);
      return;
    }
  }
  done(mrOk);
}

// Adds a line for each difference between the report and its copy. A failure, such as a caller
// that gave no list, is logged and does not keep btOkClick from going on.
void TfrmReportEdit::BuildChangeList() {
  try {
    if (!changesListRef) throw std::runtime_error("changes list object is unassigned");
    std::vector<std::string>& list = *changesListRef;
    // For a new report there is nothing to compare with, so one line about its creation stands for
    // the whole content.
    if (reportRef->id == 0) {
      list.emplace_back("Utworzenie raportu");
      return;
    }
    if (!reportBkp) throw std::runtime_error("report backup object is unassigned");
    const TCalculating& was = *reportBkp;
    const TCalculating& now = *reportRef;
    // Case is ignored, so "abc" changed to "ABC" gives no line. The pattern takes the old value
    // first, then the new one.
    auto compare = [&list](const std::string& before, const std::string& after,
                           const char* pattern) {
      if (!SameText(before, after)) list.push_back(Format(pattern, {before, after}));
    };
    compare(was.title.title, now.title.title, "tytuł raportu: z %s na %s");
    compare(was.header.machineId, now.header.machineId, "identyfikator urządzenia: z %s na %s");
    compare(was.header.user, now.header.user, "identyfikator operatora urządzenia: z %s na %s");
    compare(was.header.time, now.header.time, "czas raportu z urządzenia: z %s na %s");
    compare(was.header.date, now.header.date, "data raportu z urządzenia: z %s na %s");
    if (was.direction != now.direction) {
      list.push_back(Format("typ operacji: z %s na %s",
                            {DirectionName(was.direction), DirectionName(now.direction)}));
    }
    // The remark box keeps line ends as LF; a remark stored with CR LF is still the same one.
    if (!SameText(UnixLineEnds(was.note), UnixLineEnds(now.note))) list.emplace_back("uwagi");
    // The count changes come last, from the values gathered in FillGrids and hndOnSetValue rather
    // than from the copy.
    if (FDenomsDiff) FDenomsDiff->GetChangedItems(&list);
  } catch (const std::exception& e) {
    AddToLog(llError, "TfrmReportEdit.BuildChangeList", e.what());
  }
}

void TfrmReportEdit::btCancelClick() {
  done(mrCancel);
}

// Esc and the window's close button arrive here in a QDialog. Going through done with mrCancel
// gives them the same result as the cancel button.
void TfrmReportEdit::reject() {
  done(mrCancel);
}

// OK, cancel and Esc all pass through here. The history goes back to its first row before the
// dialog closes, if it has any rows.
void TfrmReportEdit::done(int result) {
  if (dbgHistory->rowCount() > 0) dbgHistory->setCurrentCell(0, 0);
  QDialog::done(result);
}

void TfrmReportEdit::btExportSerialNoClick() {
  try {
    if (!reportRef) return;
    if (reportRef->serialNo.empty()) {
      ShowInfo(TMsg::Information, "Ten raport nie posiada numerów seryjnych banknotów.");
      return;
    }
    // A copy, so that the folder and file question filled in below serve this export only and
    // FExportEnv keeps what it was given.
    TSerialExportEnv env = FExportEnv;
    if (env.initialFolder.empty() && FDialogFolder.start) env.initialFolder = FDialogFolder.start();
    if (!env.askFileName) {
      // Used only when no file question was supplied. It proposes the file name within the folder,
      // or the bare name when no folder is known.
      env.askFileName = [this](const TSaveFileRequest& r) -> std::optional<std::filesystem::path> {
        const std::filesystem::path proposed = r.folder.empty()
                                                   ? std::filesystem::path(r.proposedFileName)
                                                   : r.folder / r.proposedFileName;
        // The counterpart of ToPath: the path is handed to Qt as UTF-8 so that letters outside
        // ASCII survive.
        const std::u8string text = proposed.u8string();
        const QString chosen = QFileDialog::getSaveFileName(
            this, QString(),
            QString::fromUtf8(reinterpret_cast<const char*>(text.data()),
                              static_cast<qsizetype>(text.size())),
            QtFilter(r.filter));
        // An empty name means the user closed the file dialog. The chosen folder is reported only
        // after this check, so cancelling leaves the remembered one alone.
        if (chosen.isEmpty()) return std::nullopt;
        if (FDialogFolder.chosen) FDialogFolder.chosen(ToPath(chosen));
        return ToPath(chosen);
      };
    }
    std::unique_ptr<TExportSerialNoBase> exporter;
    // Vouchers and banknotes are written by different exporters; the same test picks the captions
    // of the direction buttons in ShowReportDetails.
    if (IsVoucherMode(reportRef->data)) {
      exporter = std::make_unique<TExportSodexoSerialNo>(std::move(env));
    } else {
      exporter = std::make_unique<TExportSerialNo>(std::move(env));
    }
    if (exporter->SaveToFileSerialNo(&reportRef->serialNo)) {
      ShowInfo(TMsg::Information, "Numery seryjne zostały zapisane do pliku.");
      // Recorded right after the export and not on OK, because the file exists from now on
      // whatever happens to the edit.
      if (changesListRef) changesListRef->emplace_back("Wyeksportowano do pliku numery seryjne");
    }
  } catch (const std::exception& e) {
    AddToLog(llError, "TfrmReportEdit.btExportSerialNoClick", e.what());
  }
}

// ---------------------------------------------------------------------------------------------

void TfrmReportEdit::SetHistoryRows(const std::vector<TReportHistoryRow>& rows) {
  // Emptied first so that no row of an earlier report remains. The table owns the items created
  // below.
  dbgHistory->setRowCount(0);
  dbgHistory->setRowCount(static_cast<int>(rows.size()));
  int row = 0;
  for (const TReportHistoryRow& r : rows) {
    dbgHistory->setItem(row, 0, new QTableWidgetItem(Q(r.date)));
    dbgHistory->setItem(row, 1, new QTableWidgetItem(Q(r.operatorName)));
    dbgHistory->setItem(row, 2, new QTableWidgetItem(Q(r.change)));
    ++row;
  }
}

void TfrmReportEdit::LoadHistory(TSqlQuery& query, int32_t reportId) {
  std::vector<TReportHistoryRow> rows;
  try {
    query.Open(TDao(query).reportHistoryQuery(), {int64_t{reportId}});
    for (; !query.Eof(); query.Next()) {
      // The query has to give date, operator and change in this order, as the values are taken by
      // position.
      rows.push_back({query.AsString(0), query.AsString(1), query.AsString(2)});
    }
    query.Close();
  } catch (const std::exception& e) {
    AddToLog(llError, "TfrmReportEdit.LoadHistory", e.what());
    // After a failure part way through, the history is shown empty rather than cut short, which
    // could pass for the complete one.
    rows.clear();
  }
  SetHistoryRows(rows);
}

void TfrmReportEdit::ClearHistory() {
  dbgHistory->setRowCount(0);
}

// ---------------------------------------------------------------------------------------------

void TfrmReportEdit::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The window object may be shown again for another report, and each showing starts on the counts
  // whatever tab was open last.
  pcTabs->setCurrentIndex(0);
}

void TfrmReportEdit::resizeEvent(QResizeEvent* event) {
  // The change column stretches with the grid (the header does it, also before the tab has
  // ever been shown); the other two keep their widths.
  QDialog::resizeEvent(event);
}

// Wide enough for a full date and time in the grid's font plus 16 pixels of margin, but at least
// 130: a text of 140 pixels gives 156, one of 100 gives 130.
int TfrmReportEdit::HistoryDateWidth() const {
  return std::max(
      130, dbgHistory->fontMetrics().horizontalAdvance(QStringLiteral("2026-12-20 23:59:59")) + 16);
}

// Changes between the roomy and the low layout by font sizes, row heights, the remark's height and
// spacing. It returns at once when the state is already right, so FitInto can call it every time.
void TfrmReportEdit::SetCompact(bool compact) {
  if (compact == FCompact) return;
  FCompact = compact;
  const auto points = [](QWidget* w, int size) {
    QFont f = w->font();
    f.setPointSize(size);
    w->setFont(f);
  };
  points(lbTitle, kTitlePoints[compact]);
  points(btPayIn, kTogglePoints[compact]);
  points(btPayOff, kTogglePoints[compact]);
  points(lbSummary, kSummaryPoints[compact]);
  // Rows as high as their text needs, instead of the style's roomier default.
  for (QTableWidget* grid : {gdDenoms, gdSerialNo, dbgHistory}) {
    QHeaderView* rows = grid->verticalHeader();
    if (compact) {
      rows->setDefaultSectionSize(grid->fontMetrics().height() + 6);
    } else {
      rows->resetDefaultSectionSize();
    }
    for (int r = 0; r < grid->rowCount(); ++r) grid->setRowHeight(r, rows->defaultSectionSize());
  }
  // Three lines of remark; the counts take the rest.
  mmNote->setMaximumHeight(compact ? 3 * mmNote->fontMetrics().lineSpacing() + 12 : kNoteHeight);
  if (QLayout* root = layout()) {
    // A spacing of -1 hands the choice back to the style. The layout is then activated at once,
    // because FitInto reads its minimum size straight after this call.
    root->setSpacing(compact ? 4 : -1);
    root->activate();
  }
}

// Sizes and places the window within the given work area. The steps build on each other: the
// compact state changes the minimum width, that decides whether the top row is stacked, and only
// then are the final sizes worked out.
void TfrmReportEdit::FitInto(const QRect& available) {
  if (available.isEmpty()) return;
  // Before the first show the frame is not known; a title bar and borders of a usual window
  // manager are assumed.
  const QRect frame = frameGeometry();
  const bool known = isVisible() && frame.height() > height();
  const int extraHeight = known ? frame.height() - height() : kAssumedTitleBar + 2 * kAssumedBorder;
  const int extraWidth = known ? frame.width() - width() : 2 * kAssumedBorder;
  SetCompact(available.height() - extraHeight < kCompactHeight);
  // Side by side the device's data and the direction need the most width of any row; where the
  // screen has less (a wide font, a low resolution) they are stacked, which costs one row of
  // height but keeps the frame on the screen.
  FDeviceAndDirection->setDirection(QBoxLayout::LeftToRight);
  layout()->activate();
  if (layout()->minimumSize().width() > available.width() - extraWidth) {
    FDeviceAndDirection->setDirection(QBoxLayout::TopToBottom);
    layout()->activate();
  }
  // Keeps the present width if the content fits in it, widens it if not, and stops at what the
  // screen has left beside the frame.
  const int w =
      std::min(std::max(width(), minimumSizeHint().width()), available.width() - extraWidth);
  const int h = std::min(kDesignHeight, available.height() - extraHeight);
  // The height aims at the design height or what the screen allows, whichever is less, but does
  // not go below what the content asks for.
  resize(w, std::max(h, minimumSizeHint().height()));
  // Centred across and set at the top edge. On a work area 1366 wide, a window of 900 with 8 for
  // its borders starts (1366 - 900 - 8) / 2 = 229 from the left; a negative remainder counts as 0.
  const int left = available.left() + std::max(0, (available.width() - w - extraWidth) / 2);
  move(left, available.top());
}

}  // namespace vk
