#include "app/ui/main_form.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <string>
#include <vector>

#include "config/configuration.h"
#include "base/log.h"
#include "app/ui/about_form.h"
#include "app/ui/debug_form.h"
#include "app/ui/qt_reception_ui.h"
#include "app/ui/report_list_model.h"
#include "app/ui/update_dialogs.h"
#include "device/device_types.h"
#include "device/ui/com_data_form.h"
#include "device/ui/select_port_form.h"
#include "integration/ui/integration_config_form.h"
#include "reports/ui/report_edit_form.h"
#include "reports/ui/report_form.h"
#include "storage/dao_sqlite.h"
#include "users/ui/usr_mgmt_form.h"

namespace vk {

namespace {

constexpr const char* kTitle = "Varnel kasjer";

// The device types in the order of the device menu.
std::vector<const TDeviceTypeInfo*> DeviceMenuEntries() {
  std::vector<const TDeviceTypeInfo*> entries;
  for (const TDeviceTypeInfo& info : DeviceTypes()) entries.push_back(&info);
  std::sort(entries.begin(), entries.end(), [](const auto* a, const auto* b) {
    return a->menuPosition < b->menuPosition;
  });
  return entries;
}

// "actDevKx30" for the class TKX30.
std::string DeviceActionName(const TDeviceTypeInfo& info) {
  return "actDevKx" + std::string(info.className).substr(3);
}

QLabel* StatusLabel(QWidget* parent, const char* name, int width, bool right = false) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  label->setFixedWidth(width);
  if (right) label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return label;
}

}  // namespace

TfrrMain::TfrrMain(IAppDialogs& dialogs, TAppStartParams params, QWidget* parent)
    : QMainWindow(parent), FDialogs(dialogs) {
  setObjectName("frrMain");
  resize(1000, 450 + 22 + menuBar()->sizeHint().height());
  OnTerminate = [] { QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); }); };
  BuildMenus();
  BuildClient();
  BuildStatusBar();
  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setInterval(1000);
  connect(Timer1, &QTimer::timeout, this, &TfrrMain::Tick);
  Tick();
  Timer1->start();
  FReceptionUi = std::make_unique<TQtReceptionUi>(*this);
  FCore = std::make_unique<TAppCore>(*this, std::move(params));
}

TfrrMain::~TfrrMain() {
  // FormDestroy: the tray icon goes first, then the core's objects in their order.
  RemoveTrayIcon();
  // The windows that work on the core's objects go before those objects do.
  if (FReport) FReport->Detach();
  delete FReport;
  FReport = nullptr;
  delete FUsrMgmt;
  FUsrMgmt = nullptr;
  FReceptionUi->SetWindows(nullptr, nullptr, nullptr);
  delete FSelectPort;
  FSelectPort = nullptr;
  delete FComData;
  FComData = nullptr;
  delete FReportEdit;
  FReportEdit = nullptr;
  delete FDebug;
  if (FReportList) FReportList->Close();
  if (FCore) FCore->FormDestroy();
}

QAction* TfrrMain::NewAction(const QString& caption, const char* name) {
  auto* action = new QAction(caption, this);
  action->setObjectName(name);
  return action;
}

