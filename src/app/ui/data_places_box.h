// "Dane programu": the data folder, the log folder and the database of this desk, each with a
// button that opens its folder in the file manager (shown by the About and settings windows).
#pragma once

#include <QGroupBox>
#include <filesystem>
#include <functional>

#include "app/data_places.h"

class QLabel;
class QPushButton;

namespace vk {

class TDataPlacesBox : public QGroupBox {
  Q_OBJECT
 public:
  // Opens a folder in the file manager; true when that worked.
  using TOpenFolder = std::function<bool(const std::filesystem::path&)>;

  // An unset open uses the desktop's associated program.
  TDataPlacesBox(const TDataPlaces& places, TOpenFolder open, QWidget* parent = nullptr);

  QLabel* lbDataFolder = nullptr;
  QLabel* lbLogFolder = nullptr;
  QLabel* lbDatabase = nullptr;
  QPushButton* btOpenDataFolder = nullptr;
  QPushButton* btOpenLogFolder = nullptr;
  QPushButton* btOpenDatabase = nullptr;

 private:
  QPushButton* AddRow(int row, const char* caption, const QString& text, QLabel*& label,
                      const std::filesystem::path& folder, const char* name);

  TOpenFolder FOpen;
};

}  // namespace vk
