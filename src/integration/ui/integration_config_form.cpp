/*
 * Shows a modal dialog in which the user switches the integrations on or off and edits their
 * settings. Values flow from the configuration into the controls when the form is built, and back
 * only when Save is clicked and the input passes the checks; cancelling leaves the configuration
 * untouched. The check boxes drive the layout: ticking one of the first three reveals its fields
 * and moves what lies below. The controls must exist before values are loaded or geometry is set,
 * so the constructor's order of calls matters. ShowIntegrationConfig wraps this into one call that
 * tells its caller whether the settings were saved.
 */
#include "integration/ui/integration_config_form.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app/integrations.h"
#include "base/ui/qt_text.h"
#include "config/configuration.h"
#include "integration/client_filter.h"
#include "integration/defbank_client.h"
#include "platform/atomic_file.h"

namespace vk {

namespace {

// Layout measures in pixels. One field, a label with its edit line below, takes 22 + 8 + 36 + 8 =
// 74 in height.
constexpr int kTop = 24;
constexpr int kLeft = 28;
constexpr int kSpacing = 8;
constexpr int kCheckBoxHeight = 28;
constexpr int kLabelHeight = 22;
constexpr int kEditHeight = 36;
constexpr int kButtonWidth = 110;
constexpr int kButtonHeight = 42;
constexpr int kButtonTop = 11;
constexpr int kCancelRight = 20;
constexpr int kButtonGap = 12;

constexpr const char* kMsgCounterIdNotASegment =
    "Identyfikator liczarki DefBank może zawierać tylko litery, cyfry oraz znaki „-”, „_” i "
    "„.” (nie może to być sama kropka ani dwie kropki).";
constexpr const char* kMsgNoeClientNotAnAddress =
    "Dozwolone adresy klientów NOE: podaj adresy IPv4 lub sieci (np. 192.168.1.20, "
    "192.168.1.0/24) rozdzielone przecinkami.";

constexpr const char* kMsgSoftNetNotAFolder =
    "Folder wymiany danych SoftNet nie istnieje. Podaj pełną ścieżkę istniejącego folderu "
    "(np. C:\\SoftNet\\Wymiana).";
constexpr const char* kMsgSoftNetNotWritable =
    "Do folderu wymiany danych SoftNet nie można zapisywać plików. Wybierz folder, w którym "
    "program może tworzyć pliki.";
constexpr const char* kMsgDefBankNotAnAddress =
    "Adres serwera DefBank musi mieć postać http://nazwa lub https://nazwa, opcjonalnie z "
    "dwu- do czterocyfrowym portem po dwukropku (np. https://defbank.example.com:8443), bez "
    "ukośnika na końcu.";

// Looks up no translation: it only decodes the UTF-8 literals, whose Polish letters would be
// garbled if read in another encoding.
QString Tr(const char* utf8) {
  return QString::fromUtf8(utf8);
}

// The configuration takes its values as text, so a switch is written as "1" or "0".
const char* SwitchValue(const QCheckBox* box) {
  return box->isChecked() ? "1" : "0";
}

// A TCP port as the NOE server takes it: decimal digits only, 1..65535.
bool IsTcpPort(const QString& text) {
  // The limit of five characters keeps toInt below far from overflow: "99999" still fits an int
  // and is then refused by the range test.
  if (text.isEmpty() || text.size() > 5) return false;
  for (QChar c : text) {
    // Compared with the ASCII digits rather than through QChar::isDigit, which would also accept
    // digits of other scripts. A sign or an inner blank is refused too.
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
  }
  const int value = text.toInt();
  return value >= 1 && value <= 65535;
}

// What is wrong with the SoftNet exchange folder; nothing when files can be written there. A
// relative path would depend on the folder the program happens to be started from, so only a
// full path is taken.
const char* SoftNetFolderFault(const QString& text) {
  // Returns one of the message constants, so the caller can show the result as it is and must not
  // free it.
  const std::filesystem::path folder = PathFromQt(text);
  std::error_code error;
  // The overload taking an error_code reports a failed query as "not a directory" instead of
  // throwing; the code itself is not needed, since the user gets the same message either way.
  if (!folder.is_absolute() || !std::filesystem::is_directory(folder, error))
    return kMsgSoftNetNotAFolder;
  // Asked only once the folder is known to exist, so that a missing folder gets its own message
  // and not the one about write access.
  if (platform::ProbeFolderWrite(folder) != platform::TFolderWrite::kWritable)
    return kMsgSoftNetNotWritable;
  return nullptr;
}

}  // namespace

// dialogs may be null; Message then falls back to plain message boxes. The size is fixed first
// because PlaceFrame computes from width() and height().
TfrmIntegrationConfig::TfrmIntegrationConfig(IAppDialogs* dialogs, TConfiguration& configuration,
                                             QWidget* owner)
    : QDialog(owner), FDialogs(dialogs), FConfiguration(configuration) {
  setObjectName("frmIntegrationConfig");
  setWindowTitle(Tr("Konfiguracja integracji"));
  setFixedSize(kWidth, kHeight);
  BuildControls();
  LoadValues();
  PlaceFrame();
}

TfrmIntegrationConfig::~TfrmIntegrationConfig() = default;

// Creates the controls and connects them, but gives them no position; that is left to PlaceFrame
// and LayoutControls. Each control has a Qt parent, which deletes it, so the class frees nothing
// itself.
void TfrmIntegrationConfig::BuildControls() {
  FScrollBox = new QScrollArea(this);
  FScrollBox->setObjectName("FScrollBox");
  FScrollBox->setFrameShape(QFrame::NoFrame);
  FScrollBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  FScrollBox->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // LayoutControls sizes the content itself; a resizable widget would be stretched by the scroll
  // area instead.
  FScrollBox->setWidgetResizable(false);
  // Created without a parent because setWidget below hands it over to the scroll area, which then
  // owns it.
  FContent = new QWidget;
  FContent->setObjectName("FContent");
  FScrollBox->setWidget(FContent);

  // These helpers make the controls children of FContent, so they scroll with it and their
  // coordinates are relative to it.
  auto check = [this](const char* name, const char* text) {
    auto* box = new QCheckBox(Tr(text), FContent);
    box->setObjectName(name);
    return box;
  };
  auto label = [this](const char* name, const QString& text) {
    auto* l = new QLabel(text, FContent);
    l->setObjectName(name);
    return l;
  };
  auto edit = [this](const char* name) {
    auto* e = new QLineEdit(FContent);
    e->setObjectName(name);
    return e;
  };

  chkSoftNet = check("chkSoftNet", "SoftNet");
  lblSoftNetPath = label("lblSoftNetPath", Tr("Folder wymiany danych:"));
  edtSoftNetPath = edit("edtSoftNetPath");
  chkNoe = check("chkNoe", "Novum / NOE");
  lblNoePort = label("lblNoePort", Tr("Port TCP serwera NOE:"));
  edtNoePort = edit("edtNoePort");
  // Only a hint for on-screen keyboards; other characters can still be typed, so ValidateInput
  // checks the text.
  edtNoePort->setInputMethodHints(Qt::ImhDigitsOnly);
  lblNoeAllowedClients =
      label("lblNoeAllowedClients", Tr("Dozwolone adresy klientów NOE (puste = każdy):"));
  edtNoeAllowedClients = edit("edtNoeAllowedClients");
  chkDefBank = check("chkDefBank", "DefBank");
  lblDefBankHost =
      label("lblDefBankHost", Tr("Adres serwera (np. https://defbank.example.com:8443):"));
  edtDefBankHost = edit("edtDefBankHost");
  lblDefBankUser = label("lblDefBankUser", Tr("Użytkownik:"));
  edtDefBankUser = edit("edtDefBankUser");
  lblDefBankPassword = label("lblDefBankPassword", Tr("Hasło:"));
  edtDefBankPassword = edit("edtDefBankPassword");
  edtDefBankPassword->setEchoMode(QLineEdit::Password);
  lblDefBankCounterId = label("lblDefBankCounterId", Tr("Identyfikator liczarki:"));
  edtDefBankCounterId = edit("edtDefBankCounterId");
  chkDino = check("chkDino", "DINO - obsługa bonów dla KX-22");
  chkPluxee = check("chkPluxee", "Pluxee - obsługa bonów dla KX-22");

  FButtonPanel = new QWidget(this);
  FButtonPanel->setObjectName("FButtonPanel");
  btnSave = new QPushButton(Tr("Zapisz"), FButtonPanel);
  btnSave->setObjectName("btnSave");
  // Enter in an edit line triggers Save. Cancel gives up autoDefault below, so it does not take
  // over as the default button when it gets the focus.
  btnSave->setDefault(true);
  btnCancel = new QPushButton(Tr("Anuluj"), FButtonPanel);
  btnCancel->setObjectName("btnCancel");
  btnCancel->setAutoDefault(false);

  // Escape reaches QDialog::reject as well, so both ways of cancelling write nothing.
  connect(btnSave, &QPushButton::clicked, this, [this] { SaveClick(); });
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  // Only these three have fields to show or hide. The connection is made before LoadValues runs,
  // so loading a ticked box already triggers a layout, which needs the scroll box and the controls
  // to exist.
  for (QCheckBox* box : {chkSoftNet, chkNoe, chkDefBank}) {
    connect(box, &QCheckBox::toggled, this, [this] { LayoutControls(); });
  }
}

void TfrmIntegrationConfig::LoadValues() {
  chkSoftNet->setChecked(FConfiguration.SoftNetActive());
  edtSoftNetPath->setText(QString::fromStdString(FConfiguration.SoftNetPath()));
  chkNoe->setChecked(FConfiguration.NoeServerActive());
  edtNoePort->setText(QString::number(FConfiguration.NoeServerTcpPort()));
  edtNoeAllowedClients->setText(QString::fromStdString(FConfiguration.NoeAllowedClients()));
  // The four outputs are strings of the same type, so the compiler would not notice a swap: the
  // counter id comes before the password here, unlike on the form.
  std::string host, user, moneyCounterId, password;
  FConfiguration.getDefBankParameters(host, user, moneyCounterId, password);
  chkDefBank->setChecked(FConfiguration.DefBankIntegrationActive());
  edtDefBankHost->setText(QString::fromStdString(host));
  edtDefBankUser->setText(QString::fromStdString(user));
  edtDefBankPassword->setText(QString::fromStdString(password));
  edtDefBankCounterId->setText(QString::fromStdString(moneyCounterId));
  chkDino->setChecked(FConfiguration.Kx22DinoVouchersEnabled());
  chkPluxee->setChecked(FConfiguration.Kx22PluxeeVouchersEnabled());
}

// Splits the form into the scroll area and the button panel at the bottom, then places the buttons
// from the right edge: Cancel starts at width - 20 - 110 = width - 130, Save at width - 130 - 12 -
// 110 = width - 252.
void TfrmIntegrationConfig::PlaceFrame() {
  const int panelTop = height() - kButtonPanelHeight;
  FScrollBox->setGeometry(0, 0, width(), panelTop);
  FButtonPanel->setGeometry(0, panelTop, width(), kButtonPanelHeight);
  const int cancelLeft = FButtonPanel->width() - kCancelRight - kButtonWidth;
  btnCancel->setGeometry(cancelLeft, kButtonTop, kButtonWidth, kButtonHeight);
  btnSave->setGeometry(cancelLeft - kButtonGap - kButtonWidth, kButtonTop, kButtonWidth,
                       kButtonHeight);
  LayoutControls();
}

// Stacks the controls from top to bottom with y as the running position. With the first three
// boxes clear they sit at 24, 68 and 112, the voucher boxes at 156 and 192, and the content is 228
// high. Ticking SoftNet inserts one field of 74, so the NOE box moves from 68 to 142.
void TfrmIntegrationConfig::LayoutControls() {
  const int width = FScrollBox->width() - 2 * kLeft;
  int y = kTop;
  auto place = [&](QWidget* control, int height, bool visible) {
    // A hidden control does not advance y and so leaves no gap. It keeps its text, which
    // SaveValues still writes.
    control->setVisible(visible);
    if (!visible) return;
    control->setGeometry(kLeft, y, width, height);
    y += height + kSpacing;
  };
  auto field = [&](QLabel* label, QLineEdit* edit, bool visible) {
    place(label, kLabelHeight, visible);
    place(edit, kEditHeight, visible);
  };

  place(chkSoftNet, kCheckBoxHeight, true);
  field(lblSoftNetPath, edtSoftNetPath, chkSoftNet->isChecked());
  y += kSpacing;
  place(chkNoe, kCheckBoxHeight, true);
  field(lblNoePort, edtNoePort, chkNoe->isChecked());
  field(lblNoeAllowedClients, edtNoeAllowedClients, chkNoe->isChecked());
  y += kSpacing;
  place(chkDefBank, kCheckBoxHeight, true);
  const bool defBank = chkDefBank->isChecked();
  field(lblDefBankHost, edtDefBankHost, defBank);
  field(lblDefBankUser, edtDefBankUser, defBank);
  field(lblDefBankPassword, edtDefBankPassword, defBank);
  field(lblDefBankCounterId, edtDefBankCounterId, defBank);
  y += kSpacing;
  place(chkDino, kCheckBoxHeight, true);
  place(chkPluxee, kCheckBoxHeight, true);

  // The scroll area compares this height with its own to decide whether the vertical scroll bar is
  // needed.
  FContent->resize(FScrollBox->width(), y);
}

void TfrmIntegrationConfig::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  PlaceFrame();
}

