// "Odrzucone teksty…": the received texts no report could be read from, each with the time it
// came, its model and the reason; one can be read again (after a change of the settings, such as
// a voucher kind switched on) or deleted after a question. The window knows nothing of the
// spool: it reaches the texts through the actions its caller gives, who also decides who may do
// what.
#pragma once

#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "storage/report_spool.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

namespace vk {

class IAppDialogs;

// The question before a kept text is deleted.
inline constexpr const char* kDeleteRefusedQuestion =
    "Usunąć zachowany tekst? Nie będzie można go odczytać ponownie.";

class TfrmRefusedTexts : public QDialog {
  Q_OBJECT

 public:
  struct TActions {
    // The kept texts, oldest first.
    std::function<std::vector<TSpoolEntry>()> list;
    // Reads the text of key again and hands a report on as received; empty then, otherwise
    // what to tell the cashier.
    std::function<std::string(const std::string& key)> parseAgain;
    // Deletes the text of key; false when it was not deleted.
    std::function<bool(const std::string& key)> remove;
    // Whether the delete button is offered at all.
    bool mayDelete = true;
  };

  TfrmRefusedTexts(IAppDialogs& dialogs, TActions actions, QWidget* parent = nullptr);

  // Reads the list again, keeping the selected text selected where it is still kept.
  void Refresh();
  // The buttons' actions on the selected text; false when nothing was done.
  bool ParseSelectedAgain();
  bool DeleteSelected();

  QLabel* lbCount = nullptr;
  QTableWidget* gdTexts = nullptr;
  QPlainTextEdit* memText = nullptr;
  QPushButton* btParseAgain = nullptr;
  QPushButton* btDelete = nullptr;
  QPushButton* btClose = nullptr;

 private:
  void BuildLayout();
  void ShowSelected();
  // The entry of the selected row; null when none is selected.
  const TSpoolEntry* Selected() const;

  IAppDialogs& FDialogs;
  TActions FActions;
  std::vector<TSpoolEntry> FEntries;
};

}  // namespace vk
