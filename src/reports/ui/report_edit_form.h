// The modal report editor: the cashier reviews one report, marks it as cash-in or cash-out,
// corrects the counts per denomination, writes a remark, exports the serial numbers and sees the
// report's change history. It works on the caller's report object and change list in place;
// the caller stores both only when the editor ends with OK.
//
// Use (one window, created once and reused for every report):
//   TfrmReportEdit editor(&appDialogs);          // message boxes go through IAppDialogs
//   editor.LoadHistory(query, report->id);       // stored reports: fill the history grid
//   int r = editor.ShowReportDetails(report, readOnly, &changes);
//   editor.ClearHistory();
//   r == TfrmReportEdit::mrOk      -> store the report and the change list in one transaction
//   r == TfrmReportEdit::mrCancel  -> "Anuluj", Esc or the window frame: store nothing
//   r == TfrmReportEdit::mrNone    -> the window could not be prepared (logged): store nothing
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QDialog>
#include <QMetaObject>

#include "config/dialog_folder.h"
#include "model/calculating.h"
#include "model/denoms_diff.h"
#include "reports/serial_export.h"

class QBoxLayout;
class QLabel;
class QRect;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QResizeEvent;
class QShowEvent;
class QTabWidget;
class QTableWidget;

namespace vk {

class IAppDialogs;
class TSqlQuery;

// One row of the change history: when, who, what.
struct TReportHistoryRow {
  std::string date;
  std::string operatorName;
  std::string change;
};

class TfrmReportEdit : public QDialog {
  Q_OBJECT

 public:
  // The results of ShowReportDetails.
  static constexpr int mrNone = 0;
  static constexpr int mrOk = 1;
  static constexpr int mrCancel = 2;

  // dialogs answers the message boxes; nullptr shows Qt message boxes. Not owned.
  explicit TfrmReportEdit(IAppDialogs* dialogs = nullptr, QWidget* parent = nullptr);
  ~TfrmReportEdit() override;

  void SetDialogs(IAppDialogs* dialogs) { FDialogs = dialogs; }
  // How the serial-number export asks for its file and stamps the proposed name. An unset
  // askFileName shows the Qt save dialog.
  void SetSerialExportEnv(TSerialExportEnv env) { FExportEnv = std::move(env); }
  // Where the save dialog of the export opens, and where the chosen file is remembered.
  void SetFileDialogFolder(TFileDialogFolder folder) { FDialogFolder = std::move(folder); }
  // Which of a report's serial numbers are on the suspect list (same order); unset: none.
  using TSuspectCheck = std::function<std::vector<bool>(const std::vector<TCalculatingSerialNo>&)>;
  void SetSuspectCheck(TSuspectCheck check) { FSuspectCheck = std::move(check); }
  // The rows of "Numery seryjne" marked as suspect in the report shown last.
  int SuspectRowCount() const { return FSuspectRows; }
  static QString SuspectBannerText(int count);

  // Shows the editor modally for report (changed in place, also when the editor is cancelled)
  // and returns mrOk, mrCancel or mrNone. Change-history lines are appended to ChangesList (not
  // owned, must outlive the call): on OK the description of the edit, after a successful export
  // its line, so a cancelled editor's list must be discarded too. readOnly shows the notice and
  // disables "Zatwierdź"; only cancelling is left, so nothing of the report is meant to be kept.
  // confirm, when set, runs on OK after the report and the list have been filled in: an empty
  // answer closes the editor with mrOk, any other is shown (and in lbStoreError) while the
  // editor stays open, its change lines taken back, so OK can be pressed again.
  using TConfirm = std::function<std::string()>;
  int ShowReportDetails(TCalculating* report, bool readOnly, std::vector<std::string>* ChangesList,
                        TConfirm confirm = nullptr);

  // The history grid, newest first as the rows are given. LoadHistory reads the report's
  // history through the query (errors are logged and leave the grid empty); ClearHistory
  // empties the grid once the editor has closed.
  void SetHistoryRows(const std::vector<TReportHistoryRow>& rows);
  void LoadHistory(TSqlQuery& query, int32_t reportId);
  void ClearHistory();

