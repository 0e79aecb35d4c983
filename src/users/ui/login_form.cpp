/*
 * Builds a dialog with two interchangeable panels and turns its clicks into calls of the callbacks
 * its owner has set. SetFormMode picks the panel, sizes the window and fills the lists, so the
 * list callbacks must be set before it is called. btLogin then leads to LoginClick or AddUserClick
 * according to FMode, and success there accepts the dialog. A refused login writes to lbInfo and
 * may start FWaitTimer, whose ticks rewrite that line until ClearInfo stops them. The
 * background-mode button is a separate path that triggers whichever action FBackgroundAction
 * points to.
 */
#include "users/ui/login_form.h"

#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QFont>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <utility>

#include "base/log.h"
#include "base/ui/qt_text.h"
#include "platform/program.h"
#include "storage/db_time.h"

namespace vk {

namespace {

constexpr const char* kFillAllFields =
    "W celu dodania nowego użytkownika należy wypełnić wszystkie pola";
constexpr const char* kPasswordsDiffer = "Wprowadzone hasła muszą być takie same";
constexpr const char* kChooseUser = "Wybierz najpierw użytkownika z listy";
// Has no closing full stop because LoginMessage may continue it with ". Zbyt wiele nieudanych
// prób…".
constexpr const char* kWrongPassword = "Hasło jest nieprawidłowe";
constexpr const char* kDatabaseUnavailable =
    "Baza danych jest chwilowo niedostępna, więc nie można teraz sprawdzić hasła. Spróbuj "
    "ponownie za chwilę; jeśli to się powtarza, powiadom administratora.";
constexpr const char* kAccountDisabled = "To konto zostało wyłączone";
constexpr const char* kBckOn = "Obsługa raportów w tle została włączona";
constexpr const char* kBckOnFailed = "Wystąpił błąd podczas uruchamiania obsługi raportów w tle";
constexpr const char* kBckOff = "Obsługa raportów w tle została wyłączona";
constexpr const char* kBckOffFailed = "Wystąpił błąd podczas zatrzymywania obsługi raportów w tle";

// The zero moment of the date-time columns: a new account has never logged in.
constexpr const char* kNeverLoggedIn = "1899-12-30 00:00:00";

const QColor kInfoColour(0xDC, 0x14, 0x3C);  // crimson

QLabel* FieldLabel(const char* text, QWidget* parent) {
  auto* label = new QLabel(QString::fromUtf8(text), parent);
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return label;
}

QLineEdit* PasswordEdit(QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setEchoMode(QLineEdit::Password);
  return edit;
}

// The eye beside a masked field: shows the typed text while it is pressed in. It takes no
// focus, so tabbing goes from field to field.
// An eye drawn with lines rather than taken from a font: not every font has the emoji.
// Crossed out while the text is shown.
QIcon EyeIcon(bool crossed, const QColor& color) {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  QPen pen(color, 2.5);
  painter.setPen(pen);
  // Two curves run from corner to corner. With control points at y 3 and 29 they reach only y 9.5
  // and 22.5, which still leaves room for the pupil from 11.5 to 20.5.
  QPainterPath lid;
  lid.moveTo(3, 16);
  lid.quadTo(16, 3, 29, 16);
  lid.quadTo(16, 29, 3, 16);
  painter.drawPath(lid);
  // Set only after the lid is drawn; with a brush active, drawPath would fill the whole eye.
  painter.setBrush(color);
  painter.drawEllipse(QPointF(16, 16), 4.5, 4.5);
  if (crossed) painter.drawLine(QPointF(6, 27), QPointF(26, 5));
  return QIcon(pixmap);
}

// Two handlers hang on toggled: one swaps the icon, the other the echo mode. The second has edit
// as its context object, so the connection ends with the field and the lambda cannot touch a
// deleted one. The colour is read once, here, so a later palette change does not reach the icon.
QToolButton* ShowPasswordButton(QLineEdit* edit, QWidget* parent) {
  auto* button = new QToolButton(parent);
  const QColor color = button->palette().color(QPalette::ButtonText);
  button->setIcon(EyeIcon(false, color));
  button->setIconSize(QSize(18, 18));
  QObject::connect(button, &QToolButton::toggled, button,
                   [button, color](bool shown) { button->setIcon(EyeIcon(shown, color)); });
  button->setToolTip(QString::fromUtf8("Pokaż hasło"));
  button->setCheckable(true);
  button->setFocusPolicy(Qt::NoFocus);
  QObject::connect(button, &QToolButton::toggled, edit, [edit](bool shown) {
    edit->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
  });
  return button;
}

// The layout moves both widgets into box, which owns them from then on, whatever parent they were
// created with. The stretch of 1 gives the field all the spare width.
QWidget* WithButton(QLineEdit* edit, QToolButton* button, QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* layout = new QHBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  layout->addWidget(edit, 1);
  layout->addWidget(button);
  return box;
}

// "45 s", "2 min 5 s".
std::string WaitText(int64_t seconds) {
  if (seconds < 60) return std::to_string(seconds) + " s";
  // A whole number of minutes drops the seconds: 120 gives "2 min", while 125 gives "2 min 5 s".
  const int64_t rest = seconds % 60;
  return std::to_string(seconds / 60) + " min" + (rest ? " " + std::to_string(rest) + " s" : "");
}

}  // namespace

// A wrong password that also starts a wait gets both facts in one text: with waitSeconds 45 it
// ends in "będzie możliwa za 45 s". The later ticks of the countdown use the Waiting text instead.
std::string TfrmLogin::LoginMessage(const TLoginResult& result) {
  switch (result.status) {
    case TLoginStatus::Ok:
      return {};
    case TLoginStatus::WrongPassword:
      if (result.waitSeconds <= 0) return kWrongPassword;
      return std::string(kWrongPassword) +
             ". Zbyt wiele nieudanych prób: kolejna będzie możliwa za " +
             WaitText(result.waitSeconds);
    case TLoginStatus::Waiting:
      return "Zbyt wiele nieudanych prób logowania. Kolejna próba będzie możliwa za " +
             WaitText(result.waitSeconds);
    case TLoginStatus::AccountDisabled:
      return kAccountDisabled;
    case TLoginStatus::DatabaseUnavailable:
      return kDatabaseUnavailable;
  }
  // Reached only by a status none of the cases names; it then reads as a refusal.
  return kWrongPassword;
}

TfrmLogin::TfrmLogin(IAppDialogs& dialogs, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), FDialogs(dialogs) {
  setObjectName("frmLogin");
  setWindowTitle(QString::fromUtf8("Varnel kasjer"));
  // The height is provisional, since SetFormMode sets the one that fits the chosen face.
  setFixedSize(kWidth, 300);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  // The builders come first because the layout, PutBackgroundAction and the tab order below all
  // use the widgets they create.
  BuildHeader();
  BuildLoginPanel();
  BuildAddUserPanel();
  BuildFooter();
  layout->addWidget(Panel1);
  layout->addWidget(pnlLogin, 1);
  layout->addWidget(pnlAddUser, 1);
  layout->addWidget(Panel2);

  acBckModeEnable = new QAction(QString::fromUtf8("Tryb działania w tle"), this);
  acBckModeEnable->setObjectName("acBckModeEnable");
  acBckModeEnable->setData(0);
  acBckModeDisable = new QAction(QString::fromUtf8("Zatrzymaj"), this);
  acBckModeDisable->setObjectName("acBckModeDisable");
  connect(acBckModeEnable, &QAction::triggered, this, [this] { BckModeEnableExecute(); });
  connect(acBckModeDisable, &QAction::triggered, this, [this] { BckModeDisableExecute(); });
  PutBackgroundAction(acBckModeEnable);

  // The wait after wrong passwords counts down in the info line.
  FWaitTimer = new QTimer(this);
  FWaitTimer->setInterval(1000);
  connect(FWaitTimer, &QTimer::timeout, this, [this] { UpdateWaitInfo(); });

  // Neither face shows until SetFormMode picks one, and the background button waits for
  // SetOnBackgroundMode to bring a callback.
  pnlLogin->hide();
  pnlAddUser->hide();
  btBackgroundMode->hide();

  // Group fields, then the buttons; hidden fields drop out of the chain by themselves.
  setTabOrder(cbxUser, edPassword);
  setTabOrder(edPassword, cbxGroups);
  setTabOrder(cbxGroups, edName);
  setTabOrder(edName, edSurname);
  setTabOrder(edSurname, edPswd);
  setTabOrder(edPswd, edPswdConfirm);
  setTabOrder(edPswdConfirm, edSoftNetId);
  setTabOrder(edSoftNetId, btLogin);
  setTabOrder(btLogin, btCancel);
  setTabOrder(btCancel, btBackgroundMode);
}

TfrmLogin::~TfrmLogin() = default;

void TfrmLogin::BuildHeader() {
  Panel1 = new QFrame(this);
  Panel1->setObjectName("Panel1");
  Panel1->setFixedHeight(kHeaderHeight);
  Panel1->setFrameShape(QFrame::StyledPanel);
  auto* layout = new QVBoxLayout(Panel1);
  layout->setContentsMargins(8, 4, 8, 4);
  layout->setSpacing(0);

  lbTitle = new QLabel(QString::fromUtf8("Varnel kasjer"), Panel1);
  lbTitle->setObjectName("lbTitle");
  QFont titleFont(QString::fromUtf8("Segoe UI Emoji"));
  titleFont.setPointSize(16);
  lbTitle->setFont(titleFont);
  lbTitle->setAlignment(Qt::AlignCenter);

  lbVersion = new QLabel(QString::fromUtf8("Wersja ") + Q(platform::ProgramVersion()), Panel1);
  lbVersion->setObjectName("lbVersion");
  lbVersion->setAlignment(Qt::AlignCenter);

  layout->addWidget(lbTitle);
  layout->addWidget(lbVersion);
}

void TfrmLogin::BuildFooter() {
  Panel2 = new QFrame(this);
  Panel2->setObjectName("Panel2");
  Panel2->setFixedHeight(kFooterHeight);
  Panel2->setFrameShape(QFrame::StyledPanel);
  auto* layout = new QHBoxLayout(Panel2);
  layout->setContentsMargins(12, 8, 12, 8);

  btBackgroundMode = new QPushButton(Panel2);
  btBackgroundMode->setObjectName("btBackgroundMode");
  // In a QDialog an auto-default button takes over Enter while it has the focus. With that off
  // here and on btCancel, Enter stays with btLogin.
  btBackgroundMode->setAutoDefault(false);
  btLogin = new QPushButton(QString::fromUtf8("Zaloguj"), Panel2);
  btLogin->setObjectName("btLogin");
  btLogin->setDefault(true);
  btCancel = new QPushButton(QString::fromUtf8("Anuluj"), Panel2);
  btCancel->setObjectName("btCancel");
  btCancel->setAutoDefault(false);

  layout->addWidget(btBackgroundMode);
  layout->addStretch(1);
  layout->addWidget(btLogin);
  layout->addWidget(btCancel);

  connect(btLogin, &QPushButton::clicked, this, [this] { BtLoginClicked(); });
  connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(btBackgroundMode, &QPushButton::clicked, this, [this] { BtBackgroundModeClicked(); });
}

void TfrmLogin::BuildLoginPanel() {
  pnlLogin = new QWidget(this);
  pnlLogin->setObjectName("pnlLogin");
  auto* grid = new QGridLayout(pnlLogin);
  grid->setContentsMargins(24, 8, 24, 8);

  lbInfo = new QLabel(pnlLogin);
  lbInfo->setObjectName("lbInfo");
  lbInfo->setAlignment(Qt::AlignCenter);
  lbInfo->setWordWrap(true);
  QFont infoFont = lbInfo->font();
  infoFont.setBold(true);
  lbInfo->setFont(infoFont);
  QPalette infoPalette = lbInfo->palette();
  infoPalette.setColor(QPalette::WindowText, kInfoColour);
  lbInfo->setPalette(infoPalette);

  cbxUser = new QComboBox(pnlLogin);
  cbxUser->setObjectName("cbxUser");
  edPassword = PasswordEdit(pnlLogin);
  edPassword->setObjectName("edPassword");
  edPassword->installEventFilter(this);
  btShowPassword = ShowPasswordButton(edPassword, pnlLogin);

  grid->addWidget(lbInfo, 0, 0, 1, 2);
  grid->addWidget(FieldLabel("Użytkownik:", pnlLogin), 1, 0);
  grid->addWidget(cbxUser, 1, 1);
  grid->addWidget(FieldLabel("Hasło:", pnlLogin), 2, 0);
  grid->addWidget(WithButton(edPassword, btShowPassword, pnlLogin), 2, 1);
  grid->setColumnStretch(1, 1);

  // The message and any typed password belonged to the user selected before, so both go when the
  // selection changes. FillUsers blocks this signal while it rebuilds the list.
  connect(cbxUser, &QComboBox::currentIndexChanged, this, [this] {
    ClearInfo();
    edPassword->clear();
  });
}

void TfrmLogin::BuildAddUserPanel() {
  pnlAddUser = new QWidget(this);
  pnlAddUser->setObjectName("pnlAddUser");
  auto* grid = new QGridLayout(pnlAddUser);
  grid->setContentsMargins(24, 6, 24, 6);
  grid->setVerticalSpacing(3);

  cbxGroups = new QComboBox(pnlAddUser);
  cbxGroups->setObjectName("cbxGroups");
  edName = new QLineEdit(pnlAddUser);
  edName->setObjectName("edName");
  edSurname = new QLineEdit(pnlAddUser);
  edSurname->setObjectName("edSurname");
  edPswd = PasswordEdit(pnlAddUser);
  edPswd->setObjectName("edPswd");
  btShowPswd = ShowPasswordButton(edPswd, pnlAddUser);
  edPswdConfirm = PasswordEdit(pnlAddUser);
  edPswdConfirm->setObjectName("edPswdConfirm");
  Label6 = FieldLabel("ID SoftNet:", pnlAddUser);
  Label6->setObjectName("Label6");
  edSoftNetId = new QLineEdit(pnlAddUser);
  edSoftNetId->setObjectName("edSoftNetId");
  edSoftNetId->setMaxLength(4);
  edSoftNetId->installEventFilter(this);

  // At the first start the window has no other user to log in and says what it is for.
  lbAddAdminHeading = new QLabel(
      QString::fromUtf8("Pierwsze uruchomienie: utwórz konto administratora"), pnlAddUser);
  lbAddAdminHeading->setObjectName("lbAddAdminHeading");
  QFont headingFont = lbAddAdminHeading->font();
  headingFont.setBold(true);
  lbAddAdminHeading->setFont(headingFont);
  lbAddAdminHeading->setAlignment(Qt::AlignCenter);
  // The heading gets 30 - 3 = 27 pixels, so that together with the grid gap below it takes exactly
  // the 30 SetFormMode adds to the window. The vertical spacing must therefore be set before this
  // line.
  lbAddAdminHeading->setFixedHeight(kAddAdminHeadingHeight - grid->verticalSpacing());
  lbAddAdminHeading->hide();

  grid->addWidget(lbAddAdminHeading, 0, 0, 1, 2);
  grid->addWidget(FieldLabel("Uprawnienia:", pnlAddUser), 1, 0);
  grid->addWidget(cbxGroups, 1, 1);
  grid->addWidget(FieldLabel("Imię:", pnlAddUser), 2, 0);
  grid->addWidget(edName, 2, 1);
  grid->addWidget(FieldLabel("Nazwisko:", pnlAddUser), 3, 0);
  grid->addWidget(edSurname, 3, 1);
  grid->addWidget(FieldLabel("Hasło:", pnlAddUser), 4, 0);
  grid->addWidget(WithButton(edPswd, btShowPswd, pnlAddUser), 4, 1);
  grid->addWidget(FieldLabel("Potwierdź hasło:", pnlAddUser), 5, 0);
  grid->addWidget(edPswdConfirm, 5, 1);
  grid->addWidget(Label6, 6, 0);
  grid->addWidget(edSoftNetId, 6, 1);
  grid->setColumnStretch(1, 1);
}

// A new callback starts from the enable action, whatever the button carried before. An empty one
// hides the button.
void TfrmLogin::SetOnBackgroundMode(TOnBackGroungModeClick callback) {
  FOnBackgroundMode = std::move(callback);
  PutBackgroundAction(acBckModeEnable);
  btBackgroundMode->setVisible(static_cast<bool>(FOnBackgroundMode));
}

void TfrmLogin::SetCallbacks(const TLoginCallbacks& callbacks) {
  OnPasswordVerify = callbacks.OnPasswordVerify;
  OnNeedUsersBaseList = callbacks.OnNeedUsersBaseList;
  OnNeedGroupsList = callbacks.OnNeedGroupsList;
  OnAddNewUser = callbacks.OnAddNewUser;
  SetOnBackgroundMode(callbacks.OnBackgroundMode);
}

bool TfrmLogin::Execute() {
  return exec() == QDialog::Accepted;
}

// trigger() runs BckModeEnableExecute before it returns, and that method reads the tag and puts it
// back to 0. With no callback set the call has no other effect, and no message appears.
void TfrmLogin::StartBackgroundModeQuietly() {
  acBckModeEnable->setData(1);
  acBckModeEnable->trigger();
}

// An exception from a list callback ends the set-up where it stands and goes only to the log. By
// then FMode, the visible panel and the size are already set, and the list has been emptied, so
// the window opens with nothing to choose.
void TfrmLogin::SetFormMode(TLoginMode mode, bool showSoftNetId) {
  try {
    FMode = mode;
    const bool adding = mode != lmLoginUser;
    ClearInfo();
    pnlLogin->setVisible(!adding);
    pnlAddUser->setVisible(adding);
    const bool firstAdmin = mode == lmAddAdmin;
    lbAddAdminHeading->setVisible(firstAdmin);
    // Gives 65 + 150 + 65 = 280 for the login, 65 + 190 + 65 = 320 for adding a user and 350 for
    // the first administrator. The size is fixed, so a row added to a panel needs its face height
    // raised as well.
    setFixedSize(kWidth, kHeaderHeight + (adding ? kAddUserFaceHeight : kLoginFaceHeight) +
                             (firstAdmin ? kAddAdminHeadingHeight : 0) + kFooterHeight);
    btLogin->setText(QString::fromUtf8(adding ? "Dodaj użytkownika" : "Zaloguj"));
    if (adding) {
      Label6->setVisible(showSoftNetId);
      edSoftNetId->setVisible(showSoftNetId);
      FillGroups(mode == lmAddAdmin ? 1 : 0);
      // Most new accounts are cashiers; an administrator is a deliberate choice.
      if (const int kasjer = cbxGroups->findData(kGroupKasjer); mode == lmAddUser && kasjer >= 0)
        cbxGroups->setCurrentIndex(kasjer);
      // No current group means that the list is empty. The focus then goes to the field that will
      // make ValidateNewUser refuse.
      if (cbxGroups->currentIndex() >= 0)
        edName->setFocus();
      else
        cbxGroups->setFocus();
    } else {
      FillUsers();
    }
    AddToLog(llDebug, "TfrmLogin.SetFormMode", "created login form, mode " + LoginModeName(mode));
  } catch (const std::exception& e) {
    AddToLog(llError, "TfrmLogin.SetFormMode", e.what());
  }
}

void TfrmLogin::FillUsers() {
  // The combo box keeps only ids; the names it shows are copies, so a reload in the users
  // module cannot leave it pointing at released users.
  const QSignalBlocker blocker(cbxUser);
  cbxUser->clear();
  // Emptied before the callback is asked, so that a callback that throws or is not set leaves no
  // users of an earlier call behind.
  FUsers.clear();
  if (OnNeedUsersBaseList) FUsers = OnNeedUsersBaseList();
  for (const auto& [id, user] : FUsers) cbxUser->addItem(Q(user.name + " " + user.surname), id);
  SelectDefaultUser();
}

void TfrmLogin::SelectDefaultUser() {
  // A single user is preselected, leaving only the password to type. With several users, or none,
  // the index is -1, which LoginClick refuses, so nobody logs in under a name he did not pick.
  if (cbxUser->count() == 1) {
    cbxUser->setCurrentIndex(0);
    edPassword->setFocus();
  } else {
    cbxUser->setCurrentIndex(-1);
    cbxUser->setFocus();
  }
  // Done here explicitly because the signal blocker in FillUsers is still in force, so the handler
  // of currentIndexChanged does not run.
  ClearInfo();
  edPassword->clear();
}

// A callback that is unset or returns no value leaves the box empty, and ValidateNewUser then
// refuses the account. Filter 1 stops at the first match, so the box holds at most the
// Administrator group.
void TfrmLogin::FillGroups(int filter) {
  cbxGroups->clear();
  FGroups.clear();
  if (!OnNeedGroupsList) return;
  std::optional<TGroupsList> groups = OnNeedGroupsList();
  if (!groups) return;
  FGroups = std::move(*groups);
  for (const auto& [key, group] : FGroups) {
    if (filter == 1 && group.id != kGroupAdministrator) continue;
    cbxGroups->addItem(Q(group.descr), group.id);
    if (filter == 1) break;
  }
  cbxGroups->setCurrentIndex(cbxGroups->count() > 0 ? 0 : -1);
}

void TfrmLogin::ShowInfo(const QString& text) {
  lbInfo->setText(text);
}

void TfrmLogin::ClearInfo() {
  // The timer has to stop together with the text, or its next tick would write the countdown back.
  // The null test covers a call made before the constructor has created the timer.
  if (FWaitTimer) FWaitTimer->stop();
  lbInfo->clear();
}

void TfrmLogin::BtLoginClicked() {
  if (FMode == lmLoginUser)
    LoginClick();
  else
    AddUserClick();
}

// The wait is not enforced here: btLogin stays enabled during the countdown, and each click with a
// user selected puts the question to OnPasswordVerify again. Its answer alone decides, and the
// countdown is only display.
void TfrmLogin::LoginClick() {
  const int index = cbxUser->currentIndex();
  if (index < 0) {
    ShowInfo(QString::fromUtf8(kChooseUser));
    return;
  }
  TLoginResult result;
  try {
    const int32_t idUser = cbxUser->itemData(index).toInt();
    if (OnPasswordVerify) result = OnPasswordVerify(idUser, S(edPassword->text()));
  } catch (const std::exception& e) {
    // The check could not be made: no verdict on the password.
    AddToLog(llError, "TfrmLogin.LoginClick", e.what());
    // With a wait of 0 the message appears without starting a countdown.
    result = {TLoginStatus::DatabaseUnavailable, 0};
  }
  if (result.status == TLoginStatus::Ok) {
    accept();
    return;
  }
  ShowInfo(Q(LoginMessage(result)));
  if (result.waitSeconds > 0) {
    // A deadline is kept rather than a counter of ticks, so late or skipped ticks do not lengthen
    // the wait shown. A new refusal with a wait simply replaces the old deadline.
    FWaitEnd.setRemainingTime(std::chrono::seconds(result.waitSeconds));
    FWaitTimer->start();
  }
}

void TfrmLogin::UpdateWaitInfo() {
  // This method is public, and a call while no countdown runs must not overwrite whatever the info
  // line says.
  if (!FWaitTimer->isActive()) return;
  // Rounds the milliseconds up to whole seconds: 1500 left gives 2499 / 1000 = 2, and 1 left still
  // gives 1. Zero therefore comes only once the deadline has passed.
  const int64_t left = (FWaitEnd.remainingTime() + 999) / 1000;
  if (left <= 0) {
    FWaitTimer->stop();
    ClearInfo();
    return;
  }
  // Counting down, the line says what is left of the wait, however it began.
  ShowInfo(Q(LoginMessage({TLoginStatus::Waiting, left})));
}

// Stops at the first problem, so the user gets one message at a time. The SoftNet id is not
// checked, as its field may be hidden by SetFormMode.
bool TfrmLogin::ValidateNewUser() {
  if (cbxGroups->currentIndex() < 0 || edName->text().isEmpty() || edSurname->text().isEmpty() ||
      edPswd->text().isEmpty()) {
    Message(TMsgKind::Information, kFillAllFields);
    return false;
  }
  if (edPswd->text() != edPswdConfirm->text()) {
    Message(TMsgKind::Information, kPasswordsDiffer);
    return false;
  }
  return true;
}

void TfrmLogin::AddUserClick() {
  if (!ValidateNewUser()) return;
  // The field drops surrounding blanks when it loses the focus; Enter confirms without that,
  // and the id ends up in SoftNet file names, so trim here too.
  TUser user(0, cbxGroups->currentData().toInt(), 1, S(edName->text()), S(edSurname->text()),
             S(edPswd->text()), DbDateTimeNow(), kNeverLoggedIn, S(edSoftNetId->text().trimmed()));
  bool added = false;
  try {
    // A callback that is not set counts as a refusal. After any refusal the window stays open with
    // the fields as typed, so the user can correct them and try again.
    added = OnAddNewUser && OnAddNewUser(&user);
  } catch (const EAccountRefused& e) {
    // The text of EAccountRefused is shown to the user, while other exceptions go only to the log.
    Message(TMsgKind::Information, e.what());
    added = false;
  } catch (const std::exception& e) {
    AddToLog(llError, "TfrmLogin.AddUserClick", e.what());
    added = false;
  }
  // The plain password lived here only to be handed over.
  std::fill(user.password.begin(), user.password.end(), '\0');
  if (added) accept();
}

void TfrmLogin::BtBackgroundModeClicked() {
  if (FBackgroundAction) FBackgroundAction->trigger();
}

// The pointer and the caption change together, so the button's text names the action a click will
// trigger.
void TfrmLogin::PutBackgroundAction(QAction* action) {
  FBackgroundAction = action;
  btBackgroundMode->setText(action->text());
}

// A missing callback and an exception both come back as false, so the two callers handle them like
// a switch that did not succeed. The exception is also logged under the name of the action.
bool TfrmLogin::CallBackgroundMode(bool enable) {
  if (!FOnBackgroundMode) return false;
  try {
    return FOnBackgroundMode(enable);
  } catch (const std::exception& e) {
    AddToLog(llError,
             enable ? "TfrmLogin.acBckModeEnableExecute" : "TfrmLogin.acBckModeDisableExecute",
             e.what());
    return false;
  }
}

// The button moves on to "Zatrzymaj" only after a success, so after a failure it still offers the
// start. The tag is tested after the call and reset whatever the result, so a quiet start is
// silent about a failure too, and the next click reports normally.
void TfrmLogin::BckModeEnableExecute() {
  const bool ok = CallBackgroundMode(true);
  if (ok) PutBackgroundAction(acBckModeDisable);
  if (acBckModeEnable->data().toInt() != 0) {
    acBckModeEnable->setData(0);
    return;
  }
  if (ok)
    Message(TMsgKind::Confirmation, kBckOn);
  else
    Message(TMsgKind::Warning, kBckOnFailed);
}

// There is no quiet variant of stopping. After a failure the button keeps the stop action, so the
// user can try again.
void TfrmLogin::BckModeDisableExecute() {
  const bool ok = CallBackgroundMode(false);
  if (ok) PutBackgroundAction(acBckModeEnable);
  if (ok)
    Message(TMsgKind::Confirmation, kBckOff);
  else
    Message(TMsgKind::Warning, kBckOffFailed);
}

void TfrmLogin::Message(TMsgKind kind, const std::string& text) {
  FDialogs.ShowMessage(kind, text, TMsgButtons::Ok, TMsgAnswer::Ok);
}

// The filter only looks on: the event goes to the base class afterwards, so the key still reaches
// the field. Entering the password field or pressing a key in it clears the message and ends a
// running countdown.
bool TfrmLogin::eventFilter(QObject* watched, QEvent* event) {
  if (watched == edPassword &&
      (event->type() == QEvent::FocusIn || event->type() == QEvent::KeyPress)) {
    ClearInfo();
  } else if (watched == edSoftNetId && event->type() == QEvent::FocusOut) {
    const QString trimmed = edSoftNetId->text().trimmed();
    // Written back only when something was trimmed, because setText also moves the cursor and
    // resets the undo history.
    if (trimmed != edSoftNetId->text()) edSoftNetId->setText(trimmed);
  }
  return QDialog::eventFilter(watched, event);
}

void TfrmLogin::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Spontaneous show events come from the window system, for example when a minimised window is
  // restored. Skipping them keeps the window where the user left it.
  if (event->spontaneous()) return;
  QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  // Both centres are subtracted to get the top-left corner. On a free area of 1920 x 1040 at the
  // origin the 470 x 280 login window goes to (959 - 234, 519 - 139) = (725, 380). SetFormMode
  // should have set the size by then, since a later change of face does not centre the window
  // again.
  if (screen) move(screen->availableGeometry().center() - rect().center());
}

}  // namespace vk
