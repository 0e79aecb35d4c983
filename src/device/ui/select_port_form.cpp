#include "device/ui/select_port_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/app_ui.h"

namespace vk {

TfrmSelectPort::TfrmSelectPort(IAppDialogs* dialogs, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      FDialogs(dialogs) {
  setObjectName("frmSelectPort");
  setWindowTitle(QString::fromUtf8("Konfiguracja połączenia"));
  setModal(true);

  Label1 = new QLabel(QString::fromUtf8("Wybierz port COM dla urządzenia"), this);
  Label1->setObjectName("Label1");
  lbDeviceName = new QLabel(this);
  lbDeviceName->setObjectName("lbDeviceName");
  lbDeviceName->setAlignment(Qt::AlignCenter);
  QFont bold = lbDeviceName->font();
  bold.setBold(true);
  lbDeviceName->setFont(bold);
  cbPorts = new QComboBox(this);
  cbPorts->setObjectName("cbPorts");
  cbPorts->setEditable(false);
  cbPortAsTask =
      new QCheckBox(QString::fromUtf8("Automatycznie odbieraj raporty z urządzenia"), this);
  cbPortAsTask->setObjectName("cbPortAsTask");

  btOK = new QPushButton(QString::fromUtf8("Zastosuj"), this);
  btOK->setObjectName("btOK");
  btOK->setDefault(true);
  btCancel = new QPushButton(QString::fromUtf8("Anuluj"), this);
  btCancel->setObjectName("btCancel");
  // Without this, btCancel would become the default button while it has the focus, and Enter would
  // cancel instead of applying.
  btCancel->setAutoDefault(false);
  connect(btOK, &QPushButton::clicked, this, [this] { btOKClick(); });
  connect(btCancel, &QPushButton::clicked, this, [this] { btCancelClick(); });

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btOK);
  buttons->addWidget(btCancel);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Label1);
  layout->addWidget(lbDeviceName);
  layout->addWidget(cbPorts);
  layout->addWidget(cbPortAsTask);
  layout->addLayout(buttons);
  // As high as its contents, so no empty area stands under the list; the list is wide enough
  // for the device paths of Linux.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  cbPorts->setMinimumWidth(356);
  // Entries are added after construction, so the width follows whatever the list holds, down to
  // the minimum set above.
  cbPorts->setSizeAdjustPolicy(QComboBox::AdjustToContents);
}

TfrmSelectPort::~TfrmSelectPort() = default;

void TfrmSelectPort::Prepare(const QString& devName, const QString& defaultCOM,
                             bool setDefRunAsTask) {
  lbDeviceName->setText(devName);
  int index = cbPorts->findText(defaultCOM, Qt::MatchFixedString | Qt::MatchCaseSensitive);
  // A single port is the one there is to choose.
  if (index < 0 && cbPorts->count() == 1) index = 0;
  cbPorts->setCurrentIndex(index);
  // Background reading is proposed, but stays the cashier's choice: hidden, it could never be
  // turned off, and the manual reading (F4) would never be reachable.
  cbPortAsTask->setChecked(setDefRunAsTask);
  cbPortAsTask->setVisible(true);
}

int TfrmSelectPort::ShowModal(const QString& devName, const QString& defaultCOM,
                              bool setDefRunAsTask) {
  Prepare(devName, defaultCOM, setDefRunAsTask);
  if (QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr) {
    // Before its first show the window has Qt's default size, not the one of its layout.
    if (!testAttribute(Qt::WA_Resized)) adjustSize();
    move(owner->frameGeometry().center() - rect().center());
  }
  return exec();
}

bool TfrmSelectPort::UseAsTask() const {
  return cbPortAsTask->isChecked();
}

void TfrmSelectPort::btOKClick() {
  if (cbPorts->currentIndex() < 0) {
    const std::string text = kSelectPortFirst;
    if (FDialogs != nullptr) {
      FDialogs->ShowMessage(TMsgKind::Information, text, TMsgButtons::Ok, TMsgAnswer::Ok);
    } else {
      QMessageBox::information(this, windowTitle(), QString::fromUtf8(text.c_str()));
    }
    return;
  }
  FSelected = cbPorts->currentText();
  accept();
}

void TfrmSelectPort::btCancelClick() {
  FSelected.clear();
  // The base class is named on purpose: a plain reject() would call the override below, which
  // calls this method again without end.
  QDialog::reject();
}

void TfrmSelectPort::reject() {
  btCancelClick();
}

}  // namespace vk