void TfrrMain::BuildMenus() {
  acLogout = NewAction("Wyloguj", "acLogout");
  connect(acLogout, &QAction::triggered, this, [this] { FCore->acLogout(); });
  acExit = NewAction("Zakończ", "acExit");
  acExit->setShortcut(QKeySequence(Qt::ALT | Qt::Key_X));
  connect(acExit, &QAction::triggered, this, &TfrrMain::acExitExecute);
  actGetReportFromText = NewAction("Raport z pliku tekstowego", "actGetReportFromText");
  actGetReportFromText->setVisible(false);  // shown at start
  connect(actGetReportFromText, &QAction::triggered, this,
          [this] { FCore->actGetReportFromText(); });

  actGetReport = NewAction("Pobierz raport z urządzenia", "actGetReport");
  actGetReport->setShortcut(QKeySequence(Qt::Key_F4));
  connect(actGetReport, &QAction::triggered, this, [this] { FCore->actGetReport(); });
  actReportEdit = NewAction("Edytuj raport", "actReportEdit");
  connect(actReportEdit, &QAction::triggered, this, [this] { FCore->actReportEdit(); });
  actReportPrint = NewAction("Wydruk raportu", "actReportPrint");
  actReportPrint->setShortcut(QKeySequence(Qt::Key_F6));
  connect(actReportPrint, &QAction::triggered, this, &TfrrMain::actReportPrintExecute);

  devices = new QActionGroup(this);
  devices->setObjectName("devices");
  devices->setExclusive(true);
  for (const TDeviceTypeInfo* d : DeviceMenuEntries()) {
    QAction* a = NewAction(d->actionCaption, DeviceActionName(*d).c_str());
    a->setCheckable(true);
    a->setData(d->type);
    devices->addAction(a);
    connect(a, &QAction::triggered, this, [this, tag = d->type] { FCore->actDevice(tag); });
  }

  actComConnect = NewAction("Połączenie z portem COM", "actComConnect");
  actComConnect->setCheckable(true);
  // The check mark shows the worker's state, which the worker reports itself; the click alone
  // must not flip it.
  connect(actComConnect, &QAction::triggered, this, [this](bool nowChecked) {
    actComConnect->setChecked(!nowChecked);
    FCore->actComConnect();
  });
  actUserMgr = NewAction("Zarządzanie użytkownikami", "actUserMgr");
  connect(actUserMgr, &QAction::triggered, this, [this] { FCore->actUserMgr(); });
  acAutorunBackgroundMode = NewAction("Autostart z działaniem w tle", "acAutorunBackgroundMode");
  acAutorunBackgroundMode->setCheckable(true);
  // Qt has flipped the check mark by the time triggered arrives; the core wants the mark the
  // user saw, and sets the final one itself.
  connect(acAutorunBackgroundMode, &QAction::triggered, this,
          [this](bool nowChecked) { FCore->acAutorunBackgroundMode(!nowChecked); });
  acIntegratedSIDLogin = NewAction("Loguj automatycznie użytkownika", "acIntegratedSIDLogin");
  acIntegratedSIDLogin->setCheckable(true);
  connect(acIntegratedSIDLogin, &QAction::triggered, this,
          [this](bool nowChecked) { FCore->acIntegratedSIDLogin(!nowChecked); });
  actIntegrationConfig = NewAction("Konfiguracja integracji...", "actIntegrationConfig");
  // The window only writes the file; the integrations follow it at the next start.
  connect(actIntegrationConfig, &QAction::triggered, this, [this] {
    if (TConfiguration* configuration = FCore->Configuration())
      ShowIntegrationConfig(FDialogs, *configuration, this);
  });

  actCheckUpdates = NewAction("Sprawdź aktualizacje...", "actCheckUpdates");
  // A started installer replaces the program: it then ends without the closing question.
  connect(actCheckUpdates, &QAction::triggered, this,
          [this] { RunUpdateCheck(this, [this] { FCore->EndProgram(); }); });
  actAbout = NewAction("O programie...", "actAbout");
  actAbout->setShortcut(QKeySequence(Qt::Key_F1));
  connect(actAbout, &QAction::triggered, this, &TfrrMain::ShowAbout);
  actDebugWindow = NewAction("DEBUG", "actDebugWindow");
  connect(actDebugWindow, &QAction::triggered, this, &TfrrMain::ShowDebugWindow);

  acRestoreFormAction = NewAction("Pokaż", "acRestoreForm");
  connect(acRestoreFormAction, &QAction::triggered, this, &TfrrMain::acRestoreForm);
  acMinimalizeFormAction = NewAction("Ukryj", "acMinimalizeForm");
  connect(acMinimalizeFormAction, &QAction::triggered, this, &TfrrMain::acMinimalizeForm);

  QMenuBar* bar = menuBar();
  bar->setObjectName("MenuBar1");
  mnuFile = bar->addMenu("Plik");
  mnuFile->addAction(acLogout);
  mnuFile->addAction(acExit);
  mnuFile->addAction(actGetReportFromText);
  mnuReports = bar->addMenu("Raporty");
  QAction* getFromDevice = mnuReports->addAction("Pobierz z urządzenia");
  getFromDevice->setObjectName("mnuGetReport");
  getFromDevice->setShortcut(actGetReport->shortcut());
  getFromDevice->setShortcutContext(Qt::WidgetShortcut);  // the action's own key is enough
  connect(getFromDevice, &QAction::triggered, actGetReport, &QAction::trigger);
  addAction(actGetReport);
  mnuReports->addAction(actReportEdit);
  mnuReports->addAction(actReportPrint);
  mnuDevice = bar->addMenu("Urządzenie");
  mnuDevice->addActions(devices->actions());
  mnuSettings = bar->addMenu("Ustawienia");
  mnuSettings->addAction(actComConnect);
  mnuSettings->addAction(actUserMgr);
  mnuSettings->addAction(acAutorunBackgroundMode);
  mnuSettings->addAction(acIntegratedSIDLogin);
  mnuHelp = bar->addMenu("Pomoc");
  mnuHelp->addAction(actCheckUpdates);
  mnuHelp->addAction(actAbout);
  bar->addAction(actDebugWindow);
  // Keys work while the menu bar is hidden (locked window) only if the window holds them too.
  addActions({acExit, actReportPrint, actAbout});
}

