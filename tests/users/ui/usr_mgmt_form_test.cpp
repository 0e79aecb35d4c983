// The user-management window over a real database: the grid, adding through the login window's
// add face, and deactivation with each of its messages.
#include "users/ui/usr_mgmt_form.h"

#include <QComboBox>
#include <QDateTime>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <mutex>

#include "base/log.h"
#include "config/configuration.h"
#include "support/log_capture.h"
#include "users/password_hash.h"
#include "users/ui/password_form.h"
#include "users_ui_fixture.h"

namespace vk {

using test::TFakeDialogs;
using test::TScriptedLogin;
using test::TUsersDb;

namespace {

// A real new-password window whose "modal show" runs the script instead of waiting.
class TScriptedPassword : public IPasswordDialog {
 public:
  // An empty script is allowed: Execute then skips it and reports the window as cancelled.
  explicit TScriptedPassword(std::function<void(TfrmPassword&)> script)
      : script_(std::move(script)) {}
  // The result is set to Rejected before the script runs, so a script that saves nothing counts as
  // a cancel and a result left from an earlier run cannot pass for OK. The window is prepared but
  // not shown here, which is why scripts test fields with isVisibleTo rather than isVisible.
  bool Execute(bool askOld, const std::string& account, const TApply& apply) override {
    form.Prepare(askOld, account, apply);
    form.setResult(QDialog::Rejected);
    if (script_) script_(form);
    return form.result() == QDialog::Accepted;
  }
  TfrmPassword form;

 private:
  std::function<void(TfrmPassword&)> script_;
};

}  // namespace

// Qt Test runs the private slots below as separate tests. Each builds its own TSetup, so accounts,
// the signed-in user and the recorded messages do not carry over from one test to the next. TSetup
// stands outside the slots section and is not run as a test.
class UsrMgmtFormTest : public QObject {
  Q_OBJECT

 private:
  // A database with one administrator and one cashier, and the window shown over it.
  struct TSetup {
    // The order matters. The ini file is written before the configuration is made from it, both
    // accounts are added before the window is shown, because showing reads the rows, and Attach
    // comes before show so that the window has a database to read.
    explicit TSetup(const std::string& ini = "") {
      test::WriteFileBytes(db.dir.path() / "tallomat3.ini", ini);
      config = std::make_unique<TConfiguration>(db.dir.path() / "tallomat3.ini");
      // Add returns the highest id in the table after the insert, or -1 if the users module
      // refused the account. The passwords "a" and "j" are what the tests sign in with.
      admin = db.Add("Anna", "Kowalska", "a", kGroupAdministrator, "A1");
      cashier = db.Add("Jan", "Nowak", "j", kGroupKasjer);
      form.Attach(&db.conn, db.users.get(), config.get());
      form.show();
    }
    QStandardItemModel& grid() { return *form.FDQueryUsers; }
    // The cell must exist: item() returns null for a row of -1, so an id that RowOf may not find
    // has to be checked before it gets here.
    QString Cell(int row, int column) { return grid().item(row, column)->text(); }
    // Finds the row by the text in column 0 and gives -1 when the id is not listed. Tests ask
    // again after a refresh instead of keeping a row number.
    int RowOf(int32_t id) {
      for (int r = 0; r < grid().rowCount(); ++r)
        if (Cell(r, 0) == QString::number(id)) return r;
      return -1;
    }
    void Select(int32_t id) { form.dbgUsers->selectRow(RowOf(id)); }
    // Gives the id text of the first selected row, or an empty string when nothing is selected, so
    // a lost selection shows up as a failed comparison.
    QString SelectedId() {
      const auto rows = form.dbgUsers->selectionModel()->selectedRows();
      return rows.isEmpty() ? QString() : Cell(rows.first().row(), 0);
    }

    // Declaration order is also a lifetime rule. The window is given plain pointers to the
    // database, users module and configuration, and a reference to the dialogs, so it is declared
    // after them and destroyed before them.
    TUsersDb db;
    std::unique_ptr<TConfiguration> config;
    TFakeDialogs dialogs;
    TfrmUsrMgmt form{dialogs};
    int32_t admin = 0;
    int32_t cashier = 0;
  };

