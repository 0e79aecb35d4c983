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
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <string>
#include <vector>

#include "app/data_places.h"
#include "app/report_reception.h"
#include "app/ui/about_form.h"
#include "app/ui/debug_form.h"
#include "app/ui/program_icon.h"
#include "app/ui/qt_reception_ui.h"
#include "app/ui/refused_texts_form.h"
#include "app/ui/report_list_model.h"
#include "app/ui/settings_form.h"
#include "app/ui/tray_balloon.h"
#include "app/ui/update_dialogs.h"
#include "base/log.h"
#include "config/configuration.h"
#include "config/dialog_folder.h"
#include "device/device_types.h"
#include "device/ui/com_data_form.h"
#include "device/ui/select_port_form.h"
#include "integration/ui/integration_config_form.h"
#include "reports/ui/report_edit_form.h"
#include "reports/ui/report_form.h"
#include "reports/ui/run_with_progress.h"
#include "reports/ui/serial_search_form.h"
#include "reports/ui/suspect_list_form.h"
#include "storage/dao_sqlite.h"
#include "storage/suspect_list.h"
#include "storage/suspect_retro_check.h"
#include "users/dm_users.h"
#include "users/rights.h"
#include "users/ui/usr_mgmt_form.h"
#include "users/user.h"

namespace vk {

namespace {

constexpr const char* kTitle = "Varnel kasjer";
// How long the start's upgrade runs before its window shows.
constexpr int kLongWorkWindowAfterMs = 1000;
// Where the main window's size is kept between runs: "width,height,maximised".
constexpr const char* kWindowSection = "window";
constexpr const char* kMainWindowKey = "main";

// The user's Documents folder (the home folder where the system names none).
std::filesystem::path DocumentsFolder() {
  QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (folder.isEmpty()) folder = QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
  const QByteArray utf8 = folder.toUtf8();
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// The device types in the order of the device menu.
std::vector<const TDeviceTypeInfo*> DeviceMenuEntries() {
  // Only pointers are collected, so the elements of DeviceTypes() must outlive the returned
  // vector.
  std::vector<const TDeviceTypeInfo*> entries;
  for (const TDeviceTypeInfo& info : DeviceTypes()) entries.push_back(&info);
  // std::sort does not keep the order of equal elements, so two types with the same menuPosition
  // may come out either way round; distinct positions give a fixed menu.
  std::sort(entries.begin(), entries.end(),
            [](const auto* a, const auto* b) { return a->menuPosition < b->menuPosition; });
  return entries;
}

// "actDevKx30" for the class TKX30.
std::string DeviceActionName(const TDeviceTypeInfo& info) {
  // Drops the first three characters of the class name: "TKX30" leaves "30", which gives
  // "actDevKx30". A name shorter than three characters would make substr throw.
  return "actDevKx" + std::string(info.className).substr(3);
}

// A status-bar label that elides its text, showing it whole as a tooltip, when it is given
// less width than the text needs; the main window gives the widths (LayoutStatusLabels). The
// bar's layout may give it less still (its minimum is 0), never more: labels never overlap, a
// short bar cuts texts instead.
class TStatusLabel : public QLabel {
 public:
  // Counted on both sides by TextWidth and by paintEvent alike. If the two differed, a label given
  // exactly its TextWidth could still cut its text.
  static constexpr int kPadding = 4;

  // A priority label (the unsaved-reports count) keeps its whole text while others give way.
  TStatusLabel(QWidget* parent, int designWidth, bool priority = false)
      : QLabel(parent), FDesignWidth(designWidth), FPriority(priority) {
    setMinimumWidth(0);
  }
  int DesignWidth() const { return FDesignWidth; }
  bool Priority() const { return FPriority; }
  int TextWidth() {
    // Measured with the font the label will be drawn with, which it gets when polished.
    ensurePolished();
    return fontMetrics().horizontalAdvance(text()) + 2 * kPadding;
  }
  void SetAssignedWidth(int width) {
    if (width == FAssigned && maximumWidth() == width) return;
    FAssigned = width;
    setMaximumWidth(width);
    updateGeometry();
  }
  QSize sizeHint() const override { return {FAssigned, QLabel::sizeHint().height()}; }
  QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

 protected:
  // Replaces QLabel's own drawing completely, so only plain text in the label's alignment appears.
  // The tooltip is decided here as well, because only at painting is it known whether the text had
  // to be cut.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QRect area = contentsRect().adjusted(kPadding, 0, -kPadding, 0);
    // elidedText measures a little wider than horizontalAdvance; a text that fits is drawn whole.
    const bool fits = fontMetrics().horizontalAdvance(text()) <= area.width();
    const QString shown =
        fits ? text() : fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
    painter.drawText(area, static_cast<int>(alignment()), shown);
    // A hint given to the label (why the line is down) stays its tooltip, after the whole text
    // when that had to be cut.
    const QString hint = property(kStatusHintProperty).toString();
    // A cut text "ABC" with the hint "H" gives "ABC", a line break and "H"; a whole text with the
    // hint gives "H" alone; a whole text without a hint clears the tooltip.
    QString tip = shown == text() ? QString() : text();
    if (!hint.isEmpty()) tip = tip.isEmpty() ? hint : tip + QLatin1Char('\n') + hint;
    // This runs at each repaint, so the tooltip is set only when it really changes.
    if (toolTip() != tip) setToolTip(tip);
  }

 private:
  int FDesignWidth;
  bool FPriority;
  int FAssigned = 0;
};

TStatusLabel* StatusLabel(QWidget* parent, const char* name, int width, bool right = false,
                          bool priority = false) {
  auto* label = new TStatusLabel(parent, width, priority);
  label->setObjectName(name);
  label->SetAssignedWidth(width);
  label->setAlignment((right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
  return label;
}

// Widths for the status labels: each as wide as its text, at least its design width; when the
// bar is too narrow the empty ones give way first, then the room a design width adds beyond a
// text, then the others in proportion down to a floor, eliding their texts. A priority label
// keeps its text's width. A wide font can need more than the design widths; empty room of one
// label must never cost another one its text.
std::vector<int> StatusWidths(const std::vector<TStatusLabel*>& labels, int available) {
  constexpr int kFloor = 30;
  std::vector<int> widths;
  int wanted = 0;
  for (TStatusLabel* l : labels) {
    widths.push_back(std::max(l->DesignWidth(), l->text().isEmpty() ? 0 : l->TextWidth()));
    wanted += widths.back();
  }
  int deficit = wanted - available;
  for (size_t i = 0; i < labels.size() && deficit > 0; ++i) {
    if (!labels[i]->text().isEmpty()) continue;
    const int give = std::min(deficit, widths[i]);
    widths[i] -= give;
    deficit -= give;
  }
  for (size_t i = 0; i < labels.size() && deficit > 0; ++i) {
    if (labels[i]->text().isEmpty()) continue;
    const int give = std::min(deficit, std::max(0, widths[i] - labels[i]->TextWidth()));
    widths[i] -= give;
    deficit -= give;
  }
  if (deficit <= 0) return widths;
  auto shrinks = [&](size_t i) { return !labels[i]->text().isEmpty() && !labels[i]->Priority(); };
  int shrinkable = 0;
  for (size_t i = 0; i < labels.size(); ++i)
    if (shrinks(i)) shrinkable += std::max(0, widths[i] - kFloor);
  // Rounded up, so the widths never add up to more than the bar holds.
  const int64_t take = std::min<int64_t>(deficit, shrinkable);
  for (size_t i = 0; i < labels.size() && shrinkable > 0; ++i) {
    if (!shrinks(i)) continue;
    const int64_t room = std::max(0, widths[i] - kFloor);
    widths[i] -= static_cast<int>((take * room + shrinkable - 1) / shrinkable);
  }
  return widths;
}

// The time stamp of the list's date column, as wide as it is drawn.
constexpr const char* kDateSample = "2026-12-20 23:59:59";
// Added to the measured text in ColumnWidth: a date that measures 130 pixels gets a column of at
// least 146.
constexpr int kCellPadding = 16;

}  // namespace

TfrrMain::TfrrMain(IAppDialogs& dialogs, TAppStartParams params, QWidget* parent)
    : QMainWindow(parent), FDialogs(dialogs) {
  setObjectName("frrMain");
  setWindowIcon(ProgramIcon());
  resize(1000, 450 + 22 + menuBar()->sizeHint().height());
  // The design's size is a floor: on a desk's screen the list gets most of it.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    resize(std::max(width(), area.width() * 9 / 10), std::max(height(), area.height() * 85 / 100));
  }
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
  FBalloon = new TTrayBalloon(
      [this](const QString& title, const QString& text, QSystemTrayIcon::MessageIcon icon,
             int lifeMs) {
        if (FTrayIcon && FTrayIconAdded) FTrayIcon->showMessage(title, text, icon, lifeMs);
      },
      this);
  FReceptionUi = std::make_unique<TQtReceptionUi>(*this);
  FDialogFolder = MakeFileDialogFolder([this] { return FCore ? FCore->Configuration() : nullptr; },
                                       DocumentsFolder());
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
  delete FSerialSearch;
  FSerialSearch = nullptr;
  delete FSuspectList;
  FSuspectList = nullptr;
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

// The window owns the action, but that alone does not make its shortcut work: Qt listens for the
// key only once the action has been added to a widget, such as a menu or the window itself.
QAction* TfrrMain::NewAction(const QString& caption, const char* name) {
  auto* action = new QAction(caption, this);
  action->setObjectName(name);
  return action;
}

void TfrrMain::BuildMenus() {
  acLogout = NewAction("&Wyloguj", "acLogout");
  connect(acLogout, &QAction::triggered, this, [this] { FCore->acLogout(); });
  actChangePassword = NewAction("Zmień hasło…", "actChangePassword");
  connect(actChangePassword, &QAction::triggered, this, [this] { FCore->acChangePassword(); });
  acExit = NewAction("Zakończ", "acExit");
  acExit->setShortcut(QKeySequence(Qt::ALT | Qt::Key_X));
  connect(acExit, &QAction::triggered, this, &TfrrMain::acExitExecute);
  actGetReportFromText = NewAction("Raport z &pliku tekstowego", "actGetReportFromText");
  actGetReportFromText->setVisible(false);  // shown at start
  connect(actGetReportFromText, &QAction::triggered, this,
          [this] { FCore->actGetReportFromText(); });

  actGetReport = NewAction("Pobierz raport z urządzenia", "actGetReport");
  actGetReport->setShortcut(QKeySequence(Qt::Key_F4));
  connect(actGetReport, &QAction::triggered, this, [this] { FCore->actGetReport(); });
  actReportEdit = NewAction("&Edytuj raport", "actReportEdit");
  connect(actReportEdit, &QAction::triggered, this, &TfrrMain::EditSelectedReport);
  actReportPrint = NewAction("&Wydruk raportu", "actReportPrint");
  actReportPrint->setShortcut(QKeySequence(Qt::Key_F6));
  connect(actReportPrint, &QAction::triggered, this, &TfrrMain::actReportPrintExecute);

  actSerialSearch = NewAction("&Szukaj numeru seryjnego…", "actSerialSearch");
  actSerialSearch->setShortcut(QKeySequence(Qt::Key_F7));
  connect(actSerialSearch, &QAction::triggered, this, &TfrrMain::actSerialSearchExecute);
  actSuspectList = NewAction("Lista &numerów zastrzeżonych…", "actSuspectList");
  connect(actSuspectList, &QAction::triggered, this, &TfrrMain::actSuspectListExecute);
  actRefusedTexts = NewAction("&Odrzucone teksty…", "actRefusedTexts");
  connect(actRefusedTexts, &QAction::triggered, this, &TfrrMain::actRefusedTextsExecute);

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
  actUserMgr = NewAction("&Zarządzanie użytkownikami", "actUserMgr");
  connect(actUserMgr, &QAction::triggered, this, [this] { FCore->actUserMgr(); });
  acAutorunBackgroundMode = NewAction("&Autostart z działaniem w tle", "acAutorunBackgroundMode");
  acAutorunBackgroundMode->setCheckable(true);
  // Qt has flipped the check mark by the time triggered arrives; the core wants the mark the
  // user saw, and sets the final one itself.
  connect(acAutorunBackgroundMode, &QAction::triggered, this,
          [this](bool nowChecked) { FCore->acAutorunBackgroundMode(!nowChecked); });
  acIntegratedSIDLogin = NewAction("&Loguj automatycznie użytkownika", "acIntegratedSIDLogin");
  acIntegratedSIDLogin->setCheckable(true);
  connect(acIntegratedSIDLogin, &QAction::triggered, this,
          [this](bool nowChecked) { FCore->acIntegratedSIDLogin(!nowChecked); });
  actIntegrationConfig = NewAction("&Konfiguracja integracji...", "actIntegrationConfig");
  // The window only writes the file; the integrations follow it at the next start.
  connect(actIntegrationConfig, &QAction::triggered, this, [this] {
    // It holds the defBank user and password: an administrator's.
    if (!FCore->Allowed(TRight::IntegrationConfig)) {
      FDialogs.ShowMessage(TMsgKind::Error, "Brak uprawnień do konfiguracji integracji",
                           TMsgButtons::Ok, TMsgAnswer::Ok);
      return;
    }
    if (TConfiguration* configuration = FCore->Configuration())
      ShowIntegrationConfig(FDialogs, *configuration, this);
  });

  actCheckUpdates = NewAction("&Sprawdź aktualizacje...", "actCheckUpdates");
  // A started installer replaces the program: it then ends without the closing question.
  connect(actCheckUpdates, &QAction::triggered, this,
          [this] { RunUpdateCheck(this, [this] { FCore->EndProgram(); }); });
  actAbout = NewAction("&O programie...", "actAbout");
  actAbout->setShortcut(QKeySequence(Qt::Key_F1));
  connect(actAbout, &QAction::triggered, this, &TfrrMain::ShowAbout);
  actDebugWindow = NewAction("&DEBUG", "actDebugWindow");
  connect(actDebugWindow, &QAction::triggered, this, &TfrrMain::ShowDebugWindow);

  acRestoreFormAction = NewAction("Pokaż", "acRestoreForm");
  connect(acRestoreFormAction, &QAction::triggered, this, &TfrrMain::acRestoreForm);
  acMinimalizeFormAction = NewAction("Ukryj", "acMinimalizeForm");
  connect(acMinimalizeFormAction, &QAction::triggered, this, &TfrrMain::acMinimalizeForm);

  QMenuBar* bar = menuBar();
  bar->setObjectName("MenuBar1");
  mnuFile = bar->addMenu("&Plik");
  mnuFile->addAction(acLogout);
  mnuFile->addAction(actChangePassword);
  mnuFile->addAction(acExit);
  mnuFile->addAction(actGetReportFromText);
  mnuReports = bar->addMenu("&Raporty");
  QAction* getFromDevice = mnuReports->addAction("&Pobierz z urządzenia");
  getFromDevice->setObjectName("mnuGetReport");
  // The key is the window's action's alone; the menu only names it. A second action with the
  // same key would make Qt refuse both as ambiguous once the menu had been opened.
  getFromDevice->setText(getFromDevice->text() + "\t" +
                         actGetReport->shortcut().toString(QKeySequence::NativeText));
  connect(getFromDevice, &QAction::triggered, actGetReport, &QAction::trigger);
  addAction(actGetReport);
  mnuReports->addAction(actReportEdit);
  mnuReports->addAction(actReportPrint);
  mnuReports->addAction(actSerialSearch);
  mnuReports->addAction(actRefusedTexts);
  mnuDevice = bar->addMenu("&Urządzenie");
  mnuDevice->addActions(devices->actions());
  mnuSettings = bar->addMenu("Us&tawienia");
  mnuSettings->addAction(actComConnect);
  mnuSettings->addAction(actUserMgr);
  mnuSettings->addAction(acAutorunBackgroundMode);
  mnuSettings->addAction(acIntegratedSIDLogin);
  mnuSettings->addAction(actSuspectList);
  actSettings = NewAction("&Ustawienia programu…", "actSettings");
  connect(actSettings, &QAction::triggered, this, &TfrrMain::actSettingsExecute);
  mnuSettings->addAction(actSettings);
  mnuHelp = bar->addMenu("P&omoc");
  mnuHelp->addAction(actCheckUpdates);
  mnuHelp->addAction(actAbout);
  bar->addAction(actDebugWindow);
  // Keys work while the menu bar is hidden (locked window) only if the window holds them too.
  addActions({acExit, actReportPrint, actAbout});
  // F10 opens the first menu, as on the desktops the cashiers know; the arrows go on from there.
  actMenuBar = NewAction("Menu", "actMenuBar");
  actMenuBar->setShortcut(QKeySequence(Qt::Key_F10));
  connect(actMenuBar, &QAction::triggered, this, [this] {
    if (menuBar()->isVisible()) menuBar()->setActiveAction(mnuFile->menuAction());
  });
  addAction(actMenuBar);
  actFilter = NewAction("Szukaj w liście", "actFilter");
  actFilter->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
  connect(actFilter, &QAction::triggered, this, [this] {
    edFilter->setFocus();
    edFilter->selectAll();
  });
  addAction(actFilter);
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
  // Narrows the list to the reports holding the typed text in any column (Ctrl+F).
  edFilter = new QLineEdit(pnlTop);
  edFilter->setObjectName("edFilter");
  edFilter->setPlaceholderText("Szukaj w liście (Ctrl+F)");
  edFilter->setClearButtonEnabled(true);
  edFilter->setFixedWidth(260);
  top->addWidget(edFilter);
  FFilterDelay = new QTimer(this);
  FFilterDelay->setSingleShot(true);
  FFilterDelay->setInterval(kFilterDelayMs);
  connect(FFilterDelay, &QTimer::timeout, this, &TfrrMain::ApplyListView);
  connect(edFilter, &QLineEdit::textChanged, FFilterDelay, qOverload<>(&QTimer::start));
  connect(edFilter, &QLineEdit::returnPressed, this, [this] {
    FFilterDelay->stop();
    ApplyListView();
    dbgReport->setFocus();
  });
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
  dbgReport->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  connect(dbgReport, &QTableView::doubleClicked, this, &TfrrMain::ReportDoubleClicked);
  // A click on a caption sorts by that column; a second turns the order round.
  dbgReport->horizontalHeader()->setSectionsClickable(true);
  dbgReport->horizontalHeader()->setSortIndicatorShown(true);
  dbgReport->horizontalHeader()->setSortIndicator(0, Qt::DescendingOrder);
  connect(dbgReport->horizontalHeader(), &QHeaderView::sortIndicatorChanged, this,
          &TfrrMain::ApplyListView);
  // A width the user dragged is kept through refreshes and resizes.
  connect(dbgReport->horizontalHeader(), &QHeaderView::sectionResized, this,
          [this](int column, int, int width) {
            if (!FApplyingWidths && column != 8) FUserWidths[column] = width;
          });
  // The grid's own size is what "Uwagi" follows; it settles only after the window's layout.
  dbgReport->installEventFilter(this);
  // "Uwagi" fills the viewport, which takes its new size only after the grid's own resize.
  dbgReport->viewport()->installEventFilter(this);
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
  // The count of unsaved reports is what the cashier must see whole.
  sblbUnsaved = StatusLabel(bar, "sblbUnsaved", 0, false, true);
  sblbUnsaved->setStyleSheet("color: #b00020; font-weight: bold;");
  sblbUnsaved->setVisible(false);
  sblbOutbox = StatusLabel(bar, "sblbOutbox", 0);
  sblbOutbox->setStyleSheet("color: #0b57d0; font-weight: bold;");
  sblbOutbox->setVisible(false);
  sblbRefused = StatusLabel(bar, "sblbRefused", 0);
  sblbRefused->setStyleSheet("color: #8a4b00; font-weight: bold;");
  sblbRefused->setVisible(false);
  for (QLabel* l : {lbUser, sblbDevice, sblbCOM, sblbStatus, sblbNoeStatus, sblbUnsaved, sblbOutbox,
                    sblbRefused})
    bar->addWidget(l);
  for (QLabel* clickable : {sblbNoeStatus, sblbRefused}) {
    clickable->setCursor(Qt::PointingHandCursor);
    clickable->installEventFilter(this);
  }
  bar->addPermanentWidget(sblbAppVer);
  bar->addPermanentWidget(sblbdefBank);
  // A new text or a new width of the bar gives the labels new widths.
  bar->installEventFilter(this);
}

void TfrrMain::LayoutStatusLabels() {
  if (FLayingOutStatus) return;
  FLayingOutStatus = true;
  // TStatusLabel has no meta-object of its own, so findChildren would take every QLabel of the
  // bar for one. Hidden labels take no room.
  std::vector<TStatusLabel*> labels;
  for (QLabel* label : statusBar()->findChildren<QLabel*>())
    if (auto* status = dynamic_cast<TStatusLabel*>(label); status && !status->isHidden())
      labels.push_back(status);
  constexpr int kGapPerLabel = 8;
  constexpr int kSizeGrip = 20;
  const int available = statusBar()->width() - kSizeGrip - kGapPerLabel * int(labels.size());
  const std::vector<int> widths = StatusWidths(labels, available);
  for (size_t i = 0; i < labels.size(); ++i) labels[i]->SetAssignedWidth(std::max(0, widths[i]));
  FLayingOutStatus = false;
}

// Creates the icon and its menu once; later calls return at once. Nothing appears in the
// notification area until UpdateTrayIcon shows the icon.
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
  // Tries the program's own icon, then the application's, then a standard one from the style, so
  // that the tray entry is not left without a picture.
  QIcon icon = ProgramIcon();
  if (icon.isNull()) icon = QApplication::windowIcon();
  if (icon.isNull()) icon = style()->standardIcon(QStyle::SP_ComputerIcon);
  FTrayIcon->setIcon(icon);
  FTrayIcon->setContextMenu(FTrayMenu);
  connect(FTrayIcon, &QSystemTrayIcon::activated, this,
          [this](QSystemTrayIcon::ActivationReason r) { TrayActivated(static_cast<int>(r)); });
}

// A double-click may arrive as a single click followed by a double one; restoring the window twice
// ends in the same state.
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
    // The answer is read back from Qt instead of being assumed. The other methods rely on
    // FTrayIconAdded before they show a notification or hide the icon.
    FTrayIconAdded = FTrayIcon->isVisible();
  }
}

