#include "device/ui/com_data_form.h"

#include <QCloseEvent>
#include <QColor>
#include <QFont>
#include <QLabel>
#include <QMetaObject>
#include <QPalette>
#include <QProgressBar>
#include <QShowEvent>
#include <QVBoxLayout>
#include <exception>
#include <stdexcept>
#include <utility>

#include "base/log.h"
#include "device/rs232.h"

namespace vk {

namespace {
constexpr const char* kTaskLogSource = "TfrmComData.GetSerialData - task";
}

TfrmComData::TfrmComData(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
  setObjectName("frmComData");
  setModal(true);
  resize(420, 180);

  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor(0x46, 0x82, 0xB4));  // steel blue
  pal.setColor(QPalette::WindowText, Qt::white);
  setPalette(pal);
  setAutoFillBackground(true);

  AniIndicator1 = new QProgressBar(this);
  AniIndicator1->setObjectName("AniIndicator1");
  AniIndicator1->setTextVisible(false);
  AniIndicator1->setFixedSize(200, 16);

  Label1 = new QLabel(QString::fromUtf8("Pobieranie danych z urządzenia ..."), this);
  Label1->setObjectName("Label1");
  Label1->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
  QFont font = Label1->font();
  font.setPointSize(14);
  Label1->setFont(font);

  auto* layout = new QVBoxLayout(this);
  layout->addStretch(1);
  layout->addWidget(AniIndicator1, 0, Qt::AlignCenter);
  layout->addStretch(1);
  layout->addWidget(Label1);
  SetBusy(false);
}

TfrmComData::~TfrmComData() {
  if (FTask.joinable()) FTask.join();
}

int TfrmComData::GetSerialData(const std::string& EOT, TRS232* SerialPort) {
  if (SerialPort == nullptr || !SerialPort->Active()) {
    throw std::runtime_error(kSerialPortUnavailable);
  }
  if (FRunning) throw std::logic_error("an acquisition is already running");
  if (FTask.joinable()) FTask.join();

  FRunning = true;
  FCloseRequested = false;
  FRequestedResult = QDialog::Rejected;
  SetBusy(true);

  // The outcome is queued to this window, so it is handled on the user-interface thread inside
  // the modal loop below; the thread ends right after queuing it.
  FTask = std::thread([this, EOT, SerialPort] {
    try {
      std::string data = SerialPort->ReadBuffer(EOT);
      QMetaObject::invokeMethod(
          this, [this, data = std::move(data)]() mutable { TaskSucceeded(std::move(data)); },
          Qt::QueuedConnection);
    } catch (const std::exception& e) {
      QMetaObject::invokeMethod(
          this, [this, message = std::string(e.what())] { TaskFailed(message); },
          Qt::QueuedConnection);
    } catch (...) {
      QMetaObject::invokeMethod(
          this, [this] { TaskFailed("unknown error"); }, Qt::QueuedConnection);
    }
  });

  BeforeShowModal();
  CenterOnParent();
  const int result = exec();
  // exec() ends only through the read's outcome, which the thread queues as its last act.
  if (FTask.joinable()) FTask.join();
  FRunning = false;
  return result;
}

void TfrmComData::reject() {
  if (FRunning && !FCloseRequested) return;
  QDialog::reject();
}

void TfrmComData::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The outcome came before the window was on screen: exec() has reset the result and would wait
  // for ever, so close again once its loop runs.
  if (FRunning && FCloseRequested) {
    QMetaObject::invokeMethod(
        this,
        [this] {
          if (isVisible()) done(FRequestedResult);
        },
        Qt::QueuedConnection);
  }
}

void TfrmComData::closeEvent(QCloseEvent* event) {
  if (FRunning && !FCloseRequested) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

void TfrmComData::SetBusy(bool busy) {
  FBusy = busy;
  // A bar without a range is Qt's running busy indicator.
  if (busy) {
    AniIndicator1->setRange(0, 0);
  } else {
    AniIndicator1->setRange(0, 1);
    AniIndicator1->setValue(0);
  }
}

void TfrmComData::TaskSucceeded(std::string data) {
  FSerialData = std::move(data);
  CloseWith(QDialog::Accepted);
}

void TfrmComData::TaskFailed(const std::string& message) {
  AddToLog(llError, kTaskLogSource, message);
  CloseWith(QDialog::Rejected);
}

void TfrmComData::CloseWith(int result) {
  SetBusy(false);
  FRequestedResult = result;
  FCloseRequested = true;
  if (isVisible()) done(result);
}

void TfrmComData::CenterOnParent() {
  QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
  if (owner == nullptr) return;
  const QRect area = owner->frameGeometry();
  move(area.center() - rect().center());
}

}  // namespace vk
