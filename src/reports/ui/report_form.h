// The summary window "Raporty": the user chooses a date range, operation kinds, an operator and
// a currency (or one report by its id) and the format, and the summary is written into the
// temporary folder and opened with the desktop's associated program. The reading, writing and
// opening are done by TReportSummary; the window collects the choices and shows its boxes.
//
// Use (one window, created once at program start and reused):
//   TfrmReport frmReport(appDialogs, mainWindow);  // message boxes go through IAppDialogs
//   frmReport.Attach(query, users);                // once the database and users module exist
//   frmReport.exec();                              // or show(); the lists are refilled on every
//                                                  // showing
//   frmReport.Detach();                            // before the query or the users module go
// Without Attach the lists hold only "Wszyscy" and "Wszystkie" and every summary finds nothing.
#pragma once

#include <memory>
#include <string>

#include <QDialog>

#include "reports/summary_report.h"

class QCheckBox;
class QUrl;
class QComboBox;
class QDateEdit;
class QDialog;
class QElapsedTimer;
class QEventLoop;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QShowEvent;
class QWidget;

namespace vk {

class IAppDialogs;
class TdmUsers;
class TSqlQuery;

// How a summary shares the user-interface thread: it is written in slices of about sliceMs
// (at least one batch of batchRows rows each, so sliceMs 0 means one batch a slice), and once
// it has taken progressDelayMs the progress window "Tworzenie raportu…" appears.
struct TSummaryPacing {
  int progressDelayMs = 500;
  int sliceMs = 40;
  size_t batchRows = kSummaryBatchRows;
};

// The local file a target of OpenReportFile names ("file:///..." for a page, a plain path
// otherwise), as a URL the desktop services take; "%" or "#" in a folder name stay part of it.
QUrl ReportTargetUrl(const std::string& target);

class TfrmReport : public QDialog {
  Q_OBJECT

 public:
  // dialogs answers the message boxes and must outlive the window.
  explicit TfrmReport(IAppDialogs& dialogs, QWidget* parent = nullptr);
  ~TfrmReport() override;

  // The general-purpose query of the database connection and the users module the window reads
  // through; both stay owned by the caller and must outlive the window or the next Detach.
  // Attaching again drops the reports of the previous summary.
  void Attach(TSqlQuery& query, TdmUsers& users);
  void Detach();

  // Where a summary goes and how it is opened. DefaultOutputs: the system temporary folder, the
  // local clock, BuildPdf and the desktop's associated program (OpenWithAssociatedProgram).
  static TSummaryOutputs DefaultOutputs();
  void SetOutputs(TSummaryOutputs outputs) { FOutputs = std::move(outputs); }
  void SetPacing(const TSummaryPacing& pacing) { FPacing = pacing; }

  // What the controls say right now.
  TSummaryChoices Choices() const;

  // The list fillers of the window's showing; public so a caller can refresh them.
  void fillUsers();
  void fillCurrency();
  // The desks that stored reports, shown only when there are several.
  void fillWorkstations();

  // The "Wyświetl raport" button: checks, reads, writes and opens the summary, with the busy
  // cursor while it works. The summary is written in slices between which the program goes on
  // (the clock, arriving reports); a long one shows its progress with "Anuluj", which stops it
  // and removes the half-written file. Returns when the summary is done or cancelled.
  void btPreviewClick();
  // Stops a summary in progress as "Anuluj" does (also done by Detach).
  void CancelSummary();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void BuildLayout();
  void FormCreate();
  void rbReportModeClick();
  void ShowOutcome(const TSummaryOutcome& outcome);
  // Steps the run until it is done or cancelled; false when it was cancelled.
  bool RunInSlices(TSummaryRun& run);
  void Slice(TSummaryRun& run, const QElapsedTimer& started);
  void ShowProgress(const TSummaryRun& run);

  IAppDialogs& FDialogs;
  std::unique_ptr<TReportSummary> FSummary;
  TSummaryOutputs FOutputs;
  TSummaryPacing FPacing;
  std::unique_ptr<TSummaryRun> FRun;  // the summary in progress
  QEventLoop* FRunLoop = nullptr;     // runs while FRun is being stepped
  QDialog* dlgProgress = nullptr;     // "Tworzenie raportu…", created once needed
  QProgressBar* pbProgress = nullptr;

  QRadioButton* rbRangeReport = nullptr;
  QRadioButton* rbOneReport = nullptr;
  QWidget* pnlRange = nullptr;      // everything "Zakres" enables
  QWidget* pnlOneReport = nullptr;  // everything "Id raportu" enables
  QCheckBox* cbCashIn = nullptr;
  QCheckBox* cbCashOut = nullptr;
  QDateEdit* dtefrom = nullptr;
  QDateEdit* dteto = nullptr;
  QComboBox* cbUsers = nullptr;
  QComboBox* cbCurrency = nullptr;
  QLabel* lbWorkstation = nullptr;
  QComboBox* cbWorkstation = nullptr;
  QLineEdit* edReportId = nullptr;
  QComboBox* cbReportFormat = nullptr;
  QPushButton* btPreview = nullptr;
  QPushButton* btClose = nullptr;
};

}  // namespace vk
