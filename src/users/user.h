// The account objects of the users module and the callbacks through which the login window
// reaches the module without knowing it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace vk {

// Fixed group ids; the rows of rt_groups carry the same ids.
inline constexpr int kGroupAdministrator = 1;
inline constexpr int kGroupSkarbnik = 2;
inline constexpr int kGroupKasjer = 3;

class TUserBase {
 public:
  TUserBase() = default;
  TUserBase(int32_t aId, std::string aName, std::string aSurname)
      : id(aId), name(std::move(aName)), surname(std::move(aSurname)) {}
  virtual ~TUserBase() = default;
  TUserBase(const TUserBase&) = default;
  TUserBase& operator=(const TUserBase&) = default;

  int32_t id = 0;
  std::string name;
  std::string surname;
};

class TUser : public TUserBase {
 public:
  TUser() = default;
  TUser(int32_t aId, int32_t aIdGroup, int32_t aActive, std::string aName, std::string aSurname,
        std::string aPassword, std::string aDtAdd, std::string aDtLastLogin, std::string aSoftnetId)
      : TUserBase(aId, std::move(aName), std::move(aSurname)),
        idGroup(aIdGroup),
        password(std::move(aPassword)),
        dtAdd(std::move(aDtAdd)),
        dtLastLogin(std::move(aDtLastLogin)),
        active(aActive),
        softnetId(std::move(aSoftnetId)) {}

  int32_t idGroup = 0;
  // The stored password hash; the add-user window puts the typed password here for the moment
  // it takes to hand the new account over.
  std::string password;
  // Local "YYYY-MM-DD hh:mm:ss" text; empty when not loaded (the users list does not read them).
  std::string dtAdd;
  std::string dtLastLogin;
  int32_t active = 1;
  std::string softnetId;
};

class TGroup {
 public:
  TGroup() = default;
  TGroup(int32_t aId, std::string aDescr) : id(aId), descr(std::move(aDescr)) {}

  int32_t id = 0;
  std::string descr;
};

enum TLoginMode { lmLoginUser, lmAddUser, lmAddAdmin };

// "lmLoginUser", "lmAddUser" or "lmAddAdmin".
std::string LoginModeName(TLoginMode mode);

// The key under which two accounts count as the same person: name and surname as the login
// list shows them ("name surname"), with blanks trimmed and runs of blanks as one, letters
// (Polish ones too) in lower case, and a letter written as base letter plus combining accent
// taken as the accented letter it shows.
std::string AccountNameKey(const std::string& name, const std::string& surname);

// The loaded active users, owned by the users module.
using TUsersList = std::map<int32_t, std::unique_ptr<TUser>>;
// Users as the login list shows them. The entries are copies, so the list stays valid whatever
// the module reloads in the meantime.
using TUsersBaseList = std::map<int32_t, TUserBase>;
// Groups, owned by the list.
using TGroupsList = std::map<int32_t, TGroup>;

// How a password login ended.
enum class TLoginStatus {
  Ok,
  // The password does not match; waitSeconds > 0 when this failure set off a wait.
  WrongPassword,
  // The account waits after wrong passwords (waitSeconds still to go); the password was not
  // checked.
  Waiting,
  // The password matches, but the account has been deactivated.
  AccountDisabled,
  // The account could not be read; nothing was checked or counted.
  DatabaseUnavailable,
};

struct TLoginResult {
  TLoginStatus status = TLoginStatus::WrongPassword;
  int64_t waitSeconds = 0;
};

// An account the users module refuses to add or change, with the reason as the window shows
// it (Polish).
class EAccountRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An unset callback counts as nothing delivered (a wrong password, no list).
using TOnPswdVerify = std::function<TLoginResult(int32_t idUser, const std::string& textPswd)>;
using TOnNeedUsersBaseList = std::function<TUsersBaseList()>;
// No list (std::nullopt) when the groups could not be read.
using TOnNeedGroupsList = std::function<std::optional<TGroupsList>()>;
// user may be null; the add is then refused. EAccountRefused carries a reason to show.
using TOnAddNewUser = std::function<bool(const TUser* user)>;
using TOnBackGroungModeClick = std::function<bool(bool enable)>;

}  // namespace vk