// May be called when no icon was ever built. The flag is cleared, so a later UpdateTrayIcon could
// add the icon again.
void TfrrMain::RemoveTrayIcon() {
  if (FTrayIcon && FTrayIconAdded) FTrayIcon->hide();
  FTrayIconAdded = false;
}

void TfrrMain::Tick() {
  lbTimer->setText(QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss"));
}

// On false the caller in main does not enter the message loop and the program ends with code 1.
bool TfrrMain::Start() {
  return FCore->FormCreate();
}

void TfrrMain::FormShow() {
  // Once the configuration is read, before the window is first seen.
  if (!FSizeRestored) {
    RestoreWindowSize();
    // The keys of the day (arrows, Enter) act on the list from the start, not on the filter.
    dbgReport->setFocus();
  }
  FSizeRestored = true;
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
    FReportEdit->SetFileDialogFolder(FDialogFolder);
  }
  if (!FComData) {
    FComData = new TfrmComData(this);
    FComData->setObjectName("frmComData");
  }
  if (!FSelectPort) {
    FSelectPort = new TfrmSelectPort(&FDialogs, this);
    FSelectPort->setObjectName("frmSelectPort");
  }
  FReportEdit->SetSuspectCheck([this](const std::vector<TCalculatingSerialNo>& serials) {
    TSuspectList* list = FCore->SuspectList();
    return list ? list->Match(serials) : std::vector<bool>(serials.size(), false);
  });
  FReceptionUi->SetWindows(FReportEdit, FComData, FSelectPort);
  CreateUserManagementWindow();
  if (!FReport) {
    FReport = new TfrmReport(FDialogs, this);
    FReport->setObjectName("frmReport");
    if (FCore->Query() && FCore->Users()) FReport->Attach(*FCore->Query(), *FCore->Users());
  }
}

