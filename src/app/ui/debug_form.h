// The debug window: a plain, read-only list of the received report texts and their documents,
// kept until the program ends, shown on demand from the main window's "DEBUG" menu.
#pragma once

#include <QWidget>

class QPlainTextEdit;
class QFrame;

namespace vk {

class TfrmDebug : public QWidget {
  Q_OBJECT
 public:
  explicit TfrmDebug(QWidget* parent = nullptr);

  // Appends the current time (the system's long time format), " >> " and the text; a text with
  // line breaks takes several lines.
  void LogToWindow(const QString& text);

  QPlainTextEdit* mmLog = nullptr;
  QFrame* pnlBottom = nullptr;
};

}  // namespace vk
