// The About window: the product name, the program version and whom to contact.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace vk {

class TfrmAbout : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmAbout(QWidget* parent = nullptr);

  QLabel* lbProduct = nullptr;
  QLabel* lbVersion = nullptr;
  QLabel* lbContact = nullptr;
  QPushButton* btClose = nullptr;
};

}  // namespace vk
