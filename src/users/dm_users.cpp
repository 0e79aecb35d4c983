/*
 * Keeps the user accounts of the database loaded in memory and decides logins, password changes
 * and account changes against them. Normal work reads the rows through one shared query, changes
 * them, and then reloads the list, which also rewrites the copy on disk. When the database cannot
 * be reached, InitFromCache fills the list from that copy and sets FAway. From then on logins are
 * checked against the copy, and wrong passwords are collected there until DatabaseBack or the next
 * Init adds them to the database. Login waits that the database refused to store live in FThrottle
 * and take precedence over its rows.
 */
#include "users/dm_users.h"

#include <chrono>
#include <exception>
#include <utility>

#include "base/format.h"
#include "base/log.h"
#include "platform/user_identity.h"
#include "storage/dao.h"
#include "storage/dao_sqlite.h"
#include "storage/db_time.h"
#include "storage/sql.h"
#include "users/password_hash.h"
#include "users/rights.h"

namespace vk {

namespace {

// The statements on the SID column belong to this module alone.
constexpr const char* kClearSidLink = "UPDATE users SET SID=:empty WHERE SID=:SID";
constexpr const char* kSetSid = "UPDATE users SET SID=:SID WHERE id=:id_user";
constexpr const char* kLinkedActiveUser = "SELECT id FROM users WHERE ACTIVE=1 AND SID=:SID";
constexpr const char* kIsLinked = "SELECT id FROM users WHERE id=:id_user AND SID=:SID";
// Has no condition on active, so Login can tell a deactivated account from a wrong password.
constexpr const char* kAccountForLogin = "SELECT password, active FROM users WHERE id=:id";
constexpr const char* kGroupOf = "SELECT id_group FROM users WHERE id=:id";
constexpr const char* kActiveNames = "SELECT id, name, surname FROM users WHERE active=1";
// ReadThrottleRow reads these columns by position. kActiveThrottles puts the id in front, so there
// the same three values sit one place further on.
constexpr const char* kReadThrottle =
    "SELECT login_failures, login_first_failure, login_locked_until FROM users WHERE id=:id";
// The values are passed without names, in the order failures, first, until, id. WriteThrottle and
// LiftLoginWait both depend on this order.
constexpr const char* kWriteThrottle =
    "UPDATE users SET login_failures=:failures, login_first_failure=:first, "
    "login_locked_until=:until WHERE id=:id";
constexpr const char* kNameOf = "SELECT name, surname, active FROM users WHERE id=:id";
constexpr const char* kActiveThrottles =
    "SELECT id, login_failures, login_first_failure, login_locked_until FROM users WHERE "
    "active=1";

constexpr const char* kDuplicateName =
    "Konto o takim imieniu i nazwisku już istnieje. Na liście logowania dwa takie same wpisy "
    "byłyby nie do odróżnienia: dodaj do imienia lub nazwiska coś, co je odróżni.";
constexpr const char* kNoRightForGroup = "Brak uprawnień do zakładania kont w tej grupie";

// The zero moment of the date-time columns (day 0 of the 1899-12-30 epoch), earlier as text
// than any real moment.
constexpr const char* kZeroDateTime = "1899-12-30 00:00:00";

// Rows changed by the write that ran last on the query's connection.
int ChangedRows(const TSqlQuery& query) {
  // The next write on the connection replaces this count, so it has to be read right after the
  // ExecSQL it is meant for.
  return query.Connection().Changes();
}

// Closes the query when the operation leaves, however it leaves.
class QueryCloser {
 public:
  // The methods share one query object. Where another statement follows in the same method, the
  // closer stands in a block of its own, so that the result is closed before the query is used
  // again.
  explicit QueryCloser(TSqlQuery& query) : FQuery(query) {}
  ~QueryCloser() { FQuery.Close(); }
  QueryCloser(const QueryCloser&) = delete;
  QueryCloser& operator=(const QueryCloser&) = delete;

