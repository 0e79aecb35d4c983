// The users module on a real database file: accounts, password login, deactivation, group names
// and the link to the operating-system account.
#include "users/dm_users.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "base/log.h"
#include "platform/user_identity.h"
#include "storage/database.h"
#include "storage/sql.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/test_database.h"
#include "users/login_throttle.h"
#include "users/password_hash.h"

namespace vk {
namespace {

namespace fs = std::filesystem;

// The two identifiers differ only in the last component, 1001 against 1002, so a lookup that
// compared less than the whole text would take one account for the other.
constexpr const char* kMySid = "S-1-5-21-1111111111-2222222222-3333333333-1001";
constexpr const char* kOtherSid = "S-1-5-21-1111111111-2222222222-3333333333-1002";

// GoogleTest builds a new fixture for each test, so every test starts with its own folder,
// database and `TdmUsers`. The module works through `query_` while the tests look at the tables
// through `inspect_` on the same connection; checks of `query_.Active()` therefore see what the
// module left behind and not the tests' own reads.
class UsersTest : public ::testing::Test {
 protected:
  UsersTest() : query_(conn_), inspect_(conn_) {
    const fs::path file = dir_.path() / kDatabaseFileName;
    test::OpenNewDatabase(conn_, file);
    // The identifier comes from a callback that reads `sid_` at the time of the call, so a test
    // can change the operating-system account after construction just by assigning to `sid_`.
    users_ = std::make_unique<TdmUsers>(query_, [this] { return sid_; });
    // Few iterations keep the many logins of these tests quick; the program's count is checked
    // where a hash is renewed.
    users_->SetHashIterations(kTestIterations);
    users_->Init();
  }
  static constexpr uint32_t kTestIterations = 1000;

  // Adds an account and returns its id.
  int32_t Add(const std::string& name, const std::string& password, int32_t group,
              const std::string& softnet = "") {
    // The surname is the name with "ski" added: `Add("Kasia", ...)` makes "Kasia Kasiaski". The
    // tests on log text and on duplicate names count on this form. A failed insert is reported but
    // does not stop the test, and the id returned is then that of an earlier account.
    EXPECT_TRUE(users_->AddNewUser(name, name + "ski", password, softnet, group));
    // Works as the id of the new row because accounts are deactivated rather than deleted, so the
    // highest id belongs to the latest insert.
    return static_cast<int32_t>(Int("SELECT max(id) FROM users"));
  }

  // Reads the first column of the first row. The query is closed before returning, which leaves
  // `inspect_` free for the next call.
  int64_t Int(const std::string& sql, const std::vector<TSqlValue>& params = {}) {
    inspect_.Open(sql, params);
    const int64_t v = inspect_.AsInteger(0);
    inspect_.Close();
    return v;
  }
  // The text of one column of one row, "<null>" for NULL.
  std::string Text(const std::string& sql, const std::vector<TSqlValue>& params = {}) {
    inspect_.Open(sql, params);
    // NULL gets a text of its own because the link tests must tell a SID that was never set (NULL)
    // from one that was removed (empty text).
    const std::string v = inspect_.IsNull(0) ? "<null>" : inspect_.AsString(0);
    inspect_.Close();
    return v;
  }
  std::string SidOf(int32_t id) { return Text("SELECT SID FROM users WHERE id=?", {int64_t{id}}); }
  std::string LastLoginOf(int32_t id) {
    return Text("SELECT dt_last_login FROM users WHERE id=?", {int64_t{id}});
  }

