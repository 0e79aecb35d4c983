// The users module: the operators who may log in, their groups and password hashes, who is
// logged in now, and the link of one account to the operating-system account at the computer
// for automatic login. Works on the users and rt_groups tables through the one query object its
// owner hands over; each operation opens, reads and closes its statement before returning.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

#include "users/login_throttle.h"
#include "users/user.h"
#include "users/user_cache.h"

namespace vk {

class TSqlQuery;

class EUsersError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Results of TdmUsers::DeactivateUser.
inline constexpr int kDeactivateDone = 0;
inline constexpr int kDeactivateRefusedLastAdmin = 1;
inline constexpr int kDeactivateRefusedOwnAccount = 2;
inline constexpr int kDeactivateRefusedNoRight = 3;
inline constexpr int kDeactivateNothingChanged = -1;

// Results of TdmUsers::ChangeOwnPassword.
enum class TPasswordChange { Done, WrongOldPassword, Refused };

class TdmUsers {
 public:
  // Gives the text identifier of the operating-system account running the program.
  using TSidSource = std::function<std::string()>;
  // Seconds since the Unix epoch (the wait after wrong passwords is measured with it).
  using TClock = std::function<int64_t()>;

  // The query stays owned by the caller and must outlive the module. sidSource defaults to
  // platform::CurrentUserSid.
  explicit TdmUsers(TSqlQuery& query, TSidSource sidSource = {});
  ~TdmUsers();
  TdmUsers(const TdmUsers&) = delete;
  TdmUsers& operator=(const TdmUsers&) = delete;

  // Loads the active users (and, with a cache file set, keeps their copy there).
  void Init();

  // Where the copy of the login list is kept for a start without the database (user_cache.h);
  // empty: no copy. Every load of the users from the database renews it.
  void SetCacheFile(std::filesystem::path file) { FCacheFile = std::move(file); }
  // The start without the database: the users come from the copy, and logins are checked
  // against its hashes and wait states until DatabaseBack. False (nothing loaded) when there is
  // no readable copy.
  bool InitFromCache();
  // The users come from the copy: the database has not been reached in this run yet.
  bool Away() const { return FAway; }
  // The database answers now: the wrong passwords typed meanwhile are added to each account's
  // count there, and the users are (re)loaded from it. Raises when the database cannot be read
  // (the users stay as they are, still away).
  void DatabaseBack();
  // Replaces the clock (tests); unset: the system clock.
  void SetClock(TClock clock);
  // The iteration count of the hashes made from now on (tests use few, to stay quick); the
  // stored hashes keep their own.
  void SetHashIterations(uint32_t iterations) { FHashIterations = iterations; }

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
  // The groups the logged-in user may add accounts to (all of them while nobody is logged in,
  // for the first administrator).
  std::optional<TGroupsList> GroupsForNewAccount();
  // Logs idUser in when textPswd matches the stored hash, the account is still active and it
  // does not wait after wrong passwords; a wrong password counts towards the wait (logged at
  // warning level with the account). A hash of the older unsalted form is replaced by a new one
  // at once. An account that cannot be read gives DatabaseUnavailable (the reason logged). An id
  // that is not loaded raises EUsersError.
  TLoginResult Login(int32_t idUser, const std::string& textPswd);
  // Login, true only when it logged the user in.
  bool hndOnPswdVerify(int32_t idUser, const std::string& textPswd);
  // Seconds idUser still waits after wrong passwords (0: none).
  int64_t LoginWait(int32_t idUser);
  // Ends the wait and the count of wrong passwords of idUser; an administrator's right. True
  // when the account existed.
  bool LiftLoginWait(int32_t idUser);
  // user->password holds the password as typed. False for no user.
  bool hndOnAddNewUser(const TUser* user);

  // Inserts an active account with the hash of password and reloads the users (also when the
  // insert fails). True when exactly one row was inserted. Raises EAccountRefused (with the
  // reason to show) for a second active account of the same name and surname (AccountNameKey),
  // and, while somebody is logged in, for a group that user may not manage. With nobody logged
  // in the caller is the start-up (the first administrator) or a tool, and no right applies.
  bool AddNewUser(const std::string& name, const std::string& surname, const std::string& password,
                  const std::string& softnetId, int32_t idGroup);
  // True when exactly one row changed; the users are then reloaded and the account's wait
  // after wrong passwords ends. No rights are checked: see SetPasswordOf.
  bool ChangeUserPassword(int32_t idUser, const std::string& newPassword);
  // The logged-in user's own password, after the old one was typed right.
  TPasswordChange ChangeOwnPassword(const std::string& oldPassword, const std::string& newPassword);
  // "Ustaw nowe hasło": an administrator sets another account's password. Raises
  // EAccountRefused without the right or for one's own account (which asks the old password).
  bool SetPasswordOf(int32_t idUser, const std::string& newPassword);
  // The group of any account, active or not (0 when there is none).
  int32_t GroupOf(int32_t idUser);

  // Null when nobody is logged in. Raises EUsersError when the logged-in id is not loaded.
  const TUser* CurrentUser() const;

  // kDeactivateDone, kDeactivateRefusedLastAdmin (the last active administrator),
  // kDeactivateRefusedOwnAccount (the logged-in account itself), kDeactivateRefusedNoRight (an
  // administrator's account, for a user who is not one) or kDeactivateNothingChanged (no such
  // user). Once done the users are reloaded, so the account is gone from the login list.
  int DeactivateUser(int32_t idUser);
  // Makes a deactivated account active again and reloads the users; true when a row changed.
  // Raises EAccountRefused without the right, or when an active account of the same name and
  // surname exists.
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
  // Renews the copy from the loaded users and the wait states in the database; errors logged.
  void WriteCacheFromDatabase();
  void WriteCache();
  // The wrong passwords cache holds from a run without the database, added to the accounts'
  // counts in the database (and cleared in cache). Raises when the database cannot be read.
  void AddAwayFailuresToDatabase(TUserCache& cache);
  TLoginResult LoginFromCache(int32_t idUser, const std::string& textPswd,
                              const std::string& account);
  void SetLoggedUser(int32_t id);
  // The logged-in user's group; kNoGroup when nobody is logged in.
  int32_t ActorGroup() const;
  // Raises EAccountRefused when an active account other than exceptId has this name.
  void RefuseDuplicateName(const std::string& name, const std::string& surname, int32_t exceptId);
  TLoginThrottleState ReadThrottle(int32_t idUser);
  // The state in the database's row; raises when it cannot be read.
  TLoginThrottleState ReadThrottleRow(int32_t idUser);
  void WriteThrottle(int32_t idUser, const TLoginThrottleState& state);
  void UpgradeHash(int32_t idUser, const std::string& textPswd);
  int64_t Now() const;
  // The identifier, refusing an empty text: an empty SID would match every unlinked account.
  std::string Sid() const;

  TSqlQuery& FSqlQuery;
  TSidSource FSidSource;
  TUsersList FUsers;
  int32_t FLoggedUser = -1;
  TClock FClock;
  uint32_t FHashIterations;
  // The wait state of accounts whose row could not take it (a database without the columns, or
  // one that cannot be written): kept for the rest of the run at least.
  std::map<int32_t, TLoginThrottleState> FThrottle;
  std::filesystem::path FCacheFile;
  // The copy the users were loaded from while away, with the wrong passwords typed meanwhile.
  TUserCache FCache;
  bool FAway = false;
};

}  // namespace vk
