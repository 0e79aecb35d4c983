// "Szukaj numeru seryjnego…": finds where a banknote went through the cash desk, by its number
// or a pattern with * and ?, optionally limited to a currency and a date range; a hit opens its
// report read-only, and the hits can be exported as CSV.
//
//     TfrmSerialSearch form(dialogs, mainWindow);
//     form.Attach(&connection, [] { return onlyUserIdOrMinus1; }, openReport);
//     form.exec();
#pragma once

#include <QDialog>
#include <cstdint>
#include <functional>
#include <vector>

#include "config/dialog_folder.h"
#include "reports/serial_export.h"
#include "storage/serial_index.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace vk {

class IAppDialogs;
class TSqlConnection;

class TfrmSerialSearch : public QDialog {
  Q_OBJECT

 public:
  // The user whose reports alone may be found (a Kasjer), -1 for every report.
  using TOnlyUserId = std::function<int32_t()>;
  using TOpenReport = std::function<void(int32_t reportId)>;

  explicit TfrmSerialSearch(IAppDialogs& dialogs, QWidget* parent = nullptr);
  ~TfrmSerialSearch() override;

  // Owned by the caller; without a connection the search finds nothing.
  void Attach(TSqlConnection* connection, TOnlyUserId onlyUserId, TOpenReport openReport);
  void SetExportEnv(TSerialExportEnv env) { FExportEnv = std::move(env); }
  // Where the save dialog of the export opens, and where the chosen file is remembered.
  void SetFileDialogFolder(TFileDialogFolder folder) { FDialogFolder = std::move(folder); }

  // Runs the search with the window's fields; false after a message (bad input, error).
  bool Search();
  // Opens the report of a result row.
  void OpenRow(int row);
  bool ExportResults();
  const std::vector<TSerialHit>& Hits() const { return FHits; }

  QLineEdit* edPattern = nullptr;
  QComboBox* cbCurrency = nullptr;
  QCheckBox* chFrom = nullptr;
  QDateEdit* deFrom = nullptr;
  QCheckBox* chTo = nullptr;
  QDateEdit* deTo = nullptr;
  QPushButton* btSearch = nullptr;
  QLabel* lbInfo = nullptr;
  QTableWidget* gdResults = nullptr;
  QPushButton* btExport = nullptr;
  QPushButton* btClose = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void BuildLayout();
  void FillCurrencies();
  void UpdatePatternNote();
  void ShowHits(const TSerialSearchResult& result);

  IAppDialogs& FDialogs;
  TSqlConnection* FConnection = nullptr;
  TOnlyUserId FOnlyUserId;
  TOpenReport FOpenReport;
  TSerialExportEnv FExportEnv;
  TFileDialogFolder FDialogFolder;
  std::vector<TSerialHit> FHits;
};

}  // namespace vk