  // The order of these members matters. Both queries are built from `conn_`, and destruction runs
  // backwards: `users_` goes before the query and the `sid_` it uses, and the connection goes
  // before the folder that holds its file.
  test::TempDir dir_;
  TSqlConnection conn_;
  TSqlQuery query_;
  TSqlQuery inspect_;
  std::string sid_ = kMySid;
  std::unique_ptr<TdmUsers> users_;
};

TEST_F(UsersTest, EmptyTableHasNoUsersAndNobodyLoggedIn) {
  // With no accounts the lists are empty rather than an error, and "nobody logged in" shows as id
  // -1 together with a null `CurrentUser()`. Group id 0 asks for the logged-in user's group, so
  // here it has no name.
  EXPECT_EQ(users_->UserCount(), 0);
  EXPECT_TRUE(users_->UsersList().empty());
  EXPECT_TRUE(users_->hndOnNeedUsersBaseList().empty());
  EXPECT_EQ(users_->CurrentUserId(), -1);
  EXPECT_EQ(users_->CurrentUser(), nullptr);
  EXPECT_EQ(users_->GroupIdToName(0), "");
  EXPECT_FALSE(users_->TryWindowsIntegratedLogin());
}

TEST_F(UsersTest, AddStoresTheHashAndReloadsAtOnce) {
  const int32_t admin = Add("Anna", "Tajne1", kGroupAdministrator, "A12");
  ASSERT_TRUE(users_->hndOnPswdVerify(admin, "Tajne1"));

  // Added while Anna is logged in: listed by both lists without any explicit reload.
  TUser typed(0, kGroupKasjer, 1, "Jan", "Nowak", "Zażółć", "", "", "");
  // The id 0 in `typed` is not the one stored; the new id is read back from the table. The
  // password is given in plain text and comes back as a hash.
  ASSERT_TRUE(users_->hndOnAddNewUser(&typed));
  const int32_t jan = static_cast<int32_t>(Int("SELECT max(id) FROM users"));
  EXPECT_EQ(users_->UserCount(), 2);
  EXPECT_EQ(users_->hndOnNeedUsersBaseList().count(jan), 1u);
  EXPECT_EQ(users_->hndOnNeedUsersBaseList().at(jan).surname, "Nowak");
  const TUsersList& list = users_->UsersList();
  ASSERT_EQ(list.count(jan), 1u);
  // The list and the table are both checked through `PasswordVerify` against the plain password,
  // which proves that each holds a working hash and that the reloaded list did not keep the typed
  // text.
  EXPECT_TRUE(PasswordVerify("Zażółć", list.at(jan)->password));
  EXPECT_EQ(list.at(jan)->idGroup, kGroupKasjer);
  EXPECT_EQ(list.at(admin)->softnetId, "A12");

  EXPECT_TRUE(
      PasswordVerify("Zażółć", Text("SELECT password FROM users WHERE id=?", {int64_t{jan}})));
  EXPECT_EQ(Int("SELECT active FROM users WHERE id=?", {int64_t{jan}}), 1);
  EXPECT_EQ(Text("SELECT id_softnet FROM users WHERE id=?", {int64_t{jan}}), "");
  // This date is what an account holds until its first login; other tests compare against it to
  // tell whether a login was recorded.
  EXPECT_EQ(LastLoginOf(jan), "1899-12-30 00:00:00");
  // `regex_match` must cover the whole text, so a date without its time, or with anything after
  // the seconds, fails.
  EXPECT_TRUE(std::regex_match(Text("SELECT dt_add FROM users WHERE id=?", {int64_t{jan}}),
                               std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")));
  // The reload after an insert must not disturb the session: Anna stays logged in although the
  // list was rebuilt.
  EXPECT_EQ(users_->CurrentUserId(), admin);
  EXPECT_FALSE(users_->hndOnAddNewUser(nullptr));
}

TEST_F(UsersTest, PasswordLogin) {
  const int32_t ala = Add("Ala", "Zażółć gęślą jaźń", kGroupKasjer);
  const int32_t ola = Add("Ola", "Hasło1", kGroupSkarbnik);
  struct Case {
    int32_t id;
    const char* typed;
    bool accepted;
  };
  // The order counts, since all cases run on one `users_`. Ala fails three times and Ola twice,
  // each below the fifth failure at which waits begin, so the right passwords at the end are still
  // checked.
  const Case cases[] = {
      {ala, "ZAŻÓŁĆ GĘŚLĄ JAŹŃ", false},
      {ala, "Zazolc gesla jazn", false},
      {ala, "", false},
      {ola, "hasło1", false},
      {ola, "Hasło1 ", false},
      {ola, "Hasło1", true},
      {ala, "Zażółć gęślą jaźń", true},
  };
  // Follows the session across the cases: a refused attempt leaves whoever was logged in before,
  // so it stays -1 for five cases, then becomes Ola and finally Ala.
  int32_t expectedLogged = -1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    // Taken before the attempt, because a refusal must leave the stored date exactly as it was,
    // whatever it was.
    const std::string lastLogin = LastLoginOf(c.id);
    EXPECT_EQ(users_->hndOnPswdVerify(c.id, c.typed), c.accepted);
    if (c.accepted) {
      expectedLogged = c.id;
      EXPECT_NE(LastLoginOf(c.id), "1899-12-30 00:00:00");
    } else {
      EXPECT_EQ(LastLoginOf(c.id), lastLogin);
    }
    EXPECT_EQ(users_->CurrentUserId(), expectedLogged);
  }
  ASSERT_NE(users_->CurrentUser(), nullptr);
  EXPECT_EQ(users_->CurrentUser()->name, "Ala");
  // An id that is not in the list is a caller's error and throws, unlike a wrong password, which
  // returns false.
  EXPECT_THROW(users_->hndOnPswdVerify(999, "x"), EUsersError);
}

TEST_F(UsersTest, DeactivationCodesAndTheLastAdministrator) {
  const int32_t admin1 = Add("Adam", "a", kGroupAdministrator);
  const int32_t kasjer = Add("Kasia", "k", kGroupKasjer);
  ASSERT_TRUE(users_->hndOnPswdVerify(admin1, "a"));

  struct Case {
    const char* label;
    // A function and not an id, because the fourth case adds Beata only when its turn comes. Were
    // she added while the table is built, the first case would find two administrators and Adam
    // would not be the last one.
    std::function<int32_t()> target;
    int expected;
  };
  int32_t admin2 = 0;
  const Case cases[] = {
      {"only administrator", [&] { return admin1; }, kDeactivateRefusedLastAdmin},
      {"no such user", [] { return 4711; }, kDeactivateNothingChanged},
      {"a Kasjer", [&] { return kasjer; }, kDeactivateDone},
      {"one of two administrators",
       [&] {
         admin2 = Add("Beata", "b", kGroupAdministrator);
         return admin2;
       },
       kDeactivateDone},
      {"the administrator left", [&] { return admin1; }, kDeactivateRefusedLastAdmin},
  };
  // Adam is both the logged-in user and the last administrator in the first and last case; the
  // code expected there shows that the last-administrator refusal takes precedence over the one
  // for one's own account. Beata's case passes because Adam remains, which makes him the last
  // again.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(users_->DeactivateUser(c.target()), c.expected);
  }
  EXPECT_EQ(Int("SELECT active FROM users WHERE id=?", {int64_t{admin1}}), 1);
  EXPECT_EQ(Int("SELECT active FROM users WHERE id=?", {int64_t{admin2}}), 0);
  EXPECT_EQ(Int("SELECT active FROM users WHERE id=?", {int64_t{kasjer}}), 0);
  EXPECT_EQ(Int("SELECT count(*) FROM users"), 3);  // rows are never deleted
  EXPECT_EQ(users_->CurrentUserId(), admin1);
  EXPECT_EQ(users_->UsersList().count(kasjer), 0u);
}

TEST_F(UsersTest, DeactivatedAccountLeavesTheLoginListAndComesBack) {
  const int32_t adam = Add("Adam", "a", kGroupAdministrator);
  const int32_t kasjer = Add("Kasia", "k", kGroupKasjer);
  ASSERT_TRUE(users_->hndOnPswdVerify(kasjer, "k"));
  // One's own account stays: the running session stands on it.
  EXPECT_EQ(users_->DeactivateUser(kasjer), kDeactivateRefusedOwnAccount);
  EXPECT_EQ(Int("SELECT active FROM users WHERE id=?", {int64_t{kasjer}}), 1);

  // Switching the session to Adam is what makes the next call possible: Kasia is then no longer
  // the user's own account.
  ASSERT_TRUE(users_->hndOnPswdVerify(adam, "a"));
  ASSERT_EQ(users_->DeactivateUser(kasjer), kDeactivateDone);
  EXPECT_EQ(users_->hndOnNeedUsersBaseList().count(kasjer), 0u);  // at once, not after a restart
  // Deactivation reloads the list, and the current user has to be found again in the new one.
  EXPECT_EQ(users_->CurrentUserId(), adam);
  EXPECT_EQ(users_->CurrentUser()->name, "Adam");

  EXPECT_TRUE(users_->ActivateUser(kasjer));
  EXPECT_EQ(users_->hndOnNeedUsersBaseList().count(kasjer), 1u);
  // The old password still works, so deactivation and activation leave the stored hash alone.
  EXPECT_TRUE(users_->hndOnPswdVerify(kasjer, "k"));
  EXPECT_FALSE(users_->ActivateUser(kasjer));  // already active: nothing changed
  EXPECT_FALSE(users_->ActivateUser(4711));
}

TEST_F(UsersTest, AnAccountDeactivatedElsewhereCannotLogIn) {
  Add("Adam", "a", kGroupAdministrator);
  const int32_t kasjer = Add("Kasia", "k", kGroupKasjer);
  // Another program on the same database deactivated it after this one loaded the list.
  conn_.Exec("UPDATE users SET active=0, dt_last_login='2001-01-01 00:00:00' WHERE id=" +
             std::to_string(kasjer));
  // The list in `users_` still shows the account as active, so the refusal has to come from the
  // row as it is at login time. The date written by the update above differs from the one of a new
  // account, which makes any recorded login visible.
  EXPECT_FALSE(users_->hndOnPswdVerify(kasjer, "k"));
  EXPECT_EQ(LastLoginOf(kasjer), "2001-01-01 00:00:00");
}

TEST_F(UsersTest, ChangePassword) {
  const int32_t ola = Add("Ola", "stare", kGroupSkarbnik);
  // Needs neither the old password nor a logged-in user; the variant that asks for the old one is
  // `ChangeOwnPassword`.
  EXPECT_TRUE(users_->ChangeUserPassword(ola, "Nowe hasło"));
  EXPECT_FALSE(users_->hndOnPswdVerify(ola, "stare"));
  EXPECT_TRUE(users_->hndOnPswdVerify(ola, "Nowe hasło"));
  EXPECT_FALSE(users_->ChangeUserPassword(4711, "x"));
}

TEST_F(UsersTest, GroupIdToName) {
  const int32_t kasjer = Add("Kasia", "k", kGroupKasjer);
  ASSERT_TRUE(users_->hndOnPswdVerify(kasjer, "k"));
  // Id 0 stands for the group of the logged-in user, here Kasia's, hence "Kasjer". Other ids
  // outside 1 to 3 give an empty name rather than an error.
  const std::pair<int32_t, const char*> cases[] = {
      {1, "Administrator"},
      {2, "Skarbnik"},
      {3, "Kasjer"},
      {0, "Kasjer"},
      {7, ""},
      {-1, ""},
      {4, ""},
  };
  for (const auto& [id, name] : cases) EXPECT_EQ(users_->GroupIdToName(id), name) << id;
}

TEST_F(UsersTest, GroupsListFromTheTable) {
  const auto groups = users_->hndOnNeedGroupsList();
  // The result is optional so that a table that cannot be read is distinct from one that is merely
  // empty.
  ASSERT_TRUE(groups.has_value());
  ASSERT_EQ(groups->size(), 3u);
  EXPECT_EQ(groups->at(1).descr, "Administrator");
  EXPECT_EQ(groups->at(2).descr, "Skarbnik");
  EXPECT_EQ(groups->at(3).descr, "Kasjer");
  EXPECT_EQ(groups->at(3).id, 3);
}

TEST_F(UsersTest, GroupsListUnreadableGivesNoListAndLogs) {
  test::TLogCapture log;
  conn_.Exec("DROP TABLE rt_groups");
  // Dropping the table makes the read fail. The caller gets no list instead of an exception,
  // `ElementsAre` with one matcher demands exactly one error entry, and the query must be closed
  // on this path too.
  EXPECT_FALSE(users_->hndOnNeedGroupsList().has_value());
  EXPECT_THAT(log.Texts(llError),
              ::testing::ElementsAre(::testing::HasSubstr("TdmUsers.hndOnNeedGroupsList")));
  EXPECT_FALSE(query_.Active());
}

TEST_F(UsersTest, OneLinkPerOperatingSystemAccount) {
  const int32_t anna = Add("Anna", "a", kGroupAdministrator);
  const int32_t jan = Add("Jan", "j", kGroupKasjer);
  EXPECT_EQ(SidOf(anna), "<null>");

  ASSERT_TRUE(users_->hndOnPswdVerify(anna, "a"));
  EXPECT_FALSE(users_->LinkedAccountActive());
  EXPECT_EQ(users_->SaveWindowsSIDForCurrentUser(true), 0);
  EXPECT_EQ(SidOf(anna), kMySid);
  EXPECT_TRUE(users_->LinkedAccountActive());

  // The question is about the logged-in account: Jan gets false although the same identifier is
  // still stored with Anna.
  ASSERT_TRUE(users_->hndOnPswdVerify(jan, "j"));
  EXPECT_FALSE(users_->LinkedAccountActive());
  // Linking takes the identifier away from any other account first, so that an automatic login can
  // find one account at most.
  EXPECT_EQ(users_->SaveWindowsSIDForCurrentUser(true), 0);
  EXPECT_EQ(SidOf(jan), kMySid);
  EXPECT_EQ(SidOf(anna), "");  // the link moved; the old account keeps an empty text
  EXPECT_TRUE(users_->LinkedAccountActive());

  EXPECT_EQ(users_->SaveWindowsSIDForCurrentUser(false), 0);
  EXPECT_EQ(SidOf(jan), "");  // empty text, not NULL
  EXPECT_FALSE(users_->LinkedAccountActive());
  EXPECT_EQ(Int("SELECT count(*) FROM users WHERE SID=?", {std::string(kMySid)}), 0);
}

TEST_F(UsersTest, AutomaticLogin) {
  const int32_t anna = Add("Anna", "a", kGroupAdministrator);
  const int32_t jan = Add("Jan", "j", kGroupKasjer);
  const int32_t ewa = Add("Ewa", "e", kGroupKasjer);
  // Ewa is linked to somebody else's account; Jan's link was removed (empty text).
  conn_.Exec(std::string("UPDATE users SET SID='") + kOtherSid +
             "' WHERE id=" + std::to_string(ewa));
  conn_.Exec("UPDATE users SET SID='' WHERE id=" + std::to_string(jan));

  // None of the three rows matches: Anna's SID is NULL, Jan's is empty and Ewa's ends in 1002
  // instead of 1001.
  EXPECT_FALSE(users_->TryWindowsIntegratedLogin());
  EXPECT_EQ(users_->CurrentUserId(), -1);

  ASSERT_TRUE(users_->hndOnPswdVerify(jan, "j"));
  ASSERT_EQ(users_->SaveWindowsSIDForCurrentUser(true), 0);

  // A second `TdmUsers` on the same query stands for the next start of the program: the rows are
  // the same but its session begins with nobody logged in, so it can find Jan only through the
  // stored link.
  TdmUsers nextStart(query_, [this] { return sid_; });
  nextStart.Init();
  EXPECT_TRUE(nextStart.TryWindowsIntegratedLogin());
  EXPECT_EQ(nextStart.CurrentUserId(), jan);
  EXPECT_EQ(nextStart.CurrentUser()->name, "Jan");
  EXPECT_NE(LastLoginOf(jan), "1899-12-30 00:00:00");

  // A deactivated account keeps its link but is never logged in through it.
  TdmUsers management(query_, [this] { return sid_; });  // nobody logged in there
  management.Init();
  // Jan is logged in both in `users_` and in `nextStart`, and either would refuse to deactivate
  // its own account; `management` has no session, so it can.
  ASSERT_EQ(management.DeactivateUser(jan), kDeactivateDone);
  TdmUsers afterDeactivation(query_, [this] { return sid_; });
  afterDeactivation.Init();
  EXPECT_FALSE(afterDeactivation.TryWindowsIntegratedLogin());
  EXPECT_EQ(afterDeactivation.CurrentUserId(), -1);
  EXPECT_EQ(SidOf(jan), kMySid);
  // Anna never logged in here, so her date shows that the automatic login updated only the account
  // it chose.
  EXPECT_EQ(LastLoginOf(anna), "1899-12-30 00:00:00");
}

TEST_F(UsersTest, EmptyIdentifierIsRefusedRatherThanMatchingUnlinkedAccounts) {
  const int32_t anna = Add("Anna", "a", kGroupAdministrator);
  // An empty SID is what removing a link leaves behind, so every unlinked account would match an
  // empty identifier. The call has to throw before it gets to compare anything.
  conn_.Exec("UPDATE users SET SID=''");
  sid_.clear();
  EXPECT_THROW(users_->TryWindowsIntegratedLogin(), platform::EUserIdentityError);
  EXPECT_EQ(users_->CurrentUserId(), -1);
  // Password login does not depend on the identifier and goes on working when the system gives
  // none.
  ASSERT_TRUE(users_->hndOnPswdVerify(anna, "a"));
  EXPECT_THROW(users_->LinkedAccountActive(), platform::EUserIdentityError);
  EXPECT_THROW(users_->SaveWindowsSIDForCurrentUser(true), platform::EUserIdentityError);
}

TEST_F(UsersTest, LinkingNeedsALoggedInUser) {
  const int32_t anna = Add("Anna", "a", kGroupAdministrator);
  ASSERT_TRUE(users_->hndOnPswdVerify(anna, "a"));
  ASSERT_EQ(users_->SaveWindowsSIDForCurrentUser(true), 0);

  TdmUsers nobody(query_, [this] { return sid_; });
  nobody.Init();
  // Both directions need a logged-in user, and the check has to come before the old link is
  // cleared; otherwise a refused call would still take the link from Anna.
  EXPECT_THROW(nobody.SaveWindowsSIDForCurrentUser(true), EUsersError);
  EXPECT_THROW(nobody.SaveWindowsSIDForCurrentUser(false), EUsersError);
  EXPECT_EQ(SidOf(anna), kMySid);  // nothing was cleared on the way
}

TEST_F(UsersTest, EveryOperationLeavesTheSharedQueryClosed) {
  const int32_t anna = Add("Anna", "a", kGroupAdministrator);
  // The steps build on each other: the login gives the later ones a user, the link set by one is
  // looked up by the next two. Deactivating Anna is refused, as she is the last administrator, so
  // the session survives and the refusal path is checked for a closed query as well.
  const std::pair<const char*, std::function<void()>> steps[] = {
      {"UsersList", [&] { users_->UsersList(); }},
      {"hndOnNeedGroupsList", [&] { users_->hndOnNeedGroupsList(); }},
      {"hndOnPswdVerify", [&] { users_->hndOnPswdVerify(anna, "a"); }},
      {"DeactivateUser", [&] { users_->DeactivateUser(anna); }},
      {"SaveWindowsSIDForCurrentUser", [&] { users_->SaveWindowsSIDForCurrentUser(true); }},
      {"LinkedAccountActive", [&] { users_->LinkedAccountActive(); }},
      {"TryWindowsIntegratedLogin", [&] { users_->TryWindowsIntegratedLogin(); }},
      {"AddNewUser", [&] { users_->AddNewUser("X", "Y", "z", "", kGroupKasjer); }},
  };
  for (const auto& [name, step] : steps) {
    // A query left open here would get in the way of the next operation, since all of them share
    // `query_`.
    step();
    EXPECT_FALSE(query_.Active()) << name;
  }
}

TEST(LoginThrottleTest, WaitsGrowFromTheFifthFailureOfASeries) {
  struct Step {
    const char* label;
    int64_t at;        // seconds from the start
    int64_t failures;  // in the series after the failure
    int64_t wait;      // the wait it sets off
  };
  // From the fifth failure on, each `at` is the moment the previous wait ends: 240 + 30 = 270, 270
  // + 60 = 330, 330 + 120 = 450, and so on. After 480 the doubled wait would be 960, which is cut
  // to 900. The last wait ends at 2070 + 900 = 2970, and a failure 901 seconds later counts as the
  // first again.
  const Step steps[] = {
      {"first", 0, 1, 0},
      {"second", 60, 2, 0},
      {"third", 120, 3, 0},
      {"fourth", 180, 4, 0},
      {"fifth within 15 minutes", 240, 5, 30},
      {"after the first wait", 270, 6, 60},
      {"doubled", 330, 7, 120},
      {"doubled again", 450, 8, 240},
      {"and again", 690, 9, 480},
      {"at most 15 minutes", 1170, 10, 900},
      {"stays at 15 minutes", 2070, 11, 900},
      // 15 quiet minutes after the last wait ended start a new series.
      {"a new series", 2970 + 901, 1, 0},
  };
  TLoginThrottleState state;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.label);
    // A wait is over in the very second it ends: the failure at 240 sets 30 seconds, and at 270
    // nothing remains.
    EXPECT_EQ(TLoginThrottle::RemainingWait(state, step.at), 0);
    state = TLoginThrottle::AfterFailure(state, step.at);
    EXPECT_EQ(state.failures, step.failures);
    EXPECT_EQ(TLoginThrottle::RemainingWait(state, step.at), step.wait);
  }
}