void TfrrMain::ApplyRights(int32_t group) {
  // A logged-in user keeps every entry: a command outside his rights answers with its refusal.
  // While nobody is logged in, what shows or exports stored data is out of reach; reception in
  // background mode needs none of it.
  const std::pair<QAction*, TRight> entries[] = {
      {acLogout, TRight::Logout},
      {actChangePassword, TRight::ChangeOwnPassword},
      {actGetReportFromText, TRight::ReportFromText},
      {actGetReport, TRight::GetReport},
      {actReportEdit, TRight::ViewReportList},
      {actReportPrint, TRight::PrintSummary},
      {actSerialSearch, TRight::SerialSearch},
      {actSuspectList, TRight::SuspectList},
      {actRefusedTexts, TRight::RefusedTexts},
      {actUserMgr, TRight::UserManagement},
      {acAutorunBackgroundMode, TRight::Autorun},
      {acIntegratedSIDLogin, TRight::SidLogin},
      {actIntegrationConfig, TRight::IntegrationConfig},
      {actSettings, TRight::ProgramSettings},
      {actCheckUpdates, TRight::CheckUpdates},
      {actAbout, TRight::About},
      {actDebugWindow, TRight::DebugWindow},
  };
  for (const auto& [action, right] : entries)
    action->setEnabled(group != kNoGroup || HasRight(kNoGroup, right));
  dbgReport->setEnabled(group != kNoGroup);
  if (group == kNoGroup && FDebug) FDebug->hide();
}

