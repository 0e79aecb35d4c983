// What the login and user-management window tests share: a message-box stand-in that records
// what was shown, a login window that runs a script instead of waiting for a person, and a real
// report database with a real users module in a temporary folder.
#pragma once

#include <QDialog>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/app_ui.h"
#include "storage/database.h"
#include "storage/sql.h"
#include "support/fake_dialogs.h"
#include "support/temp_dir.h"
#include "support/test_database.h"
#include "users/dm_users.h"
#include "users/ui/login_form.h"

namespace vk::test {

// A real login window whose "modal show" runs the script (fill in, click) and reports whether
// the window then stood closed with OK.
class TScriptedLogin : public ILoginDialog {
 public:
  TScriptedLogin(IAppDialogs& dialogs, std::function<void(TfrmLogin&)> script)
      : form(dialogs), script_(std::move(script)) {}
  void SetCallbacks(const TLoginCallbacks& callbacks) override { form.SetCallbacks(callbacks); }
  void SetFormMode(TLoginMode mode, bool showSoftNetId) override {
    form.SetFormMode(mode, showSoftNetId);
  }
  bool Execute() override {
    form.setResult(QDialog::Rejected);
    form.show();
    if (script_) script_(form);
    const bool ok = form.result() == QDialog::Accepted;
    form.hide();
    return ok;
  }
  void StartBackgroundModeQuietly() override { form.StartBackgroundModeQuietly(); }

  TfrmLogin form;

 private:
  std::function<void(TfrmLogin&)> script_;
};

class TUsersDb {
 public:
  TUsersDb() : query(conn), inspect(conn) {
    OpenNewDatabase(conn, dir.path() / kDatabaseFileName);
    users = std::make_unique<TdmUsers>(
        query, [] { return std::string("S-1-5-21-1111111111-2222222222-3333333333-1001"); });
    users->Init();
  }

  int32_t Add(const std::string& name, const std::string& surname, const std::string& password,
              int32_t group, const std::string& softnet = "") {
    if (!users->AddNewUser(name, surname, password, softnet, group)) return -1;
    return static_cast<int32_t>(Int("SELECT max(id) FROM users"));
  }
  int64_t Int(const std::string& sql, const std::vector<TSqlValue>& params = {}) {
    inspect.Open(sql, params);
    const int64_t v = inspect.Eof() ? -1 : inspect.AsInteger(0);
    inspect.Close();
    return v;
  }
  std::string Text(const std::string& sql, const std::vector<TSqlValue>& params = {}) {
    inspect.Open(sql, params);
    const std::string v = inspect.Eof() || inspect.IsNull(0) ? "<null>" : inspect.AsString(0);
    inspect.Close();
    return v;
  }

  // The account callbacks as the start-up wires them.
  TLoginCallbacks Callbacks() {
    TLoginCallbacks c;
    TdmUsers* u = users.get();
    c.OnPasswordVerify = [u](int32_t id, const std::string& p) { return u->Login(id, p); };
    c.OnNeedUsersBaseList = [u] { return u->hndOnNeedUsersBaseList(); };
    c.OnNeedGroupsList = [u] { return u->hndOnNeedGroupsList(); };
    c.OnAddNewUser = [u](const TUser* user) { return u->hndOnAddNewUser(user); };
    return c;
  }

  TempDir dir;
  TSqlConnection conn;
  TSqlQuery query;
  TSqlQuery inspect;
  std::unique_ptr<TdmUsers> users;
};

}  // namespace vk::test
