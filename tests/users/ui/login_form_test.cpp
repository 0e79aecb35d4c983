// The login window over a real users module: the three faces, logging in, the add-user checks
// and the background-mode button.
#include "users/ui/login_form.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <optional>
#include <stdexcept>

#include "users/password_hash.h"
#include "users_ui_fixture.h"

namespace vk {

using test::TFakeDialogs;
using test::TUsersDb;

// Drives the login window the way a user does, with keys, clicks and the handlers behind them, and
// checks its fields, its result and what reaches the users database. A test builds a form over
// TFakeDialogs, which records messages instead of showing them, connects callbacks, and then calls
// SetFormMode, which fills the lists and picks the face. Callbacks for the lists have to be set
// before SetFormMode, or the lists stay empty. Login problems appear in the window's own line
// lbInfo, whereas problems with adding a user go through the dialogs.
class LoginFormTest : public QObject {
  Q_OBJECT

 private:
  // Shows the window and waits until it has the keyboard, as a person would see it.
  static void ShowActive(TfrmLogin& form) {
    // QApplication::focusWidget() gives nothing while no window of the program is active, so the
    // tests that check the focus or send keys to it depend on this wait.
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
  }

  // Collects the texts in list order, so a comparison checks the sorting as well as the content.
  static QStringList Items(const QComboBox* box) {
    QStringList out;
    for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
    return out;
  }

 private slots:
  void firstAdministratorThenLoginOfThatAdministrator() {
    TUsersDb db;
    QCOMPARE(db.users->UserCount(), 0);
    TFakeDialogs dialogs;
    TfrmLogin form(dialogs);
    form.SetCallbacks(db.Callbacks());
    // isVisibleTo asks whether the panel would show if the form did, which makes the check
    // possible before the form is shown.
    QVERIFY(!form.pnlLogin->isVisibleTo(&form));
    QVERIFY(!form.pnlAddUser->isVisibleTo(&form));

    // The second argument decides whether the SoftNet field and its label appear: false hides them
    // here, and the add-user test passes true to see them.
    form.SetFormMode(lmAddAdmin, false);
    QCOMPARE(Items(form.cbxGroups), QStringList{"Administrator"});
    QCOMPARE(form.cbxGroups->currentIndex(), 0);
    // The terms add up to 350, which is 30 more than the ordinary add-user face has; the heading
    // for the first start is what that face lacks.
    QCOMPARE(form.height(), 65 + 190 + 30 + 65);
    QCOMPARE(form.width(), 470);
    QVERIFY(form.lbAddAdminHeading->isVisibleTo(&form));
    QCOMPARE(form.lbAddAdminHeading->text(),
             QString("Pierwsze uruchomienie: utwórz konto administratora"));
    QCOMPARE(form.btLogin->text(), QString("Dodaj użytkownika"));
    QVERIFY(form.pnlAddUser->isVisibleTo(&form));
    QVERIFY(!form.pnlLogin->isVisibleTo(&form));
    QVERIFY(!form.edSoftNetId->isVisibleTo(&form));
    QVERIFY(!form.Label6->isVisibleTo(&form));
    QVERIFY(!form.btBackgroundMode->isVisibleTo(&form));
    QVERIFY(form.lbVersion->text().startsWith("Wersja "));

    ShowActive(form);
    // The group is already chosen, so the cursor starts in the first field that needs typing.
    QCOMPARE(QApplication::focusWidget(), form.edName);
    QTest::keyClicks(form.edName, "Anna");
    QTest::keyClicks(form.edSurname, "Kowalska");
    QTest::keyClicks(form.edPswd, "Tajne1");
    QTest::keyClicks(form.edPswdConfirm, "Tajne1");
    QTest::keyClick(form.edPswdConfirm, Qt::Key_Return);  // Enter adds
    QCOMPARE(form.result(), int(QDialog::Accepted));
    QVERIFY(dialogs.shown.empty());
    QCOMPARE(db.users->UserCount(), 1);
    const int32_t anna = static_cast<int32_t>(db.Int("SELECT max(id) FROM users"));
    // Group 1 is the administrators' group, the one entry this face offered.
    QCOMPARE(db.Int("SELECT id_group FROM users WHERE id=?", {int64_t{anna}}), int64_t{1});
    // The stored hash is salted and cannot be predicted, so it is verified instead of compared.
    QVERIFY(PasswordVerify("Tajne1",
                           db.Text("SELECT password FROM users WHERE id=?", {int64_t{anna}})));

    // The same window then logs in: the only user is preselected, the cursor waits for the
    // password.
    form.SetFormMode(lmLoginUser, false);
    // The login face is 280 high, so the window must shrink when the mode changes on the same
    // form.
    QCOMPARE(form.height(), 65 + 150 + 65);
    QCOMPARE(form.btLogin->text(), QString("Zaloguj"));
    QVERIFY(form.pnlLogin->isVisibleTo(&form));
    QVERIFY(!form.pnlAddUser->isVisibleTo(&form));
    QCOMPARE(Items(form.cbxUser), QStringList{"Anna Kowalska"});
    QCOMPARE(form.cbxUser->currentIndex(), 0);
    // The result is still Accepted from adding the account; without this reset the check after the
    // login would pass even if the login did nothing.
    form.setResult(QDialog::Rejected);
    ShowActive(form);
    QCOMPARE(QApplication::focusWidget(), form.edPassword);
    QTest::keyClicks(form.edPassword, "Tajne1");
    QTest::keyClick(form.edPassword, Qt::Key_Return);
    QCOMPARE(form.result(), int(QDialog::Accepted));
    // Acceptance alone would not show who was logged in, so the users module is asked as well.
    QCOMPARE(db.users->CurrentUserId(), anna);
  }

