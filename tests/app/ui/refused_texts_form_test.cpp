// The window of the kept texts no report could be read from: each listed with its time, model
// and reason and shown as it came; read again (a refusal told, the text kept) or deleted after a
// question, and no delete offered to whom the caller denies it.
#include "app/ui/refused_texts_form.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <string>
#include <vector>

#include "support/fake_dialogs.h"

namespace vk {

namespace {

TSpoolEntry Kept(const std::string& key, int deviceType, const std::string& raw,
                 const std::string& reason) {
  TSpoolEntry e;
  e.key = key;
  e.received = "2026-12-20 10:1" + key + ":00";
  e.deviceType = deviceType;
  e.rawText = raw;
  e.refusal = reason;
  return e;
}

}  // namespace

class RefusedTextsFormTest : public QObject {
  Q_OBJECT

  test::TFakeDialogs dialogs;
  std::vector<TSpoolEntry> kept;
  std::vector<std::string> parsed, removed;
  // What parseAgain answers: empty hands the text on (it leaves the list).
  std::string parseAnswer;

  TfrmRefusedTexts::TActions Actions(bool mayDelete = true) {
    TfrmRefusedTexts::TActions a;
    a.list = [this] { return kept; };
    a.parseAgain = [this](const std::string& key) {
      parsed.push_back(key);
      if (parseAnswer.empty()) std::erase_if(kept, [&](const auto& e) { return e.key == key; });
      return parseAnswer;
    };
    a.remove = [this](const std::string& key) {
      removed.push_back(key);
      return std::erase_if(kept, [&](const auto& e) { return e.key == key; }) > 0;
    };
    a.mayDelete = mayDelete;
    return a;
  }

 private slots:
  void init() {
    dialogs = {};
    kept = {Kept("1", 8, "        Varnel KX-22\nTryb liczenia: Pluxee\n",
                 "Obsługa bonów Pluxee dla KX-22 jest wyłączona w konfiguracji"),
            Kept("2", 0, "szum\r\n", "no report content in the received text")};
    parsed.clear();
    removed.clear();
    parseAnswer.clear();
  }

  void listsEachTextWithItsTimeModelAndReason() {
    TfrmRefusedTexts f(dialogs, Actions());
    QCOMPARE(f.windowTitle(), QString("Odrzucone teksty"));
    QCOMPARE(f.gdTexts->rowCount(), 2);
    QCOMPARE(f.gdTexts->item(0, 0)->text(), QString("2026-12-20 10:11:00"));
    QCOMPARE(f.gdTexts->item(0, 1)->text(), QString("Varnel KX-22"));
    QCOMPARE(f.gdTexts->item(1, 1)->text(), QString("nieznane"));
    QCOMPARE(f.gdTexts->item(0, 2)->text(),
             QString("Obsługa bonów Pluxee dla KX-22 jest wyłączona w konfiguracji"));
    // The first is selected, its text shown as it came.
    QCOMPARE(f.memText->toPlainText(), QString("        Varnel KX-22\nTryb liczenia: Pluxee\n"));
    f.gdTexts->selectRow(1);
    QCOMPARE(f.memText->toPlainText(), QString("szum\r\n").replace("\r\n", "\n"));
    QVERIFY(f.lbCount->text().endsWith(": 2"));

    kept.clear();
    f.Refresh();
    QCOMPARE(f.gdTexts->rowCount(), 0);
    QCOMPARE(f.lbCount->text(), QString("Brak odrzuconych tekstów."));
    QVERIFY(!f.btParseAgain->isEnabled());
    QVERIFY(!f.btDelete->isEnabled());
  }

  // A text still refused stays, with the reason told; one handed on leaves the list, and the
  // next one is selected.
  void readingAgainTellsARefusalAndDropsWhatWentOn() {
    TfrmRefusedTexts f(dialogs, Actions());
    parseAnswer = "To raport bonów Pluxee, a ich obsługa jest nadal wyłączona w ustawieniach.";
    QVERIFY(!f.ParseSelectedAgain());
    QCOMPARE(dialogs.KindsAndTexts(),
             (std::vector<std::pair<TMsgKind, std::string>>{{TMsgKind::Warning, parseAnswer}}));
    QCOMPARE(f.gdTexts->rowCount(), 2);

    parseAnswer.clear();
    f.btParseAgain->click();
    QCOMPARE(parsed, (std::vector<std::string>{"1", "1"}));
    QCOMPARE(dialogs.shown.size(), size_t{1});
    QCOMPARE(f.gdTexts->rowCount(), 1);
    QCOMPARE(f.memText->toPlainText(), QString("szum\n"));
  }

  void deletingAsksFirstAndIsOfferedOnlyWhereAllowed() {
    {
      TfrmRefusedTexts f(dialogs, Actions());
      f.gdTexts->selectRow(1);
      dialogs.answers = {TMsgAnswer::No, TMsgAnswer::Yes};
      QVERIFY(!f.DeleteSelected());
      QVERIFY(removed.empty());
      QCOMPARE(dialogs.shown.back().text, std::string(kDeleteRefusedQuestion));
      QCOMPARE(dialogs.shown.back().buttons, TMsgButtons::YesNo);
      f.btDelete->click();
      QCOMPARE(removed, std::vector<std::string>{"2"});
      QCOMPARE(f.gdTexts->rowCount(), 1);
    }
    TfrmRefusedTexts f(dialogs, Actions(false));
    const size_t boxes = dialogs.shown.size();
    QVERIFY(!f.btDelete->isEnabled());
    QVERIFY(f.btParseAgain->isEnabled());
    QVERIFY(!f.DeleteSelected());
    QCOMPARE(dialogs.shown.size(), boxes);
    QCOMPARE(removed.size(), size_t{1});
  }
};

}  // namespace vk

QTEST_MAIN(vk::RefusedTextsFormTest)
#include "refused_texts_form_test.moc"
