// The About window: the product name, the program version, whom to contact, and where this
// desk keeps its data, logs and database.
#pragma once

#include <QDialog>

#include "app/ui/data_places_box.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace vk {

class TfrmAbout : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmAbout(QWidget* parent = nullptr);

  // Shows places (replacing what was shown before); open opens a folder (unset: the desktop's
  // file manager).
  void SetDataPlaces(const TDataPlaces& places, TDataPlacesBox::TOpenFolder open = {});

  QLabel* lbProduct = nullptr;
  QLabel* lbVersion = nullptr;
  QLabel* lbContact = nullptr;
  QPushButton* btClose = nullptr;
  TDataPlacesBox* gbDataPlaces = nullptr;

 private:
  QVBoxLayout* FLayout = nullptr;
};

}  // namespace vk