void TfrrMain::actSerialSearchExecute() {
  if (!FCore->Allowed(TRight::SerialSearch)) return;
  if (!FSerialSearch) {
    FSerialSearch = new TfrmSerialSearch(FDialogs, this);
    FSerialSearch->SetFileDialogFolder(FDialogFolder);
    FSerialSearch->Attach(
        &FCore->Connection(), [this] { return FCore->SerialSearchUserFilter(); },
        [this](int32_t reportId) { FCore->OpenReportReadOnly(reportId); });
  }
  FSerialSearch->exec();
}

void TfrrMain::actSuspectListExecute() {
  if (!FCore->CanManageSuspectList()) {
    FDialogs.ShowMessage(TMsgKind::Error, "Brak uprawnień do listy numerów zastrzeżonych",
                         TMsgButtons::Ok, TMsgAnswer::Ok);
    return;
  }
  if (!FSuspectList) {
    FSuspectList = new TfrmSuspectList(FDialogs, this);
    FSuspectList->SetFileDialogFolder(FDialogFolder);
    FSuspectList->Attach(FCore->SuspectList(), [this] {
      return FCore->Users() ? FCore->Users()->CurrentUserId() : kSuspectNoUser;
    });
    FSuspectList->SetRetroCheck(
        [open = FCore->OwnConnectionOpener()](const TRetroCheckProgress& progress) {
          TSqlConnection own;
          open(own);
          return CheckStoredReports(own, progress);
        });
  }
  FSuspectList->exec();
  // Counts stored from now on follow the changed list.
  refreshReportGrid();
}

