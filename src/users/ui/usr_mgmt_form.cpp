/*
 * Lists the accounts in a grid and carries out the account actions chosen with the buttons beside
 * it. Showing the window fills the model through RefreshUsers and hiding it empties the model
 * again, so the rows live only while the window is open. The actions take the account id from the
 * selected row's text, call the users module and report the outcome through FDialogs. Adding,
 * deactivating and activating then re-read the grid, since they change what it shows. Attach has
 * to come before the first show, because the query and the actions work on the pointers it stores.
 */
#include "users/ui/usr_mgmt_form.h"

#include <QAbstractItemView>
#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHideEvent>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QShowEvent>
#include <QStandardItem>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <iterator>
#include <memory>

#include "base/format.h"
#include "base/log.h"
#include "base/ui/qt_text.h"
#include "config/configuration.h"
#include "storage/dao.h"
#include "storage/dao_sqlite.h"
#include "storage/sql.h"
#include "users/dm_users.h"
#include "users/rights.h"

namespace vk {

namespace {

constexpr const char* kTitle = "Zarządzanie użytkownikami";

}  // namespace

TfrmUsrMgmt::TfrmUsrMgmt(IAppDialogs& dialogs, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), FDialogs(dialogs) {
  setObjectName("frmUsrMgmt");
  setWindowTitle(QString::fromUtf8(kTitle));
  setFixedSize(915, 480);

  lbHeader = new QLabel(QString::fromUtf8(kTitle), this);
  lbHeader->setObjectName("lbHeader");
  QFont headerFont = lbHeader->font();
  headerFont.setPointSize(headerFont.pointSize() + 4);
  headerFont.setBold(true);
  lbHeader->setFont(headerFont);

  FDQueryUsers = new QStandardItemModel(this);
  dbgUsers = new QTableView(this);
  dbgUsers->setObjectName("dbgUsers");
  dbgUsers->setModel(FDQueryUsers);
  dbgUsers->setEditTriggers(QAbstractItemView::NoEditTriggers);
  dbgUsers->setSelectionBehavior(QAbstractItemView::SelectRows);
  dbgUsers->setSelectionMode(QAbstractItemView::SingleSelection);
  dbgUsers->verticalHeader()->hide();
  // Widths come from SizeColumns; a stretched last section would override the one set there.
  dbgUsers->horizontalHeader()->setStretchLastSection(false);
  // A date on two lines looks like two entries.
  dbgUsers->setWordWrap(false);

  btNewUser = new QPushButton(QString::fromUtf8("Dodaj użytkownika"), this);
  btNewUser->setObjectName("btNewUser");
  // The action buttons give up auto-default, so Enter cannot start one of them just because it has
  // the focus; it goes to btClose, the default button.
  btNewUser->setAutoDefault(false);
  // "Wyłącz"/"włącz" for an account that may not log in at all; "odblokuj" is kept for the wait
  // after wrong passwords, so the two never share a word.
  btDeleteUser = new QPushButton(QString::fromUtf8("Wyłącz użytkownika"), this);
  btDeleteUser->setObjectName("btDeleteUser");
  btDeleteUser->setAutoDefault(false);
  btActivateUser = new QPushButton(QString::fromUtf8("Włącz użytkownika"), this);
  btActivateUser->setObjectName("btActivateUser");
  btActivateUser->setAutoDefault(false);
  btSetPassword = new QPushButton(QString::fromUtf8("Ustaw nowe hasło"), this);
  btSetPassword->setObjectName("btSetPassword");
  btSetPassword->setAutoDefault(false);
  btLiftLoginWait = new QPushButton(QString::fromUtf8("Odblokuj logowanie"), this);
  btLiftLoginWait->setObjectName("btLiftLoginWait");
  btLiftLoginWait->setAutoDefault(false);
  btClose = new QPushButton(QString::fromUtf8("Zamknij"), this);
  btClose->setObjectName("btClose");
  btClose->setDefault(true);

  auto* buttons = new QVBoxLayout;
  buttons->addWidget(btNewUser);
  buttons->addWidget(btDeleteUser);
  buttons->addWidget(btActivateUser);
  buttons->addWidget(btSetPassword);
  buttons->addWidget(btLiftLoginWait);
  buttons->addStretch(1);
  auto* middle = new QHBoxLayout;
  middle->addWidget(dbgUsers, 1);
  middle->addLayout(buttons);
  auto* bottom = new QHBoxLayout;
  bottom->addStretch(1);
  bottom->addWidget(btClose);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lbHeader);
  layout->addLayout(middle, 1);
  layout->addLayout(bottom);