void TfrrMain::BuildClient() {
  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  pnlTop = new QWidget(central);
  pnlTop->setObjectName("pnlTop");
  pnlTop->setFixedHeight(41);
  auto* top = new QHBoxLayout(pnlTop);
  top->setContentsMargins(4, 0, 4, 0);
  Label5 = new QLabel(pnlTop);
  Label5->setObjectName("Label5");
  top->addWidget(Label5);
  lbTimer = new QLabel(pnlTop);
  lbTimer->setObjectName("lbTimer");
  lbTimer->setAlignment(Qt::AlignCenter);
  QFont clockFont = lbTimer->font();
  clockFont.setPointSize(14);
  lbTimer->setFont(clockFont);
  top->addWidget(lbTimer, 1);
  layout->addWidget(pnlTop);

  pnlClient = new QStackedWidget(central);
  dbgReport = new QTableView(pnlClient);
  dbgReport->setObjectName("dbgReport");
  FReportList = new TReportListModel(this);
  dbgReport->setModel(FReportList);
  dbgReport->setSelectionBehavior(QAbstractItemView::SelectRows);
  dbgReport->setSelectionMode(QAbstractItemView::SingleSelection);
  dbgReport->setEditTriggers(QAbstractItemView::NoEditTriggers);
  dbgReport->setShowGrid(true);
  dbgReport->horizontalHeader()->setSectionsMovable(true);
  dbgReport->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  dbgReport->horizontalHeader()->setStretchLastSection(false);
  dbgReport->verticalHeader()->setDefaultSectionSize(dbgReport->fontMetrics().height() + 6);
  connect(dbgReport, &QTableView::doubleClicked, this, &TfrrMain::ReportDoubleClicked);
  // The grid's own size is what "Uwagi" follows; it settles only after the window's layout.
  dbgReport->installEventFilter(this);
  pnlClient->addWidget(dbgReport);

  pnlLockForm = new QWidget(pnlClient);
  pnlLockForm->setObjectName("pnlLockForm");
  auto* lockLayout = new QVBoxLayout(pnlLockForm);
  Label1 =
      new QLabel("Tryb przesyłania danych w tle jest aktywny, kliknij aby zakończyć.", pnlLockForm);
  Label1->setObjectName("Label1");
  Label1->setAlignment(Qt::AlignCenter);
  Label1->setWordWrap(true);
  QFont lockFont = Label1->font();
  lockFont.setPointSize(14);
  Label1->setFont(lockFont);
  pnlLockForm->setCursor(Qt::PointingHandCursor);
  lockLayout->addWidget(Label1);
  pnlLockForm->installEventFilter(this);
  Label1->installEventFilter(this);
  pnlClient->addWidget(pnlLockForm);
  pnlClient->setCurrentWidget(dbgReport);
  layout->addWidget(pnlClient, 1);
  setCentralWidget(central);
}