  void addUserFaceListsAllGroupsAndTheSoftNetFieldOnRequest() {
    TUsersDb db;
    TFakeDialogs dialogs;
    TfrmLogin form(dialogs);
    form.SetCallbacks(db.Callbacks());
    form.SetFormMode(lmAddUser, true);
    QCOMPARE(Items(form.cbxGroups), (QStringList{"Administrator", "Skarbnik", "Kasjer"}));
    QCOMPARE(form.cbxGroups->currentText(),
             QString("Kasjer"));  // a new account is a cashier unless chosen otherwise
    QVERIFY(form.edSoftNetId->isVisibleTo(&form));
    QVERIFY(form.Label6->isVisibleTo(&form));
    QCOMPARE(form.edSoftNetId->maxLength(), 4);
    QVERIFY(!form.lbAddAdminHeading->isVisibleTo(&form));  // not the first start
    // 320 in all: the same panel as on the first start, without the 30 for the heading.
    QCOMPARE(form.height(), 65 + 190 + 65);

    // Tab walks the fields top to bottom, then the buttons; the eye buttons are skipped.
    ShowActive(form);
    // Starts on the group list, so the first Tab has to lead to the name field.
    form.cbxGroups->setFocus();
    const QList<QWidget*> chain{form.edName,      form.edSurname, form.edPswd,  form.edPswdConfirm,
                                form.edSoftNetId, form.btLogin,   form.btCancel};
    for (QWidget* next : chain) {
      // The key goes to whichever widget has the focus at that moment, so one wrong stop fails at
      // the comparison right after it.
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QCOMPARE(QApplication::focusWidget(), next);
    }

    // No groups delivered: nothing to choose, and the add is refused by the field check.
    TfrmLogin bare(dialogs);
    // This form has no callbacks at all, so it must cope with a missing list as well as with an
    // empty one.
    bare.SetFormMode(lmAddUser, false);
    QCOMPARE(bare.cbxGroups->count(), 0);
    QCOMPARE(bare.cbxGroups->currentIndex(), -1);
  }