TEST(LoginThrottleTest, FiveFailuresSpreadOverMoreThanFifteenMinutesSetOffNoWait) {
  TLoginThrottleState state;
  // The window runs from the first failure of the series. At 900 the fourth still belongs to it;
  // at 901 it has passed, and the count restarts at 1 instead of dropping the oldest failure and
  // keeping the other three.
  for (int64_t at : {0, 300, 600, 900}) state = TLoginThrottle::AfterFailure(state, at);
  state = TLoginThrottle::AfterFailure(state, 901);  // the first has left the window
  EXPECT_EQ(state.failures, 1);
  EXPECT_EQ(TLoginThrottle::RemainingWait(state, 901), 0);
}

TEST_F(UsersTest, WrongPasswordsMakeTheAccountWaitAndTheWaitSurvivesARestart) {
  const int32_t adam = Add("Adam", "a", kGroupAdministrator);
  const int32_t kasia = Add("Kasia", "tajne", kGroupKasjer);
  int64_t now = 1'700'000'000;
  // The clock reads `now` by reference, so the test moves time by changing the variable and needs
  // no real waiting.
  users_->SetClock([&] { return now; });
  test::TLogCapture log;
  for (int i = 1; i <= 4; ++i) {
    const TLoginResult r = users_->Login(kasia, "zgadywane" + std::to_string(i));
    EXPECT_EQ(r.status, TLoginStatus::WrongPassword) << i;
    EXPECT_EQ(r.waitSeconds, 0) << i;
    now += 10;
  }
  // The four failures came 10 seconds apart, so this one falls 40 seconds after the start and its
  // wait lasts until 70. After 29 more seconds one is left.
  TLoginResult r = users_->Login(kasia, "zgadywane5");
  EXPECT_EQ(r.status, TLoginStatus::WrongPassword);
  EXPECT_EQ(r.waitSeconds, 30);
  // During the wait even the right password is not checked.
  now += 29;
  r = users_->Login(kasia, "tajne");
  EXPECT_EQ(r.status, TLoginStatus::Waiting);
  EXPECT_EQ(r.waitSeconds, 1);
  EXPECT_EQ(users_->CurrentUserId(), -1);
  // Another account is not held up.
  EXPECT_EQ(users_->Login(adam, "a").status, TLoginStatus::Ok);

  // The next start on the same database keeps the count.
  TdmUsers restarted(query_, [this] { return sid_; });
  restarted.Init();
  restarted.SetClock([&] { return now; });
  now += 1;
  // Now exactly at 70, the wait is over and the password is checked again. The new object counts
  // this as failure 6 and doubles the wait to 60, which it can know only from the database.
  r = restarted.Login(kasia, "zgadywane6");
  EXPECT_EQ(r.waitSeconds, 60);
  EXPECT_EQ(restarted.LoginWait(kasia), 60);

  // Logged with the account, at warning level, never with what was typed.
  const std::vector<std::string> warnings = log.Warnings();
  // Five failures in `users_` and one in `restarted`. The attempt made during the wait adds no
  // warning, and index 4 is the fifth failure.
  ASSERT_EQ(warnings.size(), 6u);
  EXPECT_THAT(warnings[4], ::testing::HasSubstr("Kasia Kasiaski"));
  EXPECT_THAT(warnings[4], ::testing::HasSubstr("failure 5, next login possible in 30 s"));
  for (const std::string& w : warnings) EXPECT_EQ(w.find("zgadywane"), std::string::npos) << w;

  // An administrator lifts it; the right password then logs in and the count starts afresh.
  ASSERT_EQ(users_->CurrentUserId(), adam);
  EXPECT_TRUE(users_->LiftLoginWait(kasia));
  EXPECT_EQ(users_->LoginWait(kasia), 0);
  // Without the lift this would be the seventh failure and set off 120 seconds; as the first of a
  // new series it costs nothing.
  EXPECT_EQ(users_->Login(kasia, "zla").waitSeconds, 0);
  EXPECT_EQ(users_->Login(kasia, "tajne").status, TLoginStatus::Ok);
  EXPECT_EQ(Int("SELECT login_failures FROM users WHERE id=?", {int64_t{kasia}}), 0);
  // Lifting is an administrator's: Kasia is logged in now.
  EXPECT_THROW(users_->LiftLoginWait(adam), EAccountRefused);
}

