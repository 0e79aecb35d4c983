// The main window: the menu bar with every command, the stored-report list, the clock, the
// status bar, the lock panel of background mode and the tray icon. The flows behind the commands
// live in TAppCore; the window presents it and is the core's IAppUi and, through the windows it
// owns (TQtReceptionUi), its IReceptionUi.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>

#include "app/app_core.h"
#include "app/app_ui.h"
#include "app/reception_ui.h"
#include "config/dialog_folder.h"

class QAction;
class QActionGroup;
class QLabel;
class QLineEdit;
class QMenu;
class QStackedWidget;
class QSystemTrayIcon;
class QTableView;
class QTimer;
class QWidget;

namespace vk {

// The property of a status-bar label that holds its hint (shown as its tooltip).
inline constexpr const char* kStatusHintProperty = "hint";

class TfrmAbout;
class TfrmComData;
class TfrmDebug;
class TfrmReport;
class TfrmRefusedTexts;
class TfrmReportEdit;
class TfrmSelectPort;
class TfrmSerialSearch;
class TfrmSuspectList;
class TfrmUsrMgmt;
class TQtReceptionUi;
class TReportListModel;
class TTrayBalloon;

class TfrrMain : public QMainWindow, public IAppUi, public IReceptionUi {
  Q_OBJECT
 public:
  // Report list column widths ("Numer" … "Nr ser."); "Uwagi" takes the grid's width minus
  // kRestMargin.
  static constexpr int kColumnWidths[8] = {65, 65, 65, 130, 130, 65, 130, 65};
  static constexpr int kRestMargin = 745;
  // "Uwagi" never narrower than this; when the other columns leave less, the list scrolls.
  static constexpr int kMinRemarkWidth = 60;
  static constexpr int kDateColumn = 3;
  static constexpr int kOperatorColumn = 4;

  // dialogs answers every message box and makes the login window; it must outlive the window.
  TfrrMain(IAppDialogs& dialogs, TAppStartParams params, QWidget* parent = nullptr);
  ~TfrrMain() override;

  // The start-up sequence (FormCreate). False: the start was refused or failed; the program ends.
  bool Start();
  // Shows the window after the start, or locks it to the tray after a background start.
  void FormShow();
  TAppCore& Core() { return *FCore; }

  // The windows that come after the main window, once and in this order: the report editor,
  // the acquisition wait window, the port window, the user-management window and the summary
  // window. Call after Start: they work on the core's database and users module.
  void CreateWindows();
  // The user-management window, created once with the application.
  void CreateUserManagementWindow();
  TfrmUsrMgmt* UserManagementWindow() const { return FUsrMgmt; }
  TfrmReportEdit* ReportEditWindow() const { return FReportEdit; }
  TfrmComData* ComDataWindow() const { return FComData; }
  TfrmSelectPort* SelectPortWindow() const { return FSelectPort; }
  TfrmReport* ReportWindow() const { return FReport; }
  TfrmSerialSearch* SerialSearchWindow() const { return FSerialSearch; }
  TfrmSuspectList* SuspectListWindow() const { return FSuspectList; }
  // "Szukaj numeru seryjnego…" (F7) and "Lista numerów zastrzeżonych…", modal.
  void actSerialSearchExecute();
  void actSuspectListExecute();
  // "Odrzucone teksty…" (also a click on the status bar's count of them): the kept texts no report
  // could be read from, modal.
  void actRefusedTextsExecute();
  // "Wydruk raportu" (F6): the summary window, modal.
  void actReportPrintExecute();
  // The debug window, created the first time it is asked for.
  TfrmDebug* DebugForm();
  TfrmAbout* AboutForm() const { return FAbout; }

  // What ends the program when the core asks for it; by default the application's event loop
  // ends as soon as it runs. Tests replace it.
  std::function<void()> OnTerminate;

