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

}  // namespace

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

  if (!FEnv.places.dataFolder.empty()) {
    gbDataPlaces = new TDataPlacesBox(FEnv.places, FEnv.openFolder, this);
    root->addWidget(gbDataPlaces);
  }

  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  btSave = new QPushButton("Zapisz", this);
  btSave->setObjectName("btSave");
  btSave->setDefault(true);
  btCancel = new QPushButton("Anuluj", this);
  btCancel->setObjectName("btCancel");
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
  cbEnableSID->setChecked(FConfiguration.ReadSwitch(TSetting::SidLogin));
  cbBackgroundMode->setChecked(FConfiguration.ReadSwitch(TSetting::BackgroundMode));
  cbKx22Pluxee->setChecked(FConfiguration.Kx22PluxeeVouchersEnabled());
  cbKx22Dino->setChecked(FConfiguration.Kx22DinoVouchersEnabled());
  const int seconds = FConfiguration.ReadInteger(TSetting::ReconnectMaxSeconds);
  edReconnectMax->setValue(seconds >= 1 ? seconds
                                        : SettingKey(TSetting::ReconnectMaxSeconds).fallback);
  cbAutorun->setChecked(FEnv.getAutorun && FEnv.getAutorun());
  std::error_code ec;
  cbDebugLog->setChecked(!FEnv.debugMarker.empty() &&
                         std::filesystem::exists(FEnv.debugMarker, ec));
}

bool TfrmSettings::btSaveClick() {
  bool ok = true;
  bool needsRestart = false;
  const auto save = [&](TSetting setting, const std::string& value) {
    ok = FConfiguration.SaveSettings(setting, value) && ok;
    needsRestart = true;
  };
  // An unchanged switch keeps whatever the file holds, also a value that is no switch.
  const auto saveSwitch = [&](TSetting setting, bool now, bool was) {
    if (now != was) save(setting, now ? "1" : "0");
  };
  saveSwitch(TSetting::SidLogin, cbEnableSID->isChecked(),
             FConfiguration.ReadSwitch(TSetting::SidLogin));
  saveSwitch(TSetting::BackgroundMode, cbBackgroundMode->isChecked(),
             FConfiguration.ReadSwitch(TSetting::BackgroundMode));
  saveSwitch(TSetting::Kx22Pluxee, cbKx22Pluxee->isChecked(),
             FConfiguration.Kx22PluxeeVouchersEnabled());
  saveSwitch(TSetting::Kx22Dino, cbKx22Dino->isChecked(), FConfiguration.Kx22DinoVouchersEnabled());
  if (FConfiguration.ReadInteger(TSetting::ReconnectMaxSeconds) != edReconnectMax->value())
    save(TSetting::ReconnectMaxSeconds, std::to_string(edReconnectMax->value()));

  if (FEnv.setAutorun && FEnv.getAutorun && FEnv.getAutorun() != cbAutorun->isChecked()) {
    FEnv.setAutorun(cbAutorun->isChecked());
    ok = FEnv.getAutorun() == cbAutorun->isChecked() && ok;
  }
  if (!FEnv.debugMarker.empty()) {
    std::error_code ec;
    const bool exists = std::filesystem::exists(FEnv.debugMarker, ec);
    if (cbDebugLog->isChecked() && !exists) {
      std::ofstream(FEnv.debugMarker).close();
      ok = std::filesystem::exists(FEnv.debugMarker, ec) && ok;
    } else if (!cbDebugLog->isChecked() && exists) {
      ok = std::filesystem::remove(FEnv.debugMarker, ec) && ok;
    }
    if (ec) AddToLog(llError, "TfrmSettings.btSaveClick", ec.message());
  }

  if (!ok) {
    FDialogs.ShowMessage(TMsgKind::Error, kMsgSaveFailed, TMsgButtons::Ok, TMsgAnswer::Ok);
    return false;
  }
  if (needsRestart)
    FDialogs.ShowMessage(TMsgKind::Information, kMsgSavedRestart, TMsgButtons::Ok, TMsgAnswer::Ok);
  return true;
}

}  // namespace vk