 private slots:
  void gridShowsEveryAccountWithItsColumns() {
    TSetup s("[integration]\nsoftnetactive=1\n");
    QCOMPARE(s.form.windowTitle(), QString("Zarządzanie użytkownikami"));
    QCOMPARE(s.form.size(), QSize(915, 480));
    QCOMPARE(s.grid().rowCount(), 2);
    QStringList headers;
    for (int c = 0; c < s.grid().columnCount(); ++c)
      headers << s.grid().headerData(c, Qt::Horizontal).toString();
    QCOMPARE(headers, (QStringList{"Numer", "Grupa", "Imię", "Nazwisko", "SoftNet ID", "Dodany",
                                   "Aktywny"}));
    const int a = s.RowOf(s.admin);
    QCOMPARE(s.Cell(a, 1), QString("Administrator"));
    QCOMPARE(s.Cell(a, 2), QString("Anna"));
    QCOMPARE(s.Cell(a, 3), QString("Kowalska"));
    QCOMPARE(s.Cell(a, 4), QString("A1"));
    // The time of adding differs from run to run, so just the format is checked.
    QVERIFY(QDateTime::fromString(s.Cell(a, 5), "yyyy-MM-dd hh:mm:ss").isValid());
    QCOMPARE(s.Cell(a, 6), QString("Tak"));
    QCOMPARE(s.Cell(s.RowOf(s.cashier), 1), QString("Kasjer"));

    // Indexed by column number. Column 5 is left out of the loop because the date may need more
    // than its 130 pixels; it is checked below as a minimum and against the measured width of its
    // text.
    const int widths[] = {60, 90, 90, 90, 90, 130, 60};
    for (int c : {0, 1, 2, 3, 4, 6}) QCOMPARE(s.form.dbgUsers->columnWidth(c), widths[c]);
    // The date on one line, at least at its design width.
    QVERIFY(!s.form.dbgUsers->wordWrap());
    QVERIFY(s.form.dbgUsers->columnWidth(5) >= 130);
    QVERIFY(s.form.dbgUsers->columnWidth(5) >
            s.form.dbgUsers->fontMetrics().horizontalAdvance(s.Cell(a, 5)));
    QVERIFY(!s.form.dbgUsers->isColumnHidden(4));
    QCOMPARE(s.SelectedId(), s.Cell(0, 0));  // the first row stands selected

    // Closing lets go of the rows; the next show reads them again.
    QTest::mouseClick(s.form.btClose, Qt::LeftButton);
    QVERIFY(!s.form.isVisible());
    QCOMPARE(s.grid().rowCount(), 0);
    // Added behind the closed window's back and with no RefreshUsers call, so the count of three
    // below can come only from show reading the table again.
    s.db.Add("Ewa", "Lis", "e", kGroupSkarbnik);
    s.form.show();
    QCOMPARE(s.grid().rowCount(), 3);
  }

  // The two switches are set to opposite values, so a window that used one of them for both the
  // column and the field would fail here.
  void softNetColumnFollowsTheIntegrationSwitch() {
    TSetup s("[integration]\nsoftnetactive=0\n[sofnetOptions]\nenableUserId=1\n");
    QVERIFY(s.form.dbgUsers->isColumnHidden(4));
    // The add window's field follows its own switch.
    bool fieldShown = false;
    // The window asks this factory for its login dialog. The script just looks and clicks nothing,
    // so the dialog ends as cancelled and no account is added.
    s.dialogs.createLogin = [&] {
      return std::make_unique<TScriptedLogin>(s.dialogs, [&](TfrmLogin& login) {
        fieldShown = login.edSoftNetId->isVisibleTo(&login);
      });
    };
    s.form.btNewUserClick();
    QVERIFY(fieldShown);
  }