  void acRestoreForm();
  void acMinimalizeForm();
  void acExitExecute();
  void refreshReportGrid();
  void setGridColumnWidths();
  void UpdateTrayIcon();
  void RemoveTrayIcon();
  bool TrayIconAdded() const { return FTrayIconAdded; }
  // "Edytuj raport" and Enter: the selected report, as a double-click opens it.
  void EditSelectedReport();
  // "Ustawienia programu…": administrators only.
  void actSettingsExecute();
  // A second start asked for the window: the login window while nobody is logged in.
  void ShowRequested();
  // The tray icon's activation (click, double-click, context menu).
  void TrayActivated(int reason);
  // The texts of the tray balloons asked for so far (shown where the desktop has a notification
  // area).
  const QStringList& TrayMessages() const { return FTrayMessages; }

  // IAppUi.
  TMsgAnswer ShowMessage(TMsgKind kind, const std::string& text, TMsgButtons buttons,
                         TMsgAnswer defaultAnswer) override;
  std::unique_ptr<ILoginDialog> CreateLoginDialog() override;
  bool ShowUserManagement() override;
  std::optional<std::filesystem::path> ChooseFile(const TFileRequest& request) override;
  void PrepareWindow() override;
  void AddIntegrationMenuEntry() override;
  void SetVersionText(const std::string& text) override;
  void SetLockedMode(bool locked) override;
  void HideMainWindow() override;
  void ShowMainWindow() override;
  void RequestTerminate() override;
  void SetUserText(const std::string& text) override;
  void SetNoeStatusText(const std::string& text) override;
  void SetAutorunChecked(bool checked) override;
  void SetSidLoginChecked(bool checked) override;
  void OpenReportList() override;
  void CloseReportList() override;
  void ApplyRights(int32_t group) override;
  std::unique_ptr<IPasswordDialog> CreatePasswordDialog() override {
    return FDialogs.CreatePasswordDialog();
  }
  void RunLongWork(const std::string& text,
                   const std::function<void(const TLongWorkProgress&)>& work) override;
  // Also IReceptionUi's.
  void LogToWindow(const std::string& text) override;

  // IReceptionUi, answered by FReceptionUi (SetNoeStatusText and LogToWindow are shared with
  // IAppUi).
  int ShowReportDetails(TCalculating* report, bool readOnly, std::vector<std::string>* changes,
                        TSqlQuery* history, const TConfirmReport& confirm) override;
  std::optional<std::string> GetSerialData(const std::string& eot, TRS232* port) override;
  std::optional<TPortChoice> SelectPort(const std::vector<std::string>& ports,
                                        const std::string& devName, const std::string& defaultCom,
                                        bool setDefRunAsTask) override;
  std::optional<std::filesystem::path> ChooseTextFile() override;
  void SetDeviceText(const std::string& text) override;
  void SetStatusText(const std::string& text) override;
  void SetDefBankStatusText(const std::string& text) override;
  void SetStatusHint(const std::string& hint) override;
  void SetDeviceChecked(int deviceType) override;
  void SetComConnectEnabled(bool enabled) override;
  void SetComConnectState(bool checked, const std::string& caption) override;
  void SetUnsavedReports(size_t count) override;
  void SetOutboxNote(const std::string& text) override;
  void SetRefusedTexts(size_t count) override;
  void ShowTrayMessage(const std::string& title, const std::string& text) override;
  void RefreshReportList() override;
  void NotifySuspectReport(int count) override;

  // A balloon of the tray icon; the icon is added for it when the window has not yet been
  // hidden.
  void ShowTrayMessage(const QString& title, const QString& text);

  // Controls and actions, reachable as on a designed form.
  QMenu* mnuFile = nullptr;
  QMenu* mnuReports = nullptr;
  QMenu* mnuDevice = nullptr;
  QMenu* mnuSettings = nullptr;
  QMenu* mnuHelp = nullptr;
  QMenu* mnuDebug = nullptr;
  QWidget* pnlTop = nullptr;
  QLabel* lbTimer = nullptr;
  QLabel* Label5 = nullptr;
  // The list's filter: the rows holding its text, applied a moment after the typing stops.
  QLineEdit* edFilter = nullptr;
  static constexpr int kFilterDelayMs = 300;
  QStackedWidget* pnlClient = nullptr;
  QTableView* dbgReport = nullptr;
  TReportListModel* FReportList = nullptr;
  QWidget* pnlLockForm = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* lbUser = nullptr;
  QLabel* sblbDevice = nullptr;
  QLabel* sblbCOM = nullptr;
  QLabel* sblbStatus = nullptr;
  QLabel* sblbNoeStatus = nullptr;
  QLabel* sblbAppVer = nullptr;
  QLabel* sblbdefBank = nullptr;
  // "Niezapisane raporty: N" while reports wait in the spool; hidden otherwise.
  QLabel* sblbUnsaved = nullptr;
  // "Zapisano lokalnie – wyślę do bazy, gdy będzie dostępna" while the outbox waits for the
  // database; hidden otherwise.
  QLabel* sblbOutbox = nullptr;
  // "Odrzucone teksty: N" while received texts are kept that no report could be read from;
  // hidden otherwise. A click opens them.
  QLabel* sblbRefused = nullptr;
  QTimer* Timer1 = nullptr;