// Checks the fields in their order on the form and stops at the first fault, so the user sees one
// message at a time. Fields of an integration that is switched off are not checked, and an empty
// DefBank password is accepted.
bool TfrmIntegrationConfig::ValidateInput() {
  if (chkSoftNet->isChecked() && edtSoftNetPath->text().trimmed().isEmpty()) {
    Refuse("Podaj folder wymiany danych dla integracji SoftNet.", edtSoftNetPath);
    return false;
  }
  if (chkSoftNet->isChecked()) {
    if (const char* fault = SoftNetFolderFault(edtSoftNetPath->text().trimmed())) {
      Refuse(fault, edtSoftNetPath);
      return false;
    }
  }
  if (chkNoe->isChecked() && !IsTcpPort(edtNoePort->text().trimmed())) {
    Refuse("Port TCP dla Novum / NOE musi mieć wartość od 1 do 65535.", edtNoePort);
    return false;
  }
  if (chkNoe->isChecked()) {
    std::vector<std::string> bad;
    // Parse is called only for the entries it rejects; the filter it returns is dropped, as the
    // settings keep the text.
    TClientFilter::Parse(S(edtNoeAllowedClients->text()), &bad);
    if (!bad.empty()) {
      Refuse(kMsgNoeClientNotAnAddress, edtNoeAllowedClients);
      return false;
    }
  }
  if (chkDefBank->isChecked()) {
    if (edtDefBankHost->text().trimmed().isEmpty()) {
      Refuse("Podaj adres serwera DefBank.", edtDefBankHost);
      return false;
    }
    // The address the integration is made from at login: one it would refuse is refused here,
    // where it can still be mended. Whether the server answers is not asked: it is reached
    // only when a report is sent, and it may well be up by then.
    if (!DefBankBaseAddress(S(edtDefBankHost->text().trimmed()))) {
      Refuse(kMsgDefBankNotAnAddress, edtDefBankHost);
      return false;
    }
    if (edtDefBankUser->text().trimmed().isEmpty()) {
      Refuse("Podaj użytkownika DefBank.", edtDefBankUser);
      return false;
    }
    if (edtDefBankCounterId->text().trimmed().isEmpty()) {
      Refuse("Podaj identyfikator liczarki DefBank.", edtDefBankCounterId);
      return false;
    }
    // The id becomes one segment of the service's address; anything else would change which
    // resource the request goes to.
    if (!TDefBankRestClient::IsValidCounterId(S(edtDefBankCounterId->text().trimmed()))) {
      Refuse(kMsgCounterIdNotASegment, edtDefBankCounterId);
      return false;
    }
  }
  return true;
}

