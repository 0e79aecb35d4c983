#include "app/ui/qt_app_dialogs.h"

#include <QMessageBox>
#include <QPushButton>

#include "users/ui/login_form.h"
#include "users/ui/password_form.h"

namespace vk {

QWidget* TQtAppDialogs::VisibleParent() const {
  return FParent && FParent->isVisible() ? FParent.data() : nullptr;
}

TMsgAnswer TQtAppDialogs::ShowMessage(TMsgKind kind, const std::string& text, TMsgButtons buttons,
                                      TMsgAnswer defaultAnswer) {
  QMessageBox box(VisibleParent());
  switch (kind) {
    case TMsgKind::Information:
      box.setIcon(QMessageBox::Information);
      break;
    case TMsgKind::Confirmation:
      box.setIcon(QMessageBox::Question);
      break;
    case TMsgKind::Warning:
      box.setIcon(QMessageBox::Warning);
      break;
    case TMsgKind::Error:
      box.setIcon(QMessageBox::Critical);
      break;
  }
  box.setWindowTitle("Varnel kasjer");
  box.setText(QString::fromStdString(text));
  if (buttons == TMsgButtons::YesNo) {
    QPushButton* yes = box.addButton("Tak", QMessageBox::YesRole);
    QPushButton* no = box.addButton("Nie", QMessageBox::NoRole);
    box.setDefaultButton(defaultAnswer == TMsgAnswer::No ? no : yes);
    box.setEscapeButton(no);
    box.exec();
    return box.clickedButton() == yes ? TMsgAnswer::Yes : TMsgAnswer::No;
  }
  box.setStandardButtons(QMessageBox::Ok);
  box.exec();
  return TMsgAnswer::Ok;
}

std::unique_ptr<ILoginDialog> TQtAppDialogs::CreateLoginDialog() {
  return std::make_unique<TfrmLogin>(*this, nullptr);
}

std::unique_ptr<IPasswordDialog> TQtAppDialogs::CreatePasswordDialog() {
  return std::make_unique<TfrmPassword>(VisibleParent());
}

bool TQtAppDialogs::ShowUserManagement() {
  return FUserManagement && FUserManagement();
}

}  // namespace vk
