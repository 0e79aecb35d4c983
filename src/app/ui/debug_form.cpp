/*
 * Appends time-stamped entries to a read-only text view and cuts whole entries from the top once a
 * character or line limit is exceeded. The recorded entry sizes, their running total and the
 * document describe the same text, so they must change together.
 */
#include "app/ui/debug_form.h"

#include <QFont>
#include <QFrame>
#include <QLocale>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>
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
  QTextDocument* doc = mmLog->document();
  const int before = doc->characterCount();
  mmLog->appendPlainText(QLocale::system().toString(QTime::currentTime(), QLocale::LongFormat) +
                         " >> " + text);
  // Measured on the document, so the time prefix and a later entry's leading paragraph break
  // count: 20 characters logged first give 20, then 30 give 31.
  const int size = doc->characterCount() - before;
  FEntrySizes.push_back(size);
  FCharacters += size;
  DropOldestEntries();
}

// Every text received would otherwise stay in memory for as long as the program runs.
void TfrmDebug::DropOldestEntries() {
  QTextDocument* doc = mmLog->document();
  // The newest entry stays even if it alone exceeds a limit, so front() is valid after the pop.
  while (FEntrySizes.size() > 1 &&
         (FCharacters > kMaxCharacters || doc->blockCount() > kMaxLines)) {
    // The oldest entry and the paragraph break that the next one began with.
    const int size = FEntrySizes.front() + 1;
    FEntrySizes.pop_front();
    // Its leading break goes too: from sizes 20 and 31, 21 is cut and 30 remains.
    FEntrySizes.front() -= 1;
    FCharacters -= size;
    QTextCursor cursor(doc);
    cursor.movePosition(QTextCursor::Start);
    cursor.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor, size);
    cursor.removeSelectedText();
  }
}

}  // namespace vk