void TfrrMain::BuildStatusBar() {
  QStatusBar* bar = statusBar();
  bar->setObjectName("StatusBar1");
  bar->setFixedHeight(22);
  bar->setSizeGripEnabled(true);
  lbUser = StatusLabel(bar, "lbUser", 169);
  sblbDevice = StatusLabel(bar, "sblbDevice", 160);
  sblbCOM = StatusLabel(bar, "sblbCOM", 128);
  sblbStatus = StatusLabel(bar, "sblbStatus", 128);
  sblbNoeStatus = StatusLabel(bar, "sblbNoeStatus", 120);
  sblbAppVer = StatusLabel(bar, "sblbAppVer", 128, true);
  sblbdefBank = StatusLabel(bar, "sblbdefBank", 136, true);
  for (QLabel* l : {lbUser, sblbDevice, sblbCOM, sblbStatus, sblbNoeStatus}) bar->addWidget(l);
  sblbNoeStatus->setCursor(Qt::PointingHandCursor);
  sblbNoeStatus->installEventFilter(this);
  bar->addPermanentWidget(sblbAppVer);
  bar->addPermanentWidget(sblbdefBank);
}

void TfrrMain::BuildTray() {
  if (FTrayIcon) return;
  FTrayMenu = new QMenu(this);
  FTrayMenu->setObjectName("mnuTray");
  FTrayMenu->addAction(acRestoreFormAction);
  FTrayMenu->addAction(acMinimalizeFormAction);
  FTrayMenu->addSeparator();
  FTrayMenu->addAction(acExit);
  FTrayIcon = new QSystemTrayIcon(this);
  FTrayIcon->setObjectName("trayIcon");
  QIcon icon = QApplication::windowIcon();
  if (icon.isNull()) icon = style()->standardIcon(QStyle::SP_ComputerIcon);
  FTrayIcon->setIcon(icon);
  FTrayIcon->setContextMenu(FTrayMenu);
  connect(FTrayIcon, &QSystemTrayIcon::activated, this,
          [this](QSystemTrayIcon::ActivationReason r) { TrayActivated(static_cast<int>(r)); });
}

void TfrrMain::TrayActivated(int reason) {
  // The right button opens the context menu on its own.
  if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) acRestoreForm();
}

void TfrrMain::UpdateTrayIcon() {
  if (!FTrayIcon) return;
  QString tip = windowTitle().isEmpty() ? QString(kTitle) : windowTitle();
  FTrayIcon->setToolTip(tip.left(127));
  // Without a notification area the icon cannot be added; the next hide tries again.
  if (!FTrayIconAdded && QSystemTrayIcon::isSystemTrayAvailable()) {
    FTrayIcon->show();
    FTrayIconAdded = FTrayIcon->isVisible();
  }
}

void TfrrMain::RemoveTrayIcon() {
  if (FTrayIcon && FTrayIconAdded) FTrayIcon->hide();
  FTrayIconAdded = false;
}