  void loginListSelectionAndFocus() {
    TUsersDb db;
    const int32_t ala = db.Add("Ala", "Nowak", "Hasło1", kGroupKasjer);
    db.Add("Ola", "Wiśniewska", "x", kGroupSkarbnik);
    TFakeDialogs dialogs;
    TfrmLogin form(dialogs);
    form.SetCallbacks(db.Callbacks());
    form.SetFormMode(lmLoginUser, false);
    QCOMPARE(Items(form.cbxUser), (QStringList{"Ala Nowak", "Ola Wiśniewska"}));
    // With two users nobody is preselected, unlike the case of a single user, and the focus
    // therefore goes to the list instead of the password.
    QCOMPARE(form.cbxUser->currentIndex(), -1);
    ShowActive(form);
    QCOMPARE(QApplication::focusWidget(), form.cbxUser);

    // Zaloguj (Enter in the list) with nobody chosen.
    QTest::keyClick(form.cbxUser, Qt::Key_Return);
    QCOMPARE(form.lbInfo->text(), QString("Wybierz najpierw użytkownika z listy"));
    QVERIFY(form.lbInfo->font().bold());
    QCOMPARE(form.lbInfo->palette().color(QPalette::WindowText), QColor(0xFFDC143Cu));
    QVERIFY(form.isVisible());

    // Choosing a user clears the line and the password.
    form.edPassword->setText("typed before");
    // Changing the selection must discard a password that was typed for somebody else.
    form.cbxUser->setCurrentIndex(0);
    QCOMPARE(form.lbInfo->text(), QString());
    QCOMPARE(form.edPassword->text(), QString());

    // Wrong password (letter case counts): the line says so, the password stays.
    form.edPassword->setFocus();
    // Differs from the stored password in the case of its first letter alone.
    form.edPassword->setText("hasło1");
    QTest::mouseClick(form.btLogin, Qt::LeftButton);
    QCOMPARE(form.lbInfo->text(), QString("Hasło jest nieprawidłowe"));
    QCOMPARE(form.edPassword->text(), QString("hasło1"));
    QVERIFY(form.isVisible());
    // -1 means that nobody is logged in; a refused attempt must leave it so.
    QCOMPARE(db.users->CurrentUserId(), -1);

    // Typing into the password clears the line; the right one logs in.
    QTest::keyClick(form.edPassword, Qt::Key_Backspace);
    // The shortened password is still wrong: the edit clears the message, not a new check.
    QCOMPARE(form.lbInfo->text(), QString());
    form.edPassword->setText("Hasło1");
    QTest::mouseClick(form.btLogin, Qt::LeftButton);
    QCOMPARE(form.result(), int(QDialog::Accepted));
    QVERIFY(!form.isVisible());
    QCOMPARE(db.users->CurrentUserId(), ala);
    QVERIFY(dialogs.shown.empty());
  }

  void wrongPasswordsMakeTheWindowShowTheWait() {
    TUsersDb db;
    const int32_t ala = db.Add("Ala", "Nowak", "tajne", kGroupKasjer);
    db.Add("Olek", "Lis", "o", kGroupKasjer);
    int64_t now = 1'700'000'000;
    // The clock reads now by reference, so the test moves the time on by changing the variable and
    // needs no real waiting.
    db.users->SetClock([&] { return now; });
    TFakeDialogs dialogs;
    TfrmLogin form(dialogs);
    form.SetCallbacks(db.Callbacks());
    form.SetFormMode(lmLoginUser, false);
    // The list entries carry the user's id as their data, so the entry is found without relying on
    // its place in the list.
    form.cbxUser->setCurrentIndex(form.cbxUser->findData(ala));
    // Four wrong passwords in a row bring the plain message; the fifth, below, also starts the
    // wait of 30 seconds.
    for (int i = 1; i <= 4; ++i) {
      form.edPassword->setText("zle");
      form.LoginClick();
      QCOMPARE(form.lbInfo->text(), QString("Hasło jest nieprawidłowe"));
    }
    form.edPassword->setText("zle");
    form.LoginClick();
    QCOMPARE(form.lbInfo->text(),
             QString("Hasło jest nieprawidłowe. Zbyt wiele nieudanych prób: kolejna będzie "
                     "możliwa za 30 s"));
    // Of the 30 seconds 25 are left. The password entered now is the right one, which shows that
    // the wait refuses it too.
    now += 5;
    form.edPassword->setText("tajne");
    form.LoginClick();
    QCOMPARE(form.lbInfo->text(), QString("Zbyt wiele nieudanych prób logowania. Kolejna próba "
                                          "będzie możliwa za 25 s"));
    QCOMPARE(form.result(), int(QDialog::Rejected));
    // 5 + 25 makes the full 30 seconds, so an attempt at exactly the end of the wait is allowed.
    // The right password is still in the field and need not be entered again.
    now += 25;
    form.LoginClick();
    QCOMPARE(form.result(), int(QDialog::Accepted));
    // Above a minute the wait is given in minutes and seconds: 125 s is 2 x 60 + 5.
    QCOMPARE(TfrmLogin::LoginMessage({TLoginStatus::Waiting, 125}),
             std::string("Zbyt wiele nieudanych prób logowania. Kolejna próba będzie możliwa za "
                         "2 min 5 s"));
  }