TEST_F(UsersTest, AnOldUnsaltedHashLogsInAndIsReplaced) {
  Add("Adam", "a", kGroupAdministrator);
  const int32_t old = Add("Stary", "x", kGroupKasjer);
  // As an older program stored it.
  conn_.Exec("UPDATE users SET password='" + LegacyPasswordHash("Zażółć 1") +
             "' WHERE id=" + std::to_string(old));
  EXPECT_FALSE(users_->hndOnPswdVerify(old, "zażółć 1"));
  EXPECT_EQ(Text("SELECT password FROM users WHERE id=?", {int64_t{old}}),
            LegacyPasswordHash("Zażółć 1"));  // a wrong password changes nothing
  // Only a successful login can renew the hash, because that is when the plain password is at hand
  // and known to be right.
  ASSERT_TRUE(users_->hndOnPswdVerify(old, "Zażółć 1"));
  const std::string renewed = Text("SELECT password FROM users WHERE id=?", {int64_t{old}});
  EXPECT_TRUE(renewed.starts_with("pbkdf2-sha512$1000$")) << renewed;
  EXPECT_TRUE(PasswordVerify("Zażółć 1", renewed));
  // The second login finds a hash of the current form, so the stored text must stay the same,
  // character for character; a login that always rehashed would fail the next check.
  EXPECT_TRUE(users_->hndOnPswdVerify(old, "Zażółć 1"));
  EXPECT_EQ(Text("SELECT password FROM users WHERE id=?", {int64_t{old}}), renewed);

  // A hash of fewer iterations than new ones get is renewed the same way.
  conn_.Exec("UPDATE users SET password='" + PasswordHash("k", 10) +
             "' WHERE id=" + std::to_string(old));
  // The stored hash has 10 iterations against the 1000 set in the fixture, so this login replaces
  // it although the algorithm is already the current one.
  ASSERT_TRUE(users_->hndOnPswdVerify(old, "k"));
  EXPECT_TRUE(Text("SELECT password FROM users WHERE id=?", {int64_t{old}})
                  .starts_with("pbkdf2-sha512$1000$"));
  // The program's own count for new hashes.
  EXPECT_TRUE(PasswordHash("k").starts_with("pbkdf2-sha512$210000$"));
}

