#include "reports/ui/report_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QDate>
#include <QDateEdit>
#include <QDesktopServices>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QShowEvent>
#include <QUrl>
#include <QVBoxLayout>
#include <chrono>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_ui.h"
#include "base/log.h"
#include "base/ui/qt_text.h"
#include "reports/ui/summary_pdf.h"

namespace vk {

namespace {

std::chrono::year_month_day ToDay(const QDate& date) {
  return std::chrono::year_month_day{std::chrono::year{date.year()},
                                     std::chrono::month{static_cast<unsigned>(date.month())},
                                     std::chrono::day{static_cast<unsigned>(date.day())}};
}

// The busy cursor for as long as a summary is being made, taken back however the work ends.
class TBusyCursor {
 public:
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
  rbReportModeClick();
}

TSummaryOutputs TfrmReport::DefaultOutputs() {
  TSummaryOutputs outputs;
  outputs.buildPdf = [](const TSummaryDocument& document) { return BuildPdf(document); };
  outputs.open = [](const std::string& target) {
    return QDesktopServices::openUrl(ReportTargetUrl(target));
  };
  return outputs;
}

void TfrmReport::Attach(TSqlQuery& query, TdmUsers& users) {
  FSummary = std::make_unique<TReportSummary>(query, users);
}

void TfrmReport::Detach() {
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
  fillUsers();
  fillCurrency();
}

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

TSummaryChoices TfrmReport::Choices() const {
  TSummaryChoices choices;
  choices.rangeReport = rbRangeReport->isChecked();
  choices.cashIn = cbCashIn->isChecked();
  choices.cashOut = cbCashOut->isChecked();
  choices.dateFrom = ToDay(dtefrom->date());
  choices.dateTo = ToDay(dteto->date());
  choices.operatorId = cbUsers->currentIndex() < 0 ? 0 : cbUsers->currentData().toInt();
  choices.currency = cbCurrency->currentIndex() < 0 ? std::string(kAllCurrencies)
                                                    : cbCurrency->currentText().toStdString();
  choices.reportIdText = edReportId->text().toStdString();
  choices.reportFormat = cbReportFormat->currentIndex() == kFormatPdf ? kFormatPdf : kFormatHtml;
  return choices;
}

void TfrmReport::btPreviewClick() {
  TSummaryOutcome outcome;
  try {
    const TSummaryChoices choices = Choices();
    // The box comes after the busy cursor has gone.
    TBusyCursor busy;
    if (FSummary) {
      outcome = FSummary->Preview(choices, FOutputs);
    } else {
      int32_t repId = -1;
      if (auto refusal = ValidateSummaryChoices(choices, repId)) {
        outcome = {TSummaryBox::Information, *refusal, {}};
      } else {
        AddToLog(llError, "TfrmReport.loadDataFromDB", "no database attached");
        outcome = {TSummaryBox::Information, kMsgNothingFound, {}};
      }
    }
  } catch (const std::exception& e) {
    AddToLog(llError, "TfrmReport.btPreviewClick", e.what());
    outcome = {TSummaryBox::Error, std::string(kMsgGenerateFailed) + e.what(), {}};
  } catch (...) {
    AddToLog(llError, "TfrmReport.btPreviewClick", "unknown error");
    outcome = {TSummaryBox::Error, std::string(kMsgGenerateFailed) + "unknown error", {}};
  }
  ShowOutcome(outcome);
}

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