void TfrrMain::actRefusedTextsExecute() {
  TReportReception* reception = FCore->Reception();
  if (!reception || !FCore->Allowed(TRight::RefusedTexts) || FRefusedTexts) return;
  TfrmRefusedTexts::TActions actions;
  actions.list = [this] {
    std::vector<TSpoolEntry> kept = FCore->Spooler()->SetAsideEntries();
    for (TSpoolEntry& e : kept) e.refusal = RefusalReasonText(e.refusal);
    return kept;
  };
  actions.parseAgain = [reception](const std::string& key) {
    return reception->ParseSetAsideAgain(key);
  };
  actions.remove = [this, reception](const std::string& key) {
    // Asked again here: the rights may have changed with a logout while the window was open.
    if (!FCore->Allowed(TRight::DeleteRefusedText)) return false;
    return reception->DeleteSetAside(key);
  };
  actions.mayDelete = FCore->Allowed(TRight::DeleteRefusedText);
  TfrmRefusedTexts window(FDialogs, std::move(actions), this);
  FRefusedTexts = &window;
  window.exec();
}

void TfrrMain::actReportPrintExecute() {
  if (!FCore->Allowed(TRight::PrintSummary)) return;
  if (!FReport) {
    AddToLog(llWarning, "TfrrMain.actReportPrintExecute", "the summary window does not exist yet");
    return;
  }
  FReport->exec();
}

