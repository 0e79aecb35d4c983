/*
 * Builds the settings window and moves values between its controls and two stores: the
 * configuration, and the functions and marker path in FEnv. The constructor creates the controls
 * first and then calls Load, which fills them. btSaveClick compares the controls with what the
 * stores hold at that moment, not with what Load saw, and writes the differences. The window
 * closes as accepted only when it returns true, so a failed save leaves it open with the user's
 * choices.
 */
#include "app/ui/settings_form.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <fstream>
#include <string>
#include <system_error>

#include "base/log.h"
#include "config/configuration.h"

namespace vk {

namespace {

constexpr const char* kMsgSavedRestart =
    "Ustawienia zostały zapisane. Uruchom program ponownie, aby zastosować zmiany.";
constexpr const char* kMsgSaveFailed =
    "Nie udało się zapisać wszystkich ustawień. Szczegóły zapisano w dzienniku programu.";

QCheckBox* NewCheck(const char* caption, const char* name, QWidget* parent) {
  auto* box = new QCheckBox(QString::fromUtf8(caption), parent);
  box->setObjectName(name);
  return box;
}

struct TSwitchKey {
  const char* section;
  const char* key;
};
constexpr TSwitchKey kSidKey{"GENERAL", "enableSID"};
constexpr TSwitchKey kBackgroundKey{"GENERAL", "enableBackgroundMode"};
// These two keys serve only for writing; the state is read through Kx22PluxeeVouchersEnabled and
// Kx22DinoVouchersEnabled.
constexpr TSwitchKey kPluxeeKey{"KX22PLUXEE", "enabled"};
constexpr TSwitchKey kDinoKey{"KX22DINO", "enabled"};

}  // namespace

// dialogs and configuration are kept by reference and must outlive the window. The controls belong
// to their Qt parents and are deleted with it.
TfrmSettings::TfrmSettings(IAppDialogs& dialogs, TConfiguration& configuration, TSettingsEnv env,
                           QWidget* parent)
    : QDialog(parent), FDialogs(dialogs), FConfiguration(configuration), FEnv(std::move(env)) {
  setObjectName("frmSettings");
  setWindowTitle("Ustawienia programu");
  setModal(true);
  auto* root = new QVBoxLayout(this);

  auto* gbStart = new QGroupBox("Uruchamianie i logowanie", this);
  auto* start = new QVBoxLayout(gbStart);
  cbEnableSID = NewCheck("Logowanie automatyczne użytkownika powiązanego z kontem systemu",
                         "cbEnableSID", gbStart);
  cbBackgroundMode =
      NewCheck("Tryb pracy w tle (odbiór raportów bez logowania)", "cbBackgroundMode", gbStart);
  cbAutorun = NewCheck("Autostart z działaniem w tle", "cbAutorun", gbStart);
  for (QCheckBox* b : {cbEnableSID, cbBackgroundMode, cbAutorun}) start->addWidget(b);
  root->addWidget(gbStart);

  auto* gbDevice = new QGroupBox("Urządzenie", this);
  auto* device = new QFormLayout(gbDevice);
  cbKx22Pluxee = NewCheck("Varnel KX-22: bony Pluxee", "cbKx22Pluxee", gbDevice);
  cbKx22Dino = NewCheck("Varnel KX-22: bony Dino", "cbKx22Dino", gbDevice);
  device->addRow(cbKx22Pluxee);
  device->addRow(cbKx22Dino);
  edReconnectMax = new QSpinBox(gbDevice);
  edReconnectMax->setObjectName("edReconnectMax");
  edReconnectMax->setRange(1, 3600);
  edReconnectMax->setSuffix(" s");
  device->addRow("Najdłuższa przerwa między próbami połączenia z portem:", edReconnectMax);
  root->addWidget(gbDevice);

  auto* gbLog = new QGroupBox("Dziennik", this);
  auto* log = new QVBoxLayout(gbLog);
  cbDebugLog = NewCheck("Zapisuj wpisy diagnostyczne (DEBUG)", "cbDebugLog", gbLog);
  log->addWidget(cbDebugLog);
  root->addWidget(gbLog);

  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  btSave = new QPushButton("Zapisz", this);
  btSave->setObjectName("btSave");
  btSave->setDefault(true);
  btCancel = new QPushButton("Anuluj", this);
  btCancel->setObjectName("btCancel");
  // A dialog's push buttons are auto-default, so Enter would press this one while it has the
  // focus; with that off, Enter goes to the default button, btSave.
  btCancel->setAutoDefault(false);
  buttons->addWidget(btSave);
  buttons->addWidget(btCancel);
  root->addLayout(buttons);
  connect(btSave, &QPushButton::clicked, this, [this] {
    if (btSaveClick()) accept();
  });
  connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
  Load();
}

void TfrmSettings::Load() {
  const auto on = [this](const TSwitchKey& k) {
    return FConfiguration.ReadSwitch(k.section, k.key);
  };
  cbEnableSID->setChecked(on(kSidKey));
  cbBackgroundMode->setChecked(on(kBackgroundKey));
  cbKx22Pluxee->setChecked(FConfiguration.Kx22PluxeeVouchersEnabled());
  cbKx22Dino->setChecked(FConfiguration.Kx22DinoVouchersEnabled());
  const int seconds =
      FConfiguration.ReadInteger(kReconnectSection, kReconnectKey, kReconnectDefault);
  // The spin box holds 1 to 3600, so a configured 0 shows as 10 and 5000 shows as 3600;
  // btSaveClick then finds a difference and writes the number shown.
  edReconnectMax->setValue(seconds >= 1 ? seconds : kReconnectDefault);
  // An empty getAutorun leaves the box unchecked.
  cbAutorun->setChecked(FEnv.getAutorun && FEnv.getAutorun());
  std::error_code ec;
  // Given an error code, exists does not throw; a check that fails counts as no marker.
  cbDebugLog->setChecked(!FEnv.debugMarker.empty() &&
                         std::filesystem::exists(FEnv.debugMarker, ec));
}

bool TfrmSettings::btSaveClick() {
  bool ok = true;
  bool needsRestart = false;
  const auto save = [&](const char* section, const char* key, const std::string& value) {
    // Equal text needs neither a write nor the restart notice.
    if (FConfiguration.ReadString(section, key) == value) return;
    // The write stands before "&& ok", so it still runs after an earlier one failed, while a
    // single failure keeps ok false to the end.
    ok = FConfiguration.SaveSettings(section, key, value) && ok;
    needsRestart = true;
  };
  const auto saveSwitch = [&](const TSwitchKey& k, const QCheckBox* box) {
    // An unchanged switch keeps whatever the file holds, also a value that is no switch.
    if (FConfiguration.ReadSwitch(k.section, k.key) == box->isChecked()) return;
    save(k.section, k.key, box->isChecked() ? "1" : "0");
  };
  saveSwitch(kSidKey, cbEnableSID);
  saveSwitch(kBackgroundKey, cbBackgroundMode);
  // Compared through the same method as in Load, so an untouched box causes no write.
  if (FConfiguration.Kx22PluxeeVouchersEnabled() != cbKx22Pluxee->isChecked())
    save(kPluxeeKey.section, kPluxeeKey.key, cbKx22Pluxee->isChecked() ? "1" : "0");
  if (FConfiguration.Kx22DinoVouchersEnabled() != cbKx22Dino->isChecked())
    save(kDinoKey.section, kDinoKey.key, cbKx22Dino->isChecked() ? "1" : "0");
  if (FConfiguration.ReadInteger(kReconnectSection, kReconnectKey, kReconnectDefault) !=
      edReconnectMax->value())
    save(kReconnectSection, kReconnectKey, std::to_string(edReconnectMax->value()));

  if (FEnv.setAutorun && FEnv.getAutorun && FEnv.getAutorun() != cbAutorun->isChecked()) {
    FEnv.setAutorun(cbAutorun->isChecked());
    // setAutorun returns nothing, so success is judged by reading the state back.
    ok = FEnv.getAutorun() == cbAutorun->isChecked() && ok;
  }
  // An empty path means there is no marker to create or remove.
  if (!FEnv.debugMarker.empty()) {
    std::error_code ec;
    const bool exists = std::filesystem::exists(FEnv.debugMarker, ec);
    if (cbDebugLog->isChecked() && !exists) {
      // Opening the stream creates an empty file; only its presence counts, so the check after it
      // decides success.
      std::ofstream(FEnv.debugMarker).close();
      ok = std::filesystem::exists(FEnv.debugMarker, ec) && ok;
    } else if (!cbDebugLog->isChecked() && exists) {
      ok = std::filesystem::remove(FEnv.debugMarker, ec) && ok;
    }
    // Each filesystem call overwrites ec, so this logs the outcome of the last one made above.
    if (ec) AddToLog(llError, "TfrmSettings.btSaveClick", ec.message());
  }

  // Nothing is rolled back: settings written before or after the failed one stay written, and the
  // next click compares afresh.
  if (!ok) {
    FDialogs.ShowMessage(TMsgKind::Error, kMsgSaveFailed, TMsgButtons::Ok, TMsgAnswer::Ok);
    return false;
  }
  // Only values that go through save set needsRestart, so changing just the autorun entry or the
  // debug marker brings no message.
  if (needsRestart)
    FDialogs.ShowMessage(TMsgKind::Information, kMsgSavedRestart, TMsgButtons::Ok, TMsgAnswer::Ok);
  return true;
}

}  // namespace vk
