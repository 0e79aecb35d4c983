#include "app/ui/debug_form.h"

#include <QFont>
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
  // An undo history would keep every text appended and every one trimmed, without limit.
  mmLog->setUndoRedoEnabled(false);
  mmLog->setLineWrapMode(QPlainTextEdit::NoWrap);
  QFont font("Consolas");
  font.setStyleHint(QFont::Monospace);  // Consolas is rare outside Windows
  mmLog->setFont(font);
  // The list takes the whole window: a strip below it would hold nothing and only take lines.
  layout->addWidget(mmLog, 1);
}

void TfrmDebug::LogToWindow(const QString& text) {
  QTextDocument* doc = mmLog->document();
  const int characters = doc->characterCount();
  const int blocks = doc->blockCount();
  mmLog->appendPlainText(QLocale::system().toString(QTime::currentTime(), QLocale::LongFormat) +
                         " >> " + text);
  // The first entry fills the empty block the document starts with.
  const Entry entry{doc->characterCount() - characters,
                    FEntries.empty() ? doc->blockCount() : doc->blockCount() - blocks};
  FEntries.push_back(entry);
  FCharacters += entry.characters;
  FBlocks += entry.blocks;
  DropOldestEntries();
}

// Every text received would otherwise stay in memory for as long as the program runs. The
// entries that go are selected by position and removed in one edit, so a trim costs the same
// however long the entries were.
void TfrmDebug::DropOldestEntries() {
  int characters = 0;
  while (FEntries.size() > 1 && (FCharacters > kMaxCharacters || FBlocks > kMaxLines)) {
    characters += FEntries.front().characters;
    FCharacters -= FEntries.front().characters;
    FBlocks -= FEntries.front().blocks;
    FEntries.pop_front();
  }
  if (characters == 0) return;
  // The paragraph break that the oldest kept entry began with goes too.
  characters += 1;
  FEntries.front().characters -= 1;
  FCharacters -= 1;
  QTextCursor cursor(mmLog->document());
  cursor.setPosition(characters, QTextCursor::KeepAnchor);
  cursor.removeSelectedText();
}

}  // namespace vk