  QAction* acLogout = nullptr;
  QAction* actChangePassword = nullptr;
  QAction* acExit = nullptr;
  QAction* actGetReportFromText = nullptr;
  QAction* actGetReport = nullptr;
  QAction* actReportEdit = nullptr;
  QAction* actReportPrint = nullptr;
  QAction* actSerialSearch = nullptr;
  QAction* actSuspectList = nullptr;
  QAction* actRefusedTexts = nullptr;
  QActionGroup* devices = nullptr;
  QAction* actComConnect = nullptr;
  QAction* actUserMgr = nullptr;
  QAction* acAutorunBackgroundMode = nullptr;
  QAction* acIntegratedSIDLogin = nullptr;
  QAction* actIntegrationConfig = nullptr;
  QAction* actSettings = nullptr;
  QAction* actCheckUpdates = nullptr;
  QAction* actAbout = nullptr;
  QAction* actDebugWindow = nullptr;
  // F10: the menu bar, from the keyboard.
  QAction* actMenuBar = nullptr;
  // Ctrl+F: the list's filter.
  QAction* actFilter = nullptr;
  QAction* acRestoreFormAction = nullptr;
  QAction* acMinimalizeFormAction = nullptr;
  QSystemTrayIcon* FTrayIcon = nullptr;
  QMenu* FTrayMenu = nullptr;
  // Every balloon of the tray icon goes through it.
  TTrayBalloon* FBalloon = nullptr;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildMenus();
  void BuildClient();
  void BuildStatusBar();
  void BuildTray();
  void Tick();
  void ReportDoubleClicked(const QModelIndex& index);
  void ShowAbout();
  void ShowDebugWindow();
  QAction* NewAction(const QString& caption, const char* name);
  int ColumnWidth(int column) const;
  int OperatorWidth() const;
  int ExtraColumnWidth(int column) const;
  void LayoutStatusLabels();
  // The window's size, kept in the configuration file when the window is hidden or closed and
  // given back at the next start.
  void SaveWindowSize();
  // The list sorted by the caption clicked and narrowed by the filter.
  void ApplyListView();
  void RestoreWindowSize();

  IAppDialogs& FDialogs;
  // Declared before the core, so it outlives the core's last call into it.
  std::unique_ptr<TQtReceptionUi> FReceptionUi;
  // Where every file dialog of the program opens (see dialog_folder.h).
  TFileDialogFolder FDialogFolder;
  std::unique_ptr<TAppCore> FCore;
  TfrmReportEdit* FReportEdit = nullptr;
  TfrmComData* FComData = nullptr;
  TfrmSelectPort* FSelectPort = nullptr;
  TfrmUsrMgmt* FUsrMgmt = nullptr;
  TfrmReport* FReport = nullptr;
  TfrmSerialSearch* FSerialSearch = nullptr;
  TfrmSuspectList* FSuspectList = nullptr;
  QPointer<TfrmRefusedTexts> FRefusedTexts;
  QPointer<TfrmDebug> FDebug;
  TfrmAbout* FAbout = nullptr;
  bool FTrayIconAdded = false;
  QStringList FTrayMessages;
  bool FTerminating = false;
  bool FClosing = false;
  bool FApplyingWidths = false;
  bool FLayingOutStatus = false;
  bool FSizeRestored = false;
  QTimer* FFilterDelay = nullptr;
  std::map<int, int> FUserWidths;
};

}  // namespace vk
