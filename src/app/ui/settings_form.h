// "Ustawienia programu": the general switches of the configuration file that a user could
// otherwise only type in by hand (automatic login, background mode, the KX-22 vouchers, the
// ceiling of the serial reconnection pause), the autorun entry and the debug log marker.
// Shown modally to administrators; "Zapisz" writes only what was changed.
#pragma once

#include <QDialog>
#include <filesystem>
#include <functional>

#include "app/app_ui.h"
#include "app/ui/data_places_box.h"

class QCheckBox;
class QPushButton;
class QSpinBox;

namespace vk {

class TConfiguration;

// What the window changes outside the configuration file.
struct TSettingsEnv {
  std::function<bool()> getAutorun;
  std::function<void(bool)> setAutorun;
  // The file whose presence switches debug entries of the log on.
  std::filesystem::path debugMarker;
  // Where the data, logs and database are (shown when the data folder is known), and how a
  // folder is opened (unset: the desktop's file manager).
  TDataPlaces places;
  TDataPlacesBox::TOpenFolder openFolder;
};

class TfrmSettings : public QDialog {
  Q_OBJECT
 public:
  TfrmSettings(IAppDialogs& dialogs, TConfiguration& configuration, TSettingsEnv env,
               QWidget* parent = nullptr);

  // Writes the changed settings; true when every write succeeded. Says that a restart is
  // needed when a switch read only at start was changed.
  bool btSaveClick();

  QCheckBox* cbEnableSID = nullptr;
  QCheckBox* cbBackgroundMode = nullptr;
  QCheckBox* cbAutorun = nullptr;
  QCheckBox* cbDebugLog = nullptr;
  QCheckBox* cbKx22Pluxee = nullptr;
  QCheckBox* cbKx22Dino = nullptr;
  QSpinBox* edReconnectMax = nullptr;
  QPushButton* btSave = nullptr;
  QPushButton* btCancel = nullptr;
  TDataPlacesBox* gbDataPlaces = nullptr;

 private:
  void Load();

  IAppDialogs& FDialogs;
  TConfiguration& FConfiguration;
  TSettingsEnv FEnv;
};

}  // namespace vk