  connect(btNewUser, &QPushButton::clicked, this, [this] { btNewUserClick(); });
  connect(btDeleteUser, &QPushButton::clicked, this, [this] { btDeleteUserClick(); });
  connect(btActivateUser, &QPushButton::clicked, this, [this] { btActivateUserClick(); });
  connect(btSetPassword, &QPushButton::clicked, this, [this] { btSetPasswordClick(); });
  connect(btLiftLoginWait, &QPushButton::clicked, this, [this] { btLiftLoginWaitClick(); });
  connect(btClose, &QPushButton::clicked, this, &QDialog::accept);

  // Each call places its second widget right after its first, so the chain has to be built in this
  // order, from the grid through the action buttons to btClose.
  setTabOrder(dbgUsers, btNewUser);
  setTabOrder(btNewUser, btDeleteUser);
  setTabOrder(btDeleteUser, btActivateUser);
  setTabOrder(btActivateUser, btSetPassword);
  setTabOrder(btSetPassword, btLiftLoginWait);
  setTabOrder(btLiftLoginWait, btClose);
}

TfrmUsrMgmt::~TfrmUsrMgmt() = default;

void TfrmUsrMgmt::Attach(TSqlConnection* connection, TdmUsers* users,
                         const TConfiguration* configuration) {
  // Only the pointers are kept, so the objects must stay alive as long as the window may use them.
  FConnection = connection;
  FUsers = users;
  FConfiguration = configuration;
}

// Fills the model from the users query and throws when the query fails. The model is emptied
// first, so without an open connection the result is an empty grid, not the rows of an earlier
// read.
void TfrmUsrMgmt::OpenUsersQuery() {
  FDQueryUsers->clear();
  if (!FConnection || !FConnection->IsOpen()) return;
  TSqlQuery query(*FConnection);
  try {
    query.Open(TDao(query).usersGridQuery());
    const int columns = query.FieldCount();
    // clear() has removed the columns too, and the model ignores header data for a column it
    // doesn't have, so the count is set before the headers.
    FDQueryUsers->setColumnCount(columns);
    for (int c = 0; c < columns; ++c)
      FDQueryUsers->setHeaderData(c, Qt::Horizontal, Q(query.FieldName(c)));
    for (; !query.Eof(); query.Next()) {
      QList<QStandardItem*> row;
      row.reserve(columns);
      for (int c = 0; c < columns; ++c) {
        // A NULL becomes an item with empty text, not a missing item, so the other methods can
        // call item(row, column)->text() on any cell of a listed row.
        auto* item = new QStandardItem(query.IsNull(c) ? QString() : Q(query.AsString(c)));
        item->setEditable(false);
        row.append(item);
      }
      // The model takes ownership of the items here.
      FDQueryUsers->appendRow(row);
    }
  } catch (...) {
    // The statement is closed on the failing path as well, before the exception goes on to
    // RefreshUsers. Rows already appended stay in the model.
    query.Close();
    throw;
  }
  query.Close();
}

void TfrmUsrMgmt::CloseUsersQuery() {
  FDQueryUsers->clear();
}