 private:
  TSqlQuery& FQuery;
};

}  // namespace

// The query is held by reference and must outlive this object. An empty sidSource falls back to
// the platform's identity of the current user, and SetClock(nullptr) installs the system clock.
TdmUsers::TdmUsers(TSqlQuery& query, TSidSource sidSource)
    : FSqlQuery(query), FSidSource(std::move(sidSource)), FHashIterations(kPasswordIterations) {
  if (!FSidSource) FSidSource = [] { return platform::CurrentUserSid(); };
  SetClock(nullptr);
}

// The clock counts whole seconds since the epoch. It has to be a wall clock: the moments are
// stored in the database and in the copy and compared again after a restart, which a steady clock
// with its arbitrary start would not allow. An empty function restores the default.
void TdmUsers::SetClock(TClock clock) {
  FClock = std::move(clock);
  if (!FClock) {
    FClock = [] {
      return static_cast<int64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                      std::chrono::system_clock::now().time_since_epoch())
                                      .count());
    };
  }
}

int64_t TdmUsers::Now() const {
  return FClock();
}

TdmUsers::~TdmUsers() = default;

// The order matters: read the copy, add its failures to the database, reload (which overwrites the
// copy), then put back what could not be added. A failed reload is not caught here and reaches the
// caller.
void TdmUsers::Init() {
  // Wrong passwords typed in a run that never reached the database are counted first: the copy
  // is renewed below, and they must not go with the old one.
  std::optional<TUserCache> kept;
  if (!FCacheFile.empty()) kept = ReadUserCache(FCacheFile);
  if (kept) {
    try {
      // Entries are emptied one by one as they are counted. If three accounts have failures and
      // reading the second one's row throws, the first is already cleared, while the second and
      // third still hold theirs for the loop below.
      AddAwayFailuresToDatabase(*kept);
    } catch (const std::exception& e) {
      AddToLog(llError, "TdmUsers.Init", "wrong passwords kept while away not counted yet: %s",
               {e.what()});
    }
  }
  ReloadUsers();
  if (!kept) return;
  // What could not be counted stays in the copy for the next time.
  bool left = false;
  for (const auto& [id, cached] : *kept) {
    // FCache was just rebuilt from the database and carries no away failures. Those of an account
    // that is no longer loaded are dropped here.
    auto it = FCache.find(id);
    if (cached.awayFailures.empty() || it == FCache.end()) continue;
    it->second.awayFailures = cached.awayFailures;
    left = true;
  }
  if (left) WriteCache();
}

// Replaces the TUser objects, so pointers obtained from CurrentUser or UsersList before this call
// are no longer valid afterwards. The one exception is a logged-in account missing from the new
// result, whose object is moved over.
void TdmUsers::ReloadUsers() {
  // Read whole before anything is replaced: a read that fails half-way leaves the users as
  // they were.
  TUsersList loaded;
  {
    QueryCloser closer(FSqlQuery);
    FSqlQuery.Open(TDaoSqlite::getUsers(true));
    for (; !FSqlQuery.Eof(); FSqlQuery.Next()) {
      // Columns are read by position: id, group, name, surname, password hash, softnetId. A change
      // to the column list of getUsers must be matched here.
      const auto id = static_cast<int32_t>(FSqlQuery.AsInteger(0));
      loaded[id] = std::make_unique<TUser>(id, static_cast<int32_t>(FSqlQuery.AsInteger(1)), 1,
                                           FSqlQuery.AsString(2), FSqlQuery.AsString(3),
                                           FSqlQuery.AsString(4), std::string(), std::string(),
                                           FSqlQuery.AsString(5));
    }
  }
  // The account of the running session stays, also when it was deactivated meanwhile (its
  // next login is refused by the database).
  if (FLoggedUser >= 0 && !loaded.contains(FLoggedUser)) {
    if (auto kept = FUsers.find(FLoggedUser); kept != FUsers.end())
      loaded[FLoggedUser] = std::move(kept->second);
  }
  FUsers = std::move(loaded);
  WriteCacheFromDatabase();
}

// Builds the copy from the loaded users plus their login waits. Failing to read the waits is
// logged and the copy is written without them, since a list without waits still allows a start
// while the database is away.
void TdmUsers::WriteCacheFromDatabase() {
  if (FCacheFile.empty()) return;
  TUserCache cache;
  for (const auto& [id, user] : FUsers) {
    TCachedAccount& a = cache[id];
    a.id = id;
    a.idGroup = user->idGroup;
    a.name = user->name;
    a.surname = user->surname;
    a.passwordHash = user->password;
    a.softnetId = user->softnetId;
  }
  try {
    QueryCloser closer(FSqlQuery);
    FSqlQuery.Open(kActiveThrottles);
    for (; !FSqlQuery.Eof(); FSqlQuery.Next()) {
      auto it = cache.find(static_cast<int32_t>(FSqlQuery.AsInteger(0)));
      // The statement may return an account that another desk activated after the list was loaded;
      // it is skipped, because the copy follows the loaded list.
      if (it == cache.end()) continue;
      it->second.throttle = {FSqlQuery.AsInteger(1), FSqlQuery.AsInteger(2),
                             FSqlQuery.AsInteger(3)};
    }
  } catch (const std::exception& e) {
    AddToLog(llWarning, "TdmUsers.WriteCache", "wait states not read: %s", {e.what()});
  }
  // The waits this run keeps because the database could not take them count as well.
  for (const auto& [id, state] : FThrottle)
    if (auto it = cache.find(id); it != cache.end()) it->second.throttle = state;
  FCache = std::move(cache);
  WriteCache();
}