void TfrrMain::Tick() {
  lbTimer->setText(QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss"));
}

bool TfrrMain::Start() {
  return FCore->FormCreate();
}

void TfrrMain::FormShow() {
  if (FCore->LockFormAfterCreate()) {
    FCore->ClearLockFormAfterCreate();
    SetLockedMode(true);
    return;
  }
  ShowMainWindow();
}

void TfrrMain::CreateWindows() {
  if (!FReportEdit) {
    FReportEdit = new TfrmReportEdit(&FDialogs, this);
    FReportEdit->setObjectName("frmReportEdit");
  }
  if (!FComData) {
    FComData = new TfrmComData(this);
    FComData->setObjectName("frmComData");
  }
  if (!FSelectPort) {
    FSelectPort = new TfrmSelectPort(&FDialogs, this);
    FSelectPort->setObjectName("frmSelectPort");
  }
  FReceptionUi->SetWindows(FReportEdit, FComData, FSelectPort);
  CreateUserManagementWindow();
  if (!FReport) {
    FReport = new TfrmReport(FDialogs, this);
    FReport->setObjectName("frmReport");
    if (FCore->Query() && FCore->Users()) FReport->Attach(*FCore->Query(), *FCore->Users());
  }
}

void TfrrMain::actReportPrintExecute() {
  if (!FReport) {
    AddToLog(llWarning, "TfrrMain.actReportPrintExecute", "the summary window does not exist yet");
    return;
  }
  FReport->exec();
}

void TfrrMain::CreateUserManagementWindow() {
  if (FUsrMgmt) return;
  FUsrMgmt = new TfrmUsrMgmt(FDialogs, this);
  FUsrMgmt->Attach(&FCore->Connection(), FCore->Users(), FCore->Configuration());
}

TfrmDebug* TfrrMain::DebugForm() {
  if (!FDebug) FDebug = new TfrmDebug(this);
  return FDebug;
}

void TfrrMain::ShowDebugWindow() {
  TfrmDebug* form = DebugForm();
  form->show();
  form->raise();
  form->activateWindow();
}

void TfrrMain::ShowAbout() {
  if (!FAbout) FAbout = new TfrmAbout(this);
  FAbout->exec();
}

void TfrrMain::acRestoreForm() {
  show();
  setWindowState((windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized)) | Qt::WindowActive);
  raise();
  activateWindow();
}

void TfrrMain::acMinimalizeForm() {
  UpdateTrayIcon();
  hide();
}

void TfrrMain::acExitExecute() {
  acRestoreForm();
  close();
}

void TfrrMain::closeEvent(QCloseEvent* event) {
  if (FClosing) {
    event->accept();
    return;
  }
  // The core asks its question (or not, when the start was refused).
  if (FCore->FormClose()) {
    FClosing = true;
    event->accept();
    if (OnTerminate) OnTerminate();
  } else {
    event->ignore();
  }
}

void TfrrMain::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  setGridColumnWidths();
}

bool TfrrMain::eventFilter(QObject* watched, QEvent* event) {
  if (watched == dbgReport && event->type() == QEvent::Resize) setGridColumnWidths();
  if (watched == sblbNoeStatus && event->type() == QEvent::MouseButtonRelease) {
    FCore->sblbNoeStatusClick();
    return true;
  }
  if (watched == pnlLockForm || watched == Label1) {
    // A click ends background mode through the logout question. The second click of a
    // double-click lands on that question's box, so the release alone is enough.
    if (event->type() == QEvent::MouseButtonRelease) {
      QTimer::singleShot(0, this, [this] { FCore->acLogout(); });
      return true;
    }
    if (event->type() == QEvent::MouseButtonDblClick) return true;
  }
  return QMainWindow::eventFilter(watched, event);
}

void TfrrMain::ReportDoubleClicked(const QModelIndex& index) {
  if (!index.isValid()) return;
  FCore->dbgReportCellDblClick(FReportList->CellText(index.row(), 0).toStdString());
}

void TfrrMain::refreshReportGrid() {
  dbgReport->setUpdatesEnabled(false);
  try {
    FReportList->Open(FCore->Connection(), TDaoSqlite::reportListQuery());
  } catch (const std::exception& e) {
    AddToLog(llError, "TfrrMain.refreshReportGrid", e.what());
  }
  setGridColumnWidths();
  dbgReport->setUpdatesEnabled(true);
}

void TfrrMain::setGridColumnWidths() {
  if (!dbgReport || !FReportList) return;
  const int columns = FReportList->columnCount();
  for (int i = 0; i < columns && i < 8; ++i) dbgReport->setColumnWidth(i, kColumnWidths[i]);
  if (columns > 8) dbgReport->setColumnWidth(8, std::max(30, dbgReport->width() - kRestMargin));
}

// IAppUi.

TMsgAnswer TfrrMain::ShowMessage(TMsgKind kind, const std::string& text, TMsgButtons buttons,
                                 TMsgAnswer defaultAnswer) {
  return FDialogs.ShowMessage(kind, text, buttons, defaultAnswer);
}

