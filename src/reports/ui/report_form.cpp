/*
 * Asks which cash reports to summarise, then produces the summary without freezing the program.
 * The dialog's settings are copied into a plain choices object, from which a run is started and
 * worked off in short slices by a zero-interval timer inside a nested event loop. A progress
 * window appears once the work has lasted long enough, and leaving that loop early cancels the
 * run. The run held by the dialog doubles as the guard against a second start. Attach supplies the
 * database, and its query must stay usable until Detach; without one the lists offer just their
 * "all" entries.
 */
#include "reports/ui/report_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QDate>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QShowEvent>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <climits>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_ui.h"
#include "base/log.h"
#include "base/ui/qt_text.h"
#include "reports/ui/desktop_opener.h"
#include "reports/ui/summary_pdf.h"

namespace vk {

namespace {

// Copies the three parts without checking them. A null QDate reports 0 for each part, which gives
// a value whose ok() is false.
std::chrono::year_month_day ToDay(const QDate& date) {
  return std::chrono::year_month_day{std::chrono::year{date.year()},
                                     std::chrono::month{static_cast<unsigned>(date.month())},
                                     std::chrono::day{static_cast<unsigned>(date.day())}};
}

// The busy cursor for as long as a summary is being made, taken back however the work ends.
class TBusyCursor {
 public:
  // Qt keeps override cursors on a stack: the constructor pushes one entry and the destructor pops
  // one. Copying is ruled out because a copy would pop an entry it had not pushed.
  TBusyCursor() { QApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
  ~TBusyCursor() { QApplication::restoreOverrideCursor(); }
  TBusyCursor(const TBusyCursor&) = delete;
  TBusyCursor& operator=(const TBusyCursor&) = delete;
};

}  // namespace

// The target's file URL is taken apart again rather than parsed, so that characters such as "%"
// or "#" in the path are encoded by Qt instead of being read as URL syntax.
QUrl ReportTargetUrl(const std::string& target) {
  constexpr std::string_view kFileUrl = "file:///";
  if (target.compare(0, kFileUrl.size(), kFileUrl) == 0) {
    QString local = Q(target.substr(kFileUrl.size()));
#ifndef Q_OS_WIN
    // The POSIX path's own leading slash was dropped to fit the URL's three.
    local.prepend(QLatin1Char('/'));
#endif
    return QUrl::fromLocalFile(local);
  }
  return QUrl::fromLocalFile(Q(target));
}

// BuildLayout has to come first, as FormCreate writes into the widgets it makes. No summary is
// attached yet, so the lists start with their "all" entries alone.
TfrmReport::TfrmReport(IAppDialogs& dialogs, QWidget* parent)
    : QDialog(parent), FDialogs(dialogs), FOutputs(DefaultOutputs()) {
  BuildLayout();
  FormCreate();
}

TfrmReport::~TfrmReport() = default;

void TfrmReport::BuildLayout() {
  setObjectName(QStringLiteral("frmReport"));
  setWindowTitle(QStringLiteral("Raporty"));

  auto* root = new QVBoxLayout(this);

  // Both mode buttons have the dialog as their parent, and Qt makes sibling radio buttons
  // exclusive, so checking one unchecks the other without a button group. Moving one of them into
  // a panel would break that.
  rbRangeReport = new QRadioButton(QStringLiteral("Zakres"), this);
  rbRangeReport->setObjectName(QStringLiteral("rbRangeReport"));
  root->addWidget(rbRangeReport);

  pnlRange = new QWidget(this);
  pnlRange->setObjectName(QStringLiteral("pnlRange"));
  auto* range = new QGridLayout(pnlRange);
  range->setContentsMargins(20, 0, 0, 0);

  range->addWidget(new QLabel(QStringLiteral("Typ operacji:"), pnlRange), 0, 0);
  auto* kinds = new QHBoxLayout();
  cbCashIn = new QCheckBox(QStringLiteral("Wpłata"), pnlRange);
  cbCashIn->setObjectName(QStringLiteral("cbCashIn"));
  cbCashOut = new QCheckBox(QStringLiteral("Wypłata"), pnlRange);
  cbCashOut->setObjectName(QStringLiteral("cbCashOut"));
  kinds->addWidget(cbCashIn);
  kinds->addWidget(cbCashOut);
  kinds->addStretch(1);
  range->addLayout(kinds, 0, 1);

  auto* lbDates = new QLabel(QStringLiteral("Zakres dat:"), pnlRange);
  range->addWidget(lbDates, 1, 0);
  auto* dates = new QHBoxLayout();
  auto newDateEdit = [this](const char* name) {
    auto* edit = new QDateEdit(pnlRange);
    edit->setObjectName(QLatin1String(name));
    edit->setCalendarPopup(true);
    edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    // The style's own hint leaves the popup's button out and cuts the day ("2027-01-0") at 96
    // and 120 DPI: the widest date, the frame and the button as the style draws them.
    QStyleOptionSpinBox option;
    option.initFrom(edit);
    option.frame = true;
    option.subControls =
        QStyle::SC_SpinBoxFrame | QStyle::SC_SpinBoxEditField | QStyle::SC_ComboBoxArrow;
    // Only the width of the result is used. If the text measured 70 pixels, 78 would go into
    // sizeFromContents, which adds the frame; the popup button is then added on top, with the
    // scroll bar extent as its width.
    const QFontMetrics metrics(edit->font());
    const QSize text(metrics.horizontalAdvance(QStringLiteral("8888-88-88")) + 8, metrics.height());
    const int button = edit->style()->pixelMetric(QStyle::PM_ScrollBarExtent, &option, edit);
    edit->setMinimumWidth(
        edit->style()->sizeFromContents(QStyle::CT_SpinBox, &option, text, edit).width() + button);
    return edit;
  };
  dtefrom = newDateEdit("dtefrom");
  dteto = newDateEdit("dteto");
  lbDates->setBuddy(dtefrom);
  dates->addWidget(dtefrom);
  dates->addWidget(new QLabel(QStringLiteral("do"), pnlRange));
  dates->addWidget(dteto);
  dates->addStretch(1);
  range->addLayout(dates, 1, 1);

  auto* lbUsers = new QLabel(QStringLiteral("Operator:"), pnlRange);
  cbUsers = new QComboBox(pnlRange);
  cbUsers->setObjectName(QStringLiteral("cbUsers"));
  // The operators are read again at each real showing, so the box has to follow the width of
  // whatever captions arrive.
  cbUsers->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  lbUsers->setBuddy(cbUsers);
  range->addWidget(lbUsers, 2, 0);
  range->addWidget(cbUsers, 2, 1);

  auto* lbCurrency = new QLabel(QStringLiteral("Waluta:"), pnlRange);
  cbCurrency = new QComboBox(pnlRange);
  cbCurrency->setObjectName(QStringLiteral("cbCurrency"));
  lbCurrency->setBuddy(cbCurrency);
  range->addWidget(lbCurrency, 3, 0);
  range->addWidget(cbCurrency, 3, 1);

  // Offered only where several desks store into one database (fillWorkstations).
  lbWorkstation = new QLabel(QStringLiteral("Stanowisko:"), pnlRange);
  cbWorkstation = new QComboBox(pnlRange);
  cbWorkstation->setObjectName(QStringLiteral("cbWorkstation"));
  cbWorkstation->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  lbWorkstation->setBuddy(cbWorkstation);
  range->addWidget(lbWorkstation, 4, 0);
  range->addWidget(cbWorkstation, 4, 1);
  range->setColumnStretch(1, 1);
  root->addWidget(pnlRange);

  rbOneReport = new QRadioButton(QStringLiteral("Id raportu"), this);
  rbOneReport->setObjectName(QStringLiteral("rbOneReport"));
  root->addWidget(rbOneReport);

  pnlOneReport = new QWidget(this);
  pnlOneReport->setObjectName(QStringLiteral("pnlOneReport"));
  auto* one = new QHBoxLayout(pnlOneReport);
  one->setContentsMargins(20, 0, 0, 0);
  auto* lbReportId = new QLabel(QStringLiteral("Podaj identyfikator raportu:"), pnlOneReport);
  edReportId = new QLineEdit(pnlOneReport);
  edReportId->setObjectName(QStringLiteral("edReportId"));
  edReportId->setMaxLength(6);
  // Digits alone and at most six of them keep the number at 999999 or below, with no sign to
  // handle. An empty field also satisfies the pattern, so empty text can still reach the
  // validation of the choices.
  edReportId->setValidator(new QRegularExpressionValidator(
      QRegularExpression(QStringLiteral("[0-9]{0,6}")), edReportId));
  lbReportId->setBuddy(edReportId);
  one->addWidget(lbReportId);
  one->addWidget(edReportId);
  one->addStretch(1);
  root->addWidget(pnlOneReport);

  auto* format = new QHBoxLayout();
  auto* lbFormat = new QLabel(QStringLiteral("Format raportu:"), this);
  cbReportFormat = new QComboBox(this);
  cbReportFormat->setObjectName(QStringLiteral("cbReportFormat"));
  // The position of an entry is its format value: FormCreate selects kFormatHtml by index and
  // Choices compares the index with kFormatPdf. Reordering these two lines would swap the formats.
  cbReportFormat->addItem(QStringLiteral("HTML (przeglądarka)"));
  cbReportFormat->addItem(QStringLiteral("PDF (czytnik PDF)"));
  lbFormat->setBuddy(cbReportFormat);
  format->addWidget(lbFormat);
  format->addWidget(cbReportFormat);
  format->addStretch(1);
  root->addLayout(format);

  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  btPreview = new QPushButton(QStringLiteral("Wyświetl raport"), this);
  btPreview->setObjectName(QStringLiteral("btPreview"));
  btPreview->setDefault(true);
  btClose = new QPushButton(QStringLiteral("Zamknij"), this);
  btClose->setObjectName(QStringLiteral("btClose"));
  buttons->addWidget(btPreview);
  buttons->addWidget(btClose);
  root->addLayout(buttons);

  // One switch toggles both buttons, so the handler runs twice. It reads the current state instead
  // of the signal's argument, so the second run just settles the same result. The connections come
  // last, when both panels exist.
  connect(rbRangeReport, &QRadioButton::toggled, this, [this] { rbReportModeClick(); });
  connect(rbOneReport, &QRadioButton::toggled, this, [this] { rbReportModeClick(); });
  connect(btPreview, &QPushButton::clicked, this, [this] { btPreviewClick(); });
  connect(btClose, &QPushButton::clicked, this, &QDialog::close);
}

void TfrmReport::FormCreate() {
  rbRangeReport->setChecked(true);
  cbCashIn->setChecked(true);
  cbCashOut->setChecked(true);
  const QDate today = QDate::currentDate();
  dtefrom->setDate(today);
  dteto->setDate(today);
  cbReportFormat->setCurrentIndex(kFormatHtml);
  fillUsers();
  fillCurrency();
  fillWorkstations();
  // Sets the panels explicitly, so that their state does not depend on whether the setChecked call
  // above emitted toggled.
  rbReportModeClick();
}

// The lambdas capture nothing, so the returned outputs hold no tie to this window.
TSummaryOutputs TfrmReport::DefaultOutputs() {
  TSummaryOutputs outputs;
  outputs.makePdf = [](const std::filesystem::path& file) { return CreatePdfSummaryWriter(file); };
  outputs.open = [](const std::string& target) {
    return OpenWithAssociatedProgram(ReportTargetUrl(target));
  };
  return outputs;
}

// Fills no lists itself; the operators, currencies and desks of this database appear at the next
// showing.
void TfrmReport::Attach(TSqlQuery& query, TdmUsers& users) {
  FSummary = std::make_unique<TReportSummary>(query, users);
}

void TfrmReport::Detach() {
  // The summary in progress reads through the query that is about to go.
  CancelSummary();
  // Lists refilled after this get their "all" entries again, and btPreviewClick takes its branch
  // without a database until the next Attach.
  FSummary.reset();
}

void TfrmReport::rbReportModeClick() {
  pnlRange->setEnabled(rbRangeReport->isChecked());
  pnlOneReport->setEnabled(rbOneReport->isChecked());
}

void TfrmReport::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Only a real showing refreshes the lists, not the window coming back from being minimised.
  if (event->spontaneous()) return;
  // Refilling puts the three lists back on their first entry, so an earlier choice there is lost
  // at each showing. The mode, the dates and the report number are kept.
  fillUsers();
  fillCurrency();
  fillWorkstations();
}

// The "all" entry is put in first and replaced only when the read succeeds, so an exception still
// leaves one usable choice. The id travels as item data, where Choices picks it up.
void TfrmReport::fillUsers() {
  std::vector<TOperatorEntry> entries{{kAllOperators, 0}};
  if (FSummary) {
    try {
      entries = FSummary->fillUsers();
    } catch (const std::exception& e) {
      AddToLog(llError, "TfrmReport.fillUsers", e.what());
    }
  }
  cbUsers->clear();
  for (const TOperatorEntry& entry : entries) cbUsers->addItem(Q(entry.caption), entry.id);
  cbUsers->setCurrentIndex(0);
}

void TfrmReport::fillCurrency() {
  // Database errors are logged by the reader; what it read before one stays.
  const std::vector<std::string> entries =
      FSummary ? FSummary->fillCurrency() : std::vector<std::string>{kAllCurrencies};
  cbCurrency->clear();
  for (const std::string& entry : entries) cbCurrency->addItem(Q(entry));
  cbCurrency->setCurrentIndex(0);
}

void TfrmReport::fillWorkstations() {
  const std::vector<std::string> entries =
      FSummary ? FSummary->fillWorkstations() : std::vector<std::string>{kAllWorkstations};
  cbWorkstation->clear();
  for (const std::string& entry : entries) cbWorkstation->addItem(Q(entry));
  cbWorkstation->setCurrentIndex(0);
  // "Wszystkie" and one desk: nothing to choose.
  const bool several = entries.size() > 2;
  // Three entries, "all" and two desks, show the list; two or one hide it. A hidden list stays on
  // index 0, so Choices then sets no workstation.
  lbWorkstation->setVisible(several);
  cbWorkstation->setVisible(several);
}

// Takes the settings out of the widgets once, so the run is started from values and not from the
// controls.
TSummaryChoices TfrmReport::Choices() const {
  TSummaryChoices choices;
  choices.rangeReport = rbRangeReport->isChecked();
  choices.cashIn = cbCashIn->isChecked();
  choices.cashOut = cbCashOut->isChecked();
  choices.dateFrom = ToDay(dtefrom->date());
  choices.dateTo = ToDay(dteto->date());
  // An empty combo box has the index -1; it counts as all operators, the id 0. The currency below
  // falls back to its "all" entry in the same way.
  choices.operatorId = cbUsers->currentIndex() < 0 ? 0 : cbUsers->currentData().toInt();
  choices.currency = cbCurrency->currentIndex() < 0 ? std::string(kAllCurrencies)
                                                    : cbCurrency->currentText().toStdString();
  // Index 0 is the "all" entry and -1 an empty list; both leave the workstation at its default.
  if (cbWorkstation->currentIndex() > 0)
    choices.workstation = cbWorkstation->currentText().toStdString();
  choices.reportIdText = edReportId->text().toStdString();
  choices.reportFormat = cbReportFormat->currentIndex() == kFormatPdf ? kFormatPdf : kFormatHtml;
  return choices;
}

void TfrmReport::btPreviewClick() {
  // Until the progress window blocks the input, a second click would start a second summary.
  if (FRun) return;
  TSummaryOutcome outcome;
  try {
    const TSummaryChoices choices = Choices();
    // The box comes after the busy cursor has gone.
    TBusyCursor busy;
    if (FSummary) {
      // The run is kept in the member while it works, because the event loop inside RunInSlices
      // can deliver another click and the guard above must see it.
      FRun = FSummary->Start(choices, FOutputs);
      const bool finished = RunInSlices(*FRun);
      // Destroying a run that is not done removes its file; a cancelled summary says nothing.
      const std::unique_ptr<TSummaryRun> run = std::move(FRun);
      if (!finished) return;
      outcome = run->Outcome();
    } else {
      int32_t repId = -1;
      // The choices are checked here too, so wrong input gets its own message even with no
      // database attached. Accepted input ends in the "nothing found" message.
      if (auto refusal = ValidateSummaryChoices(choices, repId)) {
        outcome = {TSummaryBox::Information, *refusal, {}};
      } else {
        AddToLog(llError, "TfrmReport.loadDataFromDB", "no database attached");
        outcome = {TSummaryBox::Information, kMsgNothingFound, {}};
      }
    }
  } catch (const std::exception& e) {
    // An exception from RunInSlices leaves before the run is moved out of the member. Without this
    // reset the guard would turn down every later click.
    FRun.reset();
    AddToLog(llError, "TfrmReport.btPreviewClick", e.what());
    outcome = {TSummaryBox::Error, std::string(kMsgGenerateFailed) + e.what(), {}};
  } catch (...) {
    FRun.reset();
    AddToLog(llError, "TfrmReport.btPreviewClick", "unknown error");
    outcome = {TSummaryBox::Error, std::string(kMsgGenerateFailed) + "unknown error", {}};
  }
  ShowOutcome(outcome);
}

// Merely asks the loop to end, and does nothing when no loop is running. RunInSlices then returns
// false and btPreviewClick destroys the unfinished run.
void TfrmReport::CancelSummary() {
  if (FRunLoop) FRunLoop->quit();
}

// Returns true when the run is done and false when the loop was left earlier. An error in a step
// reaches the caller as an exception, whether it arose in the first slice or under the timer.
bool TfrmReport::RunInSlices(TSummaryRun& run) {
  QElapsedTimer started;
  started.start();
  // A small summary is done within its first slice, without a turn of the event loop.
  Slice(run, started);
  if (run.Done()) return true;

  QEventLoop loop;
  std::exception_ptr failure;
  QTimer slices;
  // An interval of 0 fires again on each turn of the loop, so painting and clicks are handled
  // between two slices.
  slices.setInterval(0);
  connect(&slices, &QTimer::timeout, &loop, [&] {
    try {
      Slice(run, started);
    } catch (...) {
      // Nothing may leave through the event loop; the error is raised again below.
      failure = std::current_exception();
    }
    if (run.Done() || failure) loop.quit();
  });
  // Set before exec so that CancelSummary can reach the loop, and cleared afterwards because the
  // loop is a local object.
  FRunLoop = &loop;
  slices.start();
  // Left when the run is done, by "Anuluj", or when the application quits.
  loop.exec();
  slices.stop();
  FRunLoop = nullptr;
  // Hidden before the error is raised again, so the window goes away on every way out. It is kept
  // for the next summary.
  if (dlgProgress) dlgProgress->hide();
  if (failure) std::rethrow_exception(failure);
  // Asks the run itself, not how the loop ended: a cancel that comes after the last step still
  // counts as finished.
  return run.Done();
}

// Works through at least one batch, even with a slice time of 0, so each call moves the run on.
// The time is checked between batches: with a slice of 30 ms and batches of 12 ms it stops after
// the third, at 36 ms. "started" measures the whole run and decides when the progress window is
// due.
void TfrmReport::Slice(TSummaryRun& run, const QElapsedTimer& started) {
  QElapsedTimer slice;
  slice.start();
  do {
    run.Step(FPacing.batchRows);
  } while (!run.Done() && slice.elapsed() < FPacing.sliceMs);
  if (!run.Done() && started.elapsed() >= FPacing.progressDelayMs) ShowProgress(run);
}

void TfrmReport::ShowProgress(const TSummaryRun& run) {
  // Built at the first slow summary and reused after that, so the connections are made once.
  if (!dlgProgress) {
    dlgProgress = new QDialog(this);
    dlgProgress->setObjectName(QStringLiteral("dlgProgress"));
    dlgProgress->setWindowTitle(QStringLiteral("Raporty"));
    // The rest of the program goes on behind it, but takes no input until the summary is done.
    dlgProgress->setWindowModality(Qt::ApplicationModal);
    auto* layout = new QVBoxLayout(dlgProgress);
    auto* label = new QLabel(QStringLiteral("Tworzenie raportu…"), dlgProgress);
    label->setObjectName(QStringLiteral("lbProgress"));
    pbProgress = new QProgressBar(dlgProgress);
    pbProgress->setObjectName(QStringLiteral("pbProgress"));
    pbProgress->setFormat(QStringLiteral("%v z %m"));
    pbProgress->setMinimumWidth(320);
    auto* btCancel = new QPushButton(QStringLiteral("Anuluj"), dlgProgress);
    btCancel->setObjectName(QStringLiteral("btCancel"));
    layout->addWidget(label);
    layout->addWidget(pbProgress);
    layout->addWidget(btCancel, 0, Qt::AlignRight);
    connect(btCancel, &QPushButton::clicked, dlgProgress, &QDialog::reject);
    // Esc and the close button cancel as well.
    connect(dlgProgress, &QDialog::rejected, this, [this] { CancelSummary(); });
  }
  // The bar takes int while the counts are handled as 64-bit: 3000000000 rows become 2147483647. A
  // row count of 0 makes the range 0 to 0, which Qt draws as a busy bar without a percentage.
  const auto clamp = [](int64_t v) { return static_cast<int>(std::min<int64_t>(v, INT_MAX)); };
  pbProgress->setRange(0, clamp(run.RowCount()));
  pbProgress->setValue(clamp(run.RowsDone()));
  // True once per run, as RunInSlices hides the window at the end. The cursor is changed in place
  // rather than pushed, so the single restore in TBusyCursor still matches.
  if (!dlgProgress->isVisible()) {
    dlgProgress->show();
    // The hourglass alone would hide that "Anuluj" can still be clicked.
    QApplication::changeOverrideCursor(QCursor(Qt::BusyCursor));
  }
}

// Called after the busy cursor and the run are gone. An outcome without a box ends silently.
void TfrmReport::ShowOutcome(const TSummaryOutcome& outcome) {
  switch (outcome.box) {
    case TSummaryBox::None:
      return;
    case TSummaryBox::Information:
      FDialogs.ShowMessage(TMsgKind::Information, outcome.text, TMsgButtons::Ok, TMsgAnswer::Ok);
      return;
    case TSummaryBox::Error:
      FDialogs.ShowMessage(TMsgKind::Error, outcome.text, TMsgButtons::Ok, TMsgAnswer::Ok);
      return;
  }
}

}  // namespace vk
