// The user-management window: every account (active and deactivated) in a read-only grid, with
// adding an account (through the login window's add face) and deactivating one. Rows are never
// deleted. Created once with the application and shown modally on demand; who may open it is
// the caller's decision (Administrator and Skarbnik only).
//
//     TfrmUsrMgmt form(dialogs, mainWindow);
//     form.Attach(&connection, &users, &configuration);   // before the first show
//     form.exec();
//
// The grid is read on show (and after every change) from a query of its own on the connection,
// read whole and closed at once, so it never holds a statement open on the connection that the
// users module and the report list share. Adding asks dialogs.CreateLoginDialog() for the login
// window; message boxes go through dialogs.ShowMessage.
#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>

#include "app/app_ui.h"

class QLabel;
class QPushButton;
class QResizeEvent;
class QShowEvent;
class QHideEvent;
class QStandardItemModel;
class QTableView;

namespace vk {

class TConfiguration;
class TSqlConnection;
class TdmUsers;

class TfrmUsrMgmt : public QDialog {
  Q_OBJECT

 public:
  // Grid columns.
  static constexpr int kColNumer = 0;
  static constexpr int kColSoftNetId = 4;
  static constexpr int kColDodany = 5;
  static constexpr int kColAktywny = 6;

  // dialogs answers the window's message boxes and makes its login window; it must outlive the
  // window.
  explicit TfrmUsrMgmt(IAppDialogs& dialogs, QWidget* parent = nullptr);
  ~TfrmUsrMgmt() override;

  // What the window works on, owned by the caller: the report database, the users module and the
  // configuration (integration/softnetactive shows the SoftNet ID column, sofnetOptions/
  // enableUserId the SoftNet id field of the add window). A missing configuration counts as
  // both switches off; without a connection or users module the grid stays empty and the
  // buttons do nothing.
  void Attach(TSqlConnection* connection, TdmUsers* users, const TConfiguration* configuration);

  // Re-reads the grid, keeping the selected account selected when it is still listed.
  void RefreshUsers();

  void btNewUserClick();
  // Deactivates the selected account after a confirmation.
  void btDeleteUserClick();
  // Administrators only: makes the selected deactivated account active again.
  void btActivateUserClick();
  // Administrators only: "Ustaw nowe hasło" on the selected (other) account.
  void btSetPasswordClick();
  // Administrators only: ends the selected account's wait after wrong passwords.
  void btLiftLoginWaitClick();

  QLabel* lbHeader = nullptr;
  QTableView* dbgUsers = nullptr;
  QPushButton* btNewUser = nullptr;
  QPushButton* btDeleteUser = nullptr;
  QPushButton* btActivateUser = nullptr;
  QPushButton* btSetPassword = nullptr;
  QPushButton* btLiftLoginWait = nullptr;
  QPushButton* btClose = nullptr;
  // The rows of the users grid query; the headers are the query's column aliases.
  QStandardItemModel* FDQueryUsers = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void OpenUsersQuery();
  void CloseUsersQuery();
  void SizeColumns();
  int SelectedRow() const;
  // The Numer of the selected row; -1 when none is selected or it is no number.
  int32_t SelectedUserId() const;
  void Message(const std::string& text);
  bool ConfirmDeactivation(int row);

  IAppDialogs& FDialogs;
  TSqlConnection* FConnection = nullptr;
  TdmUsers* FUsers = nullptr;
  const TConfiguration* FConfiguration = nullptr;
};

}  // namespace vk