// Called by CreateWindows. Until then FUsrMgmt is null, and ShowUserManagement depends on that to
// choose its fallback.
void TfrrMain::CreateUserManagementWindow() {
  if (FUsrMgmt) return;
  FUsrMgmt = new TfrmUsrMgmt(FDialogs, this);
  FUsrMgmt->Attach(&FCore->Connection(), FCore->Users(), FCore->Configuration());
}

// Creates the debug window at the first request and returns the same one afterwards. Creating it
// does not show it; that is left to ShowDebugWindow.
TfrmDebug* TfrrMain::DebugForm() {
  if (!FDebug) FDebug = new TfrmDebug(this);
  return FDebug;
}

void TfrrMain::ShowDebugWindow() {
  if (!FCore->Allowed(TRight::DebugWindow)) return;
  TfrmDebug* form = DebugForm();
  form->show();
  form->raise();
  form->activateWindow();
}

void TfrrMain::ShowAbout() {
  if (!FAbout) FAbout = new TfrmAbout(this);
  FAbout->SetDataPlaces(DataPlaces(FCore->Params(), FCore->Configuration()));
  FAbout->exec();
}

void TfrrMain::acRestoreForm() {
  show();
  // Both the minimized and the maximized bit are cleared, so a window that was maximized comes
  // back at its normal size.
  setWindowState((windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized)) | Qt::WindowActive);
  raise();
  activateWindow();
}

void TfrrMain::acMinimalizeForm() {
  SaveWindowSize();
  UpdateTrayIcon();
  hide();
}

// The window is shown first so that the question closeEvent may raise does not appear over a
// hidden window. Refusing it leaves the window open.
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
    SaveWindowSize();
    event->accept();
    if (OnTerminate) OnTerminate();
  } else {
    event->ignore();
  }
}

void TfrrMain::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  setGridColumnWidths();
  LayoutStatusLabels();
}

void TfrrMain::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Fonts and the bar's final width are known once the window stands on the screen.
  QTimer::singleShot(0, this, [this] { LayoutStatusLabels(); });
}

bool TfrrMain::eventFilter(QObject* watched, QEvent* event) {
  if (watched == statusBar() &&
      (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize))
    LayoutStatusLabels();
  if ((watched == dbgReport || watched == dbgReport->viewport()) && event->type() == QEvent::Resize)
    setGridColumnWidths();
  if (watched == dbgReport && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      EditSelectedReport();
      return true;
    }
    // To the first or last report, the list kept at its left edge where "Numer" stands (the
    // view's own Ctrl+End also goes to the last column).
    const bool ctrl = static_cast<QKeyEvent*>(event)->modifiers() & Qt::ControlModifier;
    if (ctrl && (key == Qt::Key_End || key == Qt::Key_Home) && FReportList->rowCount() > 0) {
      const int row = key == Qt::Key_End ? FReportList->rowCount() - 1 : 0;
      dbgReport->setCurrentIndex(FReportList->index(row, 0));
      dbgReport->scrollTo(FReportList->index(row, 0));
      dbgReport->horizontalScrollBar()->setValue(0);
      return true;
    }
  }
  if (watched == sblbNoeStatus && event->type() == QEvent::MouseButtonRelease) {
    FCore->sblbNoeStatusClick();
    return true;
  }
  if (watched == sblbRefused && event->type() == QEvent::MouseButtonRelease) {
    // After the click has been handled: the window it opens is modal.
    QTimer::singleShot(0, this, [this] {
      if (actRefusedTexts->isEnabled()) actRefusedTextsExecute();
    });
    return true;
  }
  if (watched == pnlLockForm || watched == Label1) {
    // A click asks for a login; background mode goes on meanwhile. The second click of a
    // double-click lands on that question's box, so the release alone is enough.
    if (event->type() == QEvent::MouseButtonRelease) {
      QTimer::singleShot(0, this, [this] { FCore->acLockedWindowClick(); });
      return true;
    }
    if (event->type() == QEvent::MouseButtonDblClick) return true;
  }
  return QMainWindow::eventFilter(watched, event);
}

void TfrrMain::ReportDoubleClicked(const QModelIndex& index) {
  if (!index.isValid()) return;
  // Whichever column was clicked, the core gets the text of column 0 in that row. The Enter key
  // and the edit action come through here too.
  FCore->dbgReportCellDblClick(FReportList->CellText(index.row(), 0).toStdString());
}

void TfrrMain::EditSelectedReport() {
  // With no current row, for example in an empty list, the request is dropped silently.
  const QModelIndex current = dbgReport->currentIndex();
  if (current.isValid()) ReportDoubleClicked(current);
}

void TfrrMain::actSettingsExecute() {
  TConfiguration* configuration = FCore->Configuration();
  if (!configuration || !FCore->Allowed(TRight::ProgramSettings)) {
    FDialogs.ShowMessage(TMsgKind::Error, "Brak uprawnień do zmiany ustawień programu",
                         TMsgButtons::Ok, TMsgAnswer::Ok);
    return;
  }
  TSettingsEnv env;
  env.getAutorun = [this] { return FCore->getAutorunBackgroundMode(); };
  env.setAutorun = [this](bool on) { FCore->setAutorunBackgroundMode(on); };
  env.debugMarker = DebugMarkerFile();
  env.places = DataPlaces(FCore->Params(), configuration);
  TfrmSettings settings(FDialogs, *configuration, std::move(env), this);
  settings.exec();
  acAutorunBackgroundMode->setChecked(FCore->getAutorunBackgroundMode());
}