TEST_F(UsersTest, AnUnreadableDatabaseIsNoWrongPassword) {
  const int32_t adam = Add("Adam", "a", kGroupAdministrator);
  // Another program holds the file.
  TSqlConnection other;
  other.Open(dir_.path() / kDatabaseFileName);
  other.Exec("BEGIN EXCLUSIVE");
  // A short timeout makes the locked read fail quickly instead of waiting for a lock that this
  // same thread holds through `other`.
  conn_.SetBusyTimeout(50);
  test::TLogCapture log;
  const TLoginResult r = users_->Login(adam, "a");
  EXPECT_EQ(r.status, TLoginStatus::DatabaseUnavailable);
  EXPECT_EQ(users_->CurrentUserId(), -1);
  EXPECT_THAT(log.Errors(), ::testing::Contains(::testing::HasSubstr("locked")));
  EXPECT_FALSE(query_.Active());
  // The lock must go before `Int` can read the table. The count is still 0, so a database failure
  // is kept apart from a wrong password, which would have brought the account closer to a wait.
  other.Exec("ROLLBACK");
  // Nothing was counted against the account.
  EXPECT_EQ(Int("SELECT login_failures FROM users WHERE id=?", {int64_t{adam}}), 0);
  EXPECT_EQ(users_->Login(adam, "a").status, TLoginStatus::Ok);
}