  void lastAdministratorCannotBeDeactivated() {
    const char* kLastAdmin =
        "To konto nie może zostać wyłączone: jest to ostatnie aktywne konto administratora.";
    TSetup s;
    s.Select(s.admin);
    QTest::mouseClick(s.form.btDeleteUser, Qt::LeftButton);
    QCOMPARE(s.dialogs.Texts().back(), std::string(kLastAdmin));
    QVERIFY(s.dialogs.shown.back().kind == TMsgKind::Information);
    QCOMPARE(s.Cell(s.RowOf(s.admin), 6), QString("Tak"));
    // Read from the table through the fixture's own query, so a grid that merely shows the right
    // word is not enough.
    QCOMPARE(s.db.Int("SELECT active FROM users WHERE id=?", {int64_t{s.admin}}), int64_t{1});

    // With a second administrator one of them may go.
    const int32_t second = s.db.Add("Ewa", "Lis", "e", kGroupAdministrator);
    // The second administrator was added past the window; without this refresh RowOf would give -1
    // and Select could not reach the new row.
    s.form.RefreshUsers();
    s.dialogs.shown.clear();
    s.Select(s.admin);
    s.form.btDeleteUserClick();
    s.Select(second);
    s.form.btDeleteUserClick();
    const auto texts = s.dialogs.Texts();
    // Two clicks give a question and an outcome each: index 0 asks about the first administrator,
    // 1 reports success, 2 asks about the second, 3 refuses. The second is refused because the
    // first is inactive by then.
    QCOMPARE(texts.size(), size_t{4});  // each after its confirmation
    QCOMPARE(texts[1], std::string("Użytkownik został wyłączony"));
    QCOMPARE(texts[3], std::string(kLastAdmin));
    QCOMPARE(s.Cell(s.RowOf(s.admin), 6), QString("Nie"));
    QCOMPARE(s.Cell(s.RowOf(second), 6), QString("Tak"));
  }

  void deactivationRefreshesTheGridAndKeepsTheRow() {
    TSetup s;
    s.Select(s.cashier);
    QTest::mouseClick(s.form.btDeleteUser, Qt::LeftButton);
    QCOMPARE(s.dialogs.Texts(),
             (std::vector<std::string>{"Czy wyłączyć konto użytkownika Jan Nowak? Wyłączony "
                                       "użytkownik nie będzie mógł się zalogować.",
                                       "Użytkownik został wyłączony"}));
    QVERIFY(s.dialogs.shown[0].kind == TMsgKind::Confirmation);
    QCOMPARE(s.grid().rowCount(), 2);  // deactivated, not deleted
    // The list offered for login is keyed by id and leaves out inactive accounts, while the grid
    // goes on showing them.
    QCOMPARE(s.db.users->hndOnNeedUsersBaseList().count(s.cashier), 0u);
    QCOMPARE(s.Cell(s.RowOf(s.cashier), 6), QString("Nie"));
    QCOMPARE(s.SelectedId(), QString::number(s.cashier));
    QCOMPARE(s.db.Int("SELECT active FROM users WHERE id=?", {int64_t{s.cashier}}), int64_t{0});

    // No new Select is needed: the refresh after the first click kept the cashier's row selected,
    // so this click meets an account that is already inactive.
    s.form.btDeleteUserClick();
    QCOMPARE(s.dialogs.Texts().back(), std::string("To konto nie jest aktywne"));
  }

  void deactivationCanBeDeclinedAndUndoneByAnAdministrator() {
    TSetup s;
    // Signs Anna in as the current user. Making an account active again depends on who is signed
    // in, as the last part of this test shows.
    s.db.users->hndOnPswdVerify(s.admin, "a");
    // One answer is queued, and it is used up by the first question. The second click finds no
    // queued answer, and the fake dialogs then agree.
    s.dialogs.answers = {TMsgAnswer::No};
    s.Select(s.cashier);
    s.form.btDeleteUserClick();
    QCOMPARE(s.Cell(s.RowOf(s.cashier), 6), QString("Tak"));  // declined: nothing changed
    QCOMPARE(s.dialogs.Texts().size(), size_t{1});

    s.form.btDeleteUserClick();
    QCOMPARE(s.Cell(s.RowOf(s.cashier), 6), QString("Nie"));
    s.form.btActivateUserClick();
    QCOMPARE(s.dialogs.Texts().back(), std::string("Użytkownik został włączony"));
    QCOMPARE(s.Cell(s.RowOf(s.cashier), 6), QString("Tak"));
    QCOMPARE(s.db.users->hndOnNeedUsersBaseList().count(s.cashier), 1u);
    s.form.btActivateUserClick();
    QCOMPARE(s.dialogs.Texts().back(), std::string("To konto jest aktywne"));

    // A Skarbnik may deactivate, but only an administrator makes active again.
    const int32_t ola = s.db.Add("Ola", "Lis", "o", kGroupSkarbnik);
    // Ola replaces Anna as the current user, so the same two buttons are now tried with a
    // Skarbnik's rights: the first still works, the second is refused.
    s.db.users->hndOnPswdVerify(ola, "o");
    s.form.RefreshUsers();
    s.Select(s.cashier);
    s.form.btDeleteUserClick();
    s.form.btActivateUserClick();
    QCOMPARE(s.dialogs.Texts().back(), std::string("Tylko administrator może włączyć konto"));
    QCOMPARE(s.Cell(s.RowOf(s.cashier), 6), QString("Nie"));
  }