  void aDatabaseHeldByAnotherProgramIsNoWrongPassword() {
    TUsersDb db;
    const int32_t ala = db.Add("Ala", "Nowak", "tajne", kGroupKasjer);
    TSqlConnection other;
    other.Open(db.dir.path() / kDatabaseFileName);
    // In SQLite's rollback-journal modes an exclusive transaction keeps other connections from
    // reading as well as writing, so the password check cannot reach the users table.
    other.Exec("BEGIN EXCLUSIVE");
    // The short time-out makes the check give up after about 50 ms instead of holding up the test.
    db.conn.SetBusyTimeout(50);
    TFakeDialogs dialogs;
    TfrmLogin form(dialogs);
    form.SetCallbacks(db.Callbacks());
    form.SetFormMode(lmLoginUser, false);
    // The user has to be found although the lock is held; with nobody selected the form would ask
    // for a user and never reach the password check.
    form.cbxUser->setCurrentIndex(form.cbxUser->findData(ala));
    form.edPassword->setText("tajne");
    form.LoginClick();
    QCOMPARE(form.lbInfo->text(),
             QString("Baza danych jest chwilowo niedostępna, więc nie można teraz sprawdzić "
                     "hasła. Spróbuj ponownie za chwilę; jeśli to się powtarza, powiadom "
                     "administratora."));
    QCOMPARE(form.result(), int(QDialog::Rejected));
    // Ending the transaction releases the lock, and the same window with the same password then
    // succeeds.
    other.Exec("ROLLBACK");
    form.LoginClick();
    QCOMPARE(form.result(), int(QDialog::Accepted));
  }

  void aSecondAccountOfTheSameNameIsRefusedWithAMessage() {
    TUsersDb db;
    db.Add("Jan", "Kowalski", "j", kGroupKasjer);
    TFakeDialogs dialogs;
    TfrmLogin form(dialogs);
    form.SetCallbacks(db.Callbacks());
    form.SetFormMode(lmAddUser, false);
    // The names differ from the stored ones in letter case and a trailing blank, and must still
    // count as the same person.
    form.edName->setText("jan");
    form.edSurname->setText("KOWALSKI ");
    form.edPswd->setText("x");
    form.edPswdConfirm->setText("x");
    form.AddUserClick();
    QCOMPARE(form.result(), int(QDialog::Rejected));
    QCOMPARE(dialogs.Texts().size(), size_t{1});
    // Just the beginning is compared, as the message goes on after this sentence.
    QVERIFY(QString::fromStdString(dialogs.Texts()[0])
                .startsWith("Konto o takim imieniu i nazwisku już istnieje."));
    QCOMPARE(db.Int("SELECT count(*) FROM users"), int64_t{1});
  }

  void unsetOrFailingPasswordCheckIsAWrongPassword() {
    TUsersDb db;
    db.Add("Ala", "Nowak", "a", kGroupKasjer);
    TFakeDialogs dialogs;
    TfrmLogin form(dialogs);
    // The user list is connected but the password check is not. The single user is preselected, so
    // LoginClick gets as far as the missing check.
    form.OnNeedUsersBaseList = [&] { return db.users->hndOnNeedUsersBaseList(); };
    form.SetFormMode(lmLoginUser, false);
    form.edPassword->setText("a");
    form.LoginClick();
    QCOMPARE(form.lbInfo->text(), QString("Hasło jest nieprawidłowe"));

    // A check that could not be made is no verdict on the password.
    form.OnPasswordVerify = [](int32_t, const std::string&) -> TLoginResult {
      throw std::runtime_error("database is locked");
    };
    // The form catches the exception itself. A check that throws must read differently from one
    // that is not set, which the form treats as a refusal.
    form.LoginClick();
    QVERIFY(form.lbInfo->text().startsWith("Baza danych jest chwilowo niedostępna"));
    QCOMPARE(form.result(), int(QDialog::Rejected));
  }

  void cancelAndEscapeCloseWithCancel() {
    TUsersDb db;
    db.Add("Ala", "Nowak", "a", kGroupKasjer);
    TFakeDialogs dialogs;
    for (int way = 0; way < 2; ++way) {
      TfrmLogin form(dialogs);
      form.SetCallbacks(db.Callbacks());
      form.SetFormMode(lmLoginUser, false);
      // Set to the opposite beforehand, so that Rejected at the end has to come from closing the
      // window.
      form.setResult(QDialog::Accepted);
      ShowActive(form);
      // This is the right password, so an Escape or Cancel that logged in by mistake would show in
      // the user id at the end.
      form.edPassword->setText("a");
      if (way == 0)
        QTest::mouseClick(form.btCancel, Qt::LeftButton);
      else
        QTest::keyClick(form.edPassword, Qt::Key_Escape);
      QVERIFY(!form.isVisible());
      QCOMPARE(form.result(), int(QDialog::Rejected));
    }
    QCOMPARE(db.users->CurrentUserId(), -1);
  }