TEST(AccountNameKeyTest, NamesThatLookAlikeInTheLoginList) {
  // Each pair is compared with the key of "Jan Kowalski". Letter case and outer spaces do not
  // count, and the two parts are joined by a space, so a full name typed into the first field
  // gives the same key.
  const std::pair<std::pair<const char*, const char*>, bool> cases[] = {
      {{"Jan", "Kowalski"}, true},
      {{"jan", "KOWALSKI"}, true},
      {{" Jan ", "Kowalski  "}, true},
      {{"Jan", "Kowalski"}, true},
      {{"Jan  ", "  Kowalski"}, true},
      {{"Jan", "Kowalska"}, false},
      {{"Janusz", "Kowalski"}, false},
      {{"Jan Kowalski", ""}, true},  // the list shows "name surname"
  };
  for (const auto& [names, same] : cases)
    EXPECT_EQ(AccountNameKey(names.first, names.second) == AccountNameKey("Jan", "Kowalski"), same)
        << names.first << "|" << names.second;
  // Polish letters in either case, and an accent typed as a combining mark.
  EXPECT_EQ(AccountNameKey("ŁUKASZ", "ŻÓŁĆ"), AccountNameKey("łukasz", "żółć"));
  // The escapes are the UTF-8 bytes of the combining acute accent and the combining ogonek. The
  // literals are split after them because a hex escape takes in every hex digit that follows, and
  // the "f" and "c" of the next letters would be read as part of it.
  EXPECT_EQ(AccountNameKey("Zo\xCC\x81"
                           "fia",
                           "S\xCC\x81wie\xCC\xA8"
                           "ch"),
            AccountNameKey("Zófia", "Święch"));
  // The key evens out case and the way an accent is encoded but does not reduce letters to plain
  // ones, so Ł and L remain different names.
  EXPECT_NE(AccountNameKey("Łukasz", "Nowak"), AccountNameKey("Lukasz", "Nowak"));
}

