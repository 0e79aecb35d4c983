// The new-password window: "Zmień hasło" (one's own, the old password asked first) and
// "Ustaw nowe hasło" (an administrator on another account). It checks only its own fields (not
// empty, typed twice alike); the change itself is the caller's, handed in as a callback, whose
// refusal the window shows in its red info line and stays open.
#pragma once

#include <QDialog>
#include <QString>

#include "app/app_ui.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace vk {

class TfrmPassword : public QDialog, public IPasswordDialog {
  Q_OBJECT

 public:
  explicit TfrmPassword(QWidget* parent = nullptr);
  ~TfrmPassword() override;

  // Prepares the window without showing it (Execute does this, then exec()).
  void Prepare(bool askOld, const std::string& account, const TApply& apply);
  bool Execute(bool askOld, const std::string& account, const TApply& apply) override;

  // What "Zapisz" and Enter do.
  void SaveClick();

  QLabel* lbAccount = nullptr;
  QLabel* lbOldPassword = nullptr;
  QLineEdit* edOldPassword = nullptr;
  QLineEdit* edNewPassword = nullptr;
  QLineEdit* edConfirm = nullptr;
  QLabel* lbInfo = nullptr;
  QPushButton* btSave = nullptr;
  QPushButton* btCancel = nullptr;

 private:
  void ShowInfo(const std::string& text);

  bool FAskOld = true;
  TApply FApply;
};

}  // namespace vk