// Errors are logged and not passed on, so a copy that cannot be written does not stop a login or
// an account change that has otherwise succeeded.
void TdmUsers::WriteCache() {
  if (FCacheFile.empty()) return;
  try {
    WriteUserCache(FCacheFile, FCache);
  } catch (const std::exception& e) {
    AddToLog(llError, "TdmUsers.WriteCache", e.what());
  }
}

// Returns false, leaving users and mode untouched, when no copy is configured, none can be read,
// or it holds no accounts. On success FUsers and FCache hold the same ids, which LoginFromCache
// depends on.
bool TdmUsers::InitFromCache() {
  if (FCacheFile.empty()) return false;
  std::optional<TUserCache> cache = ReadUserCache(FCacheFile);
  if (!cache || cache->empty()) return false;
  FUsers.clear();
  for (const auto& [id, a] : *cache)
    FUsers[id] = std::make_unique<TUser>(id, a.idGroup, 1, a.name, a.surname, a.passwordHash,
                                         std::string(), std::string(), a.softnetId);
  FCache = std::move(*cache);
  FAway = true;
  AddToLog(llWarning, "TdmUsers.InitFromCache",
           "database not reached: %d users loaded from the copy of the user list",
           {static_cast<int64_t>(FUsers.size())});
  return true;
}

// The failures must be added before ReloadUsers, which rebuilds FCache without them. If reading a
// wait row throws, FAway is still set and logins go on against the copy.
void TdmUsers::DatabaseBack() {
  if (FAway) AddAwayFailuresToDatabase(FCache);
  FAway = false;
  ReloadUsers();
}

void TdmUsers::AddAwayFailuresToDatabase(TUserCache& cache) {
  for (auto& [id, cached] : cache) {
    if (cached.awayFailures.empty()) continue;
    FThrottle.erase(id);
    // Reads the row directly: during DatabaseBack FAway is still set, and ReadThrottle would
    // return the copy's state instead of the database's.
    const TLoginThrottleState merged =
        MergeAwayFailures(ReadThrottleRow(id), cached.awayFailures, cached.throttle);
    // In DatabaseBack the cache being walked is FCache itself, and WriteThrottle updates this same
    // entry. It looks the entry up and never inserts one, so the loop stays valid.
    WriteThrottle(id, merged);
    AddToLog(llWarning, "TdmUsers.DatabaseBack",
             "wrong passwords of account %d while the database was away: %d, added to its count",
             {id, static_cast<int64_t>(cached.awayFailures.size())});
    cached.awayFailures.clear();
  }
}

// Runs a reload on each call while the database is reachable, so the result includes changes made
// at other desks. The reference shows the live list, whose contents change with the next reload.
const TUsersList& TdmUsers::UsersList() {
  if (!FAway) ReloadUsers();
  return FUsers;
}

TUsersBaseList TdmUsers::hndOnNeedUsersBaseList() {
  TUsersBaseList list;
  try {
    // The cast copies the TUserBase part of each account and leaves out whatever TUser adds. If an
    // exception interrupts the loop, the entries gathered so far are returned.
    for (const auto& [id, user] : FUsers) list.emplace(id, static_cast<const TUserBase&>(*user));
  } catch (const std::exception& e) {
    AddToLog(llError, "TdmUsers.hndOnNeedUsersBaseList", e.what());
  }
  return list;
}