TEST_F(UsersTest, ASecondActiveAccountOfTheSameNameIsRefused) {
  const int32_t jan = Add("Jan", "j", kGroupKasjer);  // "Jan Janski"
  EXPECT_THROW(users_->AddNewUser("JAN ", " janski", "x", "", kGroupSkarbnik), EAccountRefused);
  // The refusal comes before anything is written.
  EXPECT_EQ(Int("SELECT count(*) FROM users"), 1);
  // Once the first is deactivated the name is free; the first cannot come back beside it.
  ASSERT_EQ(users_->DeactivateUser(jan), kDeactivateDone);
  ASSERT_TRUE(users_->AddNewUser("Jan", "Janski", "x", "", kGroupKasjer));
  // The name check applies to activation too, otherwise deactivating, adding and activating again
  // would give two active accounts that look alike in the login list.
  EXPECT_THROW(users_->ActivateUser(jan), EAccountRefused);
  EXPECT_EQ(Int("SELECT active FROM users WHERE id=?", {int64_t{jan}}), 0);
}

TEST_F(UsersTest, OnlyAnAdministratorManagesAdministrators) {
  const int32_t adam = Add("Adam", "a", kGroupAdministrator);
  Add("Beata", "b", kGroupAdministrator);  // so that Adam is not the last one
  const int32_t ola = Add("Ola", "o", kGroupSkarbnik);
  const int32_t kasia = Add("Kasia", "k", kGroupKasjer);
  ASSERT_TRUE(users_->hndOnPswdVerify(ola, "o"));
  const auto groups = users_->GroupsForNewAccount();
  ASSERT_TRUE(groups.has_value());
  EXPECT_EQ(groups->count(kGroupAdministrator), 0u);
  EXPECT_EQ(groups->size(), 2u);
  EXPECT_THROW(users_->AddNewUser("Nowy", "Admin", "x", "", kGroupAdministrator), EAccountRefused);
  // Refusals to deactivate come back as a code, while adding an account or setting a password
  // throws. With two administrators present, the code can only be about Ola's right.
  EXPECT_EQ(users_->DeactivateUser(adam), kDeactivateRefusedNoRight);
  // Setting someone else's password needs an administrator even when that account is a Kasjer,
  // though Ola may add and deactivate such accounts.
  EXPECT_THROW(users_->SetPasswordOf(kasia, "nowe"), EAccountRefused);
  EXPECT_TRUE(users_->AddNewUser("Nowa", "Kasjerka", "x", "", kGroupKasjer));
  EXPECT_EQ(users_->DeactivateUser(kasia), kDeactivateDone);

  ASSERT_TRUE(users_->hndOnPswdVerify(adam, "a"));
  EXPECT_EQ(users_->GroupsForNewAccount()->size(), 3u);
  EXPECT_TRUE(users_->SetPasswordOf(ola, "nowe"));
  EXPECT_TRUE(users_->hndOnPswdVerify(ola, "nowe"));
}

