#include "app/ui/debug_form.h"

#include <QFont>
#include <QFrame>
#include <QLocale>
#include <QPlainTextEdit>
#include <QTime>
#include <QVBoxLayout>

namespace vk {

TfrmDebug::TfrmDebug(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName("frmDebug");
  setWindowTitle("Dziennik");
  resize(800, 500);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  mmLog = new QPlainTextEdit(this);
  mmLog->setObjectName("mmLog");
  mmLog->setReadOnly(true);
  mmLog->setLineWrapMode(QPlainTextEdit::NoWrap);
  QFont font("Consolas");
  font.setStyleHint(QFont::Monospace);  // Consolas is rare outside Windows
  mmLog->setFont(font);
  layout->addWidget(mmLog, 1);
  pnlBottom = new QFrame(this);
  pnlBottom->setObjectName("pnlBottom");
  pnlBottom->setFixedHeight(74);
  layout->addWidget(pnlBottom);
}

void TfrmDebug::LogToWindow(const QString& text) {
  mmLog->appendPlainText(QLocale::system().toString(QTime::currentTime(), QLocale::LongFormat) +
                         " >> " + text);
}

}  // namespace vk