  void addUserChecks_data() {
    QTest::addColumn<bool>("groupChosen");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("surname");
    QTest::addColumn<QString>("pswd");
    QTest::addColumn<QString>("confirm");
    QTest::addColumn<QString>("message");  // empty: the account is added

    const QString fill = "W celu dodania nowego użytkownika należy wypełnić wszystkie pola";
    const QString differ = "Wprowadzone hasła muszą być takie same";
    QTest::newRow("no group") << false << "Jan"
                              << "Nowak"
                              << "p"
                              << "p" << fill;
    QTest::newRow("no name") << true << ""
                             << "Nowak"
                             << "p"
                             << "p" << fill;
    // Both rules are broken here, and the expected text shows that empty fields are reported
    // before differing passwords.
    QTest::newRow("no surname, passwords differ too") << true << "Jan"
                                                      << ""
                                                      << "p"
                                                      << "q" << fill;
    // The two empty passwords agree with each other, so the refusal must come from the check for
    // empty fields.
    QTest::newRow("no password") << true << "Jan"
                                 << "Nowak"
                                 << ""
                                 << "" << fill;
    QTest::newRow("passwords differ") << true << "Jan"
                                      << "Nowak"
                                      << "p1"
                                      << "p2" << differ;
    QTest::newRow("passwords differ in case") << true << "Jan"
                                              << "Nowak"
                                              << "Ab"
                                              << "aB" << differ;
    // A missing confirmation counts as a difference, not as an empty field.
    QTest::newRow("confirmation missing") << true << "Jan"
                                          << "Nowak"
                                          << "p"
                                          << "" << differ;
    // A single blank is enough to count as filled in; the fields are not trimmed before the check.
    QTest::newRow("blanks count as text") << true << " "
                                          << " "
                                          << " "
                                          << " " << QString();
    QTest::newRow("complete") << true << "Jan"
                              << "Nowak"
                              << "Zażółć1"
                              << "Zażółć1" << QString();
  }

  void addUserChecks() {
    QFETCH(bool, groupChosen);
    QFETCH(QString, name);
    QFETCH(QString, surname);
    QFETCH(QString, pswd);
    QFETCH(QString, confirm);
    QFETCH(QString, message);

    TUsersDb db;
    TFakeDialogs dialogs;
    TfrmLogin form(dialogs);
    TLoginCallbacks callbacks = db.Callbacks();
    std::optional<TUser> handedOver;
    // Stands between the form and the users module: it copies the user handed over and passes the
    // call on, so both the form's data and the stored row can be checked. The copy is kept because
    // the pointer is meant for the call alone.
    callbacks.OnAddNewUser = [&](const TUser* user) {
      handedOver = *user;
      return db.users->hndOnAddNewUser(user);
    };
    form.SetCallbacks(callbacks);
    form.SetFormMode(lmAddUser, true);
    // Index 2 is Kasjer in the order Administrator, Skarbnik, Kasjer; -1 undoes the preselection
    // to give the case without a group.
    form.cbxGroups->setCurrentIndex(groupChosen ? 2 : -1);
    form.edName->setText(name);
    form.edSurname->setText(surname);
    form.edPswd->setText(pswd);
    form.edPswdConfirm->setText(confirm);
    // With its blanks the text has four characters, just what the field admits, and it must arrive
    // as "K7".
    form.edSoftNetId->setText(" K7 ");
    form.setResult(QDialog::Rejected);
    ShowActive(form);
    QTest::mouseClick(form.btLogin, Qt::LeftButton);

    // A refused entry must stop before the callback: nothing is handed over, no row is written and
    // the window stays open for correction.
    if (!message.isEmpty()) {
      QCOMPARE(dialogs.shown.size(), size_t(1));
      QCOMPARE(QString::fromStdString(dialogs.shown[0].text), message);
      QVERIFY(dialogs.shown[0].kind == TMsgKind::Information);
      QVERIFY(!handedOver);
      QCOMPARE(db.users->UserCount(), 0);
      QVERIFY(form.isVisible());
      return;
    }
    QVERIFY(dialogs.shown.empty());
    QCOMPARE(form.result(), int(QDialog::Accepted));
    QVERIFY(handedOver);
    // The form leaves the id at 0, as the row does not exist yet.
    QCOMPARE(handedOver->id, 0);
    QCOMPARE(handedOver->idGroup, kGroupKasjer);
    QCOMPARE(handedOver->active, 1);
    // Names are passed on exactly as typed, a lone blank included, whereas the SoftNet id loses
    // its blanks.
    QCOMPARE(QString::fromStdString(handedOver->name), name);
    QCOMPARE(QString::fromStdString(handedOver->surname), surname);
    QCOMPARE(handedOver->softnetId, std::string("K7"));
    QVERIFY(!handedOver->dtAdd.empty());
    QCOMPARE(db.users->UserCount(), 1);
    // There is one row in the table, so the query needs no condition.
    QVERIFY(PasswordVerify(pswd.toStdString(), db.Text("SELECT password FROM users")));
    QCOMPARE(db.Text("SELECT id_softnet FROM users"), std::string("K7"));
  }