// A failed read gives nullopt, which the caller can tell from a table without groups (an empty
// list).
std::optional<TGroupsList> TdmUsers::hndOnNeedGroupsList() {
  try {
    TGroupsList list;
    QueryCloser closer(FSqlQuery);
    FSqlQuery.Open(TDaoSqlite::getGroups());
    for (; !FSqlQuery.Eof(); FSqlQuery.Next()) {
      const auto id = static_cast<int32_t>(FSqlQuery.AsInteger(0));
      list.emplace(id, TGroup(id, FSqlQuery.AsString(1)));
    }
    return list;
  } catch (const std::exception& e) {
    AddToLog(llError, "TdmUsers.hndOnNeedGroupsList", e.what());
    return std::nullopt;
  }
}

// Offers the groups that AddNewUser would accept from the logged-in account, using the same
// MayManageAccount test. With nobody logged in the list is not narrowed, matching the condition
// there.
std::optional<TGroupsList> TdmUsers::GroupsForNewAccount() {
  std::optional<TGroupsList> groups = hndOnNeedGroupsList();
  if (!groups || FLoggedUser < 0) return groups;
  const int32_t actor = ActorGroup();
  std::erase_if(*groups,
                [actor](const auto& entry) { return !MayManageAccount(actor, entry.first); });
  return groups;
}

// An id that is not in the loaded list is an error of the caller and throws; the other outcomes
// come back as a status. The steps run in a fixed order: wait, password, active flag, then the
// writes of a successful login.
TLoginResult TdmUsers::Login(int32_t idUser, const std::string& textPswd) {
  auto it = FUsers.find(idUser);
  if (it == FUsers.end()) throw EUsersError(Format("user %d is not loaded", {idUser}));
  const std::string account = Format("%d (%s %s)", {idUser, it->second->name, it->second->surname});
  if (FAway) return LoginFromCache(idUser, textPswd, account);
  // The row itself, not the loaded list: another desk may have changed the password or
  // deactivated the account since.
  std::string stored;
  // These values stand if the row is gone: with active false such a login cannot end in Ok.
  bool active = false;
  try {
    QueryCloser closer(FSqlQuery);
    FSqlQuery.Open(kAccountForLogin, {int64_t{idUser}});
    if (!FSqlQuery.Eof()) {
      stored = FSqlQuery.IsNull(0) ? std::string() : FSqlQuery.AsString(0);
      active = FSqlQuery.AsInteger(1) == 1;
    }
  } catch (const std::exception& e) {
    AddToLog(llError, "TdmUsers.Login", "account %s cannot be read: %s", {account, e.what()});
    // A failed read says nothing about the password, so no failure is counted.
    return {TLoginStatus::DatabaseUnavailable, 0};
  }
  const int64_t now = Now();
  TLoginThrottleState throttle = ReadThrottle(idUser);
  // Checked before the password: during a wait even the right one is turned away, and the answer
  // does not reveal whether it was right.
  if (const int64_t wait = TLoginThrottle::RemainingWait(throttle, now); wait > 0)
    return {TLoginStatus::Waiting, wait};
  if (!PasswordVerify(textPswd, stored)) {
    throttle = TLoginThrottle::AfterFailure(throttle, now);
    WriteThrottle(idUser, throttle);
    const int64_t wait = TLoginThrottle::RemainingWait(throttle, now);
    AddToLog(llWarning, "TdmUsers.Login", "wrong password for account %s, failure %d%s",
             {account, throttle.failures,
              wait > 0 ? Format(", next login possible in %d s", {wait}) : std::string()});
    return {TLoginStatus::WrongPassword, wait};
  }
  // Tested after the password, so the fact that an account is disabled is told to someone who
  // knows its password, not to a person guessing.
  if (!active) return {TLoginStatus::AccountDisabled, 0};
  // An account with no failures needs no reset, which spares the usual login a write.
  if (throttle.failures != 0) WriteThrottle(idUser, TLoginThrottleState{});
  // The plain password is at hand here, and a hash with new settings cannot be made from the old
  // hash alone.
  if (PasswordNeedsRehash(stored, FHashIterations)) UpgradeHash(idUser, textPswd);
  SetLoggedUser(idUser);
  return {TLoginStatus::Ok, 0};
}

