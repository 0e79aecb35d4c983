// The debug window: a plain, read-only list of the received report texts and their documents,
// the newest ones kept (about 2 MB of text) until the program ends, shown on demand from the
// main window's "DEBUG" menu.
#pragma once

#include <QWidget>

#include <deque>

class QPlainTextEdit;

namespace vk {

class TfrmDebug : public QWidget {
  Q_OBJECT
 public:
  explicit TfrmDebug(QWidget* parent = nullptr);

  // Appends the current time (the system's long time format), " >> " and the text; a text with
  // line breaks takes several lines.
  // The oldest entries go once the window holds more than this many characters (or lines).
  static constexpr int kMaxCharacters = 2 * 1024 * 1024;
  static constexpr int kMaxLines = 20000;
  void LogToWindow(const QString& text);

  QPlainTextEdit* mmLog = nullptr;

 private:
  struct Entry {
    int characters;  // what the entry took in the document, its paragraph break included
    int blocks;
  };
  void DropOldestEntries();

  std::deque<Entry> FEntries;  // oldest first
  int FCharacters = 0;
  int FBlocks = 0;
};

}  // namespace vk