  void softNetIdLosesItsBlanksWithTheFocus() {
    TUsersDb db;
    TFakeDialogs dialogs;
    TfrmLogin form(dialogs);
    form.SetCallbacks(db.Callbacks());
    form.SetFormMode(lmAddUser, true);
    ShowActive(form);
    form.edSoftNetId->setFocus();
    QTest::keyClicks(form.edSoftNetId, " 12 ");
    // The blanks survive while the field has the focus, so typing is not disturbed.
    QCOMPARE(form.edSoftNetId->text(), QString(" 12 "));
    // Shift+Tab moves the focus to the field before it, and leaving the field is what trims the
    // text.
    QTest::keyClick(form.edSoftNetId, Qt::Key_Backtab);
    QCOMPARE(form.edSoftNetId->text(), QString("12"));
  }

  void refusedOrFailedAddKeepsTheWindowOpenWithoutAMessage() {
    TFakeDialogs dialogs;
    TfrmLogin form(dialogs);
    // One group is enough for the administrator face to preselect it, so the field check passes
    // and AddUserClick gets as far as the callback.
    form.OnNeedGroupsList = [] { return TGroupsList{{1, TGroup(1, "Administrator")}}; };
    int calls = 0;
    form.SetFormMode(lmAddAdmin, false);
    form.edName->setText("a");
    form.edSurname->setText("b");
    form.edPswd->setText("c");
    form.edPswdConfirm->setText("c");
    form.AddUserClick();  // no add callback at all
    form.OnAddNewUser = [&](const TUser*) {
      ++calls;
      return false;
    };
    form.AddUserClick();
    form.OnAddNewUser = [&](const TUser*) -> bool {
      ++calls;
      throw std::runtime_error("constraint failed");
    };
    form.AddUserClick();
    // Two calls for three clicks: the first click had no callback, the second was refused and the
    // third threw.
    QCOMPARE(calls, 2);
    QVERIFY(dialogs.shown.empty());
    QCOMPARE(form.result(), int(QDialog::Rejected));
  }

  void backgroundModeButton_data() {
    QTest::addColumn<bool>("switchOff");  // switched on first (successfully), then off
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("text");
    // The message kind travels through the table as int, a type QTest can already store and print.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("buttonAfter");
    QTest::newRow("on, true") << false << true << "Obsługa raportów w tle została włączona"
                              << int(TMsgKind::Confirmation) << "Zatrzymaj";
    // After a failure the button keeps the caption it had, because the mode did not change; the
    // failed stop further down follows the same rule.
    QTest::newRow("on, false") << false << false
                               << "Wystąpił błąd podczas uruchamiania obsługi raportów w tle"
                               << int(TMsgKind::Warning) << "Tryb działania w tle";
    QTest::newRow("off, true") << true << true << "Obsługa raportów w tle została wyłączona"
                               << int(TMsgKind::Confirmation) << "Tryb działania w tle";
    QTest::newRow("off, false") << true << false
                                << "Wystąpił błąd podczas zatrzymywania obsługi raportów w tle"
                                << int(TMsgKind::Warning) << "Zatrzymaj";
  }