TLoginResult TdmUsers::LoginFromCache(int32_t idUser, const std::string& textPswd,
                                      const std::string& account) {
  // Login has already found the id in FUsers, which InitFromCache filled from the same copy.
  TCachedAccount& cached = FCache[idUser];
  const int64_t now = Now();
  if (const int64_t wait = TLoginThrottle::RemainingWait(cached.throttle, now); wait > 0)
    return {TLoginStatus::Waiting, wait};
  if (!PasswordVerify(textPswd, cached.passwordHash)) {
    cached.throttle = TLoginThrottle::AfterFailure(cached.throttle, now);
    // Kept on the disk at once: neither a restart nor the database coming back forgets it.
    cached.awayFailures.push_back(now);
    WriteCache();
    const int64_t wait = TLoginThrottle::RemainingWait(cached.throttle, now);
    AddToLog(llWarning, "TdmUsers.Login",
             "wrong password for account %s, failure %d%s (database away, checked against the "
             "copy of the user list)",
             {account, cached.throttle.failures,
              wait > 0 ? Format(", next login possible in %d s", {wait}) : std::string()});
    return {TLoginStatus::WrongPassword, wait};
  }
  // A right password ends the series, as it does in the database; the wrong ones before it are
  // not carried there. What the database counted itself stays as it is.
  cached.throttle = TLoginThrottleState{};
  cached.awayFailures.clear();
  WriteCache();
  AddToLog(llWarning, "TdmUsers.Login",
           "account %s logged in with the copy of the user list (database away)", {account});
  FLoggedUser = idUser;
  return {TLoginStatus::Ok, 0};
}

bool TdmUsers::hndOnPswdVerify(int32_t idUser, const std::string& textPswd) {
  return Login(idUser, textPswd).status == TLoginStatus::Ok;
}

// The loaded list and the copy keep the old hash until the next reload; both hashes verify the
// same password.
void TdmUsers::UpgradeHash(int32_t idUser, const std::string& textPswd) {
  // A database that cannot be written keeps the old hash; it still verifies next time.
  try {
    FSqlQuery.ExecSQL(TDaoSqlite::changeUserPassword(),
                      {PasswordHash(textPswd, FHashIterations), int64_t{idUser}});
    AddToLog(llInfo, "TdmUsers.Login", "password hash of account %d renewed", {idUser});
  } catch (const std::exception& e) {
    AddToLog(llError, "TdmUsers.Login", "password hash of account %d not renewed: %s",
             {idUser, e.what()});
  }
}

// Lets database errors through, unlike ReadThrottle: AddAwayFailuresToDatabase must stop on a
// failed read, not merge into an empty state. A missing row gives the default state.
TLoginThrottleState TdmUsers::ReadThrottleRow(int32_t idUser) {
  TLoginThrottleState state;
  QueryCloser closer(FSqlQuery);
  FSqlQuery.Open(kReadThrottle, {int64_t{idUser}});
  if (!FSqlQuery.Eof()) {
    state.failures = FSqlQuery.AsInteger(0);
    state.firstFailure = FSqlQuery.AsInteger(1);
    state.lockedUntil = FSqlQuery.AsInteger(2);
  }
  return state;
}

TLoginThrottleState TdmUsers::ReadThrottle(int32_t idUser) {
  if (FAway) return FCache[idUser].throttle;
  // An entry here means that the last write for this account failed, so the row in the database is
  // older than this state.
  if (auto kept = FThrottle.find(idUser); kept != FThrottle.end()) return kept->second;
  try {
    return ReadThrottleRow(idUser);
  } catch (const std::exception& e) {
    AddToLog(llError, "TdmUsers.ReadThrottle", e.what());
    return {};
  }
}

void TdmUsers::WriteThrottle(int32_t idUser, const TLoginThrottleState& state) {
  try {
    FSqlQuery.ExecSQL(kWriteThrottle,
                      {state.failures, state.firstFailure, state.lockedUntil, int64_t{idUser}});
    // The row is current again, and a leftover entry would hide later changes made to it by other
    // desks.
    FThrottle.erase(idUser);
    // The copy follows, so that a start without the database keeps the wait.
    if (auto cached = FCache.find(idUser); cached != FCache.end()) {
      cached->second.throttle = state;
      WriteCache();
    }
  } catch (const std::exception& e) {
    // Counted here at least, so a database that cannot be written does not let guesses through.
    FThrottle[idUser] = state;
    AddToLog(llError, "TdmUsers.WriteThrottle", e.what());
  }
}

// The remaining wait in seconds, 0 when a login may be tried now. It changes nothing and counts
// nothing.
int64_t TdmUsers::LoginWait(int32_t idUser) {
  return TLoginThrottle::RemainingWait(ReadThrottle(idUser), Now());
}

