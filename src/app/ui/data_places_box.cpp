/*
 * Builds a group box with one grid row per place: caption, selectable text and a button. The
 * constructor settles the opener, then has AddRow make each row. Folders are checked only at
 * construction, so fresh button states need a new box, as the About window makes.
 */
#include "app/ui/data_places_box.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <system_error>
#include <utility>

#include "base/ui/qt_text.h"
#include "reports/ui/desktop_opener.h"

namespace vk {

TDataPlacesBox::TDataPlacesBox(const TDataPlaces& places, TOpenFolder open, QWidget* parent)
    : QGroupBox("Dane programu", parent), FOpen(std::move(open)) {
  setObjectName("gbDataPlaces");
  // Settled before any button exists: the click handlers call FOpen untested, and an empty
  // std::function would throw.
  if (!FOpen) {
    FOpen = [](const std::filesystem::path& folder) {
      return OpenWithAssociatedProgram(QUrl::fromLocalFile(QFromPath(folder)));
    };
  }
  auto* grid = new QGridLayout(this);
  grid->setColumnStretch(1, 1);
  btOpenDataFolder = AddRow(0, "Folder danych:", QFromPath(places.dataFolder), lbDataFolder,
                            places.dataFolder, "DataFolder");
  btOpenLogFolder = AddRow(1, "Dzienniki:", QFromPath(places.logFolder), lbLogFolder,
                           places.logFolder, "LogFolder");
  btOpenDatabase =
      AddRow(2, "Baza danych:", Q(places.database), lbDatabase, places.databaseFolder, "Database");
}

QPushButton* TDataPlacesBox::AddRow(int row, const char* caption, const QString& text,
                                    QLabel*& label, const std::filesystem::path& folder,
                                    const char* name) {
  // Relies on the constructor having installed the grid already; the cast is unchecked.
  auto* grid = static_cast<QGridLayout*>(layout());
  grid->addWidget(new QLabel(QString::fromUtf8(caption), this), row, 0, Qt::AlignTop);
  label = new QLabel(text, this);
  label->setObjectName(QStringLiteral("lb") + name);
  // Long paths wrap instead of widening the window past the screen; they can be copied.
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  grid->addWidget(label, row, 1);
  auto* button = new QPushButton("Otwórz", this);
  button->setObjectName(QStringLiteral("btOpen") + name);
  // Otherwise Enter on a focused button here would press it instead of the dialog's default
  // button.
  button->setAutoDefault(false);
  // A server has no folder here; a folder not made yet (no log written) has nothing to show.
  std::error_code ec;
  // With ec a failed lookup gives false instead of throwing, so the button is just disabled.
  button->setEnabled(!folder.empty() && std::filesystem::is_directory(folder, ec));
  // The folder is captured by value, since the caller's places may be gone by the click.
  connect(button, &QPushButton::clicked, this, [this, folder] { FOpen(folder); });
  grid->addWidget(button, row, 2, Qt::AlignTop);
  return button;
}

}  // namespace vk