// Hidden fields are written too, so switching an integration off does not lose its settings.
bool TfrmIntegrationConfig::SaveValues() {
  // The password goes as typed: blanks may be part of it. The configuration stores it protected.
  const std::pair<TSetting, std::string> values[] = {
      {TSetting::SoftNetActive, SwitchValue(chkSoftNet)},
      {TSetting::SoftNetPath, S(edtSoftNetPath->text().trimmed())},
      {TSetting::NoeActive, SwitchValue(chkNoe)},
      {TSetting::NoePort, S(edtNoePort->text().trimmed())},
      {TSetting::NoeAllowedClients, S(edtNoeAllowedClients->text().trimmed())},
      {TSetting::DefBankActive, SwitchValue(chkDefBank)},
      {TSetting::DefBankHost, S(edtDefBankHost->text().trimmed())},
      {TSetting::DefBankUser, S(edtDefBankUser->text().trimmed())},
      {TSetting::DefBankPassword, S(edtDefBankPassword->text())},
      {TSetting::DefBankCounterId, S(edtDefBankCounterId->text().trimmed())},
      {TSetting::Kx22Dino, SwitchValue(chkDino)},
      {TSetting::Kx22Pluxee, SwitchValue(chkPluxee)},
  };
  bool allWritten = true;
  // A failed write does not stop the loop: the remaining settings are still tried, and those
  // already written stay written. The result is true only if each one succeeded.
  for (const auto& [setting, value] : values) {
    if (!FConfiguration.SaveSettings(setting, value)) allWritten = false;
  }
  return allWritten;
}