void TfrmUsrMgmt::RefreshUsers() {
  // The account is remembered by its id and not by its row number, because the row may be
  // different after the re-read. The text has to be taken before OpenUsersQuery clears the model.
  QString selectedId;
  if (const int row = SelectedRow(); row >= 0)
    selectedId = FDQueryUsers->item(row, kColNumer)->text();
  try {
    OpenUsersQuery();
  } catch (const std::exception& e) {
    // A failed read is logged and not passed on, since showEvent calls this from the event loop.
    // The steps below then work with whatever rows were read, possibly none.
    AddToLog(llError, "TfrmUsrMgmt.RefreshUsers", e.what());
  }
  const bool softNetActive = FConfiguration && FConfiguration->SoftNetActive();
  // Hiding and widths are applied after each read, because clearing the model removes the columns
  // they were set on.
  dbgUsers->setColumnHidden(kColSoftNetId, !softNetActive);
  SizeColumns();

  // The first row is the fallback. If id 7 was selected and is now in row 2, select becomes 2; if
  // 7 is gone it stays 0, and with an empty grid it is -1 and nothing is selected.
  int select = FDQueryUsers->rowCount() > 0 ? 0 : -1;
  if (!selectedId.isEmpty()) {
    for (int r = 0; r < FDQueryUsers->rowCount(); ++r) {
      if (FDQueryUsers->item(r, kColNumer)->text() == selectedId) {
        select = r;
        break;
      }
    }
  }
  if (select >= 0) dbgUsers->setCurrentIndex(FDQueryUsers->index(select, 0));
}

// Sets the widths by column position. The double bound lets it run on an emptied model, where it
// does nothing, and leaves columns beyond the table at their default width.
void TfrmUsrMgmt::SizeColumns() {
  static constexpr int kWidths[] = {60, 90, 90, 90, 90, 130, 60};
  const int columns = FDQueryUsers->columnCount();
  for (int c = 0; c < columns && c < static_cast<int>(std::size(kWidths)); ++c) {
    int width = kWidths[c];
    // The date column has to hold a full date and time on one line, as wrapping is off. Its width
    // is measured in the grid's font plus 16 pixels of room, and 130 is the minimum: a text 140
    // wide gives 156, one 100 wide stays at 130.
    if (c == kColDodany)
      width =
          std::max(width, dbgUsers->fontMetrics().horizontalAdvance("2026-12-20 23:59:59") + 16);
    dbgUsers->setColumnWidth(c, width);
  }
}

int TfrmUsrMgmt::SelectedRow() const {
  const QModelIndexList rows = dbgUsers->selectionModel()->selectedRows();
  // Single selection allows one row at most, so the first entry is the whole selection.
  return rows.isEmpty() ? -1 : rows.first().row();
}

void TfrmUsrMgmt::Message(const std::string& text) {
  FDialogs.ShowMessage(TMsgKind::Information, text, TMsgButtons::Ok, TMsgAnswer::Ok);
}

void TfrmUsrMgmt::btNewUserClick() {
  if (!FUsers) return;
  try {
    std::unique_ptr<ILoginDialog> form = FDialogs.CreateLoginDialog();
    if (!form) return;
    // The callbacks capture a copy of the pointer instead of this, so they depend on the users
    // module alone and not on the window's members.
    TdmUsers* users = FUsers;
    TLoginCallbacks callbacks;
    callbacks.OnNeedUsersBaseList = [users] { return users->hndOnNeedUsersBaseList(); };
    callbacks.OnPasswordVerify = [users](int32_t idUser, const std::string& textPswd) {
      return users->Login(idUser, textPswd);
    };
    // Only the groups the logged-in user may make accounts in are offered.
    callbacks.OnNeedGroupsList = [users] { return users->GroupsForNewAccount(); };
    callbacks.OnAddNewUser = [users](const TUser* user) { return users->hndOnAddNewUser(user); };
    form->SetCallbacks(callbacks);
    // Without a configuration the SoftNet id switch counts as off.
    form->SetFormMode(lmAddUser, FConfiguration && FConfiguration->SoftNetUserIdEnabled());
    if (!form->Execute()) return;
    // The login window is destroyed before the message appears, so it doesn't stay behind the
    // message box.
    form.reset();
    Message("Dodano nowego użytkownika");
    RefreshUsers();
  } catch (const std::exception& e) {
    AddToLog(llError, "TfrmUsrMgmt.btNewUserClick", e.what());
  }
}