  void anAdministratorSetsAPasswordAndLiftsALoginWait() {
    TSetup s;
    QVERIFY(s.db.users->hndOnPswdVerify(s.admin, "a"));
    // Five wrong passwords in a row set off the wait. It is checked to be above zero first, so
    // that the zero after the click proves the button lifted it.
    for (int i = 0; i < 5; ++i) s.db.users->Login(s.cashier, "zgaduję");
    QVERIFY(s.db.users->LoginWait(s.cashier) > 0);
    s.Select(s.cashier);
    QTest::mouseClick(s.form.btLiftLoginWait, Qt::LeftButton);
    QCOMPARE(s.dialogs.Texts().back(), std::string("Logowanie na to konto zostało odblokowane"));
    QCOMPARE(s.db.users->LoginWait(s.cashier), int64_t{0});

    QString account;
    // Starts as true, the opposite of what is expected, so a script that never ran would fail the
    // check below.
    bool oldAsked = true;
    QString mismatch;
    s.dialogs.createPassword = [&] {
      return std::make_unique<TScriptedPassword>([&](TfrmPassword& f) {
        account = f.lbAccount->text();
        oldAsked = f.edOldPassword->isVisibleTo(&f);
        f.edNewPassword->setText("Nowe1");
        f.edConfirm->setText("Nowe2");
        // The first save has differing passwords, so the window stays open with a message in
        // lbInfo. The message is read before the second save, which has matching ones and closes
        // the window with OK.
        f.SaveClick();
        mismatch = f.lbInfo->text();
        f.edConfirm->setText("Nowe1");
        f.SaveClick();
      });
    };
    QTest::mouseClick(s.form.btSetPassword, Qt::LeftButton);
    QCOMPARE(account, QString("Jan Nowak"));
    QVERIFY(!oldAsked);
    QCOMPARE(mismatch, QString("Wprowadzone hasła muszą być takie same"));
    QCOMPARE(s.dialogs.Texts().back(), std::string("Nowe hasło zostało ustawione"));
    // The column is checked with PasswordVerify rather than compared with "Nowe1", because it
    // holds a hash of the password.
    QVERIFY(PasswordVerify(
        "Nowe1", s.db.Text("SELECT password FROM users WHERE id=?", {int64_t{s.cashier}})));

    // One's own password is changed from the menu, with the old one.
    s.Select(s.admin);
    s.form.btSetPasswordClick();
    QCOMPARE(s.dialogs.Texts().back(),
             std::string("Własne hasło zmienia się poleceniem „Zmień hasło…” w menu Plik"));
  }

  void aSkarbnikManagesNoAdministrators() {
    TSetup s;
    const int32_t ola = s.db.Add("Ola", "Lis", "o", kGroupSkarbnik);
    QVERIFY(s.db.users->hndOnPswdVerify(ola, "o"));
    s.form.RefreshUsers();
    // Filled from the group box of the add window. An administrator is offered three groups there;
    // a Skarbnik gets the same list without Administrator.
    QStringList offered;
    s.dialogs.createLogin = [&] {
      return std::make_unique<TScriptedLogin>(s.dialogs, [&](TfrmLogin& login) {
        for (int i = 0; i < login.cbxGroups->count(); ++i) offered << login.cbxGroups->itemText(i);
      });
    };
    s.form.btNewUserClick();
    QCOMPARE(offered, (QStringList{"Skarbnik", "Kasjer"}));

    s.Select(s.cashier);
    s.form.btSetPasswordClick();
    QCOMPARE(s.dialogs.Texts().back(),
             std::string("Tylko administrator może ustawić nowe hasło innego użytkownika"));
    s.form.btLiftLoginWaitClick();
    QCOMPARE(s.dialogs.Texts().back(),
             std::string("Tylko administrator może odblokować logowanie"));
  }