// The dialog closes only after a complete save. After a refusal or a failed write it stays open
// with the input intact, so the user can correct it or try again.
void TfrmIntegrationConfig::SaveClick() {
  if (!ValidateInput()) return;
  if (!SaveValues()) {
    Message(TMsgKind::Error, "Nie udało się zapisać konfiguracji.");
    return;
  }
  accept();
}

// The field is visible whenever this runs, because ValidateInput looks only at ticked sections; it
// can therefore take the focus.
void TfrmIntegrationConfig::Refuse(const char* message, QWidget* field) {
  Message(TMsgKind::Warning, message);
  field->setFocus(Qt::OtherFocusReason);
}

// FDialogs is given the UTF-8 text directly, while QMessageBox needs it decoded by Tr. In the
// fallback, a kind other than Error appears as a warning.
void TfrmIntegrationConfig::Message(TMsgKind kind, const char* text) {
  if (FDialogs != nullptr) {
    FDialogs->ShowMessage(kind, text, TMsgButtons::Ok, TMsgAnswer::Ok);
    return;
  }
  if (kind == TMsgKind::Error) {
    QMessageBox::critical(this, windowTitle(), Tr(text));
  } else {
    QMessageBox::warning(this, windowTitle(), Tr(text));
  }
}

bool ShowIntegrationConfig(IAppDialogs& dialogs, TConfiguration& configuration, QWidget* owner) {
  TfrmIntegrationConfig form(&dialogs, configuration, owner);
  // Centres the form within the part of the screen not taken by taskbars, on the owner's screen if
  // there is an owner. Without a screen the position is left to the system.
  if (QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen()) {
    form.move(screen->availableGeometry().center() - form.rect().center());
  }
  // Cancel and Escape end here, so the restart message appears only after settings were really
  // saved.
  if (form.exec() != QDialog::Accepted) return false;
  dialogs.ShowMessage(TMsgKind::Information, kIntegrationRestartMessage, TMsgButtons::Ok,
                      TMsgAnswer::Ok);
  return true;
}

}  // namespace vk