void TfrrMain::SaveWindowSize() {
  TConfiguration* configuration = FCore ? FCore->Configuration() : nullptr;
  if (!configuration || !isVisible()) return;
  // The size of the normal window, also while it is maximised.
  const QSize size = isMaximized() ? normalGeometry().size() : this->size();
  const std::string value = std::to_string(size.width()) + "," + std::to_string(size.height()) +
                            "," + (isMaximized() ? "1" : "0");
  if (configuration->ReadString(kWindowSection, kMainWindowKey, "") != value)
    configuration->SaveSettings(kWindowSection, kMainWindowKey, value);
}

void TfrrMain::RestoreWindowSize() {
  TConfiguration* configuration = FCore ? FCore->Configuration() : nullptr;
  if (!configuration) return;
  const QStringList parts =
      QString::fromStdString(configuration->ReadString(kWindowSection, kMainWindowKey, ""))
          .split(',');
  if (parts.size() != 3) return;
  bool okWidth = false, okHeight = false;
  const int w = parts[0].toInt(&okWidth);
  const int h = parts[1].toInt(&okHeight);
  if (!okWidth || !okHeight || w < 200 || h < 150) return;
  // A size saved on a larger screen is cut to this one.
  QSize size(w, h);
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    size = size.boundedTo(screen->availableGeometry().size());
  resize(size);
  if (parts[2] == "1") setWindowState(windowState() | Qt::WindowMaximized);
}

void TfrrMain::ShowRequested() {
  // While nobody is logged in the login window (or the first administrator's) is the window a
  // second start means; the main window would show the previous user's list behind it.
  QWidget* modal = QApplication::activeModalWidget();
  // With a dialog open and a user logged in, the main window is raised first and the dialog after
  // it, so the dialog ends on top. With a dialog and no user, only the dialog comes forward; with
  // no dialog, only the main window.
  if (!modal || FCore->LoggedIn()) acRestoreForm();
  if (modal) {
    modal->show();
    modal->setWindowState(modal->windowState() & ~Qt::WindowMinimized);
    modal->raise();
    modal->activateWindow();
  }
}

void TfrrMain::ApplyListView() {
  const QHeaderView* header = dbgReport->horizontalHeader();
  int column = header->sortIndicatorSection();
  const Qt::SortOrder order = header->sortIndicatorOrder();
  // Newest first is the list as it opens, read page by page without a sort.
  if (column == 0 && order == Qt::DescendingOrder) column = -1;
  try {
    FReportList->SetView(column, order, edFilter->text());
  } catch (const std::exception& e) {
    AddToLog(llError, "TfrrMain.ApplyListView", e.what());
  }
  setGridColumnWidths();
}

void TfrrMain::refreshReportGrid() {
  // Painting is held back so the user does not see the list half filled. An exception from reading
  // the list is caught below, so the line that turns painting on again is still reached.
  dbgReport->setUpdatesEnabled(false);
  // The waiting rows are set whether or not the database answers, so reports still in the outbox
  // stay visible while it is away.
  FReportList->SetPendingRows(FCore->OutboxListRows());
  // While the server is away the stored rows stay as last read: they come again once it answers
  // and the outbox has gone.
  if (!FCore->DatabaseAway()) {
    try {
      FReportList->Open(FCore->Connection());
      // Reached only when Open did not throw, so the core is not told of a reading that failed.
      FCore->ReportListRead();
    } catch (const std::exception& e) {
      AddToLog(llError, "TfrrMain.refreshReportGrid", e.what());
    }
  }
  setGridColumnWidths();
  dbgReport->setUpdatesEnabled(true);
}

int TfrrMain::ColumnWidth(int column) const {
  auto dragged = FUserWidths.find(column);
  if (dragged != FUserWidths.end()) return dragged->second;
  int width = kColumnWidths[column];
  // The design widths fit the design's font; the date and the amount must show whole in any.
  const QFontMetrics metrics = dbgReport->fontMetrics();
  if (column == kDateColumn)
    width = std::max(width, metrics.horizontalAdvance(kDateSample) + kCellPadding);
  if (column == TReportListModel::kAmountColumn)
    width = std::max(width, metrics.horizontalAdvance("999 999,00") + kCellPadding);
  if (column == kOperatorColumn) width = std::max(width, OperatorWidth());
  return width;
}

int TfrrMain::OperatorWidth() const {
  // As wide as the longest name among the rows in view, up to a limit, so that a double-barrelled
  // surname is read whole while "Uwagi" keeps room of its own.
  constexpr int kMaxOperatorWidth = 280;
  const QFontMetrics metrics = dbgReport->fontMetrics();
  // Only the rows in view: they are read for painting anyway.
  const int first = std::max(0, dbgReport->rowAt(0));
  const int lastShown = dbgReport->rowAt(dbgReport->viewport()->height() - 1);
  const int rows = lastShown < 0 ? FReportList->rowCount() : lastShown + 1;
  int widest = 0;
  for (int row = first; row < std::min(rows, first + TReportListModel::kPageRows); ++row)
    widest =
        std::max(widest, metrics.horizontalAdvance(FReportList->CellText(row, kOperatorColumn)));
  return std::min(kMaxOperatorWidth, widest + kCellPadding);
}

int TfrrMain::ExtraColumnWidth(int column) const {
  // The columns after "Uwagi": as wide as their captions, "Zastrzeżone" at its narrow design.
  constexpr int kSuspectWidth = 85;
  auto dragged = FUserWidths.find(column);
  if (dragged != FUserWidths.end()) return dragged->second;
  const QString caption = FReportList->headerData(column, Qt::Horizontal).toString();
  const int captionWidth =
      dbgReport->horizontalHeader()->fontMetrics().horizontalAdvance(caption) + kCellPadding;
  return column == 9 ? std::max(kSuspectWidth, captionWidth) : std::max(90, captionWidth);
}