void TfrmUsrMgmt::btDeleteUserClick() {
  const int row = SelectedRow();
  if (row < 0 || !FUsers) return;
  // Both texts are copied out of the grid before any message box or refresh can run, so the
  // decisions below concern the row that was selected at the click.
  const QString numer = FDQueryUsers->item(row, kColNumer)->text();
  const QString aktywny = FDQueryUsers->item(row, kColAktywny)->text();
  // A failing statement cannot travel through the event loop; it ends here, logged.
  try {
    bool isInt = false;
    const int idUser = numer.toInt(&isInt);
    // The checks run from cheap to final: an account not marked "Tak" is turned away first, then
    // an id that is no number, and only then is the user asked. Every branch except a declined
    // question goes on to RefreshUsers, so a refusal also brings the grid up to date.
    if (aktywny.compare(QString::fromUtf8("Tak"), Qt::CaseInsensitive) != 0) {
      Message("To konto nie jest aktywne");
    } else if (!isInt) {
      Message("Niepoprawne ID użytkownika");
      AddToLog(llWarning, "TfrmUsrMgmt.btDeleteUserClick", "incorrect int value from grid: %s",
               {numer.toStdString()});
    } else if (!ConfirmDeactivation(row)) {
      return;
    } else {
      // The users module decides whether the account may be deactivated; this only turns its
      // answer into a message. A code not listed falls to the general failure text.
      switch (FUsers->DeactivateUser(idUser)) {
        case kDeactivateDone:
          Message("Użytkownik został wyłączony");
          break;
        case kDeactivateRefusedLastAdmin:
          Message(
              "To konto nie może zostać wyłączone: jest to ostatnie aktywne konto "
              "administratora.");
          break;
        case kDeactivateRefusedOwnAccount:
          Message("To konto nie może zostać wyłączone: jest to konto zalogowanego użytkownika.");
          break;
        case kDeactivateRefusedNoRight:
          Message(
              "To konto nie może zostać wyłączone: konto administratora może wyłączyć tylko "
              "administrator.");
          break;
        default:
          Message("Nie udało się wyłączyć wybranego użytkownika");
          break;
      }
    }
    RefreshUsers();
  } catch (const std::exception& e) {
    AddToLog(llError, "TfrmUsrMgmt.btDeleteUserClick", e.what());
  }
}

bool TfrmUsrMgmt::ConfirmDeactivation(int row) {
  const std::string name = FDQueryUsers->item(row, 2)->text().toStdString() + " " +
                           FDQueryUsers->item(row, 3)->text().toStdString();
  // Only an explicit Yes confirms; any other answer leaves the account as it is.
  return FDialogs.ShowMessage(TMsgKind::Confirmation,
                              Format("Czy wyłączyć konto użytkownika %s? Wyłączony "
                                     "użytkownik nie będzie mógł się zalogować.",
                                     {name}),
                              TMsgButtons::YesNo, TMsgAnswer::Yes) == TMsgAnswer::Yes;
}

void TfrmUsrMgmt::btActivateUserClick() {
  const int row = SelectedRow();
  if (row < 0 || !FUsers) return;
  try {
    const TUser* me = FUsers->CurrentUser();
    // The right is checked before the row is looked at, so a user without it learns nothing more
    // than that. With nobody logged in the answer is the same refusal.
    if (!me || !HasRight(me->idGroup, TRight::ActivateAccount)) {
      Message("Tylko administrator może włączyć konto");
      return;
    }
    bool isInt = false;
    const int idUser = FDQueryUsers->item(row, kColNumer)->text().toInt(&isInt);
    const QString aktywny = FDQueryUsers->item(row, kColAktywny)->text();
    // An account that is already active gets its own message and no call to the module. An id that
    // isn't a number skips ActivateUser through the short-circuit and ends in the general failure
    // text.
    if (aktywny.compare(QString::fromUtf8("Tak"), Qt::CaseInsensitive) == 0)
      Message("To konto jest aktywne");
    else if (isInt && FUsers->ActivateUser(idUser))
      Message("Użytkownik został włączony");
    else
      Message("Nie udało się włączyć wybranego użytkownika");
    RefreshUsers();
  } catch (const EAccountRefused& e) {
    // A refusal carries a reason written for the user and is shown; other failures go only to the
    // log. Both skip the refresh.
    Message(e.what());
  } catch (const std::exception& e) {
    AddToLog(llError, "TfrmUsrMgmt.btActivateUserClick", e.what());
  }
}