bool TdmUsers::LiftLoginWait(int32_t idUser) {
  if (!HasRight(ActorGroup(), TRight::LiftLoginLock))
    throw EAccountRefused("Tylko administrator może odblokować logowanie");
  FThrottle.erase(idUser);
  const TLoginThrottleState none;
  // Written directly and not through WriteThrottle, which would swallow an error: the
  // administrator must learn that the wait was not lifted.
  FSqlQuery.ExecSQL(kWriteThrottle,
                    {none.failures, none.firstFailure, none.lockedUntil, int64_t{idUser}});
  const bool changed = ChangedRows(FSqlQuery) == 1;
  if (changed)
    AddToLog(llWarning, "TdmUsers.LiftLoginWait", "login wait of account %d lifted by account %d",
             {idUser, FLoggedUser});
  return changed;
}

// Takes the group from the loaded list and runs no statement, so it does not disturb the shared
// query. With nobody logged in it returns kNoGroup; a logged-in account that is not loaded makes
// CurrentUser throw.
int32_t TdmUsers::ActorGroup() const {
  const TUser* user = FLoggedUser < 0 ? nullptr : CurrentUser();
  return user ? user->idGroup : kNoGroup;
}

// Returns 0 for an id without a row. Callers pass that value to MayManageAccount like any other
// group.
int32_t TdmUsers::GroupOf(int32_t idUser) {
  QueryCloser closer(FSqlQuery);
  FSqlQuery.Open(kGroupOf, {int64_t{idUser}});
  return FSqlQuery.Eof() ? 0 : static_cast<int32_t>(FSqlQuery.AsInteger(0));
}

// Compares the AccountNameKey of both names and not the raw text, so the rows are checked here and
// not in SQL. Deactivated accounts do not count. exceptId leaves one account out of the
// comparison; AddNewUser passes 0 because its account has no id yet.
void TdmUsers::RefuseDuplicateName(const std::string& name, const std::string& surname,
                                   int32_t exceptId) {
  const std::string key = AccountNameKey(name, surname);
  bool taken = false;
  {
    QueryCloser closer(FSqlQuery);
    FSqlQuery.Open(kActiveNames);
    for (; !FSqlQuery.Eof() && !taken; FSqlQuery.Next()) {
      taken = FSqlQuery.AsInteger(0) != exceptId &&
              AccountNameKey(FSqlQuery.AsString(1), FSqlQuery.AsString(2)) == key;
    }
  }
  if (taken) throw EAccountRefused(kDuplicateName);
}

// The account counts as logged in from the first line on, whether or not the login date can be
// stored. While the database is away no date is written.
void TdmUsers::SetLoggedUser(int32_t id) {
  FLoggedUser = id;
  if (FAway) return;
  // A database that cannot be written (read-only, full, locked) must not keep the cashier
  // out: received reports wait in the spool meanwhile, and only the date is lost.
  try {
    FSqlQuery.ExecSQL(TDaoSqlite::updateLoginDate(), {DbDateTimeNow(), int64_t{id}});
  } catch (const std::exception& e) {
    AddToLog(llError, "TdmUsers.SetLoggedUser", e.what());
  }
}

bool TdmUsers::hndOnAddNewUser(const TUser* user) {
  if (!user) return false;
  return AddNewUser(user->name, user->surname, user->password, user->softnetId, user->idGroup);
}

bool TdmUsers::AddNewUser(const std::string& name, const std::string& surname,
                          const std::string& password, const std::string& softnetId,
                          int32_t idGroup) {
  if (FLoggedUser >= 0 && !MayManageAccount(ActorGroup(), idGroup))
    throw EAccountRefused(kNoRightForGroup);
  RefuseDuplicateName(name, surname, 0);
  bool inserted = false;
  try {
    // The values follow the placeholders of addNewUser by position. The password is hashed here,
    // so callers pass it as plain text.
    FSqlQuery.ExecSQL(TDao(FSqlQuery).addNewUser(),
                      {int64_t{idGroup}, name, surname, PasswordHash(password, FHashIterations),
                       DbDateTimeNow(), std::string(kZeroDateTime), int64_t{1}, softnetId});
    inserted = ChangedRows(FSqlQuery) == 1;
  } catch (...) {
    // Reload whatever happened, so the loaded list always mirrors the table.
    try {
      // A second failure during this reload is swallowed, so that the caller receives the error of
      // the insert, which is the actual cause.
      ReloadUsers();
    } catch (...) {
    }
    throw;
  }
  ReloadUsers();
  return inserted;
}

