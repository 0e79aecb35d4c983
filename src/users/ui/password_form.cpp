/*
 * Runs the modal window in which a new password is typed, with the current one asked for only on
 * request. Execute calls Prepare, which stores the mode and the callback and empties the fields,
 * and then enters the modal loop. SaveClick checks the fields and calls the callback; an empty
 * answer closes the window as accepted, and a text goes to the info line while the window stays
 * open. Execute returns true only after such an accepted save, so cancelling and closing both give
 * false.
 */
#include "users/ui/password_form.h"

#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QVBoxLayout>
#include <exception>

#include "base/log.h"
#include "base/ui/qt_text.h"

namespace vk {

namespace {

QLineEdit* MaskedEdit(const char* name, QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(name);
  edit->setEchoMode(QLineEdit::Password);
  return edit;
}

QLabel* FieldLabel(const char* text, QWidget* parent) {
  auto* label = new QLabel(QString::fromUtf8(text), parent);
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return label;
}

}  // namespace

TfrmPassword::TfrmPassword(QWidget* parent) : QDialog(parent) {
  setObjectName("frmPassword");
  setMinimumWidth(420);

  lbAccount = new QLabel(this);
  lbAccount->setObjectName("lbAccount");
  QFont accountFont = lbAccount->font();
  accountFont.setBold(true);
  lbAccount->setFont(accountFont);
  lbOldPassword = FieldLabel("Obecne hasło:", this);
  edOldPassword = MaskedEdit("edOldPassword", this);
  edNewPassword = MaskedEdit("edNewPassword", this);
  edConfirm = MaskedEdit("edConfirm", this);
  lbInfo = new QLabel(this);
  lbInfo->setObjectName("lbInfo");
  lbInfo->setWordWrap(true);
  QFont infoFont = lbInfo->font();
  infoFont.setBold(true);
  lbInfo->setFont(infoFont);
  QPalette infoPalette = lbInfo->palette();
  infoPalette.setColor(QPalette::WindowText, QColor(0xDC, 0x14, 0x3C));
  lbInfo->setPalette(infoPalette);

  btSave = new QPushButton(QString::fromUtf8("Zapisz"), this);
  btSave->setObjectName("btSave");
  btSave->setDefault(true);
  btCancel = new QPushButton(QString::fromUtf8("Anuluj"), this);
  btCancel->setObjectName("btCancel");
  // A push button in a dialog is auto-default unless told otherwise, and would then take Enter
  // while it has the focus. With this off, Enter goes to the default button, btSave, even when the
  // focus is on btCancel.
  btCancel->setAutoDefault(false);

  auto* grid = new QGridLayout;
  grid->addWidget(lbAccount, 0, 0, 1, 2);
  grid->addWidget(lbOldPassword, 1, 0);
  grid->addWidget(edOldPassword, 1, 1);
  grid->addWidget(FieldLabel("Nowe hasło:", this), 2, 0);
  grid->addWidget(edNewPassword, 2, 1);
  grid->addWidget(FieldLabel("Potwierdź hasło:", this), 3, 0);
  grid->addWidget(edConfirm, 3, 1);
  grid->addWidget(lbInfo, 4, 0, 1, 2);
  grid->setColumnStretch(1, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btSave);
  buttons->addWidget(btCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addLayout(buttons);

  connect(btSave, &QPushButton::clicked, this, &TfrmPassword::SaveClick);
  connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
  // textEdited fires for typing but not for changes made by code, so a message stays until the
  // user starts to correct a field, and the clearing in Prepare does not set it off.
  for (QLineEdit* edit : {edOldPassword, edNewPassword, edConfirm})
    connect(edit, &QLineEdit::textEdited, lbInfo, &QLabel::clear);
}

TfrmPassword::~TfrmPassword() = default;

void TfrmPassword::Prepare(bool askOld, const std::string& account, const TApply& apply) {
  FAskOld = askOld;
  FApply = apply;
  setWindowTitle(QString::fromUtf8(askOld ? "Zmień hasło" : "Ustaw nowe hasło"));
  lbAccount->setText(Q(account));
  lbOldPassword->setVisible(askOld);
  edOldPassword->setVisible(askOld);
  // The same window can be run again, so what was typed for an earlier account must not carry
  // over, nor its message.
  for (QLineEdit* edit : {edOldPassword, edNewPassword, edConfirm}) edit->clear();
  lbInfo->clear();
  (askOld ? edOldPassword : edNewPassword)->setFocus();
}

bool TfrmPassword::Execute(bool askOld, const std::string& account, const TApply& apply) {
  Prepare(askOld, account, apply);
  return exec() == QDialog::Accepted;
}

// The fields are checked from top to bottom and the first failure ends the call, so one message
// shows at a time and the callback never sees an empty or unconfirmed new password.
void TfrmPassword::SaveClick() {
  if (FAskOld && edOldPassword->text().isEmpty()) {
    ShowInfo("Wpisz obecne hasło");
    return;
  }
  if (edNewPassword->text().isEmpty()) {
    ShowInfo("Nowe hasło nie może być puste");
    return;
  }
  if (edNewPassword->text() != edConfirm->text()) {
    ShowInfo("Wprowadzone hasła muszą być takie same");
    return;
  }
  // Starts as the general failure text, so an unset callback or an unexpected exception ends as a
  // refusal; only a callback that returns an empty string leads to accept().
  std::string refusal = "Nie udało się zmienić hasła";
  try {
    if (FApply)
      refusal =
          FApply(FAskOld ? S(edOldPassword->text()) : std::string(), S(edNewPassword->text()));
  } catch (const EAccountRefused& e) {
    // EAccountRefused is itself a std::exception, so this handler has to stand before the general
    // one. Its text is meant for the user and replaces the general one, while other exceptions are
    // only logged.
    refusal = e.what();
  } catch (const std::exception& e) {
    AddToLog(llError, "TfrmPassword.SaveClick", e.what());
  }
  if (refusal.empty()) {
    accept();
    return;
  }
  ShowInfo(refusal);
}

void TfrmPassword::ShowInfo(const std::string& text) {
  lbInfo->setText(Q(text));
}

}  // namespace vk
