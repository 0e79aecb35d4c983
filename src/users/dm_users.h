// The users module: the operators who may log in, their groups and password hashes, who is
// logged in now, and the link of one account to the operating-system account at the computer
// for automatic login. Works on the users and rt_groups tables through the one query object its
// owner hands over; each operation opens, reads and closes its statement before returning.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "users/user.h"

namespace vk {

class TSqlQuery;

class EUsersError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Results of TdmUsers::DeactivateUser.
inline constexpr int kDeactivateDone = 0;
inline constexpr int kDeactivateRefusedLastAdmin = 1;
inline constexpr int kDeactivateNothingChanged = -1;

class TdmUsers {
 public:
  // Gives the text identifier of the operating-system account running the program.
  using TSidSource = std::function<std::string()>;

  // The query stays owned by the caller and must outlive the module. sidSource defaults to
  // platform::CurrentUserSid.
  explicit TdmUsers(TSqlQuery& query, TSidSource sidSource = {});
  ~TdmUsers();
  TdmUsers(const TdmUsers&) = delete;
  TdmUsers& operator=(const TdmUsers&) = delete;

  // Loads the active users.
  void Init();

  int UserCount() const { return static_cast<int>(FUsers.size()); }
  int32_t CurrentUserId() const { return FLoggedUser; }

  // Reloads and returns the active users; the module keeps owning them, and every reload
  // invalidates what was handed out before.
  const TUsersList& UsersList();

  // Copies of the loaded users for the login list. A read failure is logged and the list holds
  // what was added until then.
  TUsersBaseList hndOnNeedUsersBaseList();
  // All groups; no list when they cannot be read.
  std::optional<TGroupsList> hndOnNeedGroupsList();
  // Logs idUser in when textPswd matches the stored hash and the account is still active. An id
  // that is not loaded raises EUsersError.
  bool hndOnPswdVerify(int32_t idUser, const std::string& textPswd);
  // user->password holds the password as typed. False for no user.
  bool hndOnAddNewUser(const TUser* user);

  // Inserts an active account with the hash of password and reloads the users (also when the
  // insert fails). True when exactly one row was inserted.
  bool AddNewUser(const std::string& name, const std::string& surname, const std::string& password,
                  const std::string& softnetId, int32_t idGroup);
  // True when exactly one row changed; the users are then reloaded.
  bool ChangeUserPassword(int32_t idUser, const std::string& newPassword);

  // Null when nobody is logged in. Raises EUsersError when the logged-in id is not loaded.
  const TUser* CurrentUser() const;

  // kDeactivateDone, kDeactivateRefusedLastAdmin (the last active administrator, or the
  // logged-in account itself) or kDeactivateNothingChanged (no such user). Once done the
  // users are reloaded, so the account is gone from the login list.
  int DeactivateUser(int32_t idUser);
  // Makes a deactivated account active again and reloads the users; true when a row changed.
  bool ActivateUser(int32_t idUser);

  // "Administrator", "Skarbnik", "Kasjer" for 1..3; 0 means the logged-in user's group (empty
  // when nobody is logged in); anything else gives an empty text.
  std::string GroupIdToName(int32_t idGroup) const;

  // Links (enable) or unlinks the logged-in account and the operating-system account. A given
  // operating-system account is linked to at most one application account. Returns 0; raises
  // when nobody is logged in, the identifier cannot be read or a statement fails.
  uint8_t SaveWindowsSIDForCurrentUser(bool enable);
  // Logs in the active account linked to the operating-system account, if there is one.
  bool TryWindowsIntegratedLogin();
  // Whether the logged-in account is the one linked to the operating-system account.
  bool LinkedAccountActive();

 private:
  void ReloadUsers();
  void SetLoggedUser(int32_t id);
  // The identifier, refusing an empty text: an empty SID would match every unlinked account.
  std::string Sid() const;
  bool IsActiveInDatabase(int32_t idUser);

  TSqlQuery& FSqlQuery;
  TSidSource FSidSource;
  TUsersList FUsers;
  int32_t FLoggedUser = -1;
};

}  // namespace vk
