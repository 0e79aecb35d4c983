/*
 * Lays out a modal dialog from top to bottom in the constructor, with the row of the closing
 * button last. SetDataPlaces later slots the box of folders in just above that row, so it depends
 * on the row staying the final item of FLayout. The main window keeps one instance and calls
 * SetDataPlaces before each exec, so the box follows the current configuration.
 */
#include "app/ui/about_form.h"

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <utility>

#include "platform/program.h"

namespace vk {

TfrmAbout::TfrmAbout(QWidget* parent) : QDialog(parent) {
  setObjectName("frmAbout");
  setWindowTitle("O programie");
  setModal(true);
  auto* layout = FLayout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 20, 24, 16);
  lbProduct = new QLabel("Varnel kasjer", this);
  lbProduct->setObjectName("lbProduct");
  QFont big = lbProduct->font();
  big.setPointSize(16);
  big.setBold(true);
  lbProduct->setFont(big);
  lbProduct->setAlignment(Qt::AlignCenter);
  layout->addWidget(lbProduct);
  lbVersion =
      new QLabel(QString("Wersja ") + QString::fromStdString(platform::ProgramVersion()), this);
  lbVersion->setObjectName("lbVersion");
  lbVersion->setAlignment(Qt::AlignCenter);
  layout->addWidget(lbVersion);
  lbContact = new QLabel(
      "Program do odbioru raportów z liczarek banknotów Varnel.\n"
      "W sprawach technicznych prosimy o kontakt z dostawcą urządzenia\n"
      "lub serwisem firmy Varnel.",
      this);
  lbContact->setObjectName("lbContact");
  lbContact->setAlignment(Qt::AlignCenter);
  lbContact->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addSpacing(12);
  layout->addWidget(lbContact);
  layout->addSpacing(12);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  btClose = new QPushButton("Zamknij", this);
  btClose->setObjectName("btClose");
  btClose->setDefault(true);
  connect(btClose, &QPushButton::clicked, this, &QDialog::accept);
  buttons->addWidget(btClose);
  buttons->addStretch(1);
  layout->addLayout(buttons);
}

void TfrmAbout::SetDataPlaces(const TDataPlaces& places, TDataPlacesBox::TOpenFolder open) {
  // Null on the first call, which delete ignores. Later the old box leaves FLayout as it is
  // destroyed: the count falls from 7 back to 6, and the new box again goes in at index 5.
  delete gbDataPlaces;
  gbDataPlaces = new TDataPlacesBox(places, std::move(open), this);
  // Above the button row.
  FLayout->insertWidget(FLayout->count() - 1, gbDataPlaces);
}

}  // namespace vk