// Checks no rights itself; ChangeOwnPassword and SetPasswordOf do that before they call it. False
// means that no row has this id, and then neither the wait nor the list is touched.
bool TdmUsers::ChangeUserPassword(int32_t idUser, const std::string& newPassword) {
  FSqlQuery.ExecSQL(TDaoSqlite::changeUserPassword(),
                    {PasswordHash(newPassword, FHashIterations), int64_t{idUser}});
  // Read before WriteThrottle, whose own UPDATE would replace the count.
  const bool changed = ChangedRows(FSqlQuery) == 1;
  if (!changed) return false;
  // A new password is a fresh start; the failures of the old one do not carry over.
  WriteThrottle(idUser, TLoginThrottleState{});
  ReloadUsers();
  return true;
}

TPasswordChange TdmUsers::ChangeOwnPassword(const std::string& oldPassword,
                                            const std::string& newPassword) {
  if (FLoggedUser < 0 || !HasRight(ActorGroup(), TRight::ChangeOwnPassword))
    return TPasswordChange::Refused;
  // The hash comes from the database and not from the loaded list, because the password may have
  // been changed at another desk. A missing row or a NULL password leaves this empty.
  std::string stored;
  {
    QueryCloser closer(FSqlQuery);
    FSqlQuery.Open(kAccountForLogin, {int64_t{FLoggedUser}});
    if (!FSqlQuery.Eof() && !FSqlQuery.IsNull(0)) stored = FSqlQuery.AsString(0);
  }
  if (!PasswordVerify(oldPassword, stored)) {
    AddToLog(llWarning, "TdmUsers.ChangeOwnPassword", "wrong old password for account %d",
             {FLoggedUser});
    return TPasswordChange::WrongOldPassword;
  }
  return ChangeUserPassword(FLoggedUser, newPassword) ? TPasswordChange::Done
                                                      : TPasswordChange::Refused;
}

bool TdmUsers::SetPasswordOf(int32_t idUser, const std::string& newPassword) {
  if (!HasRight(ActorGroup(), TRight::SetOthersPassword) ||
      !MayManageAccount(ActorGroup(), GroupOf(idUser)))
    throw EAccountRefused("Tylko administrator może ustawić nowe hasło innego użytkownika");
  // Sends the user to ChangeOwnPassword, which asks for the old password; this method does not.
  if (idUser == FLoggedUser)
    throw EAccountRefused("Własne hasło zmienia się poleceniem „Zmień hasło…” w menu Plik");
  const bool changed = ChangeUserPassword(idUser, newPassword);
  if (changed)
    AddToLog(llWarning, "TdmUsers.SetPasswordOf", "password of account %d set by account %d",
             {idUser, FLoggedUser});
  return changed;
}

// Null when nobody is logged in. The pointer belongs to FUsers, so do not keep it across a reload.
const TUser* TdmUsers::CurrentUser() const {
  if (FLoggedUser < 0) return nullptr;
  auto it = FUsers.find(FLoggedUser);
  if (it == FUsers.end()) throw EUsersError(Format("user %d is not loaded", {FLoggedUser}));
  return it->second.get();
}

// The order of the refusals decides which one is reported. A sole administrator who picks the own
// account gets kDeactivateRefusedLastAdmin (count 1); with two administrators the count is 2 and
// the same choice gives kDeactivateRefusedOwnAccount.
int TdmUsers::DeactivateUser(int32_t idUser) {
  int64_t group = 0;
  int64_t actives = 0;
  {
    QueryCloser closer(FSqlQuery);
    FSqlQuery.Open(TDao(FSqlQuery).activeAccountsForGroup(), {int64_t{idUser}});
    if (!FSqlQuery.Eof()) {
      group = FSqlQuery.AsInteger(0);
      actives = FSqlQuery.AsInteger(1);
    }
  }
  // The count includes the account itself: one of two active administrators may still go.
  if (group == kGroupAdministrator && actives < 2) return kDeactivateRefusedLastAdmin;
  // The logged-in account would be gone from under the running session.
  if (idUser == FLoggedUser) return kDeactivateRefusedOwnAccount;
  if (FLoggedUser >= 0 && group != 0 &&
      !MayManageAccount(ActorGroup(), static_cast<int32_t>(group)))
    return kDeactivateRefusedNoRight;
  FSqlQuery.ExecSQL(TDaoSqlite::deactivateUser(), {int64_t{idUser}});
  // Reports an id for which the update found nothing to change; the loaded list is then still
  // right and needs no reload.
  if (ChangedRows(FSqlQuery) == 0) return kDeactivateNothingChanged;
  // The account leaves the login list at once, not at the next start.
  ReloadUsers();
  return kDeactivateDone;
}