std::unique_ptr<ILoginDialog> TfrrMain::CreateLoginDialog() {
  return FDialogs.CreateLoginDialog();
}

bool TfrrMain::ShowUserManagement() {
  if (!FUsrMgmt) return FDialogs.ShowUserManagement();
  FUsrMgmt->exec();
  return true;
}

void TfrrMain::PrepareWindow() {
  setWindowTitle(kTitle);
  pnlClient->setCurrentWidget(dbgReport);
  BuildTray();
  UpdateTrayIcon();
  actGetReportFromText->setVisible(true);
}

void TfrrMain::AddIntegrationMenuEntry() {
  mnuSettings->addAction(actIntegrationConfig);
}

void TfrrMain::SetVersionText(const std::string& text) {
  sblbAppVer->setText(QString::fromStdString(text));
}

void TfrrMain::SetLockedMode(bool locked) {
  pnlClient->setCurrentWidget(locked ? pnlLockForm : static_cast<QWidget*>(dbgReport));
  menuBar()->setVisible(!locked);
  if (locked) acMinimalizeForm();
}

void TfrrMain::HideMainWindow() {
  acMinimalizeForm();
}

void TfrrMain::ShowMainWindow() {
  acRestoreForm();
}

void TfrrMain::RequestTerminate() {
  FTerminating = true;
  FClosing = true;
  if (OnTerminate) OnTerminate();
}

void TfrrMain::SetUserText(const std::string& text) {
  lbUser->setText(QString::fromStdString(text));
}

void TfrrMain::SetNoeStatusText(const std::string& text) {
  FReceptionUi->SetNoeStatusText(text);
}

void TfrrMain::SetAutorunChecked(bool checked) {
  acAutorunBackgroundMode->setChecked(checked);
}

void TfrrMain::SetSidLoginChecked(bool checked) {
  acIntegratedSIDLogin->setChecked(checked);
}

void TfrrMain::OpenReportList() {
  refreshReportGrid();
}

void TfrrMain::CloseReportList() {
  if (!FReportList) return;
  if (FReportList->rowCount() > 0) dbgReport->setCurrentIndex(FReportList->index(0, 0));
  FReportList->Close();
}

void TfrrMain::LogToWindow(const std::string& text) {
  FReceptionUi->LogToWindow(text);
}

// IReceptionUi.

int TfrrMain::ShowReportDetails(TCalculating* report, bool readOnly,
                                std::vector<std::string>* changes, TSqlQuery* history) {
  return FReceptionUi->ShowReportDetails(report, readOnly, changes, history);
}

std::optional<std::string> TfrrMain::GetSerialData(const std::string& eot, TRS232* port) {
  return FReceptionUi->GetSerialData(eot, port);
}

std::optional<TPortChoice> TfrrMain::SelectPort(const std::vector<std::string>& ports,
                                                const std::string& devName,
                                                const std::string& defaultCom,
                                                bool setDefRunAsTask) {
  return FReceptionUi->SelectPort(ports, devName, defaultCom, setDefRunAsTask);
}

std::optional<std::filesystem::path> TfrrMain::ChooseTextFile() {
  return FReceptionUi->ChooseTextFile();
}

void TfrrMain::SetDeviceText(const std::string& text) {
  FReceptionUi->SetDeviceText(text);
}

void TfrrMain::SetStatusText(const std::string& text) {
  FReceptionUi->SetStatusText(text);
}

void TfrrMain::SetDefBankStatusText(const std::string& text) {
  FReceptionUi->SetDefBankStatusText(text);
}

void TfrrMain::SetDeviceChecked(int deviceType) {
  FReceptionUi->SetDeviceChecked(deviceType);
}

void TfrrMain::SetComConnectEnabled(bool enabled) {
  FReceptionUi->SetComConnectEnabled(enabled);
}

void TfrrMain::SetComConnectState(bool checked, const std::string& caption) {
  FReceptionUi->SetComConnectState(checked, caption);
}

void TfrrMain::RefreshReportList() {
  FReceptionUi->RefreshReportList();
}

}  // namespace vk