TEST_F(UsersTest, OwnPasswordChangeAsksTheOldOne) {
  const int32_t ola = Add("Ola", "stare", kGroupSkarbnik);
  EXPECT_EQ(users_->ChangeOwnPassword("stare", "nowe"), TPasswordChange::Refused);  // nobody
  ASSERT_TRUE(users_->hndOnPswdVerify(ola, "stare"));
  // The old password is compared with its letter case. The login that follows shows that a refused
  // change left the stored hash untouched.
  EXPECT_EQ(users_->ChangeOwnPassword("STARE", "nowe"), TPasswordChange::WrongOldPassword);
  EXPECT_TRUE(users_->hndOnPswdVerify(ola, "stare"));
  EXPECT_EQ(users_->ChangeOwnPassword("stare", "Nowe hasło"), TPasswordChange::Done);
  EXPECT_FALSE(users_->hndOnPswdVerify(ola, "stare"));
  EXPECT_TRUE(users_->hndOnPswdVerify(ola, "Nowe hasło"));
  // One's own password goes through the old one, not through "Ustaw nowe hasło".
  EXPECT_THROW(users_->SetPasswordOf(ola, "x"), EAccountRefused);
}

#ifdef _WIN32
TEST(UserIdentityTest, WindowsFormIsTheAccountsSid) {
  const std::string sid = platform::CurrentUserSid();
  EXPECT_TRUE(sid.starts_with("S-1-5-")) << sid;
  // A link is found by comparing stored text, so the same account must give the same identifier on
  // every call.
  EXPECT_EQ(platform::CurrentUserSid(), sid);
}
#else
// The Unix user id is appended to a fixed prefix: uid 1000 gives "S-1-22-1-1000".
TEST(UserIdentityTest, PosixFormNamesTheUnixUser) {
  EXPECT_EQ(platform::CurrentUserSid(), "S-1-22-1-" + std::to_string(getuid()));
}
#endif

TEST(LoginModeTest, Names) {
  // The names are the enumerators exactly as spelled in the code.
  EXPECT_EQ(LoginModeName(lmLoginUser), "lmLoginUser");
  EXPECT_EQ(LoginModeName(lmAddUser), "lmAddUser");
  EXPECT_EQ(LoginModeName(lmAddAdmin), "lmAddAdmin");
}

}  // namespace
}  // namespace vk