bool TdmUsers::ActivateUser(int32_t idUser) {
  std::string name;
  std::string surname;
  {
    QueryCloser closer(FSqlQuery);
    FSqlQuery.Open(kNameOf, {int64_t{idUser}});
    // An active account has nothing to be made.
    if (FSqlQuery.Eof() || FSqlQuery.AsInteger(2) == 1) return false;
    name = FSqlQuery.AsString(0);
    surname = FSqlQuery.AsString(1);
  }
  if (FLoggedUser >= 0 && (!HasRight(ActorGroup(), TRight::ActivateAccount) ||
                           !MayManageAccount(ActorGroup(), GroupOf(idUser))))
    throw EAccountRefused("Tylko administrator może włączyć konto");
  // The name has to be checked again: while this account was inactive its name counted as free, so
  // another account may have been created with it.
  RefuseDuplicateName(name, surname, idUser);
  FSqlQuery.ExecSQL(TDaoSqlite::activateUser(), {int64_t{idUser}});
  const bool changed = ChangedRows(FSqlQuery) == 1;
  if (changed) ReloadUsers();
  return changed;
}

// Group 0 stands for the group of the logged-in account. The result is empty when nobody is logged
// in or the number is not one of the three known groups.
std::string TdmUsers::GroupIdToName(int32_t idGroup) const {
  if (idGroup == 0) {
    const TUser* user = CurrentUser();
    if (!user) return {};
    idGroup = user->idGroup;
  }
  switch (idGroup) {
    case kGroupAdministrator:
      return "Administrator";
    case kGroupSkarbnik:
      return "Skarbnik";
    case kGroupKasjer:
      return "Kasjer";
    default:
      return {};
  }
}

std::string TdmUsers::Sid() const {
  std::string sid = FSidSource();
  // Unlinked accounts have an empty SID stored, so searching with an empty identifier would match
  // them and log in a stranger. Throwing here protects the methods that look up or store the SID.
  if (sid.empty()) throw platform::EUserIdentityError("empty security identifier");
  return sid;
}

uint8_t TdmUsers::SaveWindowsSIDForCurrentUser(bool enable) {
  // Without a logged-in account the update below would touch no row and still report success.
  if (FLoggedUser < 0) throw EUsersError("no user is logged in");
  if (enable) {
    const std::string sid = Sid();
    // Takes the SID away from any account that has it, so one Windows user leads to one account.
    // It must run before kSetSid; afterwards it would also erase the link just made.
    FSqlQuery.ExecSQL(kClearSidLink, {std::string(), sid});
    FSqlQuery.ExecSQL(kSetSid, {sid, int64_t{FLoggedUser}});
  } else {
    FSqlQuery.ExecSQL(kSetSid, {std::string(), int64_t{FLoggedUser}});
  }
  // Refers to the kSetSid that ran last in either branch, not to the clearing before it, which may
  // rightly change no row.
  if (ChangedRows(FSqlQuery) != 1)
    throw EUsersError(Format("user %d not found in the database", {FLoggedUser}));
  return 0;
}

bool TdmUsers::TryWindowsIntegratedLogin() {
  // The link lives in the database alone: while it is away the login window asks.
  if (FAway) return false;
  // Sid throws when the identifier is empty, so the caller has to handle an exception besides the
  // plain false for "no linked account".
  const std::string sid = Sid();
  std::optional<int32_t> id;
  {
    QueryCloser closer(FSqlQuery);
    FSqlQuery.Open(kLinkedActiveUser, {sid});
    if (!FSqlQuery.Eof()) id = static_cast<int32_t>(FSqlQuery.AsInteger(0));
  }
  if (!id) return false;
  SetLoggedUser(*id);
  return true;
}

// True when the row of the logged-in account carries the SID of the present Windows user. The
// statement does not look at the active column.
bool TdmUsers::LinkedAccountActive() {
  if (FAway) return false;
  const std::string sid = Sid();
  QueryCloser closer(FSqlQuery);
  FSqlQuery.Open(kIsLinked, {int64_t{FLoggedUser}, sid});
  return !FSqlQuery.Eof();
}

}  // namespace vk
