#include "users/dm_users.h"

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

namespace vk {

namespace {

// The statements on the SID column belong to this module alone.
constexpr const char* kClearSidLink = "UPDATE users SET SID=:empty WHERE SID=:SID";
constexpr const char* kSetSid = "UPDATE users SET SID=:SID WHERE id=:id_user";
constexpr const char* kLinkedActiveUser = "SELECT id FROM users WHERE ACTIVE=1 AND SID=:SID";
constexpr const char* kIsLinked = "SELECT id FROM users WHERE id=:id_user AND SID=:SID";
constexpr const char* kIsActive = "SELECT id FROM users WHERE id=:id AND active=1";

// The zero moment of the date-time columns (day 0 of the 1899-12-30 epoch), earlier as text
// than any real moment.
constexpr const char* kZeroDateTime = "1899-12-30 00:00:00";

// Rows changed by the write that ran last on the query's connection.
int ChangedRows(const TSqlQuery& query) {
  return query.Connection().Changes();
}

// Closes the query when the operation leaves, however it leaves.
class QueryCloser {
 public:
  explicit QueryCloser(TSqlQuery& query) : FQuery(query) {}
  ~QueryCloser() { FQuery.Close(); }
  QueryCloser(const QueryCloser&) = delete;
  QueryCloser& operator=(const QueryCloser&) = delete;

 private:
  TSqlQuery& FQuery;
};

}  // namespace

TdmUsers::TdmUsers(TSqlQuery& query, TSidSource sidSource)
    : FSqlQuery(query), FSidSource(std::move(sidSource)) {
  if (!FSidSource) FSidSource = [] { return platform::CurrentUserSid(); };
}

TdmUsers::~TdmUsers() = default;

void TdmUsers::Init() {
  ReloadUsers();
}

void TdmUsers::ReloadUsers() {
  FUsers.clear();
  QueryCloser closer(FSqlQuery);
  FSqlQuery.Open(TDaoSqlite::getUsers(true));
  for (; !FSqlQuery.Eof(); FSqlQuery.Next()) {
    const auto id = static_cast<int32_t>(FSqlQuery.AsInteger(0));
    FUsers[id] =
        std::make_unique<TUser>(id, static_cast<int32_t>(FSqlQuery.AsInteger(1)), 1,
                                FSqlQuery.AsString(2), FSqlQuery.AsString(3), FSqlQuery.AsString(4),
                                std::string(), std::string(), FSqlQuery.AsString(5));
  }
}

const TUsersList& TdmUsers::UsersList() {
  ReloadUsers();
  return FUsers;
}

TUsersBaseList TdmUsers::hndOnNeedUsersBaseList() {
  TUsersBaseList list;
  try {
    for (const auto& [id, user] : FUsers) list.emplace(id, static_cast<const TUserBase&>(*user));
  } catch (const std::exception& e) {
    AddToLog(llError, "TdmUsers.hndOnNeedUsersBaseList", e.what());
  }
  return list;
}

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

bool TdmUsers::hndOnPswdVerify(int32_t idUser, const std::string& textPswd) {
  auto it = FUsers.find(idUser);
  if (it == FUsers.end()) throw EUsersError(Format("user %d is not loaded", {idUser}));
  if (!PasswordHashEquals(PasswordHash(textPswd), it->second->password)) return false;
  // The loaded list is not refreshed when an account is deactivated, so ask the table itself:
  // a deactivated account must not log in with its old password.
  if (!IsActiveInDatabase(idUser)) return false;
  SetLoggedUser(idUser);
  return true;
}

bool TdmUsers::IsActiveInDatabase(int32_t idUser) {
  QueryCloser closer(FSqlQuery);
  FSqlQuery.Open(kIsActive, {int64_t{idUser}});
  return !FSqlQuery.Eof();
}

void TdmUsers::SetLoggedUser(int32_t id) {
  FLoggedUser = id;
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
  bool inserted = false;
  try {
    FSqlQuery.ExecSQL(TDao(FSqlQuery).addNewUser(),
                      {int64_t{idGroup}, name, surname, PasswordHash(password), DbDateTimeNow(),
                       std::string(kZeroDateTime), int64_t{1}, softnetId});
    inserted = ChangedRows(FSqlQuery) == 1;
  } catch (...) {
    // Reload whatever happened, so the loaded list always mirrors the table.
    try {
      ReloadUsers();
    } catch (...) {
    }
    throw;
  }
  ReloadUsers();
  return inserted;
}

bool TdmUsers::ChangeUserPassword(int32_t idUser, const std::string& newPassword) {
  FSqlQuery.ExecSQL(TDaoSqlite::changeUserPassword(), {PasswordHash(newPassword), int64_t{idUser}});
  const bool changed = ChangedRows(FSqlQuery) == 1;
  if (changed) ReloadUsers();
  return changed;
}

const TUser* TdmUsers::CurrentUser() const {
  if (FLoggedUser < 0) return nullptr;
  auto it = FUsers.find(FLoggedUser);
  if (it == FUsers.end()) throw EUsersError(Format("user %d is not loaded", {FLoggedUser}));
  return it->second.get();
}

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
  if (idUser == FLoggedUser) return kDeactivateRefusedLastAdmin;
  FSqlQuery.ExecSQL(TDaoSqlite::deactivateUser(), {int64_t{idUser}});
  if (ChangedRows(FSqlQuery) == 0) return kDeactivateNothingChanged;
  // The account leaves the login list at once, not at the next start.
  ReloadUsers();
  return kDeactivateDone;
}

bool TdmUsers::ActivateUser(int32_t idUser) {
  FSqlQuery.ExecSQL(TDaoSqlite::activateUser(), {int64_t{idUser}});
  const bool changed = ChangedRows(FSqlQuery) == 1;
  if (changed) ReloadUsers();
  return changed;
}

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
  if (sid.empty()) throw platform::EUserIdentityError("empty security identifier");
  return sid;
}

uint8_t TdmUsers::SaveWindowsSIDForCurrentUser(bool enable) {
  // Without a logged-in account the update below would touch no row and still report success.
  if (FLoggedUser < 0) throw EUsersError("no user is logged in");
  if (enable) {
    const std::string sid = Sid();
    FSqlQuery.ExecSQL(kClearSidLink, {std::string(), sid});
    FSqlQuery.ExecSQL(kSetSid, {sid, int64_t{FLoggedUser}});
  } else {
    FSqlQuery.ExecSQL(kSetSid, {std::string(), int64_t{FLoggedUser}});
  }
  if (ChangedRows(FSqlQuery) != 1)
    throw EUsersError(Format("user %d not found in the database", {FLoggedUser}));
  return 0;
}

bool TdmUsers::TryWindowsIntegratedLogin() {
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

bool TdmUsers::LinkedAccountActive() {
  const std::string sid = Sid();
  QueryCloser closer(FSqlQuery);
  FSqlQuery.Open(kIsLinked, {int64_t{FLoggedUser}, sid});
  return !FSqlQuery.Eof();
}

}  // namespace vk