  void backgroundModeButton() {
    QFETCH(bool, switchOff);
    QFETCH(bool, result);
    QFETCH(QString, text);
    QFETCH(int, kind);
    QFETCH(QString, buttonAfter);

    TFakeDialogs dialogs;
    TfrmLogin form(dialogs);
    form.SetFormMode(lmLoginUser, false);
    // Without a callback for the switch there is nothing the button could do, so it stays hidden
    // until one is set.
    QVERIFY(!form.btBackgroundMode->isVisibleTo(&form));
    std::vector<bool> calls;
    bool answer = true;
    // Reads answer by reference, so the test can let the preparing click succeed and the one under
    // test fail.
    form.SetOnBackgroundMode([&](bool enable) {
      calls.push_back(enable);
      return answer;
    });
    QVERIFY(form.btBackgroundMode->isVisibleTo(&form));
    QCOMPARE(form.btBackgroundMode->text(), QString("Tryb działania w tle"));
    ShowActive(form);

    // Brings the button into the switched-on state first. Its message is cleared so that the
    // single message expected below belongs to the click under test.
    if (switchOff) {
      QTest::mouseClick(form.btBackgroundMode, Qt::LeftButton);
      QCOMPARE(form.btBackgroundMode->text(), QString("Zatrzymaj"));
      dialogs.shown.clear();
    }
    answer = result;
    QTest::mouseClick(form.btBackgroundMode, Qt::LeftButton);
    // The callback receives the state wanted, not the current one: true when switching on, false
    // when switching off.
    QCOMPARE(calls.back(), !switchOff);
    QCOMPARE(dialogs.shown.size(), size_t(1));
    QCOMPARE(QString::fromStdString(dialogs.shown[0].text), text);
    QCOMPARE(int(dialogs.shown[0].kind), kind);
    QCOMPARE(form.btBackgroundMode->text(), buttonAfter);
    QVERIFY(form.isVisible());
  }

  void quietStartShowsNothingOnceAndTheButtonStaysUsable() {
    TFakeDialogs dialogs;
    TfrmLogin form(dialogs);
    std::vector<bool> calls;
    TLoginCallbacks callbacks;
    callbacks.OnBackgroundMode = [&](bool enable) {
      calls.push_back(enable);
      return true;
    };
    form.SetCallbacks(callbacks);
    form.SetFormMode(lmLoginUser, false);
    form.StartBackgroundModeQuietly();
    QCOMPARE(calls, std::vector<bool>{true});
    QVERIFY(dialogs.shown.empty());
    // The action's data marks a quiet start. It must be back at 0 afterwards, or the next start
    // from the button would be silent too.
    QCOMPARE(form.acBckModeEnable->data().toInt(), 0);
    QCOMPARE(form.btBackgroundMode->text(), QString("Zatrzymaj"));

    form.btBackgroundMode->click();  // stop: its message is shown as usual
    form.btBackgroundMode->click();  // start again: the tag was used up, so this one speaks
    // The caption decides what a click asks for, so the calls alternate: the quiet start, a stop,
    // a new start.
    QCOMPARE(calls, (std::vector<bool>{true, false, true}));
    QCOMPARE(dialogs.Texts(),
             (std::vector<std::string>{"Obsługa raportów w tle została wyłączona",
                                       "Obsługa raportów w tle została włączona"}));

    // A switch that throws counts as a failure.
    form.SetOnBackgroundMode([](bool) -> bool { throw std::runtime_error("no port"); });
    // The mode was on until the new callback was set, yet the click below reports a failed start:
    // setting a callback takes the button back to its switched-off state.
    dialogs.shown.clear();
    form.btBackgroundMode->click();
    QCOMPARE(dialogs.Texts(),
             std::vector<std::string>{"Wystąpił błąd podczas uruchamiania obsługi raportów w tle"});
    QCOMPARE(form.btBackgroundMode->text(), QString("Tryb działania w tle"));

    // An empty callback hides the button again.
    form.SetOnBackgroundMode({});
    QVERIFY(!form.btBackgroundMode->isVisibleTo(&form));
  }
};

}  // namespace vk

// Supplies main: it creates the application object and runs the private slots as tests, feeding a
// slot from the one with the same name and the ending _data. The moc include below is needed
// because the Q_OBJECT class is declared in a source file.
QTEST_MAIN(vk::LoginFormTest)
#include "login_form_test.moc"
