// "Lista numerów zastrzeżonych…": the suspect banknotes every received report is checked
// against, with the date each was added and by whom; entries are added by hand or imported from
// a text or CSV file, and removed by hand. Who may open it is the caller's decision.
#pragma once

#include <QDialog>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "storage/suspect_retro_check.h"

#include "config/dialog_folder.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace vk {

class IAppDialogs;
class TSuspectList;

class TfrmSuspectList : public QDialog {
  Q_OBJECT

 public:
  using TCurrentUserId = std::function<int32_t()>;
  // The file to import; nothing when the user cancelled. Unset: the Qt open dialog.
  using TChooseFile = std::function<std::optional<std::filesystem::path>()>;

  explicit TfrmSuspectList(IAppDialogs& dialogs, QWidget* parent = nullptr);
  ~TfrmSuspectList() override;

  // Owned by the caller; without a list the window shows nothing and does nothing.
  void Attach(TSuspectList* list, TCurrentUserId currentUserId);
  void SetChooseFile(TChooseFile choose) { FChooseFile = std::move(choose); }
  // The check of the stored reports run after an import (CheckStoredReports on the program's
  // database); unset: none. It runs on a thread of its own, with a progress window over this
  // one, so it must reach the database through a connection of its own.
  using TRetroCheck =
      std::function<std::vector<TStoredSuspect>(const TRetroCheckProgress& progress)>;
  void SetRetroCheck(TRetroCheck check) { FRetroCheck = std::move(check); }
  // Where the Qt open dialog opens, and where the chosen file is remembered.
  void SetFileDialogFolder(TFileDialogFolder folder) { FDialogFolder = std::move(folder); }

  void Refresh();
  // The actions of the buttons; false when nothing was changed.
  bool AddEntry();
  bool RemoveSelected();
  bool ImportFile();

  QTableWidget* gdList = nullptr;
  QLabel* lbCount = nullptr;
  QLineEdit* edSerial = nullptr;
  QLineEdit* edCurrency = nullptr;
  QLineEdit* edDenom = nullptr;
  QLineEdit* edNote = nullptr;
  QPushButton* btAdd = nullptr;
  QPushButton* btRemove = nullptr;
  QPushButton* btImport = nullptr;
  QPushButton* btClose = nullptr;
  // The stored reports that hold listed notes, found after the last import; hidden until then.
  QLabel* lbMatches = nullptr;
  QTableWidget* gdMatches = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void BuildLayout();
  void Tell(int kind, const std::string& text);
  // Runs the check after an import, shows and logs what it found; the sentence for the box.
  std::string CheckStoredReports();

  IAppDialogs& FDialogs;
  TSuspectList* FList = nullptr;
  TCurrentUserId FCurrentUserId;
  TChooseFile FChooseFile;
  TRetroCheck FRetroCheck;
  TFileDialogFolder FDialogFolder;
};

}  // namespace vk