  void unusableRowsAreRefusedWithTheirMessages() {
    TSetup s;
    test::TLogCapture log;
    // The row number is kept because RowOf searches by id text and could not find this row once
    // its id is overwritten.
    const int row = s.RowOf(s.cashier);
    s.Select(s.cashier);
    // Changes the grid's copy alone; the table keeps the real id, which is how the refresh can
    // bring it back.
    s.grid().item(row, 0)->setText("1x");
    s.form.btDeleteUserClick();
    // The whole list is compared, which also proves that no confirmation was asked: the id is
    // checked before the question.
    QCOMPARE(s.dialogs.Texts(), std::vector<std::string>{"Niepoprawne ID użytkownika"});
    QCOMPARE(log.Warnings(),
             std::vector<std::string>{
                 "TfrmUsrMgmt.btDeleteUserClick - incorrect int value from grid: 1x"});
    QCOMPARE(s.Cell(row, 0), QString::number(s.cashier));  // refreshed from the table

    // An id that has no row.
    s.Select(s.cashier);
    // A well-formed number passes the id check, so this reaches the users module and fails there
    // for want of such an account.
    s.grid().item(s.RowOf(s.cashier), 0)->setText("999");
    s.form.btDeleteUserClick();
    QCOMPARE(s.dialogs.Texts().back(), std::string("Nie udało się wyłączyć wybranego użytkownika"));

    // Nothing selected: nothing happens.
    s.form.dbgUsers->clearSelection();
    s.dialogs.shown.clear();
    s.form.btDeleteUserClick();
    QVERIFY(s.dialogs.shown.empty());
    QCOMPARE(s.db.Int("SELECT count(*) FROM users WHERE active=1"), int64_t{2});
  }

  void addingOpensTheAddFaceAndListsTheNewAccount() {
    TSetup s;
    TLoginMode mode = lmLoginUser;
    QStringList groups;
    QString preselected;
    s.dialogs.createLogin = [&] {
      return std::make_unique<TScriptedLogin>(s.dialogs, [&](TfrmLogin& login) {
        mode = login.FormMode();
        for (int i = 0; i < login.cbxGroups->count(); ++i) groups << login.cbxGroups->itemText(i);
        preselected = login.cbxGroups->currentText();
        // Index 1 is Skarbnik, on purpose not the preselected Kasjer, so the group in the new row
        // proves that the choice was used.
        login.cbxGroups->setCurrentIndex(1);
        login.edName->setText("Ewa");
        login.edSurname->setText("Lis");
        login.edPswd->setText("e");
        login.edPswdConfirm->setText("e");
        // Inside a lambda a failed QVERIFY returns from the script alone. The failure is recorded,
        // but the login button is then not clicked and the test goes on with a cancelled dialog.
        QVERIFY(!login.edSoftNetId->isVisibleTo(&login));
        QVERIFY(!login.btBackgroundMode->isVisibleTo(&login));
        QTest::mouseClick(login.btLogin, Qt::LeftButton);
      });
    };
    QTest::mouseClick(s.form.btNewUser, Qt::LeftButton);
    QCOMPARE(s.dialogs.loginDialogsCreated, 1);
    QCOMPARE(int(mode), int(lmAddUser));
    QCOMPARE(groups, (QStringList{"Administrator", "Skarbnik", "Kasjer"}));
    QCOMPARE(preselected, QString("Kasjer"));
    QCOMPARE(s.dialogs.Texts(), std::vector<std::string>{"Dodano nowego użytkownika"});
    QCOMPARE(s.grid().rowCount(), 3);
    // The new account has the highest id, which is how the test learns it without the window
    // handing it over.
    const int32_t ewa = static_cast<int32_t>(s.db.Int("SELECT max(id) FROM users"));
    QCOMPARE(s.Cell(s.RowOf(ewa), 1), QString("Skarbnik"));
    QCOMPARE(s.Cell(s.RowOf(ewa), 2), QString("Ewa"));

    // Cancelled: no message, nothing added.
    s.dialogs.shown.clear();
    s.dialogs.createLogin = [&] {
      return std::make_unique<TScriptedLogin>(
          s.dialogs, [](TfrmLogin& login) { QTest::mouseClick(login.btCancel, Qt::LeftButton); });
    };
    s.form.btNewUserClick();
    QVERIFY(s.dialogs.shown.empty());
    QCOMPARE(s.grid().rowCount(), 3);
  }
};

}  // namespace vk

// Supplies main with the application object that widgets need, then runs the slots. The .moc file
// is included after it because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_MAIN(vk::UsrMgmtFormTest)
#include "usr_mgmt_form_test.moc"