void TfrrMain::setGridColumnWidths() {
  if (!dbgReport || !FReportList) return;
  FApplyingWidths = true;
  const int columns = FReportList->columnCount();
  int fixed = 0;
  for (int i = 0; i < columns && i < 8; ++i) {
    const int width = ColumnWidth(i);
    dbgReport->setColumnWidth(i, width);
    fixed += width;
  }
  for (int i = 9; i < columns; ++i) {
    const int width = ExtraColumnWidth(i);
    dbgReport->setColumnWidth(i, width);
    fixed += width;
  }
  // "Uwagi" takes what the others leave inside the grid's viewport, so that every column is
  // seen without a horizontal scroll bar whenever the window is wide enough.
  if (columns > 8)
    dbgReport->setColumnWidth(8, std::max(kMinRemarkWidth, dbgReport->viewport()->width() - fixed));
  FApplyingWidths = false;
}

// IAppUi.

TMsgAnswer TfrrMain::ShowMessage(TMsgKind kind, const std::string& text, TMsgButtons buttons,
                                 TMsgAnswer defaultAnswer) {
  return FDialogs.ShowMessage(kind, text, buttons, defaultAnswer);
}

std::unique_ptr<ILoginDialog> TfrrMain::CreateLoginDialog() {
  return FDialogs.CreateLoginDialog();
}

std::optional<std::filesystem::path> TfrrMain::ChooseFile(const TFileRequest& request) {
  TFileRequest where = request;
  if (where.proposed.empty() && FDialogFolder.start) where.proposed = FDialogFolder.start();
  std::optional<std::filesystem::path> file = FDialogs.ChooseFile(where);
  if (file && FDialogFolder.chosen) FDialogFolder.chosen(*file);
  return file;
}

bool TfrrMain::ShowUserManagement() {
  // During Start the window does not exist yet, so a request made then is answered by FDialogs.
  if (!FUsrMgmt) return FDialogs.ShowUserManagement();
  FUsrMgmt->exec();
  return true;
}

// Makes the window ready for use without showing it. The title is set before UpdateTrayIcon, which
// takes its tooltip from it.
void TfrrMain::PrepareWindow() {
  setWindowTitle(kTitle);
  pnlClient->setCurrentWidget(dbgReport);
  BuildTray();
  UpdateTrayIcon();
  actGetReportFromText->setVisible(true);
}

void TfrrMain::AddIntegrationMenuEntry() {
  // BuildMenus creates the action but puts it in no menu, so the entry stays out of reach until
  // the core asks for it.
  mnuSettings->addAction(actIntegrationConfig);
}

void TfrrMain::SetVersionText(const std::string& text) {
  sblbAppVer->setText(QString::fromStdString(text));
}

// Locking also hides the window to the tray. Unlocking only switches the page and the menu bar
// back; showing the window again is a separate call.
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

// Ends the program without asking: with FClosing set, closeEvent accepts without consulting the
// core.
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
  // The selection is moved while the rows still exist, since after Close there may be no valid
  // index to select.
  if (FReportList->rowCount() > 0) dbgReport->setCurrentIndex(FReportList->index(0, 0));
  FReportList->Close();
  // The next user must not see the previous one's user name either.
  lbUser->clear();
}

void TfrrMain::RunLongWork(const std::string& text,
                           const std::function<void(const TLongWorkProgress&)>& work) {
  TProgressWindow window;
  window.title = kTitle;
  window.label = QString::fromStdString(text);
  // Most starts have nothing to upgrade: no window flashes for them.
  window.showAfterMs = kLongWorkWindowAfterMs;
  window.objectName = "dlgUpgradeProgress";
  RunWithProgress(nullptr, window, work);
}

void TfrrMain::NotifySuspectReport(int count) {
  const QString text = TfrmReportEdit::SuspectBannerText(count);
  AddToLog(llDebug, "TfrrMain.NotifySuspectReport", text.toStdString());
  FBalloon->Show(kTitle, text, QSystemTrayIcon::Warning, false);
}

void TfrrMain::LogToWindow(const std::string& text) {
  FReceptionUi->LogToWindow(text);
}

// IReceptionUi.

int TfrrMain::ShowReportDetails(TCalculating* report, bool readOnly,
                                std::vector<std::string>* changes, TSqlQuery* history,
                                const TConfirmReport& confirm) {
  return FReceptionUi->ShowReportDetails(report, readOnly, changes, history, confirm);
}

void TfrrMain::SetUnsavedReports(size_t count) {
  FReceptionUi->SetUnsavedReports(count);
}

void TfrrMain::SetOutboxNote(const std::string& text) {
  FReceptionUi->SetOutboxNote(text);
}

void TfrrMain::SetRefusedTexts(size_t count) {
  sblbRefused->setText(count > 0 ? QStringLiteral("Odrzucone teksty: %1").arg(count) : QString());
  sblbRefused->setVisible(count > 0);
  sblbRefused->setProperty(kStatusHintProperty,
                           count > 0 ? QStringLiteral("Kliknij, aby je przejrzeć") : QString());
  // A text set aside while the window is open shows in it at once.
  if (FRefusedTexts) FRefusedTexts->Refresh();
}

void TfrrMain::ShowTrayMessage(const std::string& title, const std::string& text) {
  FReceptionUi->ShowTrayMessage(title, text);
}

void TfrrMain::ShowTrayMessage(const QString& title, const QString& text) {
  FTrayMessages << text;
  if (!FTrayIcon) return;
  UpdateTrayIcon();
  // The reception's notices tell of a state (the line is lost, a report waits for the
  // database): once until the state has gone.
  FBalloon->Show(title, text, QSystemTrayIcon::Warning, true);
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

void TfrrMain::SetStatusHint(const std::string& hint) {
  FReceptionUi->SetStatusHint(hint);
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
