// The login window: one modal, borderless window with two faces, logging in (pick a user, type
// the password) and adding an account (group, name, surname, password twice, SoftNet id). It
// knows nothing of the database; it reaches the accounts only through the callbacks its caller
// wires (usually to TdmUsers), and asks its questions through IAppDialogs.
//
// Use, for one login (the start-up may reuse one window for the add-administrator step and the
// login that follows):
//
//     TfrmLogin form(dialogs, parent);
//     form.OnNeedUsersBaseList = [&] { return users.hndOnNeedUsersBaseList(); };
//     form.OnPasswordVerify = [&](int32_t id, const std::string& p) {
//       return users.hndOnPswdVerify(id, p); };
//     form.SetOnBackgroundMode(...);            // optional: shows "Tryb działania w tle"
//     form.SetFormMode(lmLoginUser, false);
//     if (form.exec() == QDialog::Accepted) ...  // or form.Execute()
//
// The window never raises: wrong input shows in the red info line or in a message box; errors
// of the callbacks are logged and count as a refusal.
#pragma once

#include <QDeadlineTimer>
#include <QDialog>
#include <QString>
#include <cstdint>
#include <string>

#include "app/app_ui.h"
#include "users/user.h"

class QAction;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QToolButton;
class QWidget;

namespace vk {

class TfrmLogin : public QDialog, public ILoginDialog {
  Q_OBJECT

 public:
  // Heights of the fixed parts; the window's height is header + face + footer.
  static constexpr int kWidth = 470;
  static constexpr int kHeaderHeight = 65;
  static constexpr int kFooterHeight = 65;
  static constexpr int kLoginFaceHeight = 150;
  static constexpr int kAddUserFaceHeight = 190;
  // The heading above the fields when the first administrator is created.
  static constexpr int kAddAdminHeadingHeight = 30;

  // dialogs answers the window's message boxes and must outlive it.
  explicit TfrmLogin(IAppDialogs& dialogs, QWidget* parent = nullptr);
  ~TfrmLogin() override;

  // Account callbacks; any may be left unset (an unset one delivers nothing: no list, a wrong
  // password, a refused add).
  TOnPswdVerify OnPasswordVerify;
  TOnNeedUsersBaseList OnNeedUsersBaseList;
  TOnNeedGroupsList OnNeedGroupsList;
  TOnAddNewUser OnAddNewUser;

  // Stores the background-mode switch, puts "Tryb działania w tle" on btBackgroundMode and
  // shows the button exactly when a callback is set.
  void SetOnBackgroundMode(TOnBackGroungModeClick callback);
  const TOnBackGroungModeClick& OnBackgroundMode() const { return FOnBackgroundMode; }

  // Prepares one of the three faces: lmLoginUser lists the users, lmAddUser all groups,
  // lmAddAdmin only the Administrator group. showSoftNetId shows the SoftNet id field of the add
  // faces. May be called again to turn an add window into the login window.
  void SetFormMode(TLoginMode mode, bool showSoftNetId) override;
  TLoginMode FormMode() const { return FMode; }

  // ILoginDialog: all five callbacks at once; exec() ending with OK; the background-mode start
  // without its message (the silent start).
  void SetCallbacks(const TLoginCallbacks& callbacks) override;
  bool Execute() override;
  void StartBackgroundModeQuietly() override;

  // What btLogin does in the current face; Enter runs it as well.
  void LoginClick();
  void AddUserClick();
  // The info line's text for a refused login (empty for Ok).
  static std::string LoginMessage(const TLoginResult& result);
  // One tick of the countdown of a wait after wrong passwords (every second while it runs).
  void UpdateWaitInfo();

  // The two background-mode actions; btBackgroundMode always carries one of them. A non-zero
  // data() on acBckModeEnable (the tag) suppresses its result message once and is reset to 0.
  QAction* acBckModeEnable = nullptr;
  QAction* acBckModeDisable = nullptr;

  // Controls, reachable as on a designed form.
  QFrame* Panel1 = nullptr;
  QLabel* lbTitle = nullptr;
  QLabel* lbVersion = nullptr;
  QFrame* Panel2 = nullptr;
  QPushButton* btBackgroundMode = nullptr;
  QPushButton* btLogin = nullptr;
  QPushButton* btCancel = nullptr;

  QWidget* pnlLogin = nullptr;
  QLabel* lbInfo = nullptr;
  QComboBox* cbxUser = nullptr;
  QLineEdit* edPassword = nullptr;
  QToolButton* btShowPassword = nullptr;

  QWidget* pnlAddUser = nullptr;
  QLabel* lbAddAdminHeading = nullptr;  // shown in lmAddAdmin only
  QComboBox* cbxGroups = nullptr;
  QLineEdit* edName = nullptr;
  QLineEdit* edSurname = nullptr;
  QLineEdit* edPswd = nullptr;
  QToolButton* btShowPswd = nullptr;
  QLineEdit* edPswdConfirm = nullptr;
  QLabel* Label6 = nullptr;
  QLineEdit* edSoftNetId = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void BuildHeader();
  void BuildFooter();
  void BuildLoginPanel();
  void BuildAddUserPanel();
  void FillUsers();
  // 0: all groups; 1: only the group with id 1.
  void FillGroups(int filter);
  void SelectDefaultUser();
  void ShowInfo(const QString& text);
  void ClearInfo();
  bool ValidateNewUser();
  void BtLoginClicked();
  void BtBackgroundModeClicked();
  void BckModeEnableExecute();
  void BckModeDisableExecute();
  void PutBackgroundAction(QAction* action);
  bool CallBackgroundMode(bool enable);
  void Message(TMsgKind kind, const std::string& text);

  IAppDialogs& FDialogs;
  TOnBackGroungModeClick FOnBackgroundMode;
  TUsersBaseList FUsers;
  TGroupsList FGroups;
  TLoginMode FMode = lmLoginUser;
  QAction* FBackgroundAction = nullptr;
  QTimer* FWaitTimer = nullptr;
  QDeadlineTimer FWaitEnd;
};

}  // namespace vk