  // The title line of the window: the title, the mode, or "title / mode" when the title does not
  // already name the mode (letter case ignored).
  static std::string TitleWithMode(const std::string& title, const std::string& mode);

  // Set once the cashier edits the serial-number grid; OK then replaces the report's serial
  // numbers by the grid rows.
  bool serialNoEdited() const { return serialNoWasEdited; }

  // Sizes and places the window so that its frame, title bar included, lies inside the
  // available screen area; the lists shrink first. On a low area (a laptop at 125 % or 150 %
  // with its taskbar) the window turns compact: smaller headings, tighter rows.
  void FitInto(const QRect& available);
  bool Compact() const { return FCompact; }

  void reject() override;  // Esc and the window frame: cancel
  void done(int result) override;

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  enum class TDirection { PayIn, PayOff };
  static constexpr int kDesignHeight = 860;
  static constexpr int kAssumedTitleBar = 32;
  static constexpr int kAssumedBorder = 4;
  // Below this height for the window's inside the headings and rows give way to the counts.
  static constexpr int kCompactHeight = 700;
  static constexpr int kNoteHeight = 110;
  // The point sizes of the headings, the direction buttons and the amount; compact and not.
  static constexpr int kTitlePoints[2] = {16, 12};
  static constexpr int kTogglePoints[2] = {14, 11};
  static constexpr int kSummaryPoints[2] = {20, 15};

  void SetCompact(bool compact);

  int HistoryDateWidth() const;

  void BuildLayout();
  void FormCreate();
  void SetReadOnlyMode(bool readOnly);
  void SetDirection(TDirection direction);
  void UpdateAmountLabel();
  void hndOnSetValue(int col, int row, const QString& value);
  void hndOnSerialNoChanged();
  void RestoreCounts(int row);
  void btPayInClick();
  void btPayOffClick();
  void btOkClick();
  void btCancelClick();
  void btExportSerialNoClick();
  void BuildChangeList();
  void FillGrids();
  void MarkSuspectRows();
  void SetCellText(QTableWidget* grid, int row, int col, const std::string& text, bool editable);

  enum class TMsg { Information, Warning };
  // yesButton: the box's one button is "Tak" instead of OK.
  void ShowInfo(TMsg kind, const std::string& text, bool yesButton = false);

  IAppDialogs* FDialogs = nullptr;
  bool FCompact = false;
  TSerialExportEnv FExportEnv;
  TFileDialogFolder FDialogFolder;
  TSuspectCheck FSuspectCheck;
  int FSuspectRows = 0;

  TCalculating* reportRef = nullptr;
  std::unique_ptr<TCalculating> reportBkp;
  bool serialNoWasEdited = false;
  std::vector<std::string>* changesListRef = nullptr;
  std::unique_ptr<TDenomsDiff> FDenomsDiff;
  // True while the window itself writes into the grids, so only the cashier's edits count.
  bool FFilling = false;
  QMetaObject::Connection FOkConnection;
  TConfirm FConfirm;

  QLabel* lbTitle = nullptr;
  QLabel* lbReadOnlyInfo = nullptr;
  QBoxLayout* FDeviceAndDirection = nullptr;
  QLabel* lbSuspects = nullptr;
  // Why the last OK could not store the report; hidden until then.
  QLabel* lbStoreError = nullptr;
  QLineEdit* edDevId = nullptr;
  QLineEdit* edDevOperator = nullptr;
  QLineEdit* edDevDate = nullptr;
  QLineEdit* edDevTime = nullptr;
  QPushButton* btPayIn = nullptr;
  QPushButton* btPayOff = nullptr;
  QTabWidget* pcTabs = nullptr;
  QTableWidget* gdDenoms = nullptr;
  QTableWidget* gdSerialNo = nullptr;
  QTableWidget* dbgHistory = nullptr;
  QPlainTextEdit* mmNote = nullptr;
  QPushButton* btExportSerialNo = nullptr;
  QLabel* lbSummary = nullptr;
  QPushButton* btOk = nullptr;
  QPushButton* btCancel = nullptr;
};

}  // namespace vk