int32_t TfrmUsrMgmt::SelectedUserId() const {
  const int row = SelectedRow();
  if (row < 0) return -1;
  bool isInt = false;
  const int id = FDQueryUsers->item(row, kColNumer)->text().toInt(&isInt);
  // toInt gives 0 for text that is no number, so the flag is what tells "abc" from a real 0.
  return isInt ? id : -1;
}

void TfrmUsrMgmt::btSetPasswordClick() {
  const int row = SelectedRow();
  const int32_t idUser = SelectedUserId();
  // SelectedUserId gives -1 when no row is selected, so past this point row is valid too and can
  // be used for the account name below.
  if (idUser < 0 || !FUsers) return;
  try {
    const TUser* me = FUsers->CurrentUser();
    if (!me || !HasRight(me->idGroup, TRight::SetOthersPassword)) {
      Message("Tylko administrator może ustawić nowe hasło innego użytkownika");
      return;
    }
    // One's own password is left to the menu command, because this path doesn't ask for the
    // current one.
    if (idUser == me->id) {
      Message("Własne hasło zmienia się poleceniem „Zmień hasło…” w menu Plik");
      return;
    }
    std::unique_ptr<IPasswordDialog> dialog = FDialogs.CreatePasswordDialog();
    if (!dialog) return;
    const std::string account = FDQueryUsers->item(row, 2)->text().toStdString() + " " +
                                FDQueryUsers->item(row, 3)->text().toStdString();
    TdmUsers* users = FUsers;
    // The false means that the old password isn't asked for, so the callback ignores its first
    // argument. An empty string tells the dialog that the change succeeded and lets it close; a
    // text is shown and the user can try again. Cancelling gives false and no message.
    const bool changed =
        dialog->Execute(false, account, [users, idUser](const std::string&, const std::string& p) {
          return users->SetPasswordOf(idUser, p) ? std::string()
                                                 : std::string("Nie udało się ustawić hasła");
        });
    if (changed) Message("Nowe hasło zostało ustawione");
  } catch (const EAccountRefused& e) {
    Message(e.what());
  } catch (const std::exception& e) {
    AddToLog(llError, "TfrmUsrMgmt.btSetPasswordClick", e.what());
  }
}

void TfrmUsrMgmt::btLiftLoginWaitClick() {
  const int32_t idUser = SelectedUserId();
  if (idUser < 0 || !FUsers) return;
  try {
    // A result of zero or less means that no wait is running. For example, 30 goes on to the
    // lifting below, while 0 clears the count and ends with the "not blocked" message, whatever
    // that first call returns.
    if (FUsers->LoginWait(idUser) <= 0) {
      // A count of failures below the wait is lifted as well, but there is nothing to say.
      FUsers->LiftLoginWait(idUser);
      Message("Logowanie na to konto nie jest zablokowane");
      return;
    }
    if (FUsers->LiftLoginWait(idUser))
      Message("Logowanie na to konto zostało odblokowane");
    else
      Message("Nie udało się odblokować logowania");
  } catch (const EAccountRefused& e) {
    Message(e.what());
  } catch (const std::exception& e) {
    AddToLog(llError, "TfrmUsrMgmt.btLiftLoginWaitClick", e.what());
  }
}

void TfrmUsrMgmt::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Spontaneous events come from the window system, for example when a minimised window is
  // restored. Reloading then would repeat the query and move the focus.
  if (event->spontaneous()) return;
  // With the selection gone, RefreshUsers finds no id to restore, so each opening starts on the
  // first row.
  dbgUsers->clearSelection();
  RefreshUsers();
  dbgUsers->setFocus();
}

void TfrmUsrMgmt::hideEvent(QHideEvent* event) {
  QDialog::hideEvent(event);
  // Minimising also arrives here as a spontaneous event; the rows must stay, because showEvent
  // won't reload them on the way back.
  if (event->spontaneous()) return;
  if (FDQueryUsers->rowCount() > 0) dbgUsers->setCurrentIndex(FDQueryUsers->index(0, 0));
  CloseUsersQuery();
}

void TfrmUsrMgmt::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  SizeColumns();
}

}  // namespace vk
